// trevik-pix: converts pictures with the graphics library's own file operations, run on an
// emulated PC with the virtual clock, headless. The conversion is picked by the files'
// extensions:
//
//   .pcx -> .pix   PcxToPix (the image file is as wide as the PCX's bytes per line)
//   .pcx -> .png   PcxToPix once, then ShowImageFile view by view into an indexed PNG with
//                  the picture's palette
//   .pix -> .png   ShowImageFile of one frame, with a palette file or the default palette
//   .png -> .pix   the indexed PNG drawn on the screen and saved with SaveRectFile
//
// The emulated PC's DOS sees only a scratch directory of its own: the input is copied in
// under a plain name and the output copied out. Like the host, this tool may use the files
// of the host; every byte of the converted files goes through the library. Inputs are
// checked before they are copied (regular files, a PCX header whose picture its data can
// hold), no output may name an input or the other output, and an output is written beside
// its name and renamed into place only when whole.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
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
#include "host/output_check.h"
#include "host/output_file.h"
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

// Image files are read by 8-bit frame numbers.
constexpr uint32_t kMaxFrame = 255;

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
    "  --frame N        the frame of IN.pix to convert, 0 to 255 (default 0)\n"
    "  --palette FILE   a 768-byte palette file: read for a .pix input (else the default\n"
    "                   palette is used), written with the picture's palette for a .pix output\n"
    "  --help           this text\n"
    "No output may name an input or the other output. An output is renamed into place only\n"
    "when it is whole.\n"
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
        // No usable temporary directory (TMPDIR naming none) leaves the session not ready.
        std::error_code ec;
        const fs::path temporary = fs::temp_directory_path(ec);
        std::string pattern = (temporary / "trevik-pix-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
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

// An input must be a regular file (a FIFO or a device would hang or never end).
std::optional<Failure> CheckInput(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        return Failure{host::kExitNoInput, path + ": cannot read"};
    }
    if (!fs::is_regular_file(status)) {
        return Failure{host::kExitNoInput, path + ": cannot read: not a regular file"};
    }
    return std::nullopt;
}

std::optional<Failure> CopyIn(const std::string& from, const fs::path& to) {
    if (auto f = CheckInput(from)) {
        return f;
    }
    std::error_code ec;
    if (!fs::copy_file(from, to, ec)) {
        return Failure{host::kExitNoInput, from + ": cannot read"};
    }
    return std::nullopt;
}

// Writes an output through write(stream) beside its name and renames it into place when
// whole; a device or FIFO is written in place. A failed write leaves nothing under the name.
std::optional<Failure> WriteOut(const std::string& to,
                                const std::function<std::string(std::FILE*)>& write) {
    std::string error;
    const std::unique_ptr<host::OutputFile> file = host::OutputFile::Open(to, error);
    if (file == nullptr) {
        return Failure{kExitCannotCreate, to + ": cannot write: " + error};
    }
    const std::string why = write(file->Stream());
    const std::string writeError = file->WriteError();
    if (!writeError.empty() || !why.empty()) {
        return Failure{kExitCannotCreate,
                       to + ": cannot write: " + (writeError.empty() ? why : writeError)};
    }
    error = file->Commit();
    if (!error.empty()) {
        return Failure{kExitCannotCreate, to + ": cannot write: " + error};
    }
    return std::nullopt;
}

std::optional<Failure> CopyOut(const fs::path& from, const std::string& to) {
    return WriteOut(to, [&from](std::FILE* stream) -> std::string {
        std::ifstream in(from, std::ios::binary);
        if (!in) {
            return "the converted file is missing";
        }
        std::array<char, 65536> buffer{};
        while (in) {
            in.read(buffer.data(), buffer.size());
            const auto got = static_cast<size_t>(in.gcount());
            if (got > 0 && std::fwrite(buffer.data(), 1, got, stream) != got) {
                return "write failed";
            }
        }
        return {};
    });
}

// The screen's rectangle (0, 0, width, height) into picture at (left, top).
void TakeScreen(pc::Video& video, uint16_t width, uint16_t height, uint32_t left, uint32_t top,
                IndexedPicture& picture) {
    const auto vram = video.Vram();
    for (uint32_t r = 0; r < height; ++r) {
        std::copy_n(vram.begin() + static_cast<size_t>(r) * ScreenWidth, width,
                    picture.pixels.begin() + static_cast<size_t>(top + r) * picture.width + left);
    }
}

void PaletteOf(const uint8_t* table, IndexedPicture& picture) {
    picture.colours.resize(kPaletteBytes / 3);
    for (uint16_t i = 0; i < kPaletteBytes / 3; ++i) {
        for (uint8_t k = 0; k < 3; ++k) {
            picture.colours[i][k] = host::ScaleDac(table[3 * i + k]);
        }
    }
}

std::optional<Failure> WritePicture(const std::string& out, const IndexedPicture& picture) {
    return WriteOut(out,
                    [&picture](std::FILE* stream) { return WriteIndexedPng(stream, picture); });
}

// Frame of an image file in the scratch directory, view by view, into picture (whose size is
// set; it may be narrower than the file's rows).
void ShowFrameInto(Session& s, const char* name, uint8_t frame, IndexedPicture& picture) {
    picture.pixels.assign(size_t{picture.width} * picture.height, 0);
    for (uint32_t top = 0; top < picture.height; top += ScreenHeight) {
        for (uint32_t left = 0; left < picture.width; left += ScreenWidth) {
            const auto w =
                static_cast<uint16_t>(std::min<uint32_t>(ScreenWidth, picture.width - left));
            const auto h =
                static_cast<uint16_t>(std::min<uint32_t>(ScreenHeight, picture.height - top));
            // A file cut short leaves the screen as it was: black, not the view before.
            ClearScreen(0);
            ShowImageFile(static_cast<uint16_t>(left), static_cast<uint16_t>(top), frame,
                          Rect{0, 0, w, h}, name);
            TakeScreen(s.Video(), w, h, left, top, picture);
        }
    }
}

// What the header of a PCX file says, read on the host before the file is copied in, and the
// reasons the library's decoders cannot take it.
struct PcxHeader {
    uint16_t width = 0;      // columns shown: xmax - xmin + 1, at most the bytes per line
    uint16_t lines = 0;      // ymax - ymin + 1
    uint16_t lineBytes = 0;  // the image file's W
};

uint16_t Word(const std::array<uint8_t, kPcxDataStart>& h, size_t at) {
    return static_cast<uint16_t>(h[at] | h[at + 1] << 8);
}

std::optional<Failure> ReadPcxHeader(const std::string& path, PcxHeader& header) {
    if (auto f = CheckInput(path)) {
        return f;
    }
    std::error_code ec;
    const uintmax_t length = fs::file_size(path, ec);
    std::array<uint8_t, kPcxDataStart> h{};
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        return Failure{host::kExitNoInput, path + ": cannot read"};
    }
    in.read(reinterpret_cast<char*>(h.data()), h.size());
    const auto bad = [&path](const std::string& why) {
        return Failure{kExitDataError, path + ": not a 256-colour PCX picture: " + why};
    };
    if (static_cast<size_t>(in.gcount()) < h.size() || h[0] != 10) {
        return bad("no PCX header");
    }
    if (h[1] != 5) {
        return bad("version " + std::to_string(h[1]) + ", not 5");
    }
    if (h[2] != 1) {
        return bad("not run-length coded");
    }
    if (h[3] != 8) {
        return bad(std::to_string(h[3]) + " bits per pixel, not 8");
    }
    if (h[65] != 1) {
        return bad(std::to_string(h[65]) + " colour planes, not 1");
    }
    const uint16_t xMin = Word(h, 4);
    const uint16_t yMin = Word(h, 6);
    const uint16_t xMax = Word(h, 8);
    const uint16_t yMax = Word(h, 10);
    header.lineBytes = Word(h, 66);
    if (xMax < xMin || yMax < yMin) {
        return bad("its last column or line lies before its first");
    }
    if (header.lineBytes == 0) {
        return bad("its lines have 0 bytes");
    }
    if (yMax - yMin + 1 > UINT16_MAX) {
        return bad("more than 65,535 lines");
    }
    header.lines = static_cast<uint16_t>(yMax - yMin + 1);
    header.width = static_cast<uint16_t>(std::min<uint32_t>(xMax - xMin + 1u, header.lineBytes));
    // Each pair of data bytes (a count and a value) gives at most 63 pixels, and a single
    // byte one: a header that claims more than its data can hold is refused before anything
    // of its size is made.
    const uintmax_t tail = kPcxDataStart + kPcxPaletteTailBytes;
    const uintmax_t data = length > tail ? length - tail : 0;
    const uintmax_t most = data / 2 * 63 + data % 2;
    const uintmax_t pixels = uintmax_t{header.lineBytes} * header.lines;
    if (pixels > most) {
        return bad(std::to_string(header.lineBytes) + " x " + std::to_string(header.lines) +
                   " pixels, more than its " + std::to_string(data) + " bytes of data hold");
    }
    return std::nullopt;
}

// The reason for a negative PcxInfo code (the host's own header check finds most first).
std::string PcxReason(int16_t code) {
    switch (code) {
        case kPcxNoFile:
            return "cannot be opened";
        case kPcxNotVersion5:
            return "not version 5";
        case kPcxNotRunLength:
            return "not run-length coded";
        case kPcxNot8Bits:
            return "not 8 bits per pixel";
        case kPcxNotOnePlane:
            return "not one colour plane";
        default:
            return "no PCX header or no 256-colour palette at its end";
    }
}

// The PCX checked on the host, copied in and decoded once by PcxToPix into the scratch
// image file; a failure when any of them refused it.
std::optional<Failure> DecodePcx(Session& s, const std::string& in, PcxHeader& header) {
    if (auto f = ReadPcxHeader(in, header)) {
        return f;
    }
    if (auto f = CopyIn(in, s.In(kInPcx))) {
        return f;
    }
    const int16_t info = PcxInfo(kInPcx);
    if (info < 0) {
        return Failure{kExitDataError, in + ": not a 256-colour PCX picture: " + PcxReason(info)};
    }
    if (PcxToPix(kInPcx, kOutPix) != 0) {
        return Failure{kExitCannotCreate,
                       in + ": the image file was not made in the scratch directory"};
    }
    return std::nullopt;
}

std::optional<Failure> PcxToPixFile(Session& s, const std::string& in, const std::string& out,
                                    const std::string& paletteOut) {
    PcxHeader header;
    if (auto f = DecodePcx(s, in, header)) {
        return f;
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
    PcxHeader header;
    if (auto f = DecodePcx(s, in, header)) {
        return f;
    }
    // The picture's columns of the image file's rows (which hold the lines' padding too).
    IndexedPicture picture;
    picture.width = header.width;
    picture.height = header.lines;
    ShowFrameInto(s, kOutPix, 0, picture);
    PaletteOf(PaletteTable, picture);
    return WritePicture(out, picture);
}

std::optional<Failure> PixToPng(Session& s, const std::string& in, const std::string& out,
                                uint32_t frame, const std::string& paletteIn) {
    if (!paletteIn.empty()) {
        if (auto f = CheckInput(paletteIn)) {
            return f;
        }
        std::error_code ec;
        if (fs::file_size(paletteIn, ec) != kPaletteFileBytes || ec) {
            return Failure{host::kExitNoInput, paletteIn + ": not a 768-byte palette file"};
        }
    }
    if (auto f = CopyIn(in, s.In(kInPix))) {
        return f;
    }
    const uint16_t width = ImageFileWidth(kInPix);
    const uint16_t height = ImageFileHeight(kInPix);
    const uint32_t frames = ImageFileFrames(kInPix);
    if (frames == 0) {
        return Failure{kExitDataError, in + ": not an image file (no whole frame)"};
    }
    if (frame >= frames) {
        return Failure{kExitDataError, in + ": has " + std::to_string(frames) +
                                           " frame(s), no frame " + std::to_string(frame)};
    }
    CopyPalette(PaletteTable, kDefaultPalette);
    if (!paletteIn.empty()) {
        if (auto f = CopyIn(paletteIn, s.In(kPaletteName))) {
            return f;
        }
        LoadPalette(kPaletteName);
    }
    IndexedPicture picture;
    picture.width = width;
    picture.height = height;
    ShowFrameInto(s, kInPix, static_cast<uint8_t>(frame), picture);
    PaletteOf(PaletteTable, picture);
    return WritePicture(out, picture);
}

std::optional<Failure> PngToPix(Session& s, const std::string& in, const std::string& out,
                                const std::string& paletteOut) {
    if (auto f = CheckInput(in)) {
        return f;
    }
    IndexedPicture png;
    // The screen's size bounds the picture before anything of its size is made.
    const std::string error = ReadIndexedPng(in, png, PngLimits{ScreenWidth, ScreenHeight});
    if (!error.empty()) {
        return Failure{kExitDataError, error};
    }
    if (png.width == 0 || png.height == 0) {
        return Failure{kExitDataError, in + ": an empty picture"};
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
        if (SavePalette(kPaletteName) != 0) {
            return Failure{kExitCannotCreate, paletteOut + ": the palette was not saved"};
        }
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

// The outputs must not name an input or each other (as the main program refuses).
std::string CheckPaths(const std::vector<std::pair<std::string, std::string>>& inputs,
                       const std::vector<std::pair<std::string, std::string>>& outputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const auto& input : inputs) {
            if (host::SameFile(outputs[i].second, input.second)) {
                return outputs[i].first + " would overwrite " + input.first;
            }
        }
        for (size_t j = 0; j < i; ++j) {
            if (host::SameFile(outputs[i].second, outputs[j].second)) {
                return outputs[i].first + " and " + outputs[j].first + " name the same file";
            }
        }
    }
    return {};
}

int Run(int argc, char** argv) {
    std::vector<std::string> files;
    uint32_t frame = 0;
    bool frameGiven = false;
    std::string palette;
    bool paletteGiven = false;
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
                if (value.empty()) {
                    return Usage("--palette needs a file name");
                }
                palette = value;
                paletteGiven = true;
                continue;
            }
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || n > kMaxFrame) {
                return Usage("--frame wants a frame number from 0 to 255, not '" + value + "'");
            }
            frame = static_cast<uint32_t>(n);
            frameGiven = true;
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
    if (frameGiven && from != ".pix") {
        return Usage("--frame is for a .pix input only");
    }
    if (paletteGiven && from == ".pcx" && to == ".png") {
        return Usage("--palette is not for .pcx to .png (the PNG holds the picture's palette)");
    }
    std::vector<std::pair<std::string, std::string>> inputs = {{"IN '" + in + "'", in}};
    std::vector<std::pair<std::string, std::string>> outputs = {{"OUT '" + out + "'", out}};
    if (paletteGiven) {
        (from == ".pix" ? inputs : outputs).push_back({"'--palette " + palette + "'", palette});
    }
    const std::string clash = CheckPaths(inputs, outputs);
    if (!clash.empty()) {
        return Usage(clash);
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

}  // namespace

int main(int argc, char** argv) {
    // A picture too large for this machine's memory is bad input like any other: no
    // allocation failure leaves the tool without a word.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "trevik-pix: not enough memory for the picture\n");
        return kExitDataError;
    }
}
