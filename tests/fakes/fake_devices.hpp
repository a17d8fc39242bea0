// Fake board devices for the hardware helpers: the BIOS device, MTD flash and
// the serial lines exist only on the appliance. While a FakeDevices lives, the
// library's device layer opens the fake's devices instead of real ones and
// sends its requests to the fake, which records them.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace fakes {
class FakeDevices {
public:
    FakeDevices();
    ~FakeDevices();
    FakeDevices(const FakeDevices &) = delete;
    FakeDevices &operator=(const FakeDevices &) = delete;

    // A terminal device (pseudo-terminal); what the code writes can be read back.
    void AddTty(const std::string &path);
    // A device without terminal settings (a pipe underneath).
    void AddPlain(const std::string &path);
    // Makes requests `request` on the device answer `result` (with errno `err`
    // when negative) and copies `reply` into the caller's record first.
    void SetIoctl(const std::string &path, unsigned long request, int result, int err = 0,
                  std::vector<unsigned char> reply = {});

    // Bytes written to the device so far (drained: each byte is returned once).
    std::string ReadWritten(const std::string &path);
    // A descriptor of the terminal device that stays open, for reading its settings.
    int TtyFd(const std::string &path) const;

    struct Open {
        std::string path;
        int flags;
    };
    struct Ioctl {
        std::string path;
        unsigned long request;
        std::vector<unsigned char> arg;  // the record as the code passed it
    };
    const std::vector<Open> &Opens() const { return opens_; }
    const std::vector<Ioctl> &Ioctls() const { return ioctls_; }

private:
    struct Device {
        bool tty = false;
        int readFd = -1;   // pty master or pipe read end
        int writeFd = -1;  // pty slave (kept open) or pipe write end
        std::string slavePath;
    };
    struct Answer {
        int result = 0;
        int err = 0;
        std::vector<unsigned char> reply;
    };
    static int OpenHook(const char *path, int flags);
    static int IoctlHook(int fd, unsigned long request, void *arg);

    std::map<std::string, Device> devices_;
    std::map<std::pair<std::string, unsigned long>, Answer> answers_;
    std::map<int, std::string> fdPaths_;
    std::vector<Open> opens_;
    std::vector<Ioctl> ioctls_;
    const void *previous_ = nullptr;
};
}  // namespace fakes
