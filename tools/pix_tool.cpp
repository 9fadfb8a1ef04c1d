// trevik-pix: converts pictures with the graphics library's own file operations, run on an
// emulated PC with the virtual clock, headless. The conversion is picked by the files'
// extensions:
//
//   .pcx -> .pix   PcxToPix (the image file is as wide as the PCX's bytes per line)
//   .pcx -> .png   ShowPcx, view by view, into an indexed PNG with the picture's palette
//   .pix -> .png   ShowImageFile of one frame, with a palette file or the default palette
//   .png -> .pix   the indexed PNG drawn on the screen and saved with SaveRectFile
//
// The emulated PC's DOS sees only a scratch directory of its own: the input is copied in
// under a plain name and the output copied out. Like the host, this tool may use the files
// of the host; every byte of the converted files goes through the library.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gfx/data/artwork.h"
#include "gfx/draw.h"
#include "gfx/files.h"
#include "gfx/palette.h"
#include "gfx/pcx.h"
#include "gfx/screen.h"
#include "gfx/startup.h"
#include "gfx/vfx.h"
#include "host/options.h"
#include "host/screen_image.h"
#include "indexed_png.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/exit.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/services.h"
#include "pc/video.h"

namespace {

namespace fs = std::filesystem;

// Exit codes after the host's (BSD sysexits), besides the library's own.
constexpr int kExitOk = 0;
constexpr int kExitDataError = 65;  // the input is not a picture of its kind
constexpr int kExitCannotCreate = 73;

// Nobody is there to press a key: each error box that waits gets an Esc from this stock.
constexpr uint8_t kEscKey = 27;
constexpr uint8_t kSpareKeys = 8;

constexpr char kInPcx[] = "in.pcx";
constexpr char kInPix[] = "in.pix";
constexpr char kOutPix[] = "out.pix";
constexpr char kPaletteName[] = "pix.pal";

constexpr const char* kUsage =
    "Usage: trevik-pix [--frame N] [--palette FILE] IN OUT\n"
    "Converts a picture with the TREVIK graphics library's file operations, picked by the\n"
    "files' extensions:\n"
    "  IN.pcx OUT.pix   a 256-colour PCX to an image file (as wide as its bytes per line)\n"
    "  IN.pcx OUT.png   a 256-colour PCX to an indexed PNG with the picture's palette\n"
    "  IN.pix OUT.png   one frame of an image file or screen dump to an indexed PNG\n"
    "  IN.png OUT.pix   an indexed PNG of at most 640 x 480 to an image file\n"
    "Options:\n"
    "  --frame N        the frame of IN.pix to convert (default 0)\n"
    "  --palette FILE   a 768-byte palette file: read for a .pix input (else the default\n"
    "                   palette is used), written with the picture's palette for a .pix output\n"
    "  --help           this text\n"
    "Exit codes: 0 done, 64 usage, 65 the input is not a picture of its kind, 66 the input\n"
    "cannot be read, 73 the output cannot be written, 2 the library ended the run.\n";

struct Failure {
    int code;
    std::string message;
};

std::string Extension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// The emulated PC with the library started, in a scratch directory removed at the end.
class Session {
  public:
    Session() {
        std::string pattern = (fs::temp_directory_path() / "trevik-pix-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
        machine_ = std::make_unique<pc::Machine>(pc::Profile{},
                                                 std::make_unique<pc::VirtualClock>(), dir_);
        scope_ = std::make_unique<pc::MachineScope>(*machine_);
        for (uint8_t i = 0; i < kSpareKeys; ++i) {
            machine_->keyboard().Push(kEscKey);
        }
        DebugMode = 0;
        VfxLoadsPalette = 0;
        SetGraphicsMode(kModeVesa640x480);
    }
    ~Session() {
        scope_.reset();
        machine_.reset();
        std::error_code ec;
        if (!dir_.empty()) {
            fs::remove_all(dir_, ec);
        }
    }
    bool Ready() const { return !dir_.empty(); }
    void Stop() { SetGraphicsMode(kModeText); }

    fs::path In(const char* name) const { return dir_ / name; }
    pc::Video& Video() { return machine_->video(); }
    // Error boxes the library showed (each took a key of the stock).
    uint8_t BoxesShown() const {
        return static_cast<uint8_t>(kSpareKeys - machine_->keyboard().Pending());
    }
    std::string Console() const { return machine_->dos().ConsoleLog(); }

  private:
    fs::path dir_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<pc::MachineScope> scope_;
};

std::optional<Failure> CopyIn(const std::string& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_regular_file(from, ec) || !fs::copy_file(from, to, ec)) {
        return Failure{host::kExitNoInput, from + ": cannot read"};
    }
    return std::nullopt;
}

std::optional<Failure> CopyOut(const fs::path& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return Failure{kExitCannotCreate, to + ": cannot write: " + ec.message()};
    }
    return std::nullopt;
}

// The screen's rectangle (0, 0, width, height) into picture at (left, top).
void TakeScreen(pc::Video& video, uint16_t width, uint16_t height, uint32_t left, uint32_t top,
                host::ScreenImage& picture) {
    const auto vram = video.Vram();
    for (uint32_t r = 0; r < height; ++r) {
        std::copy_n(vram.begin() + static_cast<size_t>(r) * ScreenWidth, width,
                    picture.indices.begin() + static_cast<size_t>(top + r) * picture.width + left);
    }
}

void PaletteOf(const uint8_t* table, host::ScreenImage& picture) {
    picture.palette.resize(kPaletteBytes);
    for (uint16_t i = 0; i < kPaletteBytes; ++i) {
        picture.palette[i] = host::ScaleDac(table[i]);
    }
}

std::optional<Failure> WritePicture(const std::string& out, const host::ScreenImage& picture) {
    const std::string error = host::WritePng(out, picture);
    if (!error.empty()) {
        return Failure{kExitCannotCreate, error};
    }
    return std::nullopt;
}

std::optional<Failure> PcxToPixFile(Session& s, const std::string& in, const std::string& out,
                                    const std::string& paletteOut) {
    if (auto f = CopyIn(in, s.In(kInPcx))) {
        return f;
    }
    const int16_t result = PcxToPix(kInPcx, kOutPix);
    if (result == -2) {
        return Failure{kExitDataError, in + ": not a 256-colour PCX picture"};
    }
    if (result != 0) {
        return Failure{kExitCannotCreate, out + ": the image file was not made"};
    }
    if (!paletteOut.empty()) {
        if (SavePalette(kPaletteName) != 0) {
            return Failure{kExitCannotCreate, paletteOut + ": the palette was not saved"};
        }
        if (auto f = CopyOut(s.In(kPaletteName), paletteOut)) {
            return f;
        }
    }
    return CopyOut(s.In(kOutPix), out);
}

std::optional<Failure> PcxToPng(Session& s, const std::string& in, const std::string& out) {
    if (auto f = CopyIn(in, s.In(kInPcx))) {
        return f;
    }
    if (PcxInfo(kInPcx) < 0) {
        return Failure{kExitDataError, in + ": not a 256-colour PCX picture"};
    }
    if (PcxLineBytes > kPcxMaxLineBytes) {
        return Failure{kExitDataError, in + ": lines too long"};
    }
    host::ScreenImage picture;
    picture.width = static_cast<uint16_t>(PcxLastX + 1);
    picture.height = static_cast<uint16_t>(PcxLastY + 1);
    picture.indices.assign(size_t{picture.width} * picture.height, 0);
    // One screen-sized view of the picture after the other.
    for (uint32_t top = 0; top < picture.height; top += ScreenHeight) {
        for (uint32_t left = 0; left < picture.width; left += ScreenWidth) {
            const auto w =
                static_cast<uint16_t>(std::min<uint32_t>(ScreenWidth, picture.width - left));
            const auto h =
                static_cast<uint16_t>(std::min<uint32_t>(ScreenHeight, picture.height - top));
            PcxViewX = static_cast<uint16_t>(left);
            PcxViewY = static_cast<uint16_t>(top);
            ClearScreen(0);
            if (ShowPcx(Rect{0, 0, w, h}, kInPcx) != 0) {
                return Failure{kExitDataError, in + ": cannot be shown"};
            }
            TakeScreen(s.Video(), w, h, left, top, picture);
        }
    }
    PaletteOf(PaletteTable, picture);
    return WritePicture(out, picture);
}

std::optional<Failure> PixToPng(Session& s, const std::string& in, const std::string& out,
                                uint32_t frame, const std::string& paletteIn) {
    if (auto f = CopyIn(in, s.In(kInPix))) {
        return f;
    }
    const uint16_t width = ImageFileWidth(kInPix);
    const uint16_t height = ImageFileHeight(kInPix);
    const uint32_t frames = ImageFileFrames(kInPix);
    if (frames == 0) {
        return Failure{kExitDataError, in + ": not an image file (no whole frame)"};
    }
    if (frame >= frames || frame > 255) {
        return Failure{kExitDataError, in + ": has " + std::to_string(frames) +
                                           " frame(s), no frame " + std::to_string(frame)};
    }
    CopyPalette(PaletteTable, kDefaultPalette);
    if (!paletteIn.empty()) {
        std::error_code ec;
        if (fs::file_size(paletteIn, ec) != kPaletteFileBytes || ec) {
            return Failure{host::kExitNoInput, paletteIn + ": not a 768-byte palette file"};
        }
        if (auto f = CopyIn(paletteIn, s.In(kPaletteName))) {
            return f;
        }
        LoadPalette(kPaletteName);
    }
    host::ScreenImage picture;
    picture.width = width;
    picture.height = height;
    picture.indices.assign(size_t{width} * height, 0);
    for (uint32_t top = 0; top < height; top += ScreenHeight) {
        for (uint32_t left = 0; left < width; left += ScreenWidth) {
            const auto w = static_cast<uint16_t>(std::min<uint32_t>(ScreenWidth, width - left));
            const auto h = static_cast<uint16_t>(std::min<uint32_t>(ScreenHeight, height - top));
            ShowImageFile(static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                          static_cast<uint8_t>(frame), Rect{0, 0, w, h}, kInPix);
            TakeScreen(s.Video(), w, h, left, top, picture);
        }
    }
    PaletteOf(PaletteTable, picture);
    return WritePicture(out, picture);
}

std::optional<Failure> PngToPix(Session& s, const std::string& in, const std::string& out,
                                const std::string& paletteOut) {
    IndexedPicture png;
    const std::string error = ReadIndexedPng(in, png);
    if (!error.empty()) {
        std::error_code ec;
        return Failure{fs::is_regular_file(in, ec) ? kExitDataError : host::kExitNoInput, error};
    }
    if (png.width > ScreenWidth || png.height > ScreenHeight || png.width == 0 || png.height == 0) {
        return Failure{kExitDataError, in + ": " + std::to_string(png.width) + " x " +
                                           std::to_string(png.height) +
                                           " does not fit the 640 x 480 screen"};
    }
    for (uint32_t r = 0; r < png.height; ++r) {
        PutRow(0, static_cast<uint16_t>(r), png.pixels.data() + size_t{r} * png.width,
               static_cast<uint16_t>(png.width));
    }
    if (SaveRectFile(0, 0, static_cast<uint16_t>(png.width), static_cast<uint16_t>(png.height),
                     kOutPix) != 0) {
        return Failure{kExitCannotCreate, out + ": the image file was not made"};
    }
    if (!paletteOut.empty()) {
        for (size_t i = 0; i < png.colours.size() && i < 256; ++i) {
            for (uint8_t k = 0; k < 3; ++k) {
                PaletteTable[3 * i + k] = ByteToDac(png.colours[i][k]);
            }
        }
        SavePalette(kPaletteName);
        if (auto f = CopyOut(s.In(kPaletteName), paletteOut)) {
            return f;
        }
    }
    return CopyOut(s.In(kOutPix), out);
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "trevik-pix: %s\nTry 'trevik-pix --help' for more information.\n",
                 message.c_str());
    return host::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    uint32_t frame = 0;
    std::string palette;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--frame" || arg == "--palette") {
            if (i + 1 >= argc) {
                return Usage(arg + " needs a value");
            }
            const std::string value = argv[++i];
            if (arg == "--palette") {
                palette = value;
                continue;
            }
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n > 65535) {
                return Usage("--frame wants a frame number, not '" + value + "'");
            }
            frame = static_cast<uint32_t>(n);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        return Usage("wants an input and an output file");
    }
    const std::string& in = files[0];
    const std::string& out = files[1];
    const std::string from = Extension(in);
    const std::string to = Extension(out);
    const bool known = (from == ".pcx" && (to == ".pix" || to == ".png")) ||
                       (from == ".pix" && to == ".png") || (from == ".png" && to == ".pix");
    if (!known) {
        return Usage("cannot convert '" + from + "' to '" + to +
                     "' (pcx to pix or png, pix to png, png to pix)");
    }

    std::optional<Failure> failure;
    try {
        Session session;
        if (!session.Ready()) {
            std::fprintf(stderr, "trevik-pix: no scratch directory\n");
            return kExitCannotCreate;
        }
        if (from == ".pcx" && to == ".pix") {
            failure = PcxToPixFile(session, in, out, palette);
        } else if (from == ".pcx") {
            failure = PcxToPng(session, in, out);
        } else if (from == ".pix") {
            failure = PixToPng(session, in, out, frame, palette);
        } else {
            failure = PngToPix(session, in, out, palette);
        }
        session.Stop();
    } catch (const pc::Exit& exit) {
        std::fprintf(stderr, "trevik-pix: the library ended the run with code %d\n", exit.code);
        return exit.code;
    }
    if (failure) {
        std::fprintf(stderr, "trevik-pix: %s\n", failure->message.c_str());
        return failure->code;
    }
    return kExitOk;
}
