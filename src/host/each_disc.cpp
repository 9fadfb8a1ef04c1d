#include "host/each_disc.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ctime>

#include "host/diagnostic.h"
#include "host/exit_status.h"
#include "host/signals.h"
#include "host/terminal_text.h"
#include "pc/break.h"

namespace host {

namespace {

// The run's machine holds its CD source and its clock; in this loop both belong to the loop
// and outlive each disc's machine, which gets these in front of them. The machine's time
// starts at 0 with each disc, as a fresh run's does (its waits are measured from its start);
// the drive keeps the loop's time, in which its tray and spindle go on, so every request
// reaches it on the loop's clock.
class LentClock final : public pc::Clock {
  public:
    explicit LentClock(pc::Clock& clock) : clock_(clock), startNs_(clock.NowNs()) {}
    uint64_t NowNs() const override { return clock_.NowNs() - startNs_; }
    void Spend(uint64_t ns) override { clock_.Spend(ns); }
    void Wait(uint64_t ns) override { clock_.Wait(ns); }
    bool IsVirtual() const override { return clock_.IsVirtual(); }

  private:
    pc::Clock& clock_;
    uint64_t startNs_;
};

class LentSource final : public pc::CdSource {
  public:
    LentSource(pc::CdSource& drive, pc::Clock& loopClock) : drive_(drive), clock_(loopClock) {}
    uint8_t Read(uint32_t lba, uint16_t count, uint8_t* buffer, pc::Clock& clock) override {
        const uint64_t before = clock_.NowNs();
        const uint8_t result = drive_.Read(lba, count, buffer, clock_);
        PassOn(clock, before);
        return result;
    }
    pc::VtocReply ReadVtoc(uint8_t index, uint8_t* buffer, pc::Clock& clock) override {
        const uint64_t before = clock_.NowNs();
        const pc::VtocReply reply = drive_.ReadVtoc(index, buffer, clock_);
        PassOn(clock, before);
        return reply;
    }
    std::string Name() const override { return drive_.Name(); }
    pc::Medium DiscMedium() const override { return drive_.DiscMedium(); }
    // The program never takes the disc out: only the loop does, between two discs.
    uint8_t Eject(pc::Clock&) override { return static_cast<uint8_t>(pc::CdError::NotReady); }

  private:
    // A caller's clock of its own (the read test times its requests on one) is given the
    // request's time too; the machine's clock is the loop's already.
    void PassOn(pc::Clock& clock, uint64_t beforeNs) {
        if (dynamic_cast<LentClock*>(&clock) == nullptr) {
            clock.Wait(clock_.NowNs() - beforeNs);
        }
    }

    pc::CdSource& drive_;
    pc::Clock& clock_;
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool Stopping() {
    return InterruptDeferred() || pc::PendingBreak() != 0;
}

enum class Wait : uint8_t { Disc, TimedOut, Stopped };

// Waits for a disc the drive can read: after an eject, only one that came in after the drive
// was seen without one (not ready: the open tray, then the media change of the new disc).
Wait WaitForDisc(pc::CdSource& drive, pc::Clock& clock, uint64_t waitNs, bool afterEject,
                 std::array<uint8_t, pc::kSectorBytes>& descriptor) {
    const uint64_t start = clock.NowNs();
    bool sawEmpty = !afterEject;
    for (;;) {
        if (Stopping()) {
            return Wait::Stopped;
        }
        const uint8_t result = drive.Read(pc::kFirstDescriptorSector, 1, descriptor.data(), clock);
        if (result == 0 && sawEmpty) {
            return Wait::Disc;
        }
        sawEmpty = sawEmpty || result != 0;
        if (clock.NowNs() - start >= waitNs) {
            return Wait::TimedOut;
        }
        clock.Wait(kDiscPollNs);
    }
}

}  // namespace

std::string DiscReportPath(const std::string& dir, const std::string& identifier,
                           int64_t unixSeconds) {
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%dT%H%M%SZ", &utc);
    const std::string stem = dir + "/" + identifier + "-" + date;
    std::string path = stem + ".json";
    for (int n = 2; Exists(path); ++n) {
        path = stem + "-" + std::to_string(n) + ".json";
    }
    return path;
}

int RunEachDisc(const Options& options, pc::CdSource& drive, pc::Clock& clock, const DiscTest& test,
                const DiscRecorder& record, std::FILE* out) {
    DeferFirstInterrupt(true);
    InstallBreakSignals();
    int worst = 0;
    uint32_t done = 0;
    std::string ended;
    bool ejectFailed = false;
    std::array<uint8_t, pc::kSectorBytes> descriptor{};
    for (;;) {
        const Wait waited = WaitForDisc(drive, clock, options.waitDiscNs, done > 0, descriptor);
        if (waited == Wait::Stopped) {
            ended = "stopped by a signal";
            break;
        }
        if (waited == Wait::TimedOut) {
            ended =
                "no new disc for " + std::to_string(options.waitDiscNs / pc::kNsPerSecond) + " s";
            break;
        }
        DiscRun run;
        run.number = done + 1;
        const uint64_t sectors = drive.DiscMedium().sectors;
        // Not an ISO 9660 disc: its sector 16 and its size still tell it from others.
        run.identity = IdentityOfSector(descriptor, sectors);
        run.identifier = DiscIdentifier(run.identity);
        run.reportPath = DiscReportPath(options.reportDir, run.identifier,
                                        static_cast<int64_t>(std::time(nullptr)));
        const int status = test(run, std::make_unique<LentSource>(drive, clock),
                                std::make_unique<LentClock>(clock));
        // A run may have put the previous handlers back at its end; the loop keeps its own.
        InstallBreakSignals();
        ++done;
        worst = std::max(worst, status);
        if (record) {
            record(run, status);
        }
        std::fprintf(out, "disc %u: %s \"%s\", %llu sectors: exit status %d, report %s\n",
                     run.number, run.identifier.c_str(),
                     TerminalText(run.identity.volumeId).c_str(),
                     static_cast<unsigned long long>(run.identity.mediumSectors), status,
                     TerminalText(run.reportPath).c_str());
        std::fflush(out);
        if (drive.Eject(clock) != 0) {
            Diagnostic(stderr, "the drive '" + drive.Name() + "' did not eject disc " +
                                   std::to_string(run.number) + ": the run stops");
            ended = "the disc was not ejected";
            ejectFailed = true;
            break;
        }
        if (options.discCount != 0 && done >= options.discCount) {
            ended = std::to_string(done) + " discs done";
            break;
        }
        if (Stopping()) {
            ended = "stopped by a signal";
            break;
        }
    }
    const bool interrupted = InterruptDeferred();
    const int signal = pc::PendingBreak();
    DeferFirstInterrupt(false);
    RestoreBreakSignals();
    std::fprintf(out, "discs tested: %u, %s\n", done, ended.c_str());
    std::fflush(out);
    if (interrupted) {
        return kExitSignalBase + SIGINT;
    }
    if (signal != 0) {
        return kExitSignalBase + signal;
    }
    if (done == 0) {
        return kExitNoDisc;
    }
    return ejectFailed ? std::max(worst, kExitUnavailable) : worst;
}

}  // namespace host
