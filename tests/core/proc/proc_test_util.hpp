// Small helpers of the process tests: a scratch directory and a last-error
// sentinel that shows whether a call recorded anything.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "qvel/error.h"
#include "support/temp_dir.hpp"

namespace proctest {
using ScratchDir = qvel::test::TempDir;

// Marks the record so that a later check can tell "nothing recorded".
inline void MarkLastError() { QLIBCErrSetEx(ERR_UNKNOWN, "sentinel", 1); }
inline bool LastErrorUntouched() { return QLIBCErrGet() == ERR_UNKNOWN && QLIBCErrorGetLine() == 1; }

// Runs fn in a forked child; its int result becomes the exit code.
template <typename Fn>
int InChild(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace proctest
