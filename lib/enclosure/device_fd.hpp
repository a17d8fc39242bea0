// A descriptor opened through the device table, closed through it again.
#pragma once
#include <utility>

#include "enclosure_devices.hpp"

namespace qvel::enclosure {
class DeviceFd {
public:
    DeviceFd() = default;
    DeviceFd(const char *path, int flags) : fd_(Devices().open(path, flags)) {}
    DeviceFd(DeviceFd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    DeviceFd &operator=(DeviceFd &&) = delete;
    DeviceFd(const DeviceFd &) = delete;
    DeviceFd &operator=(const DeviceFd &) = delete;
    ~DeviceFd() {
        if (fd_ >= 0) Devices().close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
}  // namespace qvel::enclosure
