#pragma once
// Runs the real trevik binary (its path in TREVIK_BIN) in a directory, with standard output
// and standard error captured to files there, and gives back what it printed and its exit
// code.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProcessResult {
    bool started = false;
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// TREVIK_BIN, set by ctest; the build's own binary when a test program runs by hand.
inline std::string TrevikBinary() {
    const char* bin = std::getenv("TREVIK_BIN");
    return bin != nullptr ? std::string(bin) : std::string(TREVIK_BINARY_DIR "/trevik");
}

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs program with args (argv[0] is program) in directory, with the test's environment and
// the NAME=VALUE entries of extraEnvironment; an entry that is a bare NAME removes it.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::filesystem::path& directory,
                                const std::vector<std::string>& extraEnvironment = {}) {
    ProcessResult result;
    const std::filesystem::path outPath = directory / ".stdout";
    const std::filesystem::path errPath = directory / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = extraEnvironment;
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        if (entry.find('=') != std::string::npos) {
            envp.push_back(entry.data());
        }
    }
    // The extra entries replace the inherited ones of the same name: with both present, a
    // shell in between (xvfb-run is one) would keep the inherited value.
    const auto overridden = [&extraEnvironment](const char* entry) {
        for (const std::string& extra : extraEnvironment) {
            const size_t eq = std::min(extra.find('='), extra.size());
            if (std::strncmp(entry, extra.c_str(), eq) == 0 && entry[eq] == '=') {
                return true;
            }
        }
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) {
            envp.push_back(*entry);
        }
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return result;
    }
    result.started = true;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

inline ProcessResult RunTrevik(const std::vector<std::string>& args,
                               const std::filesystem::path& directory) {
    return RunProcess(TrevikBinary(), args, directory);
}

inline ProcessResult RunTrevik(const std::filesystem::path& directory,
                               const std::vector<std::string>& args) {
    return RunProcess(TrevikBinary(), args, directory);
}

}  // namespace testing_support
