/*
 * Builds predictable byte images, edits them in memory and makes file writes fail for real,
 * through a size limit in a forked child or a read-only tmpfs. Trouble in the set-up itself
 * throws, so it cannot pass for the failure under test.
 */
#include "patch_test_util.hpp"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/sandbox.hpp"

namespace patch_test {
std::string Image(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return out;
}

void Put(std::string &image, size_t at, const std::string &bytes) { image.replace(at, bytes.size(), bytes); }

void Add(std::string &image, size_t at, int delta) {
    // Cast and mask keep the result a byte for negative deltas too: 3 - 8 becomes 251.
    image[at] = static_cast<char>((static_cast<unsigned char>(image[at]) + delta) & 0xff);
}

int WithFileSizeLimit(rlim_t limit, const std::function<int()> &fn) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored first, because its default action would kill the child instead of
        // letting the write return an error.
        struct rlimit rl = {limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(100);
        ::_exit(fn() == 0 ? 0 : 1);
    }
    int status = 0;
    // Exit codes 0 and 1 carry fn's result; 100 marks a failed setrlimit.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        throw std::runtime_error("limited child failed");
    return WEXITSTATUS(status) == 0 ? 0 : -1;
}

std::string ReadOnlyFile(const std::string &name, const std::string &content) {
    const std::string dir = "/run/ro";
    sandbox::MakeDirs(dir);
    if (::mount("ro", dir.c_str(), "tmpfs", 0, "size=1m") != 0) throw std::runtime_error("mount tmpfs failed");
    // The content has to be written before the remount, while the mount still accepts writes.
    sandbox::WriteFile(dir + "/" + name, content);
    if (::mount("ro", dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        throw std::runtime_error("remount read-only failed");
    return dir + "/" + name;
}
}  // namespace patch_test
