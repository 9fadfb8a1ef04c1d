// The back end's checks inside a test VM: trevik-drive-check PATH [--timeout-ms N] [--commands]
// STEP... Each step prints lines that the host compares with the same steps run on the ISO
// file. PATH is an optical drive (read through LinuxDrive) or an image file.
// trevik-drive-check --time COMMAND [ARG...] runs the command and prints "time NS EXIT": its
// wall time on the monotonic clock, from before it is started until it has ended (the VM's
// busybox has no clock finer than 10 ms).
//
//   identify             "identity VENDOR|PRODUCT|REVISION" (drives only), "serial SERIAL" (a
//                        drive that reports its unit serial number) and "capacity N"
//   medium               "medium NAME LAYERS TRACK_PATH LAYER_BREAK SECTORS": what the source
//                        says it holds (NAME cd, dvd or bd; TRACK_PATH none, parallel, opposite);
//                        for a drive, what it answered: "profile HEX" and "structure LAYERS
//                        OPPOSITE START END LAYER0_END", "-" for no answer
//   scan FIRST COUNT     reads the sectors in requests of 32, each failed request again sector
//                        by sector: "bad LBA" for every sector that fails, "slow FIRST LAST MS"
//                        for every request slower than --slow-ms, "digest HEX" of the data
//                        (failed sectors as zeros) and "overhead NS_IN_READ NS_IN_IOCTL"
//   read LBA             one sector: "read LBA CODE MS"
//   read-test            the read test over the whole disc (its default requests and retries):
//                        "read-test FINISHED BAD REQUESTS", "overhead NS_IN_READ NS_IN_IOCTL"
//                        of the time from before each request to its end against the time
//                        of the ioctl calls, and "run-overhead NS_OF_RUN NS_IN_IOCTL" of the
//                        whole run
//   wait-disc SECONDS    reads sector 16 every 200 ms until it reads: "disc-after MS" or
//                        "no-disc"
//   wait-empty SECONDS   the same until a read fails: "empty-after MS" or "still-there"
//   pause SECONDS        waits, with the drive kept open
//   mark NAME            "@@mark NAME" for the host, then goes on
// --commands prints every command the drive was sent: "cmd OP LBA COUNT STATUS HOST DRIVER
// K/ASC/ASCQ MS TIMEOUT SENSE_BYTES".
#include <time.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/cd/image_source.h"
#include "pc/cd/linux_drive.h"
#include "pc/clock.h"
#include "readtest/read_test.h"

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

void Hash(uint64_t& digest, const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        digest = (digest ^ bytes[i]) * kFnvPrime;
    }
}

std::string SenseText(const pc::scsi::Completion& done) {
    const std::optional<pc::scsi::Sense> sense = pc::scsi::ParseSense(done.sense);
    if (!sense) {
        return "-";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%X/%02X/%02X", static_cast<unsigned>(sense->key),
                  unsigned{sense->asc}, unsigned{sense->ascq});
    return text;
}

std::string SenseBytes(const pc::scsi::Completion& done) {
    std::string hex;
    for (const uint8_t b : done.sense) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", unsigned{b});
        hex += two;
    }
    return hex.empty() ? "-" : hex;
}

double Ms(uint64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

uint64_t NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void Sleep200ms() {
    timespec wait{0, 200'000'000};
    ::nanosleep(&wait, nullptr);
}

struct Checker {
    std::unique_ptr<pc::CdSource> source;
    pc::LinuxDrive* drive = nullptr;
    std::unique_ptr<pc::Clock> clock;
    bool printCommands = false;
    double slowMs = 1e9;
    uint64_t ioctlNs = 0;

    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer) {
        return source->Read(lba, count, buffer, *clock);
    }

    void Identify() {
        if (drive != nullptr) {
            const auto& id = drive->Identity();
            std::printf("identity %s|%s|%s\n", id.vendor.c_str(), id.product.c_str(),
                        id.revision.c_str());
            if (!drive->Serial().empty()) {
                std::printf("serial %s\n", drive->Serial().c_str());
            }
            std::printf("capacity %u\n", drive->SizeSectors());
        } else {
            std::printf("capacity %u\n",
                        static_cast<pc::ImageSource*>(source.get())->SizeSectors());
        }
    }

    void PrintMedium() const {
        const pc::Medium medium = source->DiscMedium();
        const char* path = "none";
        if (medium.trackPath == pc::TrackPath::Parallel) {
            path = "parallel";
        } else if (medium.trackPath == pc::TrackPath::Opposite) {
            path = "opposite";
        }
        const std::string name(medium.Facts().name);
        std::printf("medium %s %u %s %llu %llu\n", name.c_str(), unsigned{medium.Facts().layers},
                    path, static_cast<unsigned long long>(medium.layerBreakSector),
                    static_cast<unsigned long long>(medium.sectors));
        if (drive == nullptr) {
            return;
        }
        if (const auto profile = drive->CurrentProfile()) {
            std::printf("profile %04X\n", unsigned{*profile});
        } else {
            std::printf("profile -\n");
        }
        if (const auto& dvd = drive->DvdLayers()) {
            std::printf("structure %u %d %06X %06X %06X\n", unsigned{dvd->layers},
                        dvd->trackPath == pc::TrackPath::Opposite ? 1 : 0, dvd->startSector,
                        dvd->endSector, dvd->layer0EndSector);
        } else {
            std::printf("structure -\n");
        }
    }

    void Scan(uint32_t first, uint32_t count) {
        std::vector<uint8_t> buffer(pc::scsi::kMaxSectorsPerCommand * pc::kSectorBytes);
        uint64_t digest = kFnvOffset;
        uint64_t inReadNs = 0;
        ioctlNs = 0;
        for (uint32_t at = first; at < first + count; at += pc::scsi::kMaxSectorsPerCommand) {
            const auto n = static_cast<uint16_t>(
                std::min<uint32_t>(pc::scsi::kMaxSectorsPerCommand, first + count - at));
            const uint64_t started = NowNs();
            const uint8_t result = Read(at, n, buffer.data());
            const uint64_t took = NowNs() - started;
            inReadNs += took;
            if (Ms(took) > slowMs) {
                std::printf("slow %u %u %.0f\n", at, at + n - 1, Ms(took));
            }
            if (result != 0) {
                for (uint16_t i = 0; i < n; ++i) {
                    uint8_t* sector = buffer.data() + static_cast<size_t>(i) * pc::kSectorBytes;
                    const uint64_t again = NowNs();
                    const uint8_t one = Read(at + i, 1, sector);
                    inReadNs += NowNs() - again;
                    if (one != 0) {
                        std::printf("bad %u\n", at + i);
                        std::memset(sector, 0, pc::kSectorBytes);
                    }
                }
            }
            Hash(digest, buffer.data(), static_cast<size_t>(n) * pc::kSectorBytes);
        }
        std::printf("digest %016llx\n", static_cast<unsigned long long>(digest));
        // Printing every command would be counted as the back end's own work.
        if (drive != nullptr && !printCommands) {
            std::printf("overhead %llu %llu\n", static_cast<unsigned long long>(inReadNs),
                        static_cast<unsigned long long>(ioctlNs));
        }
    }

    void ReadOne(uint32_t lba) {
        std::vector<uint8_t> buffer(pc::kSectorBytes);
        const uint64_t started = NowNs();
        const uint8_t result = Read(lba, 1, buffer.data());
        std::printf("read %u %u %.0f\n", lba, unsigned{result}, Ms(NowNs() - started));
    }

    // Times every request of the read test from the moment it is asked whether to stop (just
    // before the request) to the moment it hears the result: the back end's work and the
    // read test's bookkeeping of one request, beside the ioctl calls.
    struct RequestTimer final : readtest::ReadEvents {
        uint64_t inRequestNs = 0;
        uint64_t askedNs = 0;
        bool StopRequested() override {
            askedNs = NowNs();
            return false;
        }
        void RequestDone(const readtest::ReadRequest&, const readtest::SectorMap&) override {
            inRequestNs += NowNs() - askedNs;
        }
    };

    void ReadTest() {
        const pc::Medium medium = source->DiscMedium();
        readtest::SectorMap map(medium.sectors);
        const readtest::ReadOptions options =
            readtest::OptionsFor(medium, readtest::kDefaultRequestKb, readtest::kDefaultRetries, 0);
        // The drive's time of each request, as the read test keeps it on a drive.
        pc::VirtualClock driveTime;
        RequestTimer timer;
        ioctlNs = 0;
        const uint64_t started = NowNs();
        readtest::ReadTest test(*source, driveTime, map, options, &timer);
        const readtest::ReadSummary summary = test.Run();
        const uint64_t runNs = NowNs() - started;
        std::printf("read-test %llu %llu %llu\n",
                    static_cast<unsigned long long>(map.Count(readtest::SectorState::Finished)),
                    static_cast<unsigned long long>(map.Count(readtest::SectorState::Bad)),
                    static_cast<unsigned long long>(summary.requests));
        if (drive != nullptr && !printCommands) {
            std::printf("overhead %llu %llu\n", static_cast<unsigned long long>(timer.inRequestNs),
                        static_cast<unsigned long long>(ioctlNs));
            std::printf("run-overhead %llu %llu\n", static_cast<unsigned long long>(runNs),
                        static_cast<unsigned long long>(ioctlNs));
        }
    }

    // Polls sector 16 until its read succeeds (wantDisc) or fails.
    void Wait(bool wantDisc, double seconds) {
        std::vector<uint8_t> buffer(pc::kSectorBytes);
        const uint64_t started = NowNs();
        while (Ms(NowNs() - started) < seconds * 1000) {
            if ((Read(pc::kFirstDescriptorSector, 1, buffer.data()) == 0) == wantDisc) {
                std::printf("%s %.0f\n", wantDisc ? "disc-after" : "empty-after",
                            Ms(NowNs() - started));
                return;
            }
            Sleep200ms();
        }
        std::printf("%s\n", wantDisc ? "no-disc" : "still-there");
    }
};

// Runs argv[0] with its arguments and prints its wall time and exit status.
int TimeCommand(char** argv) {
    const uint64_t started = NowNs();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 71;
    }
    if (child == 0) {
        ::execvp(argv[0], argv);
        std::perror(argv[0]);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    const uint64_t took = NowNs() - started;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("time %llu %d\n", static_cast<unsigned long long>(took), code);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--time") == 0) {
        return TimeCommand(argv + 2);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: trevik-drive-check PATH [--timeout-ms N] STEP...\n");
        return 64;
    }
    Checker check;
    const std::string path = argv[1];
    std::string error;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        check.source = pc::ImageSource::Open(path, error);
    } else {
        auto drive = pc::LinuxDrive::Open(path, error);
        check.drive = drive.get();
        check.source = std::move(drive);
    }
    if (check.source == nullptr) {
        std::printf("open-failed %s\n", error.c_str());
        return 66;
    }
    check.clock = pc::MakeClock(false);
    if (check.drive != nullptr) {
        check.drive->SetObserver([&check](const pc::DriveCommand& c) {
            check.ioctlNs += c.done.durationNs;
            if (check.printCommands) {
                std::printf("cmd %02X %u %u %u %u %u %s %.0f %s %s\n",
                            static_cast<unsigned>(c.opcode), c.lba, unsigned{c.sectors},
                            unsigned{c.done.status}, unsigned{c.done.hostStatus},
                            unsigned{c.done.driverStatus}, SenseText(c.done).c_str(),
                            Ms(c.done.durationNs), pc::scsi::TimedOut(c.done) ? "timeout" : "-",
                            SenseBytes(c.done).c_str());
            }
        });
    }
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (step == "--timeout-ms") {
            const auto ms = static_cast<uint32_t>(std::stoul(next()));
            if (check.drive != nullptr) {
                check.drive->SetCommandTimeoutMs(ms);
            }
        } else if (step == "--slow-ms") {
            check.slowMs = std::stod(next());
        } else if (step == "--commands") {
            check.printCommands = true;
        } else if (step == "identify") {
            check.Identify();
        } else if (step == "medium") {
            check.PrintMedium();
        } else if (step == "scan") {
            const auto first = static_cast<uint32_t>(std::stoul(next()));
            check.Scan(first, static_cast<uint32_t>(std::stoul(next())));
        } else if (step == "read") {
            check.ReadOne(static_cast<uint32_t>(std::stoul(next())));
        } else if (step == "read-test") {
            check.ReadTest();
        } else if (step == "wait-disc") {
            check.Wait(true, std::stod(next()));
        } else if (step == "wait-empty") {
            check.Wait(false, std::stod(next()));
        } else if (step == "pause") {
            const auto ms = static_cast<long>(std::stod(next()) * 1000);
            timespec wait{ms / 1000, (ms % 1000) * 1'000'000};
            ::nanosleep(&wait, nullptr);
        } else if (step == "mark") {
            std::printf("@@mark %s\n", next().c_str());
        } else {
            std::fprintf(stderr, "unknown step '%s'\n", step.c_str());
            return 64;
        }
        std::fflush(stdout);
    }
    return 0;
}
