// Another process that holds the exclusive flock(2) of a file until Release()
// or the end of the object, for tests of lock contention. Header-only, so
// tests outside the sandbox can use it without the support library.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qvel::test {
class LockHolder {
public:
    // Returns once the child holds the lock or has failed to take it.
    explicit LockHolder(const std::string &path) {
        int ready[2];
        // Close-on-exec: a program the test starts meanwhile must not keep the
        // release pipe open, or letting go would wait for it.
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        if (::pipe2(release_, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            release_[0] = release_[1] = -1;
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            char c = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'k' : 'f';
            (void)!::write(ready[1], &c, 1);
            // Holds on until the parent closes its end (or is gone).
            while (::read(release_[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        release_[0] = -1;
        char c = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'k';
        ::close(ready[0]);
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    ~LockHolder() { Release(); }

    // True when the child took the lock.
    bool locked() const { return locked_; }
    // Lets the child go and waits for it: the lock is free on return.
    void Release() {
        if (release_[1] >= 0) ::close(release_[1]);
        release_[1] = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        locked_ = false;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};
}  // namespace qvel::test
