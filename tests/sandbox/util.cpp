/*
 * Prints messages on stderr and wraps file, directory and mount calls with shared error handling.
 * Failures go two ways: the directory, mount and copy helpers end the process through FailErrno,
 * while WriteAll, WriteFile and ReadFile return false and leave the choice to the caller. The
 * fatal path leaves by _exit, so no destructor runs there and the kernel closes what open Fd
 * objects still hold.
 */
#include "util.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace appliance {
namespace {
void VReport(const char *fmt, va_list ap, int err) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (err != 0)
        std::fprintf(stderr, "appliance-run: %s: %s\n", buf, std::strerror(err));
    else
        std::fprintf(stderr, "appliance-run: %s\n", buf);
}
}  // namespace

void Fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    VReport(fmt, ap, 0);
    va_end(ap);
    _exit(kSetupFailure);
}

void FailErrno(const char *fmt, ...) {
    // Saved first, because the formatting in VReport runs before strerror and may change errno.
    int err = errno;
    va_list ap;
    va_start(ap, fmt);
    VReport(fmt, ap, err);
    va_end(ap);
    _exit(kSetupFailure);
}

void Warn(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    VReport(fmt, ap, 0);
    va_end(ap);
}

bool WriteAll(int fd, const void *data, size_t len) {
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        ssize_t w = ::write(fd, p, len);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, so the loop cannot spin without progress.
        if (w <= 0) return false;
        p += w;
        len -= static_cast<size_t>(w);
    }
    return true;
}

bool WriteFile(const std::string &path, const std::string &content, mode_t mode) {
    // O_NOFOLLOW makes the open fail when the last component is a symlink; links in parent
    // directories are still followed.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return false;
    if (!WriteAll(fd.get(), content.data(), content.size())) return false;
    // The mode given to open is cut by the umask and ignored for an existing file, so it is set
    // again here.
    return ::fchmod(fd.get(), mode) == 0;
}

bool ReadFile(const std::string &path, std::string *out) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    out->clear();
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(fd.get(), buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        out->append(buf, static_cast<size_t>(r));
    }
}

void MakeDir(const std::string &path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) FailErrno("mkdir %s", path.c_str());
    if (::chmod(path.c_str(), mode) != 0) FailErrno("chmod %s", path.c_str());
}

void MakeDirs(const std::string &path, mode_t mode) {
    // Cuts the path at each slash and at its end: "/a/b" makes "/a" at pos 2 and "/a/b" at pos 4.
    // Starting at 1 skips the leading slash.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) FailErrno("mkdir %s", part.c_str());
    }
}

void Mount(const char *src, const std::string &target, const char *fstype, unsigned long flags,
           const char *data) {
    if (::mount(src, target.c_str(), fstype, flags, data) != 0)
        FailErrno("mount %s on %s (%s)", src ? src : "-", target.c_str(), fstype ? fstype : "bind");
}

void BindReadOnly(const std::string &src, const std::string &target) {
    Mount(src.c_str(), target, nullptr, MS_BIND);
    // A plain MS_BIND ignores the read-only flag, so a second call has to remount the new bind
    // with it.
    Mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV);
}

void CopyFile(const std::string &src, const std::string &dst, mode_t mode) {
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) FailErrno("open %s", src.c_str());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) FailErrno("stat %s", src.c_str());
    Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!out) FailErrno("create %s", dst.c_str());
    off_t off = 0;
    // sendfile advances off itself. A return of 0 before st_size bytes, as when the source
    // shrinks, ends the run.
    while (off < st.st_size) {
        ssize_t n = ::sendfile(out.get(), in.get(), &off, static_cast<size_t>(st.st_size - off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno("copy %s to %s", src.c_str(), dst.c_str());
    }
    if (::fchmod(out.get(), mode) != 0) FailErrno("chmod %s", dst.c_str());
}

// "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string DirName(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace appliance
