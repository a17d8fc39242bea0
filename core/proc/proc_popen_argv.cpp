/*
 * Starts a program with one end of a pipe on its standard streams and returns the other end as a
 * stream. The mode is parsed first, then the pipe and the list entry are made, and only then is
 * the child forked. The child arranges its descriptors, closes the caller's other pipes and
 * executes the program. The parent completes the entry and puts it on the list, where
 * QLIBCProcPclose later finds the pid to wait for.
 */
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "proc_internal.hpp"
#include "qvel/cred.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

namespace {
// The direction is the caller's: read means that the program's output comes back through the pipe.
struct PopenMode {
    bool read = false;
    bool keepCloexec = false;  // "e"
    bool asOwner = false;      // "p"
    char stderrMode = 0;       // 'B' output and error, 'E' error only
};

// Letters may come in any order, and a later 'B' or 'E' replaces an earlier one. "reE" gives read,
// keepCloexec and stderrMode 'E'; an unknown letter refuses the whole mode.
bool ParseMode(const char *mode, PopenMode *out) {
    bool r = false, w = false;
    for (const char *c = mode; *c != '\0'; ++c) {
        switch (*c) {
        case 'r': r = true; break;
        case 'w': w = true; break;
        case 'e': out->keepCloexec = true; break;
        case 'B':
        case 'E': out->stderrMode = *c; break;
        case 'p': out->asOwner = true; break;
        default: return false;
        }
    }
    // Equal flags mean that both directions or neither were given.
    if (r == w) return false;
    out->read = r;
    return true;
}

void ClearCloexec(int fd) {
    if (::fcntl(fd, F_SETFD, 0) != 0) QLOG_ERR("fcntl failed, %m");
}

// Puts fd on target; when it is there already only its close-on-exec flag goes.
void MoveTo(int fd, int target) {
    // dup2 onto the same number changes nothing, so the close-on-exec flag would stay and the
    // program would start without its pipe.
    if (fd == target) ClearCloexec(fd);
    else ::dup2(fd, target);
}

[[noreturn]] void RunChild(const char *path, char *const argv[], const PopenMode &mode, int end) {
    if (mode.read) {
        if (mode.stderrMode != 'E') MoveTo(end, STDOUT_FILENO);
        if (mode.stderrMode != 0) MoveTo(end, STDERR_FILENO);
    } else {
        MoveTo(end, STDIN_FILENO);
    }
    // Comes after the moves: the pipe end may itself sit on 0, 1 or 2, where /dev/null would
    // overwrite it.
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        if (mode.read) {
            ::dup2(null, STDIN_FILENO);
            if (mode.stderrMode == 'E') ::dup2(null, STDOUT_FILENO);
            if (mode.stderrMode == 0) ::dup2(null, STDERR_FILENO);
        } else {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        if (null > STDERR_FILENO) ::close(null);
    }
    // The program must not hold the caller's other pipes open, or their
    // programs would never see end of file.
    for (POPEN_ENTRY *e = qvel::proc::PopenListHead(); e != nullptr; e = e->next) {
        int fd = ::fileno(e->fp);
        if (fd > STDERR_FILENO) ::close(fd);
    }
    // Exit code 127 stands for a failed credential reset as well as a failed exec, so on Linux
    // QLIBCProcPclose returns 32512 for either.
    if (mode.asOwner && !ResetCredentialsByExecutable(path, true)) ::_exit(127);
    ::execv(path, argv);
    ::_exit(127);
}
}  // namespace

extern "C" FILE *QLIBIProcPopenArgv(const char *szPath, const char *szMode, char *const argv[]) {
    PopenMode mode;
    if (szPath == nullptr || szMode == nullptr || argv == nullptr || !ParseMode(szMode, &mode)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        QLIBC_ERR(ERR_SYS_UNKNOWN);
        return nullptr;
    }
    const int mine = mode.read ? fds[0] : fds[1];
    const int theirs = mode.read ? fds[1] : fds[0];
    // Allocated before the fork, so that running out of memory cannot leave a started program
    // without an entry.
    auto *entry = new (std::nothrow) POPEN_ENTRY{nullptr, -1, nullptr};
    if (entry == nullptr) {
        ::close(fds[0]);
        ::close(fds[1]);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // Forking with the list locked gives the child a complete copy of it; the
    // fork child handler frees the lock word there.
    QLIBIPopenListLock();
    pid_t pid = ::fork();
    if (pid == 0) RunChild(szPath, argv, mode, theirs);
    entry->pid = pid;
    QLIBIPopenListUnlock();

    ::close(theirs);
    if (pid < 0) {
        ::close(mine);
        delete entry;
        QLIBC_ERR(ERR_FORK_FAIL);
        return nullptr;
    }
    // Both ends were created close-on-exec, so another thread's exec in between inherits neither.
    // Without 'e' the caller's end loses that flag here.
    if (!mode.keepCloexec) ClearCloexec(mine);
    entry->fp = ::fdopen(mine, mode.read ? "r" : "w");
    if (entry->fp == nullptr) {
        ::close(mine);
        delete entry;
        QLIBC_ERR(ERR_OPEN_FAILED);
        return nullptr;
    }
    // Listed only once its stream is set, because a forked child calls fileno on every entry it
    // finds.
    QLIBIPopenListLock();
    entry->next = qvel::proc::PopenListHead();
    qvel::proc::PopenListHead() = entry;
    QLIBIPopenListUnlock();
    return entry->fp;
}
