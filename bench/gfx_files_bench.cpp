// Benchmarks of the library's files on the emulated PC: a screen dump saved and loaded bank
// by bank against a plain write and read of the same 307,204 bytes through the same DOS file
// services (vs_floor), and a 640 x 480 PCX converted into an image file against reading the
// PCX's bytes through those services (MB/s of the PCX file, and vs_floor).

#include <benchmark/benchmark.h>
#include <unistd.h>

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

// A 640 x 480 PCX of short runs and single pixels, as a photograph-like picture codes.
std::vector<uint8_t> Pcx640x480() {
    std::vector<uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = 639 & 0xFF;
    f[9] = 639 >> 8;
    f[10] = 479 & 0xFF;
    f[11] = 479 >> 8;
    f[65] = 1;
    f[66] = 640 & 0xFF;
    f[67] = 640 >> 8;
    for (uint32_t y = 0; y < 480; ++y) {
        for (uint32_t x = 0; x < 640;) {
            const uint32_t n = (x / 7 + y) % 3 == 0 ? 1 : 1 + (x + y) % 9;
            const uint32_t count = std::min<uint32_t>(n, 640 - x);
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

}  // namespace
