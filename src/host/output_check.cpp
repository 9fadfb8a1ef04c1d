#include "host/output_check.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "host/install.h"
#include "pc/cd/cue_source.h"

namespace host {

namespace {

struct NamedPath {
    std::string what;  // how the message names it
    std::string path;
    // The report and the steps file named "-" go to standard output, not to a file.
    bool standardOutput = false;
};

// The files the program reads and writes in its current directory, and what they are.
constexpr struct {
    const char* name;
    const char* what;
} kProgramFiles[] = {
    {"trevik30.vfx", "title picture"},  {"filter_1.ovl", "smoothing filter"},
    {"trevik.log", "test log"},         {"hardtest.log", "hardware test log"},
    {"vtoc_q0.dmp", "descriptor dump"},
};

// Every file the run reads, and every file the program writes: the disc image (a cue sheet
// and the files it names), the drive's profile, the program's own files and the data
// folder's.
std::vector<NamedPath> Inputs(const CdDecision& cd) {
    std::vector<NamedPath> inputs;
    if (cd.named) {
        inputs.push_back({"the disc image '--cd " + cd.path + "'", cd.path});
        if (!cd.cueSheet.empty()) {
            if (cd.cueSheet != cd.path) {
                inputs.push_back(
                    {"the cue sheet '" + cd.cueSheet + "' of '--cd " + cd.path + "'", cd.cueSheet});
            }
            for (const std::string& file : pc::CueSheetFiles(cd.cueSheet)) {
                inputs.push_back(
                    {"the file '" + file + "' that the cue sheet '--cd " + cd.path + "' names",
                     file});
            }
        }
    }
    if (cd.profileIsFile) {
        inputs.push_back({"the drive profile '--sim " + cd.profile + "'", cd.profile});
    }
    for (const auto& file : kProgramFiles) {
        inputs.push_back(
            {std::string("the program's ") + file.what + " '" + file.name + "'", file.name});
    }
    // A file the program opens for reading and does not find in the current directory is read
    // from the data folders. Only the program's own names are theirs: the binary's folder is
    // one of them, and a build folder holds the user's files too.
    for (const std::filesystem::path& data : DataDirectories()) {
        for (const auto& file : kProgramFiles) {
            const std::string path = (data / file.name).string();
            std::error_code ec;
            if (std::filesystem::is_regular_file(path, ec)) {
                inputs.push_back({"the data file '" + path + "'", path});
            }
        }
    }
    return inputs;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
    struct stat infoA {};
    struct stat infoB {};
    if (::stat(a.c_str(), &infoA) == 0 && ::stat(b.c_str(), &infoB) == 0) {
        return infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
    }
    std::error_code ecA;
    std::error_code ecB;
    const std::filesystem::path pathA =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, ecA), ecA);
    const std::filesystem::path pathB =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, ecB), ecB);
    return ecA ? a == b : !ecB && pathA == pathB;
}

std::string CheckOutputPaths(const Options& options, const CdDecision& cd) {
    const std::vector<NamedPath> inputs = Inputs(cd);
    std::vector<NamedPath> outputs;
    if (!options.screenshotPath.empty()) {
        outputs.push_back(
            {"'--screenshot " + options.screenshotPath + "'", options.screenshotPath});
    }
    if (!options.traceCdPath.empty()) {
        outputs.push_back({"'--trace-cd " + options.traceCdPath + "'", options.traceCdPath});
    }
    if (!options.reportPath.empty()) {
        outputs.push_back({"'--report " + options.reportPath + "'", options.reportPath,
                           options.reportPath == kStandardOutput});
    }
    if (!options.stepsPath.empty()) {
        outputs.push_back({"'--steps " + options.stepsPath + "'", options.stepsPath,
                           options.stepsPath == kStandardOutput});
    }
    // The read test's map (also read, to go on) and image: never the disc they read.
    if (!options.mapPath.empty()) {
        outputs.push_back({"'--map " + options.mapPath + "'", options.mapPath});
    }
    if (!options.imagePath.empty()) {
        outputs.push_back({"'--image " + options.imagePath + "'", options.imagePath});
    }
    if (!options.plotPath.empty()) {
        outputs.push_back({"'--plot " + options.plotPath + "'", options.plotPath});
    }
    if (!options.htmlPath.empty()) {
        outputs.push_back({"'--html " + options.htmlPath + "'", options.htmlPath,
                           options.htmlPath == kStandardOutput});
    }
    if (!options.dbPath.empty()) {
        outputs.push_back({"'--db " + options.dbPath + "'", options.dbPath});
    }
    const size_t firstShot = outputs.size();
    for (const ScriptStep& step : options.keys) {
        if (step.kind != StepKind::Shot) {
            continue;
        }
        // The same shot: twice is one output, written again.
        bool known = false;
        for (size_t i = firstShot; i < outputs.size(); ++i) {
            known = known || outputs[i].path == step.file;
        }
        if (!known) {
            outputs.push_back({"'shot:" + step.file + "'", step.file});
        }
    }

    // Standard output is no file of the disc's or the program's, and holds one output.
    const NamedPath* onStandardOutput = nullptr;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].standardOutput) {
            if (onStandardOutput != nullptr) {
                return outputs[i].what + " and " + onStandardOutput->what +
                       " both write to standard output";
            }
            onStandardOutput = &outputs[i];
            continue;
        }
        for (const NamedPath& input : inputs) {
            if (SameFile(outputs[i].path, input.path)) {
                return outputs[i].what + " would overwrite " + input.what;
            }
        }
        for (size_t j = 0; j < i; ++j) {
            if (!outputs[j].standardOutput && SameFile(outputs[i].path, outputs[j].path)) {
                return outputs[i].what + " and " + outputs[j].what + " name the same file";
            }
        }
    }
    return {};
}

}  // namespace host
