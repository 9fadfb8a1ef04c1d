#include "host/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/png_reader.h"
#include "pc/machine.h"
#include "pc/mscdex.h"
#include "pc/services.h"
#include "pc/video.h"
#include "support/temp_dir.h"

namespace host {
namespace {

using testing_support::ReadPng;
using testing_support::TempDir;

constexpr uint64_t kMs = 1'000'000;

// A memory file for standard output and standard error, read back as a string.
class Capture {
  public:
    Capture() : file_(std::tmpfile()) {}
    ~Capture() { std::fclose(file_); }
    std::FILE* file() { return file_; }
    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char chunk[512];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) {
            text.append(chunk, n);
        }
        return text;
    }

  private:
    std::FILE* file_;
};

class FakeDisplay final : public Display {
  public:
    void Present(const ScreenImage& frame) override {
        ++frames;
        lastWidth = frame.width;
    }
    void Poll(std::vector<InputEvent>& events) override {
        events.insert(events.end(), queued.begin(), queued.end());
        queued.clear();
    }
    void Tone(uint16_t hz) override { tones.push_back(hz); }

    int frames = 0;
    uint16_t lastWidth = 0;
    std::vector<InputEvent> queued;
    std::vector<uint16_t> tones;
};

struct RunResult {
    int code = 0;
    std::string out;
    std::string err;
};

// A small program's loop: polls the keyboard as the library's key wait does.
uint8_t WaitKey() {
    while (!pc::KbHit()) {
    }
    return pc::GetCh();
}

void SetMode(uint16_t mode) {
    pc::Regs r;
    if (mode == static_cast<uint16_t>(pc::VideoMode::Text80x25)) {
        r.ax = mode;
    } else {
        r.ax = 0x4F02;
        r.bx = mode;
    }
    pc::Int10(r);
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    pc::Out8(static_cast<uint16_t>(pc::VgaPort::DacWriteIndex), index);
    for (uint8_t v : {red, green, blue}) {
        pc::Out8(static_cast<uint16_t>(pc::VgaPort::DacData), v);
    }
}

class SessionTest : public testing::Test {
  protected:
    RunResult Start(SessionConfig config, const ProgramEntry& entry,
                    std::vector<std::string> args = {"TREVIK.EXE"}) {
        Capture out;
        Capture err;
        config.console = out.file();
        config.diagnostics = err.file();
        pc::MachineScope scope(machine);
        Session session(std::move(config));
        RunResult run;
        run.code = session.Run(machine, entry, args);
        run.out = out.Text();
        run.err = err.Text();
        return run;
    }

    static std::vector<ScriptStep> Script(const char* text) {
        KeyScriptResult r = ParseKeyScript(text);
        EXPECT_EQ(r.error, "");
        return r.steps;
    }

    pc::Machine machine{pc::Profile{}, pc::MakeClock(true)};
    TempDir dir;
};

TEST_F(SessionTest, ProgramGetsItsArgumentsAndConsoleGoesToStandardOutput) {
    SessionConfig config;
    const RunResult run = Start(config,
                                [](int argc, char** argv) {
                                    pc::Printf("%d %s %s\n", argc, argv[0], argv[1]);
                                    return 3;
                                },
                                {"TREVIK.EXE", "/DEBUG"});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, "2 TREVIK.EXE /DEBUG\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(SessionTest, DosExitEndsTheRunWithItsCode) {
    SessionConfig config;
    const RunResult run = Start(config, [](int, char**) -> int { pc::ExitProgram(2); });
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "");
}

TEST_F(SessionTest, ScriptTypesKeysWithTheirCodesAndPace) {
    SessionConfig config;
    config.script = Script("enter,up,wait:2s,a,f12");
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> readNs;
    const RunResult run = Start(config, [&](int, char**) {
        for (int i = 0; i < 6; ++i) {
            bytes.push_back(WaitKey());
            readNs.push_back(pc::CurrentMachine().clock().NowNs());
        }
        return 0;
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{13, 0, 0x48, 'a', 0, 0x86}));
    ASSERT_EQ(readNs.size(), 6u);
    // Each key comes 250 ms after the previous one was read, the one after the wait 2 s
    // after; the program's own polls see it within a poll or two.
    EXPECT_GE(readNs[0], 250 * kMs);
    EXPECT_LT(readNs[0], 252 * kMs);
    EXPECT_GE(readNs[1] - readNs[0], 250 * kMs);
    EXPECT_LT(readNs[1] - readNs[0], 252 * kMs);
    EXPECT_LT(readNs[2] - readNs[1], 3 * kMs) << "both bytes of an extended key come at once";
    EXPECT_GE(readNs[3] - readNs[2], 2000 * kMs);
    EXPECT_LT(readNs[3] - readNs[2], 2002 * kMs);
    EXPECT_GE(readNs[4] - readNs[3], 250 * kMs);
    EXPECT_LT(readNs[4] - readNs[3], 252 * kMs);
}

TEST_F(SessionTest, WaitPastTheEndOfTimeIsNeverOver) {
    // The parser refuses such a wait; a script built otherwise must still not wrap its
    // deadline round to the past and give the next key at once.
    SessionConfig config;
    config.script = Script("enter,a");
    ScriptStep wait;
    wait.kind = StepKind::Wait;
    wait.waitNs = std::numeric_limits<uint64_t>::max() - 100 * kMs;
    config.script.insert(config.script.begin() + 1, wait);
    bool secondKey = false;
    const RunResult run = Start(config, [&](int, char**) {
        WaitKey();
        while (pc::CurrentMachine().clock().NowNs() < 5000 * kMs) {
            // Every poll lets machine time pass, so the poll comes first.
            const bool hit = pc::KbHit();
            secondKey = secondKey || hit;
        }
        return 0;
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_FALSE(secondKey);
}

TEST_F(SessionTest, KeyWaitsUntilTheKeyboardIsReadEmpty) {
    // A program busy for 3 s (no polls) before it reads: the second key is typed 250 ms
    // after the first was read, not 250 ms after it was typed.
    SessionConfig config;
    config.script = Script("x,y");
    std::vector<uint64_t> readNs;
    Start(config, [&](int, char**) {
        pc::CurrentMachine().clock().Wait(3000 * kMs);
        for (int i = 0; i < 2; ++i) {
            WaitKey();
            readNs.push_back(pc::CurrentMachine().clock().NowNs());
        }
        return 0;
    });
    ASSERT_EQ(readNs.size(), 2u);
    EXPECT_LT(readNs[0], 3002 * kMs);
    EXPECT_GE(readNs[1] - readNs[0], 250 * kMs);
    EXPECT_LT(readNs[1] - readNs[0], 252 * kMs);
}

TEST_F(SessionTest, HeadlessRunEndsWhenTheScriptRanOutAndTheProgramWaits) {
    SessionConfig config;
    config.script = Script("enter");
    config.screenshotPath = (dir / "end.png").string();
    uint64_t endNs = 0;
    const RunResult run = Start(config, [&](int, char**) {
        pc::Printf("ready\n");
        WaitKey();
        struct Note {
            uint64_t& at;
            ~Note() { at = pc::CurrentMachine().clock().NowNs(); }
        } note{endNs};
        WaitKey();  // never comes
        return 0;
    });
    EXPECT_EQ(run.code, kExitScriptEnded);
    EXPECT_EQ(run.out, "ready\n");
    EXPECT_EQ(run.err, "trevik: key script ended while the program waits for a key\n");
    // 10 s of machine time after the key was read.
    EXPECT_GE(endNs, 10'250 * kMs);
    EXPECT_LT(endNs, 10'260 * kMs);
    // The program never reached a graphics screen: the screenshot is the text console.
    const auto png = ReadPng(config.screenshotPath);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 640u);
    EXPECT_EQ(png.height, 350u);
    EXPECT_EQ(png.palette.size(), 16u);
}

// A drive with no disc in it: every read fails at once.
class EmptyDrive final : public pc::CdSource {
  public:
    uint8_t Read(uint32_t, uint16_t, uint8_t*, pc::Clock&) override {
        return static_cast<uint8_t>(pc::CdError::NotReady);
    }
    std::string Name() const override { return "empty drive"; }
};

TEST_F(SessionTest, KeyLeftUnreadEndsAHeadlessRunToo) {
    // The program polls only the mouse: the typed key is never taken, and the run still ends.
    SessionConfig config;
    config.script = Script("enter");
    const RunResult run = Start(config, [](int, char**) -> int {
        while (true) {
            pc::Regs r;
            r.ax = 3;
            pc::Int33(r);
        }
    });
    EXPECT_EQ(run.code, kExitScriptEnded);
    EXPECT_EQ(run.err, "trevik: key script ended while the program waits for a key\n");
}

TEST_F(SessionTest, CdReadsKeepAHeadlessRunGoing) {
    // The program asks for a disc for 30 s, polling the keyboard and trying a read every
    // second: it is not stalled, however long the script has been used up.
    machine.SetCdSource(std::make_unique<EmptyDrive>());
    SessionConfig config;
    uint64_t endNs = 0;
    const RunResult run = Start(config, [&](int, char**) {
        uint8_t sector[2048];
        for (int i = 0; i < 30; ++i) {
            for (int poll = 0; poll < 1000; ++poll) {
                pc::KbHit();
            }
            pc::Regs r;
            r.ax = static_cast<uint16_t>(pc::MscdexFunction::AbsoluteRead);
            r.cx = pc::CurrentMachine().profile().cdLetter;
            r.dx = 1;
            r.ptr = sector;
            pc::Int2F(r);
        }
        endNs = pc::CurrentMachine().clock().NowNs();
        return 5;
    });
    EXPECT_EQ(machine.mscdex().Requests(), 30u);
    EXPECT_EQ(run.code, 5);
    EXPECT_EQ(run.err, "");
    EXPECT_GT(endNs, 29'000 * kMs) << "well past the 10 s of a stalled wait";
}

TEST_F(SessionTest, FinalScreenshotShowsTheLastScreenBeforeTheFade) {
    SessionConfig config;
    config.script = Script("esc");
    config.screenshotPath = (dir / "end.png").string();
    const RunResult run = Start(config, [](int, char**) {
        SetMode(static_cast<uint16_t>(pc::VideoMode::Vesa640x480));
        SetDacEntry(9, 63, 32, 1);
        pc::VideoWriteWindow()[640 * 2 + 7] = 9;  // x 7, y 2
        WaitKey();
        // The program's way out: the picture goes, the palette fades, text mode returns.
        pc::VideoWriteWindow()[640 * 2 + 7] = 0;
        SetDacEntry(9, 0, 0, 0);
        SetMode(static_cast<uint16_t>(pc::VideoMode::Text80x25));
        return 0;
    });
    EXPECT_EQ(run.code, 0);
    const auto png = ReadPng(config.screenshotPath);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 640u);
    EXPECT_EQ(png.height, 480u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.At(7, 2), 9);
    EXPECT_EQ(png.At(8, 2), 0);
    EXPECT_EQ(png.palette[9].red, 255);
    EXPECT_EQ(png.palette[9].green, 130);
    EXPECT_EQ(png.palette[9].blue, 4);
}

TEST_F(SessionTest, BlackScreenIsNoSnapshot) {
    // A graphics screen whose palette is black (mid-fade) is not what the user saw last.
    SessionConfig config;
    config.script = Script("esc,esc");
    config.screenshotPath = (dir / "end.png").string();
    Start(config, [](int, char**) {
        SetMode(static_cast<uint16_t>(pc::VideoMode::Vesa640x480));
        SetDacEntry(3, 10, 20, 30);
        pc::VideoWriteWindow()[0] = 3;
        WaitKey();
        SetDacEntry(3, 0, 0, 0);
        pc::VideoWriteWindow()[0] = 0;
        WaitKey();
        return 0;
    });
    const auto png = ReadPng(config.screenshotPath);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.palette.size(), 256u);
    EXPECT_EQ(png.At(0, 0), 3);
    EXPECT_EQ(png.palette[3].green, 20 << 2 | 20 >> 4);
}

TEST_F(SessionTest, ScriptShotWaitsForTheProgramToWait) {
    SessionConfig config;
    config.script = Script("shot:a.png,enter");
    const std::string shot = (dir / "a.png").string();
    config.script[0].file = shot;
    Start(config, [](int, char**) {
        SetMode(static_cast<uint16_t>(pc::VideoMode::Vesa640x480));
        SetDacEntry(1, 63, 63, 63);
        pc::VideoWriteWindow()[5] = 1;  // drawn before the program waits
        WaitKey();
        return 0;
    });
    const auto png = ReadPng(shot);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.At(5, 0), 1);
}

TEST_F(SessionTest, ScriptedClickMovesAndHoldsTheLeftButton) {
    SessionConfig config;
    config.script = Script("click:100,50,esc");
    struct Sample {
        uint64_t ns;
        uint16_t buttons;
        uint16_t x;
        uint16_t y;
    };
    std::vector<Sample> samples;
    Start(config, [&](int, char**) {
        while (true) {
            pc::Regs r;
            r.ax = 3;
            pc::Int33(r);
            samples.push_back({pc::CurrentMachine().clock().NowNs(), r.bx, r.cx, r.dx});
            if (pc::KbHit()) {
                return static_cast<int>(pc::GetCh());
            }
        }
    });
    const auto pressed = std::find_if(samples.begin(), samples.end(),
                                      [](const Sample& s) { return s.buttons == 1; });
    ASSERT_NE(pressed, samples.end());
    EXPECT_EQ(pressed->x, 400) << "quarter pixels";
    EXPECT_EQ(pressed->y, 50);
    const auto released =
        std::find_if(pressed, samples.end(), [](const Sample& s) { return s.buttons == 0; });
    ASSERT_NE(released, samples.end());
    EXPECT_GE(released->ns - pressed->ns, 99 * kMs);
    EXPECT_LT(released->ns - pressed->ns, 103 * kMs);
}

TEST_F(SessionTest, WindowGetsFramesAndInput) {
    FakeDisplay display;
    display.queued.push_back(InputEvent{InputEvent::Kind::Key, CharacterKey('q'), 0, 0, 0});
    display.queued.push_back(InputEvent{InputEvent::Kind::MouseMove, {}, 10, 20, 0});
    display.queued.push_back(InputEvent{InputEvent::Kind::MouseButtons, {}, 0, 0, 2});
    SessionConfig config;
    config.display = &display;
    uint16_t buttons = 0;
    uint16_t x = 0;
    const RunResult run = Start(config, [&](int, char**) {
        pc::Sound(1000);
        const int key = WaitKey();
        pc::NoSound();
        pc::Regs r;
        r.ax = 3;
        pc::Int33(r);
        buttons = r.bx;
        x = r.cx;
        return key;
    });
    EXPECT_EQ(run.code, 'q');
    EXPECT_GE(display.frames, 1);
    EXPECT_EQ(display.lastWidth, 640) << "the text console";
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(x, 40);
    ASSERT_GE(display.tones.size(), 2u);
    EXPECT_EQ(display.tones[0], 1000);
    EXPECT_EQ(display.tones[1], 0);
}

TEST_F(SessionTest, ScreenshotKeySavesTheNextFreeNumber) {
    std::ofstream(dir / "trevik-000.png") << "taken before";
    FakeDisplay display;
    display.queued.push_back(InputEvent{InputEvent::Kind::Screenshot, {}, 0, 0, 0});
    display.queued.push_back(InputEvent{InputEvent::Kind::Key, CharacterKey(kEscKey), 0, 0, 0});
    SessionConfig config;
    config.display = &display;
    config.screenshotDirectory = dir.path().string();
    const RunResult run = Start(config, [](int, char**) {
        pc::Printf("hello");
        return static_cast<int>(WaitKey());
    });
    EXPECT_EQ(run.code, kEscKey);
    const std::string saved = (dir / "trevik-001.png").string();
    EXPECT_EQ(run.err, "trevik: screenshot saved as " + saved + "\n");
    const auto png = ReadPng(saved);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 640u) << "the text console";
    EXPECT_EQ(png.height, 350u);
}

TEST_F(SessionTest, ClosedWindowAnswersEveryKeyWithEscAndPresentsNothing) {
    FakeDisplay display;
    display.queued.push_back(InputEvent{InputEvent::Kind::Close, {}, 0, 0, 0});
    SessionConfig config;
    config.display = &display;
    std::vector<uint8_t> keys;
    int framesAtClose = -1;
    const RunResult run = Start(config, [&](int, char**) {
        keys.push_back(WaitKey());
        framesAtClose = display.frames;
        keys.push_back(WaitKey());
        pc::CurrentMachine().clock().Wait(1000 * kMs);  // several frames' worth
        pc::KbHit();
        return 9;
    });
    EXPECT_EQ(run.code, 9);
    EXPECT_EQ(keys, (std::vector<uint8_t>{27, 27}));
    EXPECT_EQ(display.frames, framesAtClose);
}

TEST_F(SessionTest, ClosedWindowEndsAProgramThatDoesNotLeave) {
    FakeDisplay display;
    display.queued.push_back(InputEvent{InputEvent::Kind::Close, {}, 0, 0, 0});
    SessionConfig config;
    config.display = &display;
    uint64_t endNs = 0;
    const RunResult run = Start(config, [&](int, char**) -> int {
        struct Note {
            uint64_t& at;
            ~Note() { at = pc::CurrentMachine().clock().NowNs(); }
        } note{endNs};
        while (true) {
            while (pc::KbHit()) {
                pc::GetCh();  // ignores every Esc
            }
        }
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_GE(endNs, 30'000 * kMs);
    EXPECT_LT(endNs, 30'100 * kMs);
}

}  // namespace
}  // namespace host
