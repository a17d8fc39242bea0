/*
 * Starts the real updater as a child process and hands its exit status and output back to the
 * test. The child's two output streams go to fixed files under /run, which are emptied for each
 * run and read after it has ended, so runs must follow one another and not overlap. Two small
 * readers give access to the update log and the progress record.
 */
#include "run_support.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <stdexcept>

#include "support/sandbox.hpp"
#include "support/update_log.hpp"

namespace updt_test {
UpdaterRun RunUpdater(const std::vector<std::string> &args, const UpdaterOptions &opts) {
    const std::string outPath = "/run/updater-test.out", errPath = "/run/updater-test.err";
    std::vector<std::string> argv = {opts.argv0.empty() ? UPDATER_BIN : opts.argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    // The pointers lead into the strings of argv, which must not change or move until the child
    // has started.
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failed preparation in the child and 127 a failed execv; _exit keeps the
        // child from running the test program's exit handlers.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (chdir(opts.cwd.c_str()) != 0) _exit(126);
        // An ignored signal stays ignored across execv, so the updater starts with it.
        if (opts.ignoreSigchld) signal(SIGCHLD, SIG_IGN);
        // The file that runs is always UPDATER_BIN; opts.argv0 changes just the name the program
        // sees.
        execv(UPDATER_BIN, cargv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
    UpdaterRun run;
    // A run ended by signal 9, for example, is reported as 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = sandbox::ReadFile(outPath);
    run.err = sandbox::ReadFile(errPath);
    return run;
}

std::vector<std::string> UpdateLogTexts() { return sandbox::UpdateLogTexts(); }

std::string ProgressRecord() { return sandbox::ReadFileIfExists("/tmp/update.progress").value_or(""); }
}  // namespace updt_test
