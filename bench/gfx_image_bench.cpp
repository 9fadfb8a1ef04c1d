// Benchmarks of the graphics library's pictures, image buffers and sprites on the emulated
// PC: opaque and transparent puts against a plain row copy of the same bytes (reported as
// vs_floor), the title picture's decoding, the smoothing filter's rebuild and the doubled,
// smoothed put of the title.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gfx/blit.h"
#include "gfx/data/artwork.h"
#include "gfx/draw.h"
#include "gfx/filter.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/sprite.h"
#include "gfx/startup.h"
#include "gfx/text.h"
#include "gfx/vfx.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/regs.h"
#include "pc/services.h"
#include "pc/video.h"

namespace {

using BenchClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kTitleName[] = "trevik30.vfx";
constexpr char kFilterName[] = "filter_1.ovl";
constexpr uint16_t kTitleWidth = 252;
constexpr uint8_t kTitleRows = 240;

// Whether the benchmarks found the title picture of the build.
bool TitleFound = false;

// The title picture: the one the build puts beside the program, else a synthetic picture of
// runs, rectangles and literals of the title's size.
std::vector<uint8_t> TitleFile() {
    std::vector<fs::path> places = {fs::current_path()};
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        places.push_back(self.parent_path());
        places.push_back(self.parent_path().parent_path());
    }
    for (const fs::path& place : places) {
        std::ifstream in(place / kTitleName, std::ios::binary);
        if (in) {
            TitleFound = true;
            return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        }
    }
    std::vector<uint8_t> data;
    for (uint16_t y = 0; y < kTitleRows; ++y) {
        if (y % 40 == 0) {
            data.insert(data.end(), {0x40 | 20, 40, 200});  // a 20 x 40 block at the row start
        }
        for (uint16_t x = 20; x < kTitleWidth;) {  // the blocks cover the first 20 columns
            if ((x / 24 + y / 8) % 3 == 0) {
                data.push_back(0x04);
                for (uint16_t k = 0; k < 4; ++k) {
                    data.push_back(static_cast<uint8_t>((x * 3 + y + k * 17) % 250));
                }
                x = static_cast<uint16_t>(x + 4);
            } else {
                const auto n = static_cast<uint8_t>(std::min<uint16_t>(20, kTitleWidth - x));
                data.insert(data.end(), {static_cast<uint8_t>(0xC0 | n),
                                         static_cast<uint8_t>(16 + (x / 20 + y) % 200)});
                x = static_cast<uint16_t>(x + n);
            }
        }
    }
    data.push_back(0x00);
    const auto length = static_cast<uint16_t>(data.size());
    std::vector<uint8_t> file = {kTitleWidth,
                                 0,
                                 kTitleRows,
                                 0,
                                 static_cast<uint8_t>(length),
                                 static_cast<uint8_t>(length >> 8),
                                 0};
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A machine in mode 101h over a directory of its own, with the library's scratch buffer, the
// title picture in its directory and bank 0 mapped, as start-up leaves it.
struct ImageScreen {
    fs::path dir;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::MachineScope> scope;

    ImageScreen() {
        std::string pattern = (fs::temp_directory_path() / "trevik-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir = pattern;
        }
        const std::vector<uint8_t> title = TitleFile();
        std::ofstream(dir / kTitleName, std::ios::binary)
            .write(reinterpret_cast<const char*>(title.data()),
                   static_cast<std::streamsize>(title.size()));
        machine =
            std::make_unique<pc::Machine>(pc::Profile{}, std::make_unique<pc::VirtualClock>(), dir);
        scope = std::make_unique<pc::MachineScope>(*machine);
        machine->Reset();
        ResetScreenState();
        ResetPaletteState();
        ResetFont();
        ResetSpriteState();
        pc::Regs r;
        r.ax = static_cast<uint16_t>(VideoFunction::VesaSetMode);
        r.bx = kModeVesa640x480;
        machine->video().Int10(r);
        BuildRowTables();
        TmpBuffer = static_cast<uint8_t*>(pc::FarMalloc(kTmpBufferBytes));
        FilterFileName = kFilterName;
        VfxLoadsPalette = 0;
    }
    ~ImageScreen() {
        FreeSmoothFilter();
        scope.reset();
        machine.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Copies the rows of a put into the same window bytes with one memcpy each, iterations times,
// and returns the nanoseconds per put.
double RowCopyFloorNs(uint8_t* window, uint16_t offset, const uint8_t* source, uint16_t width,
                      uint16_t rows, benchmark::IterationCount iterations) {
    benchmark::DoNotOptimize(width);
    const auto start = BenchClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        for (uint16_t r = 0; r < rows; ++r) {
            std::memcpy(window + offset + r * ScreenWidth, source + r * width, width);
        }
        benchmark::DoNotOptimize(window);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    return elapsed.count() / static_cast<double>(iterations);
}

template <typename Body>
double TimeNs(benchmark::State& state, Body body) {
    const auto start = BenchClock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> elapsed = BenchClock::now() - start;
    return elapsed.count() / static_cast<double>(state.iterations());
}

void BM_PutFrameWallpaperTile(benchmark::State& state) {
    ImageScreen screen;
    SetUpBuiltInPictures();
    // Rows 0 to 53 lie in bank 0, which stays mapped.
    const double ns = TimeNs(state, [] { PutFrame(0, 160, 0, WallpaperTile); });
    const double floor = RowCopyFloorNs(pc::VideoWriteWindow(), 160, kWallpaperPixels,
                                        kWallpaperWidth, kWallpaperRows, state.iterations());
    state.counters["vs_floor"] = ns / floor;
}
BENCHMARK(BM_PutFrameWallpaperTile);

void BM_PutSpriteDisc(benchmark::State& state) {
    ImageScreen screen;
    if (!MakeDiscIcon()) {
        state.SkipWithError("no heap for the disc icon");
        return;
    }
    DiscIcon.FrameCount = 1;
    BuildRuns(DiscIcon);
    const double ns = TimeNs(state, [] { PutSprite(0, 100, 10, DiscIcon); });
    const double floor = RowCopyFloorNs(pc::VideoWriteWindow(), 10 * 640 + 100, kDiscImagePixels,
                                        kDiscImageWidth, kDiscImageRows, state.iterations());
    state.counters["vs_floor"] = ns / floor;
    state.counters["runs"] = DiscIcon.RunCount;
}
BENCHMARK(BM_PutSpriteDisc);

void BM_LoadVfxTitle(benchmark::State& state) {
    ImageScreen screen;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadVfx(0, 0, kTitleName));
    }
    state.SetLabel(TitleFound ? kTitleName : "synthetic title");
}
BENCHMARK(BM_LoadVfxTitle)->Unit(benchmark::kMillisecond);

void BM_SmoothFilterRebuild(benchmark::State& state) {
    ImageScreen screen;
    LoadVfx(0, 0, kTitleName);
    for (auto _ : state) {
        state.PauseTiming();
        FreeSmoothFilter();
        std::error_code ec;
        fs::remove(screen.dir / kFilterName, ec);
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadSmoothFilter());
    }
}
BENCHMARK(BM_SmoothFilterRebuild)->Unit(benchmark::kMillisecond);

void BM_PutSmoothZoomTitle(benchmark::State& state) {
    ImageScreen screen;
    LoadVfx(0, 0, kTitleName);
    ImageBuffer title;
    GetImage(0, 0, kTitleWidth, kTitleRows, title);
    LoadSmoothFilter();
    for (auto _ : state) {
        PutSmoothZoom(0, 68, 0, title);
        benchmark::ClobberMemory();
    }
    FreeImage(title);
}
BENCHMARK(BM_PutSmoothZoomTitle)->Unit(benchmark::kMillisecond);

}  // namespace
