#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pc/keyboard.h"

namespace host {

namespace {

constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 480;
constexpr uint8_t kPreferredScale = 2;
constexpr int kAudioRate = 44'100;
// Loud enough to hear, far from clipping.
constexpr int16_t kToneAmplitude = 6'000;
// Queued sound beyond this is dropped rather than let the speaker lag behind the picture.
constexpr uint32_t kMaxQueuedBytes = kAudioRate / 4 * sizeof(int16_t);
constexpr char kWindowTitle[] = "TREVIK";

constexpr uint8_t kMouseLeft = 0x01;
constexpr uint8_t kMouseRight = 0x02;
constexpr uint8_t kMouseMiddle = 0x04;

struct KeyMapping {
    SDL_Keycode sdl;
    DosKey key;
};

// Keys that give no text of their own. Printable keys arrive as text input instead, so the
// keyboard layout and the shift state are the desktop's.
constexpr KeyMapping kKeyMappings[] = {
    {SDLK_RETURN, CharacterKey(kEnterKey)},
    {SDLK_KP_ENTER, CharacterKey(kEnterKey)},
    {SDLK_ESCAPE, CharacterKey(kEscKey)},
    {SDLK_TAB, CharacterKey(kTabKey)},
    {SDLK_BACKSPACE, CharacterKey(kBackspaceKey)},
    {SDLK_UP, ExtendedKey(pc::ScanCode::Up)},
    {SDLK_DOWN, ExtendedKey(pc::ScanCode::Down)},
    {SDLK_LEFT, ExtendedKey(pc::ScanCode::Left)},
    {SDLK_RIGHT, ExtendedKey(pc::ScanCode::Right)},
    {SDLK_HOME, ExtendedKey(pc::ScanCode::Home)},
    {SDLK_END, ExtendedKey(pc::ScanCode::End)},
    {SDLK_PAGEUP, ExtendedKey(pc::ScanCode::PageUp)},
    {SDLK_PAGEDOWN, ExtendedKey(pc::ScanCode::PageDown)},
    {SDLK_INSERT, ExtendedKey(pc::ScanCode::Insert)},
    {SDLK_DELETE, ExtendedKey(pc::ScanCode::Delete)},
    {SDLK_F1, ExtendedKey(pc::ScanCode::F1)},
    {SDLK_F2, ExtendedKey(pc::ScanCode::F2)},
    {SDLK_F3, ExtendedKey(pc::ScanCode::F3)},
    {SDLK_F4, ExtendedKey(pc::ScanCode::F4)},
    {SDLK_F5, ExtendedKey(pc::ScanCode::F5)},
    {SDLK_F6, ExtendedKey(pc::ScanCode::F6)},
    {SDLK_F7, ExtendedKey(pc::ScanCode::F7)},
    {SDLK_F8, ExtendedKey(pc::ScanCode::F8)},
    {SDLK_F9, ExtendedKey(pc::ScanCode::F9)},
    {SDLK_F10, ExtendedKey(pc::ScanCode::F10)},
    {SDLK_F11, ExtendedKey(pc::ScanCode::F11)},
};

// The keypad's cursor keys while Num Lock is off; with it on, the keypad types digits as text.
constexpr KeyMapping kKeypadCursorMappings[] = {
    {SDLK_KP_8, ExtendedKey(pc::ScanCode::Up)},
    {SDLK_KP_2, ExtendedKey(pc::ScanCode::Down)},
    {SDLK_KP_4, ExtendedKey(pc::ScanCode::Left)},
    {SDLK_KP_6, ExtendedKey(pc::ScanCode::Right)},
    {SDLK_KP_7, ExtendedKey(pc::ScanCode::Home)},
    {SDLK_KP_1, ExtendedKey(pc::ScanCode::End)},
    {SDLK_KP_9, ExtendedKey(pc::ScanCode::PageUp)},
    {SDLK_KP_3, ExtendedKey(pc::ScanCode::PageDown)},
    {SDLK_KP_0, ExtendedKey(pc::ScanCode::Insert)},
    {SDLK_KP_PERIOD, ExtendedKey(pc::ScanCode::Delete)},
};

class SdlWindow final : public Display {
  public:
    ~SdlWindow() override;
    bool Open(uint8_t scale, std::string& error);

    void Present(const ScreenImage& frame) override;
    void Poll(std::vector<InputEvent>& events) override;
    void Tone(uint16_t hz) override;

  private:
    void OpenAudio();
    // Queues the square wave from the tone's start (or the last queued sample) up to now.
    void QueueTone(uint64_t nowTicks);
    bool ToScreen(int32_t windowX, int32_t windowY, int32_t& x, int32_t& y) const;
    void KeyDown(const SDL_KeyboardEvent& key, std::vector<InputEvent>& events) const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::vector<uint32_t> pixels_;
    SDL_Rect target_{0, 0, kBaseWidth, kBaseHeight};
    // The frame on the screen, and whether the window needs it drawn again all the same
    // (uncovered, resized).
    ScreenImage shown_;
    bool stale_ = true;
    uint8_t buttons_ = 0;

    SDL_AudioDeviceID audio_ = 0;
    uint16_t toneHz_ = 0;
    uint64_t toneQueuedTicks_ = 0;  // performance counter up to which the tone is queued
    uint64_t tonePhase_ = 0;        // samples since the tone began
    std::vector<int16_t> samples_;
};

SdlWindow::~SdlWindow() {
    if (audio_ != 0) {
        SDL_CloseAudioDevice(audio_);
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    SDL_Quit();
}

bool SdlWindow::Open(uint8_t scale, std::string& error) {
    // The host handles SIGINT and SIGTERM itself (host/signals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError() + " (try --headless)";
        return false;
    }
    // With no display reachable SDL falls back to a driver that draws nowhere; a window
    // there would run unseen and wait for keys nobody can give. Only a user who asked for
    // such a driver gets it.
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((chosen == nullptr || *chosen == '\0') && driver != nullptr &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = "no display: use --batch MODE or --headless";
        return false;
    }
    if (scale == 0) {
        scale = 1;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 &&
            usable.w >= kBaseWidth * kPreferredScale && usable.h >= kBaseHeight * kPreferredScale) {
            scale = kPreferredScale;
        }
    }
    window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kBaseWidth * scale, kBaseHeight * scale, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError() + " (try --headless)";
        return false;
    }
    // No vertical sync: the machine paces the frames by its own clock, and a present that
    // waited for the display would slow the machine down.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        error = std::string("cannot draw in the window: ") + SDL_GetError() + " (try --headless)";
        return false;
    }
    SDL_StartTextInput();
    OpenAudio();
    return true;
}

void SdlWindow::OpenAudio() {
    // A PC without sound hardware and without a sound server stays silent. Asking for a
    // device there would only make the audio libraries fill standard error with complaints.
    std::error_code ec;
    if (!std::filesystem::exists("/dev/snd", ec) && std::getenv("PULSE_SERVER") == nullptr) {
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = 512;
    wanted.callback = nullptr;  // queued from this thread
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (audio_ != 0) {
        SDL_PauseAudioDevice(audio_, 0);
    }
}

void SdlWindow::QueueTone(uint64_t nowTicks) {
    if (audio_ == 0 || toneHz_ == 0 || nowTicks <= toneQueuedTicks_) {
        return;
    }
    const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t count = (nowTicks - toneQueuedTicks_) * kAudioRate / frequency;
    if (count == 0) {
        return;
    }
    // A period of 2 x half samples; the phase carries over between calls.
    const uint64_t half = std::max<uint64_t>(1, kAudioRate / (2 * toneHz_));
    samples_.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        samples_[i] = ((tonePhase_ + i) / half) % 2 == 0 ? kToneAmplitude : -kToneAmplitude;
    }
    tonePhase_ += count;
    toneQueuedTicks_ += count * frequency / kAudioRate;
    if (SDL_GetQueuedAudioSize(audio_) < kMaxQueuedBytes) {
        SDL_QueueAudio(audio_, samples_.data(),
                       static_cast<uint32_t>(samples_.size() * sizeof(int16_t)));
    }
}

void SdlWindow::Tone(uint16_t hz) {
    if (audio_ == 0 || hz == toneHz_) {
        return;
    }
    const uint64_t now = SDL_GetPerformanceCounter();
    // The tone that ends is queued for as long as it sounded, so that a click of a few
    // milliseconds is heard even though frames come far less often.
    QueueTone(now);
    toneHz_ = hz;
    toneQueuedTicks_ = now;
    tonePhase_ = 0;
}

void SdlWindow::Present(const ScreenImage& frame) {
    QueueTone(SDL_GetPerformanceCounter());
    if (frame.width == 0 || frame.height == 0) {
        return;
    }
    // Most frames of a waiting program are the frame before; drawing them again would only
    // cost the desktop's time.
    if (!stale_ && frame.width == shown_.width && frame.height == shown_.height &&
        frame.indices == shown_.indices && frame.palette == shown_.palette) {
        return;
    }
    shown_ = frame;
    stale_ = false;
    if (texture_ == nullptr || textureWidth_ != frame.width || textureHeight_ != frame.height) {
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        if (texture_ == nullptr) {
            return;
        }
        textureWidth_ = frame.width;
        textureHeight_ = frame.height;
    }

    uint32_t colours[256] = {};
    for (uint16_t i = 0; i < frame.Colours() && i < 256; ++i) {
        colours[i] = 0xFF000000u | static_cast<uint32_t>(frame.palette[i * 3]) << 16 |
                     static_cast<uint32_t>(frame.palette[i * 3 + 1]) << 8 |
                     frame.palette[i * 3 + 2];
    }
    pixels_.resize(frame.indices.size());
    std::transform(frame.indices.begin(), frame.indices.end(), pixels_.begin(),
                   [&colours](uint8_t index) { return colours[index]; });
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), frame.width * 4);

    // The picture keeps its proportions in the middle of the window, at the largest size
    // that fits (a 640 x 350 text screen is shown as 640 x 480 on a CRT, but square pixels
    // keep the font legible).
    int outputW = 0;
    int outputH = 0;
    SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
    const double fit = std::min(static_cast<double>(outputW) / frame.width,
                                static_cast<double>(outputH) / frame.height);
    target_.w = std::max(1, static_cast<int>(std::floor(frame.width * fit)));
    target_.h = std::max(1, static_cast<int>(std::floor(frame.height * fit)));
    target_.x = (outputW - target_.w) / 2;
    target_.y = (outputH - target_.h) / 2;

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
    SDL_RenderPresent(renderer_);
}

bool SdlWindow::ToScreen(int32_t windowX, int32_t windowY, int32_t& x, int32_t& y) const {
    if (textureWidth_ == 0 || target_.w == 0 || target_.h == 0) {
        return false;
    }
    // Window coordinates may differ from renderer pixels on a high-density display.
    int windowW = 0;
    int windowH = 0;
    int outputW = 0;
    int outputH = 0;
    SDL_GetWindowSize(window_, &windowW, &windowH);
    SDL_GetRendererOutputSize(renderer_, &outputW, &outputH);
    if (windowW == 0 || windowH == 0) {
        return false;
    }
    const int64_t px = static_cast<int64_t>(windowX) * outputW / windowW;
    const int64_t py = static_cast<int64_t>(windowY) * outputH / windowH;
    x = static_cast<int32_t>(
        std::clamp<int64_t>((px - target_.x) * textureWidth_ / target_.w, 0, textureWidth_ - 1));
    y = static_cast<int32_t>(
        std::clamp<int64_t>((py - target_.y) * textureHeight_ / target_.h, 0, textureHeight_ - 1));
    return true;
}

void SdlWindow::KeyDown(const SDL_KeyboardEvent& key, std::vector<InputEvent>& events) const {
    if (key.keysym.sym == SDLK_F12) {
        if (key.repeat == 0) {
            events.push_back(InputEvent{InputEvent::Kind::Screenshot, {}, 0, 0, 0});
        }
        return;
    }
    for (const KeyMapping& mapping : kKeyMappings) {
        if (mapping.sdl == key.keysym.sym) {
            events.push_back(InputEvent{InputEvent::Kind::Key, mapping.key, 0, 0, 0});
            return;
        }
    }
    if ((key.keysym.mod & KMOD_NUM) == 0) {
        for (const KeyMapping& mapping : kKeypadCursorMappings) {
            if (mapping.sdl == key.keysym.sym) {
                events.push_back(InputEvent{InputEvent::Kind::Key, mapping.key, 0, 0, 0});
                return;
            }
        }
    }
}

void SdlWindow::Poll(std::vector<InputEvent>& events) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
            case SDL_QUIT:
                // The program may take a moment to walk out; the user should not see a
                // window that no longer answers meanwhile.
                SDL_HideWindow(window_);
                events.push_back(InputEvent{InputEvent::Kind::Close, {}, 0, 0, 0});
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    stale_ = true;
                }
                break;
            case SDL_KEYDOWN:
                KeyDown(event.key, events);
                break;
            case SDL_TEXTINPUT: {
                // Only plain ASCII: the program's font has no mapping from the desktop's
                // characters, and a multi-byte character must not arrive as several keys.
                const auto ch = static_cast<unsigned char>(event.text.text[0]);
                if (ch >= 0x20 && ch < 0x7F && event.text.text[1] == '\0') {
                    events.push_back(InputEvent{InputEvent::Kind::Key, CharacterKey(ch), 0, 0, 0});
                }
                break;
            }
            case SDL_MOUSEMOTION: {
                int32_t x = 0;
                int32_t y = 0;
                if (ToScreen(event.motion.x, event.motion.y, x, y)) {
                    events.push_back(InputEvent{InputEvent::Kind::MouseMove, {}, x, y, 0});
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                uint8_t bit = 0;
                switch (event.button.button) {
                    case SDL_BUTTON_LEFT:
                        bit = kMouseLeft;
                        break;
                    case SDL_BUTTON_RIGHT:
                        bit = kMouseRight;
                        break;
                    case SDL_BUTTON_MIDDLE:
                        bit = kMouseMiddle;
                        break;
                    default:
                        break;
                }
                if (bit == 0) {
                    break;
                }
                buttons_ = event.type == SDL_MOUSEBUTTONDOWN
                               ? static_cast<uint8_t>(buttons_ | bit)
                               : static_cast<uint8_t>(buttons_ & ~bit);
                events.push_back(InputEvent{InputEvent::Kind::MouseButtons, {}, 0, 0, buttons_});
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

std::unique_ptr<Display> OpenWindow(uint8_t scale, std::string& error) {
    auto window = std::make_unique<SdlWindow>();
    if (!window->Open(scale, error)) {
        return nullptr;
    }
    return window;
}

}  // namespace host
