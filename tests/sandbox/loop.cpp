#include "loop.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace appliance {
namespace {
// The device number of loopN as the kernel registered it (the minor depends
// on max_part); falls back to the classic numbering.
void LoopDevNumber(int index, unsigned *major, unsigned *minor) {
    std::string text;
    unsigned ma = 0, mi = 0;
    if (ReadFile("/sys/devices/virtual/block/loop" + std::to_string(index) + "/dev", &text) &&
        std::sscanf(text.c_str(), "%u:%u", &ma, &mi) == 2) {
        *major = ma;
        *minor = mi;
        return;
    }
    *major = 7;
    *minor = static_cast<unsigned>(index);
}

// Opens the block device through a node of our own, so nothing depends on
// the host's /dev being up to date.
int OpenLoopNode(const std::string &scratch, int index, unsigned major, unsigned minor) {
    std::string node = scratch + "/loop-node." + std::to_string(::getpid()) + "." + std::to_string(index);
    ::unlink(node.c_str());
    if (::mknod(node.c_str(), S_IFBLK | 0600, makedev(major, minor)) != 0) return -1;
    int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    int saved = errno;
    ::unlink(node.c_str());
    errno = saved;
    return fd;
}
}  // namespace

bool AttachLoop(int backing_fd, bool read_only, const std::string &label, const std::string &scratch,
                Loop *out, std::string *err) {
    Fd ctl(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (!ctl) {
        *err = std::string("open /dev/loop-control: ") + std::strerror(errno);
        return false;
    }
    // Other processes race for the same free device: whoever configures it
    // first wins, the others get EBUSY and ask again.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int index = ::ioctl(ctl.get(), LOOP_CTL_GET_FREE);
        if (index < 0) {
            *err = std::string("LOOP_CTL_GET_FREE: ") + std::strerror(errno);
            return false;
        }
        unsigned major = 0, minor = 0;
        LoopDevNumber(index, &major, &minor);
        Fd dev(OpenLoopNode(scratch, index, major, minor));
        if (!dev) {
            if (errno == ENXIO || errno == ENODEV) continue;  // removed meanwhile
            *err = "open loop" + std::to_string(index) + ": " + std::strerror(errno);
            return false;
        }
        struct loop_config cfg;
        std::memset(&cfg, 0, sizeof cfg);
        cfg.fd = static_cast<__u32>(backing_fd);
        cfg.info.lo_flags = LO_FLAGS_AUTOCLEAR | (read_only ? LO_FLAGS_READ_ONLY : 0);
        std::snprintf(reinterpret_cast<char *>(cfg.info.lo_file_name), LO_NAME_SIZE, "%s", label.c_str());
        if (::ioctl(dev.get(), LOOP_CONFIGURE, &cfg) == 0) {
            out->fd = std::move(dev);
            out->index = index;
            out->major = major;
            out->minor = minor;
            return true;
        }
        if (errno == EBUSY || errno == EAGAIN) continue;
        *err = "LOOP_CONFIGURE loop" + std::to_string(index) + ": " + std::strerror(errno);
        return false;
    }
    *err = "no free loop device after many attempts";
    return false;
}

void ReleaseLoop(Loop *loop) {
    if (!loop->fd) return;
    // Fails with EBUSY/ENXIO when still in use or already gone; auto-clear
    // then finishes the job when the last holder closes.
    ::ioctl(loop->fd.get(), LOOP_CLR_FD, 0);
    loop->fd.reset();
}

}  // namespace appliance
