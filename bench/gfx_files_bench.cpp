// Benchmarks of the library's files on the emulated PC: a screen dump saved and loaded bank
// by bank against a plain write and read of the same 307,204 bytes through the same DOS file
// services (vs_floor), and a 640 x 480 PCX converted into an image file against reading the
// PCX's bytes through those services (MB/s of the PCX file, and vs_floor). The picture tool
// trevik-pix, run as a process, converts PCX pictures of two sizes to PNG and to an image
// file: a conversion that decodes once grows with the picture's pixels (four times the
// pixels, about four times the time), and vs_pix is the PNG's time against the image file's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/files.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/vfx.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/regs.h"
#include "pc/services.h"
#include "pc/video.h"

extern char** environ;

namespace {

using BenchClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr uint32_t kDumpBytes = 307204;

// A machine in mode 101h over a directory of its own, with the library's scratch buffer.
struct FileScreen {
    fs::path dir;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::MachineScope> scope;

    FileScreen() {
        std::string pattern = (fs::temp_directory_path() / "trevik-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir = pattern;
        }
        machine =
            std::make_unique<pc::Machine>(pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir);
        scope = std::make_unique<pc::MachineScope>(*machine);
        machine->Reset();
        ResetScreenState();
        ResetPaletteState();
        pc::Regs r;
        r.ax = static_cast<uint16_t>(VideoFunction::VesaSetMode);
        r.bx = kModeVesa640x480;
        machine->video().Int10(r);
        BuildRowTables();
        TmpBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTmpBufferBytes));
        VfxLoadsPalette = 0;
        for (uint16_t y = 0; y < 480; ++y) {
            DrawColor = static_cast<uint8_t>(y * 7);
            HLine(0, y, 640);
        }
    }
    ~FileScreen() {
        scope.reset();
        machine.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Moves bytes between buffer and the named file in transfers of at most 65,535 bytes.
void PlainTransfer(const char* name, std::vector<uint8_t>& buffer, bool write) {
    const int16_t file = pc::FileOpen(name, write ? pc::FileMode::ReadWrite : pc::FileMode::Read);
    for (uint32_t done = 0; done < buffer.size();) {
        const uint32_t part =
            std::min<uint32_t>(65535, static_cast<uint32_t>(buffer.size()) - done);
        if (write) {
            pc::FileWrite(file, buffer.data() + done, static_cast<uint16_t>(part));
        } else {
            pc::FileRead(file, buffer.data() + done, static_cast<uint16_t>(part));
        }
        done += part;
    }
    if (write) {
        pc::FileWrite(file, nullptr, 0);
    }
    pc::FileClose(file);
}

template <typename Body>
double TimeNs(benchmark::IterationCount iterations, Body body) {
    const auto start = BenchClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        body();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    return elapsed.count() / static_cast<double>(iterations);
}

void BM_SaveScreenFile(benchmark::State& state) {
    FileScreen screen;
    const auto start = BenchClock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SaveScreenFile("dump.pix"));
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    const double ns = elapsed.count() / static_cast<double>(state.iterations());
    std::vector<uint8_t> bytes(kDumpBytes, 5);
    const double floor =
        TimeNs(state.iterations(), [&bytes] { PlainTransfer("plain.pix", bytes, true); });
    state.counters["vs_floor"] = ns / floor;
}
BENCHMARK(BM_SaveScreenFile)->Unit(benchmark::kMicrosecond);

void BM_LoadScreenFile(benchmark::State& state) {
    FileScreen screen;
    SaveScreenFile("dump.pix");
    const auto start = BenchClock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadScreenFile("dump.pix"));
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    const double ns = elapsed.count() / static_cast<double>(state.iterations());
    std::vector<uint8_t> bytes(kDumpBytes);
    const double floor =
        TimeNs(state.iterations(), [&bytes] { PlainTransfer("dump.pix", bytes, false); });
    state.counters["vs_floor"] = ns / floor;
}
BENCHMARK(BM_LoadScreenFile)->Unit(benchmark::kMicrosecond);

// A PCX of width x height of short runs and single pixels, as a photograph-like picture
// codes.
std::vector<uint8_t> PcxOfSize(uint16_t width, uint16_t height) {
    std::vector<uint8_t> f(128, 0);
    const auto put16 = [&f](size_t at, uint16_t v) {
        f[at] = static_cast<uint8_t>(v);
        f[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    put16(8, static_cast<uint16_t>(width - 1));
    put16(10, static_cast<uint16_t>(height - 1));
    f[65] = 1;
    put16(66, width);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width;) {
            const uint32_t n = (x / 7 + y) % 3 == 0 ? 1 : 1 + (x + y) % 9;
            const uint32_t count = std::min<uint32_t>(n, width - x);
            const auto value = static_cast<uint8_t>((x * 3 + y * 5) % 190);
            if (count > 1) {
                f.push_back(static_cast<uint8_t>(0xC0 | count));
            }
            f.push_back(value);
            x += count;
        }
    }
    f.push_back(12);
    for (uint16_t i = 0; i < 768; ++i) {
        f.push_back(static_cast<uint8_t>(i));
    }
    return f;
}

std::vector<uint8_t> Pcx640x480() {
    return PcxOfSize(640, 480);
}

void BM_PcxToPix640x480(benchmark::State& state) {
    FileScreen screen;
    std::vector<uint8_t> pcx = Pcx640x480();
    std::ofstream(screen.dir / "p.pcx", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcx.data()), static_cast<std::streamsize>(pcx.size()));
    const auto start = BenchClock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PcxToPix("p.pcx", "p.pix"));
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    const double ns = elapsed.count() / static_cast<double>(state.iterations());
    const double floor = TimeNs(state.iterations(), [&pcx] { PlainTransfer("p.pcx", pcx, false); });
    state.counters["vs_floor"] = ns / floor;
    state.counters["MB/s"] = static_cast<double>(pcx.size()) / ns * 1e3;
    state.counters["pcx_bytes"] = static_cast<double>(pcx.size());
}
BENCHMARK(BM_PcxToPix640x480)->Unit(benchmark::kMicrosecond);

// trevik-pix beside the bench's own directory (the top of the build tree).
std::string PixTool() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "trevik-pix").string();
}

// Runs the tool in dir; its exit status, -1 when it did not run or end normally.
int RunTool(const std::string& tool, const fs::path& dir, const char* in, const char* out) {
    const std::string inPath = (dir / in).string();
    const std::string outPath = (dir / out).string();
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(inPath.c_str()),
                               const_cast<char*>(outPath.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void BM_PixToolPcxToPng(benchmark::State& state) {
    const std::string tool = PixTool();
    std::error_code ec;
    if (!fs::exists(tool, ec)) {
        state.SkipWithError("trevik-pix is not built");
        return;
    }
    FileScreen scratch;
    const std::vector<uint8_t> pcx =
        PcxOfSize(static_cast<uint16_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
    std::ofstream(scratch.dir / "p.pcx", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcx.data()), static_cast<std::streamsize>(pcx.size()));
    double pngNs = 0;
    double pixNs = 0;
    for (auto _ : state) {
        const auto start = BenchClock::now();
        const int png = RunTool(tool, scratch.dir, "p.pcx", "p.png");
        const auto middle = BenchClock::now();
        const int pix = RunTool(tool, scratch.dir, "p.pcx", "p.pix");
        const auto end = BenchClock::now();
        if (png != 0 || pix != 0) {
            state.SkipWithError("trevik-pix failed");
            return;
        }
        pngNs += std::chrono::duration<double, std::nano>(middle - start).count();
        pixNs += std::chrono::duration<double, std::nano>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["vs_pix"] = pixNs > 0 ? pngNs / pixNs : 0.0;
    state.counters["pixels"] = static_cast<double>(state.range(0) * state.range(1));
}
BENCHMARK(BM_PixToolPcxToPng)
    ->Args({2000, 1500})
    ->Args({4000, 3000})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
