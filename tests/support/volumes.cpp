// Loop devices (attached by appliance-run through /run/sandbox/control),
// volumes and the boot partitions.
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "support/sandbox.hpp"
#include "support/support_internal.hpp"

namespace sandbox {
using internal::Throw;
using internal::ThrowErrno;

namespace {
// Builds mounted volumes from image files and moves files in and out of ext2 boot partitions.
// AttachLoop opens an image and lets Request pass the descriptor over a Unix socket to
// appliance-run; the device numbers in the answer become a block node through MakeNode.
// MakeLoopVolume first creates and formats an image, then joins the same path through
// MakeLoopVolumeFromImage, which attaches and mounts it. The boot file helpers mount their device
// through BootMount for the length of one call, so a new device has to go through
// FormatBootPartition before them.
std::string Request(const std::string &text, int pass_fd) {
    int sock = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (sock < 0) ThrowErrno("socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, "/run/sandbox/control", sizeof addr.sun_path - 1);
    if (::connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // close() may overwrite errno, so the error of connect is put back before ThrowErrno runs.
        int err = errno;
        ::close(sock);
        errno = err;
        ThrowErrno("connect /run/sandbox/control");
    }
    iovec iov{const_cast<char *>(text.data()), text.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))] = {};
    // SCM_RIGHTS gives the receiver its own duplicate of the descriptor, so the caller still has
    // to close its copy. A negative pass_fd sends the text alone.
    if (pass_fd >= 0) {
        msg.msg_control = cbuf;
        msg.msg_controllen = sizeof cbuf;
        cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof pass_fd);
    }
    char reply[512] = {};
    ssize_t n = -1;
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would end the test process.
    // A failed send, a failed poll and 30 seconds without an answer leave n at -1, and a peer that
    // closes without answering gives 0, so both end in the exception below. SOCK_SEQPACKET keeps
    // message boundaries, so one recv takes the whole answer, up to 511 bytes.
    if (::sendmsg(sock, &msg, MSG_NOSIGNAL) >= 0) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 30000) == 1) n = ::recv(sock, reply, sizeof reply - 1, 0);
    }
    int err = errno;
    ::close(sock);
    errno = err;
    if (n <= 0) ThrowErrno("no answer from appliance-run to \"" + text + "\"");
    return std::string(reply, static_cast<size_t>(n));
}

void MakeNode(const std::string &path, int major, int minor) {
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link at this path is replaced and not followed.
    // A block node that already has the right numbers is kept, which makes repeated calls
    // harmless.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISBLK(st.st_mode) && st.st_rdev == makedev(major, minor)) return;
        if (::unlink(path.c_str()) != 0) ThrowErrno("replace " + path);
    }
    size_t slash = path.find_last_of('/');
    if (slash > 0) MakeDirs(path.substr(0, slash));
    if (::mknod(path.c_str(), S_IFBLK | 0660, makedev(major, minor)) != 0) ThrowErrno("mknod " + path);
}

void Mkfs(const std::string &target, const std::string &fstype) {
    std::vector<std::string> argv;
    // The ext tools spell "force" as -F, btrfs and xfs as -f. Force is needed because the target
    // may be a plain image file or may already hold a file system.
    if (fstype == "ext2" || fstype == "ext3" || fstype == "ext4")
        argv = {"mkfs." + fstype, "-q", "-F", target};
    else if (fstype == "btrfs" || fstype == "xfs")
        argv = {"mkfs." + fstype, "-q", "-f", target};
    else
        Throw("no mkfs for file system type " + fstype);
    RunResult r = RunProcess(argv);
    if (r.status != 0) Throw("mkfs." + fstype + " " + target + " failed: " + r.err);
}

std::string BootMountDir(const std::string &device) {
    // "/dev/sda1" gives "/run/sandbox/mnt/sda1". Devices with the same last path component share
    // one directory.
    std::string name = device.substr(device.find_last_of('/') + 1);
    return "/run/sandbox/mnt/" + name;
}

// Mounts a boot partition for the helpers below and unmounts it on scope exit.
class BootMount {
public:
    explicit BootMount(const std::string &device) : dir_(BootMountDir(device)) {
        MakeDirs(dir_);
        // If Mount throws, the object was never complete and its destructor does not run, so
        // nothing is unmounted that was not mounted.
        Mount(device, dir_, "ext2");
    }
    // The result is ignored because an exception that leaves a destructor would end the program.
    ~BootMount() { ::umount2(dir_.c_str(), 0); }
    BootMount(const BootMount &) = delete;
    BootMount &operator=(const BootMount &) = delete;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};
}  // namespace

LoopDevice AttachLoop(const std::string &image, const std::string &device, bool read_only) {
    internal::RequireInside("AttachLoop");
    int fd = ::open(image.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) ThrowErrno("open " + image);
    std::string reply;
    try {
        // The "1" or "0" in the request has to agree with the mode the image was opened with.
        // Request can throw, hence the close on that path as well.
        reply = Request(std::string("loop ") + (read_only ? "1 " : "0 ") + image, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    LoopDevice loop;
    int index = -1;
    // An answer "ok 3 7 3" means index 3, major 7 and minor 3; with an empty device name the node
    // becomes /dev/loop3. Another form of answer goes into the exception text.
    if (std::sscanf(reply.c_str(), "ok %d %d %d", &index, &loop.major, &loop.minor) != 3)
        Throw("attaching " + image + ": " + reply);
    loop.image = image;
    loop.device = device.empty() ? "/dev/loop" + std::to_string(index) : device;
    MakeNode(loop.device, loop.major, loop.minor);
    return loop;
}

LoopVolume MakeLoopVolumeFromImage(const std::string &image, const std::string &fstype, const std::string &mountpoint,
                                   const std::string &device) {
    LoopVolume v;
    v.loop = AttachLoop(image, device);
    v.fstype = fstype;
    v.mountpoint = mountpoint;
    MakeDirs(mountpoint);
    Mount(v.loop.device, mountpoint, fstype);
    return v;
}

LoopVolume MakeLoopVolume(uint64_t size_bytes, const std::string &fstype, const std::string &mountpoint,
                          const std::string &device) {
    internal::RequireInside("MakeLoopVolume");
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps calls within one
    // process apart. O_EXCL turns a leftover image of the same name into an error.
    std::string image = "/run/sandbox/volumes/" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                        fstype + ".img";
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) ThrowErrno("create " + image);
    bool ok = ::ftruncate(fd, static_cast<off_t>(size_bytes)) == 0;
    int err = errno;
    ::close(fd);
    errno = err;
    if (!ok) ThrowErrno("size " + image);
    Mkfs(image, fstype);
    return MakeLoopVolumeFromImage(image, fstype, mountpoint, device);
}

void Mount(const std::string &device, const std::string &dir, const std::string &fstype, unsigned long flags,
           const std::string &data) {
    if (::mount(device.c_str(), dir.c_str(), fstype.c_str(), flags, data.empty() ? nullptr : data.c_str()) != 0)
        ThrowErrno("mount " + device + " on " + dir + " as " + fstype);
}

void Unmount(const std::string &dir) {
    // Without flags a busy mount fails with EBUSY, so a file left open under dir shows up here.
    if (::umount2(dir.c_str(), 0) != 0) ThrowErrno("umount " + dir);
}

bool IsMountPoint(const std::string &dir) {
    auto mounts = ReadFileIfExists("/proc/self/mountinfo");
    if (!mounts) return false;
    std::error_code ec;
    // The kernel lists resolved paths, so links in dir are resolved before the comparison.
    // weakly_canonical also accepts a path that does not exist, which then matches no line.
    std::string canon = std::filesystem::weakly_canonical(dir, ec).string();
    if (ec) canon = dir;
    // Field 5 is the mount point (octal escapes for blanks, which test
    // paths do not use).
    size_t pos = 0;
    while (pos < mounts->size()) {
        size_t nl = mounts->find('\n', pos);
        std::string line = mounts->substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? mounts->size() : nl + 1;
        char mp[4096];
        if (std::sscanf(line.c_str(), "%*s %*s %*s %*s %4095s", mp) == 1 && canon == mp) return true;
    }
    return false;
}

void FormatBootPartition(const std::string &device) {
    internal::RequireInside("FormatBootPartition");
    Mkfs(device, "ext2");
}

void PutBootFiles(const std::string &device, const std::map<std::string, std::string> &files) {
    internal::RequireInside("PutBootFiles");
    BootMount m(device);
    for (const auto &[rel, content] : files) {
        std::string path = m.dir() + "/" + rel;
        MakeDirs(path.substr(0, path.find_last_of('/')));
        WriteFile(path, content);
    }
}

std::optional<std::string> ReadBootFile(const std::string &device, const std::string &relpath) {
    internal::RequireInside("ReadBootFile");
    BootMount m(device);
    // The result is built before m is destroyed, so the file is read while the partition is still
    // mounted.
    return ReadFileIfExists(m.dir() + "/" + relpath);
}

std::map<std::string, std::string> BootFiles(const std::string &device) {
    internal::RequireInside("BootFiles");
    BootMount m(device);
    std::map<std::string, std::string> out;
    namespace fs = std::filesystem;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(m.dir())) {
        std::string rel = fs::relative(e.path(), m.dir()).string();
        // mkfs.ext2 creates lost+found itself; leaving it out makes a freshly formatted partition
        // give an empty map.
        if (rel == "lost+found" || rel.rfind("lost+found/", 0) == 0) continue;
        if (e.is_regular_file()) out[rel] = ReadFile(e.path().string());
    }
    return out;
}

}  // namespace sandbox
