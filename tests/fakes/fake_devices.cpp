/*
 * Swaps the hardware library's device layer for pseudo-terminals and pipes held by a FakeDevices
 * object. The constructor installs two static hooks, which reach the object through gActive, and
 * the destructor puts the earlier table back. A path must be added before the code under test
 * opens it. OpenHook then notes which path each descriptor belongs to, and IoctlHook uses that
 * note to record a request and find its prepared answer.
 */
#include "fakes/fake_devices.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

#include "hw/hw_internal.hpp"

namespace fakes {
namespace {
FakeDevices *gActive = nullptr;
}  // namespace

FakeDevices::FakeDevices() {
    if (gActive != nullptr) throw std::logic_error("one FakeDevices at a time");
    gActive = this;
    static const qvel::hw::DeviceOps ops = {&FakeDevices::OpenHook, &FakeDevices::IoctlHook};
    previous_ = qvel::hw::SetDevices(&ops);
}

FakeDevices::~FakeDevices() {
    qvel::hw::SetDevices(static_cast<const qvel::hw::DeviceOps *>(previous_));
    gActive = nullptr;
    for (auto &[path, dev] : devices_) {
        if (dev.readFd >= 0) close(dev.readFd);
        if (dev.writeFd >= 0) close(dev.writeFd);
    }
}

void FakeDevices::AddTty(const std::string &path) {
    Device dev;
    dev.tty = true;
    dev.readFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (dev.readFd < 0 || grantpt(dev.readFd) != 0 || unlockpt(dev.readFd) != 0)
        throw std::runtime_error("no pseudo-terminal: " + std::string(strerror(errno)));
    dev.slavePath = ptsname(dev.readFd);
    // Holding the slave open keeps written bytes readable after the code closes its descriptor.
    dev.writeFd = ::open(dev.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (dev.writeFd < 0) throw std::runtime_error("cannot open " + dev.slavePath);
    // The master is non-blocking so that ReadWritten stops once the written bytes are used up
    // instead of waiting for more.
    fcntl(dev.readFd, F_SETFL, fcntl(dev.readFd, F_GETFL) | O_NONBLOCK);
    devices_[path] = dev;
}

void FakeDevices::AddPlain(const std::string &path) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    Device dev;
    dev.readFd = fds[0];
    dev.writeFd = fds[1];
    devices_[path] = dev;
}

void FakeDevices::SetIoctl(const std::string &path, unsigned long request, int result, int err,
                           std::vector<unsigned char> reply) {
    answers_[{path, request}] = Answer{result, err, std::move(reply)};
}

std::string FakeDevices::ReadWritten(const std::string &path) {
    std::string out;
    auto it = devices_.find(path);
    if (it == devices_.end()) return out;
    char buf[512];
    for (;;) {
        ssize_t n = read(it->second.readFd, buf, sizeof(buf));
        // The fake holds the write side open itself, so an empty device shows up as a failed
        // non-blocking read, not as end of file.
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

int FakeDevices::TtyFd(const std::string &path) const {
    auto it = devices_.find(path);
    return it != devices_.end() && it->second.tty ? it->second.writeFd : -1;
}

int FakeDevices::OpenHook(const char *path, int flags) {
    FakeDevices &self = *gActive;
    self.opens_.push_back(Open{path, flags});
    auto it = self.devices_.find(path);
    if (it == self.devices_.end()) {
        errno = ENOENT;
        return -1;
    }
    // A terminal is opened afresh through its slave path with the caller's flags. A pipe has no
    // path, so its write end is duplicated, at 3 or above to stay clear of the standard streams.
    int fd = it->second.tty ? ::open(it->second.slavePath.c_str(), flags)
                            : fcntl(it->second.writeFd, F_DUPFD, 3);
    if (fd >= 0) self.fdPaths_[fd] = path;
    return fd;
}

int FakeDevices::IoctlHook(int fd, unsigned long request, void *arg) {
    FakeDevices &self = *gActive;
    auto p = self.fdPaths_.find(fd);
    if (p == self.fdPaths_.end()) {
        errno = ENOTTY;
        return -1;
    }
    // The record size comes from the bits encoded in the request number. The copy is taken before
    // a reply overwrites the caller's record.
    const size_t size = _IOC_SIZE(request);
    const auto *bytes = static_cast<const unsigned char *>(arg);
    self.ioctls_.push_back(Ioctl{p->second, request, std::vector<unsigned char>(bytes, bytes + size)});
    auto a = self.answers_.find({p->second, request});
    if (a == self.answers_.end()) return 0;
    // The shorter length wins: a 100-byte reply to a request that encodes 64 bytes copies 64.
    if (!a->second.reply.empty()) std::memcpy(arg, a->second.reply.data(), std::min(size, a->second.reply.size()));
    if (a->second.result < 0) errno = a->second.err;
    return a->second.result;
}
}  // namespace fakes
