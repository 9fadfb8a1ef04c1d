#pragma once
// Runs the real trevik binary (its path is in TREVIK_BIN) in a directory, with arguments, and
// collects its standard output, standard error and exit code.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string TrevikBinary() {
    const char* bin = std::getenv("TREVIK_BIN");
    return bin != nullptr ? bin : TREVIK_BINARY_DIR "/trevik";
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline RunResult RunTrevik(const std::filesystem::path& directory,
                           const std::vector<std::string>& args) {
    RunResult result;
    const std::string outPath = (directory / ".stdout").string();
    const std::string errPath = (directory / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    const std::string binary = TrevikBinary();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

// Copies the title picture the build made beside the binary into directory, as a user would
// run the program from its own folder.
inline void CopyTitlePicture(const std::filesystem::path& directory) {
    const auto source = std::filesystem::path(TrevikBinary()).parent_path() / "trevik30.vfx";
    std::filesystem::copy_file(source, directory / "trevik30.vfx",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace testing_support
