// Preloaded into every process of the sandbox: sleeps return at once and are
// recorded, one line each, in /run/sandbox/sleeps. Absolute clock_nanosleep
// (waiting for a point in time) is left alone.
// Syncs: while /run/sandbox/fail-sync exists (a test writes it), fsync and
// fdatasync fail with EIO, as on a disk that lost the write; otherwise they
// go to the kernel.
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {
void Record(const char *line, int len) {
    int saved = errno;
    int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/run/sandbox/sleeps",
                                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd >= 0) {
        // One write per line: O_APPEND keeps lines of parallel processes whole.
        ssize_t ignored = ::syscall(SYS_write, fd, line, len);
        (void)ignored;
        ::syscall(SYS_close, fd);
    }
    // Give other processes a chance, since a loop that sleeps to wait for
    // one of them now spins.
    ::sched_yield();
    errno = saved;
}

bool SyncFails() {
    int saved = errno;
    bool fails = ::syscall(SYS_faccessat, AT_FDCWD, "/run/sandbox/fail-sync", F_OK, 0) == 0;
    errno = saved;
    return fails;
}

int Sync(long nr, int fd) {
    if (SyncFails()) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(nr, fd));
}

bool Valid(const struct timespec *ts) { return ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < 1000000000L; }

void RecordSpan(const char *fn, const struct timespec *ts) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "%s %lld.%09ld\n", fn, static_cast<long long>(ts->tv_sec), ts->tv_nsec);
    Record(line, n);
}
}  // namespace

extern "C" {
__attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
    char line[48];
    int n = std::snprintf(line, sizeof line, "sleep %u\n", seconds);
    Record(line, n);
    return 0;
}

__attribute__((visibility("default"))) int usleep(useconds_t usec) {
    char line[48];
    int n = std::snprintf(line, sizeof line, "usleep %u\n", static_cast<unsigned>(usec));
    Record(line, n);
    return 0;
}

__attribute__((visibility("default"))) int nanosleep(const struct timespec *req, struct timespec *rem) {
    if (req == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!Valid(req)) {
        errno = EINVAL;
        return -1;
    }
    RecordSpan("nanosleep", req);
    if (rem != nullptr) *rem = timespec{0, 0};
    return 0;
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req,
                                                           struct timespec *rem) {
    if (req == nullptr) return EFAULT;
    if ((flags & TIMER_ABSTIME) != 0) {
        long r = ::syscall(SYS_clock_nanosleep, clock, flags, req, rem);
        return r == 0 ? 0 : errno;
    }
    if (!Valid(req)) return EINVAL;
    RecordSpan("clock_nanosleep", req);
    if (rem != nullptr) *rem = timespec{0, 0};
    return 0;
}

__attribute__((visibility("default"))) int fsync(int fd) { return Sync(SYS_fsync, fd); }

__attribute__((visibility("default"))) int fdatasync(int fd) { return Sync(SYS_fdatasync, fd); }
}
