// Running the updater binary inside the sandbox, with the argv[0] a test
// chooses (the patch directory is derived from it).
#pragma once
#include <string>
#include <vector>

namespace updt_test {
struct UpdaterRun {
    int status = -1; // exit code, or 128 + signal
    std::string out;
    std::string err;
};

struct UpdaterOptions {
    std::string argv0;          // empty: the binary's own path
    std::string cwd = "/";      // working directory of the run
    bool ignoreSigchld = false; // start it with SIGCHLD ignored
};

UpdaterRun RunUpdater(const std::vector<std::string> &args, const UpdaterOptions &opts = {});

// The update log's lines without their time stamps.
std::vector<std::string> UpdateLogTexts();
// The progress file as it stands, or "" when absent.
std::string ProgressRecord();
}  // namespace updt_test
