/*
 * Serves a running sandbox from outside: a single poll loop stores syslog datagrams, attaches loop
 * devices on request, answers intercepted sleeps and forwards signals until the command ends. Bind
 * has to create the sockets and the log file before Run polls them. InstallSleepFilter belongs in
 * the process to be filtered; it sends its listener over a channel, and ReceiveListener takes it
 * from there for AnswerSleep. The handlers run one after another, so a slow one holds up the rest.
 * Attached loops stay open in loops_ until ReleaseLoops.
 */
#include "services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace appliance {
namespace {
// Returns a bound, non-blocking socket that the caller owns. DrainSyslog and ServeControl depend
// on the non-blocking mode, since they loop until the call reports that nothing is left.
int BindUnix(int type, const std::string &path, mode_t mode) {
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) FailErrno("socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux, so 107 characters and the terminator fit.
    if (path.size() >= sizeof addr.sun_path) Fail("socket path too long: %s", path.c_str());
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) FailErrno("bind %s", path.c_str());
    // bind applies the umask to the new node, so the wanted mode has to be set afterwards.
    if (::chmod(path.c_str(), mode) != 0) FailErrno("chmod %s", path.c_str());
    return fd;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Passes a descriptor as SCM_RIGHTS data. The single byte only carries it, and ReceiveListener
// does not look at its value. The receiver gets a duplicate, so the caller still has to close its
// own.
void SendFd(int channel, int fd) {
    char byte = 'L';
    iovec iov{&byte, 1};
    // Aligned because the buffer is accessed as a cmsghdr.
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (::sendmsg(channel, &msg, MSG_NOSIGNAL) != 1) FailErrno("send the sleep listener");
}
}  // namespace

// The filter stays on the calling thread for good and passes to its children and through exec. The
// kernel accepts it only with no_new_privs set or with CAP_SYS_ADMIN, which the caller must have
// arranged.
void InstallSleepFilter(int channel) {
    // Argument 1 of clock_nanosleep is its flags. The filter loads 32 bits at a time, and on
    // little-endian x86-64 the low half comes first.
    constexpr unsigned kArgFlagsLow = offsetof(seccomp_data, args) + sizeof(__u64) * 1;
    // Jump numbers count the instructions to skip. nanosleep skips 3 and lands on USER_NOTIF.
    // clock_nanosleep goes on to load its flags: TIMER_ABSTIME skips 1 to the final ALLOW, a
    // relative sleep falls into USER_NOTIF. Other architectures are let through first, because
    // their call numbers differ. Adding an instruction means recounting the jumps across it.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_nanosleep, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clock_nanosleep, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgFlagsLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, TIMER_ABSTIME, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // With NEW_LISTENER a successful call returns the descriptor on which the notifications
    // arrive.
    int listener = static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
    if (listener < 0) FailErrno("install the sleep filter");
    SendFd(channel, listener);
    ::close(listener);
}

void Services::ReceiveListener() {
    char byte;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = cbuf;
    msg.msg_controllen = sizeof cbuf;
    ssize_t n = ::recvmsg(sleep_channel_.get(), &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    // Nothing has arrived yet, so the channel stays open for a later round.
    if (n < 0 && errno == EAGAIN) return;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); n > 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            sleep_listener_.reset(fd);
        }
    sleep_channel_.reset();  // one message only; EOF also ends it
    std::string path = root_ + "/run/sandbox/sleeps";
    // Opened without O_CREAT, so the file must already exist; otherwise sleeps are still cut short
    // but not recorded.
    sleeps_file_.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
}

void Services::AnswerSleep() {
    // Has to be zeroed, as the kernel refuses a request structure with other contents.
    seccomp_notif req{};
    if (::ioctl(sleep_listener_.get(), SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) {
        // ENOENT means that the caller was gone before its request could be read. Errors other
        // than these two end the service by dropping the listener.
        if (errno != EINTR && errno != ENOENT) sleep_listener_.reset();
        return;
    }
    bool nano = req.data.nr == SYS_nanosleep;
    // The pointer to the duration is argument 0 of nanosleep but argument 2 of clock_nanosleep,
    // after the clock and the flags.
    auto addr = static_cast<uintptr_t>(nano ? req.data.args[0] : req.data.args[2]);
    timespec ts{};
    iovec local{&ts, sizeof ts}, remote{reinterpret_cast<void *>(addr), sizeof ts};
    seccomp_notif_resp resp{};
    resp.id = req.id;
    // The duration lies in the sleeping process's memory. A short read counts as a bad address, as
    // it would in the kernel.
    if (::process_vm_readv(static_cast<pid_t>(req.pid), &local, 1, &remote, 1, 0) != sizeof ts) {
        resp.error = -EFAULT;
    } else if (ts.tv_sec < 0 || ts.tv_nsec < 0 || ts.tv_nsec >= 1000000000L) {
        resp.error = -EINVAL;
    } else {
        char line[96];
        // A request of 0 s and 50000000 ns becomes "nanosleep 0.050000000".
        int len = std::snprintf(line, sizeof line, "%s %lld.%09ld\n", nano ? "nanosleep" : "clock_nanosleep",
                                static_cast<long long>(ts.tv_sec), ts.tv_nsec);
        if (sleeps_file_) WriteAll(sleeps_file_.get(), line, static_cast<size_t>(len));
    }
    // Returning 0 without running the call: the sleep is over at once. The
    // process may have died meanwhile (ENOENT); nothing to do then.
    ::ioctl(sleep_listener_.get(), SECCOMP_IOCTL_NOTIF_SEND, &resp);
}

void Services::Bind() {
    syslog_sock_.reset(BindUnix(SOCK_DGRAM, root_ + "/dev/log", 0666));
    // A large queue keeps chatty loggers from stalling on us.
    int size = 4 << 20;
    ::setsockopt(syslog_sock_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::string log = root_ + "/run/sandbox/syslog";
    syslog_file_.reset(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!syslog_file_) FailErrno("open %s", log.c_str());
    // SOCK_SEQPACKET keeps message boundaries, so one recvmsg in ServeControl takes one whole
    // request.
    control_sock_.reset(BindUnix(SOCK_SEQPACKET, root_ + "/run/sandbox/control", 0600));
    if (::listen(control_sock_.get(), 16) != 0) FailErrno("listen");
}

void Services::DrainSyslog() {
    // Static and thus shared by all calls, so this must stay on one thread. A datagram above 65536
    // bytes is cut off.
    static char buf[1 << 16];
    for (;;) {
        sockaddr_un from{};
        socklen_t fromlen = sizeof from;
        ssize_t n = ::recvfrom(syslog_sock_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // EAGAIN: queue empty
        std::string line(buf, static_cast<size_t>(n));
        // Datagrams are read in the order they were queued. By the time this one is answered,
        // everything queued before it is in the file.
        if (line == kFlushRequest) {
            // The client's address is a path inside the sandbox root.
            std::string client(from.sun_path, strnlen(from.sun_path, fromlen - sizeof(sa_family_t)));
            sockaddr_un to{};
            to.sun_family = AF_UNIX;
            std::string path = root_ + client;
            // A sender without an address cannot be answered, and an abstract one starts with a
            // zero byte, so both are passed over.
            if (fromlen > sizeof(sa_family_t) && client[0] == '/' && path.size() < sizeof to.sun_path) {
                std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
                ::sendto(syslog_sock_.get(), kFlushAnswer, sizeof kFlushAnswer - 1, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
            continue;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.pop_back();
        // One record must stay one line: "two\nparts" is stored as "two parts".
        for (char &c : line)
            if (c == '\n' || c == '\0') c = ' ';
        line += '\n';
        WriteAll(syslog_file_.get(), line.data(), line.size());
    }
}

std::string Services::HandleRequest(const std::string &request, int passed_fd) {
    // "loop RO LABEL" with the image's descriptor attached.
    char label[128] = {};
    int ro = 0;
    // One converted field is enough, so the label may be missing and then stays empty. "loop 1
    // data" asks for a read-only device labelled "data".
    if (std::sscanf(request.c_str(), "loop %d %127[^\n]", &ro, label) >= 1) {
        if (passed_fd < 0) return "error no image descriptor passed";
        Loop loop;
        std::string err;
        if (!AttachLoop(passed_fd, ro != 0, label, scratch_, &loop, &err)) return "error " + err;
        char reply[96];
        std::snprintf(reply, sizeof reply, "ok %d %u %u", loop.index, loop.major, loop.minor);
        // Keeps the descriptor open; otherwise auto-clear would detach the device whenever nobody
        // else had it open.
        loops_.push_back(std::move(loop));
        return reply;
    }
    return "error unknown request";
}

void Services::ServeControl() {
    for (;;) {
        // The listening socket does not block, so accept4 fails once no client is waiting and the
        // loop ends.
        Fd client(::accept4(control_sock_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) return;
        // The client writes its request right after connecting; a silent one
        // must not stall syslog capture for long.
        pollfd p{client.get(), POLLIN, 0};
        // A client that stays silent for 5 seconds is dropped; leaving the round closes its
        // connection.
        if (::poll(&p, 1, 5000) <= 0) continue;
        char buf[512];
        char cbuf[CMSG_SPACE(sizeof(int))];
        iovec iov{buf, sizeof buf - 1};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = cbuf;
        msg.msg_controllen = sizeof cbuf;
        ssize_t n = ::recvmsg(client.get(), &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n <= 0) continue;
        // Owns the received descriptor for this round and closes it after the reply. The attached
        // loop device holds its own reference to the image.
        Fd passed;
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                passed.reset(fd);
            }
        std::string reply = HandleRequest(std::string(buf, static_cast<size_t>(n)), passed.get());
        ::send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
    }
}

// Returns the raw wait status, which the caller has to decode. The child must be a direct child of
// this process, or waitpid fails.
int Services::Run(pid_t child, int signal_fd) {
    // A pidfd becomes readable when the process ends, so its exit wakes the same poll as the
    // sockets.
    Fd pidfd(PidfdOpen(child));
    if (!pidfd) FailErrno("pidfd_open");
    for (;;) {
        // Built anew each round because the sleep channel and listener come and go while the loop
        // runs.
        pollfd fds[6] = {{pidfd.get(), POLLIN, 0},         {syslog_sock_.get(), POLLIN, 0},
                         {control_sock_.get(), POLLIN, 0}, {signal_fd, POLLIN, 0},
                         {sleep_channel_.get(), POLLIN, 0}, {sleep_listener_.get(), POLLIN, 0}};
        if (::poll(fds, 6, -1) < 0) {
            if (errno == EINTR) continue;
            FailErrno("poll");
        }
        if (fds[1].revents & POLLIN) DrainSyslog();
        if (fds[2].revents & POLLIN) ServeControl();
        if (fds[3].revents & POLLIN) {
            // The loop below reads until no signal is left, so signal_fd has to be non-blocking or
            // it would hang here.
            signalfd_siginfo si{};
            while (::read(signal_fd, &si, sizeof si) == sizeof si) ::kill(child, static_cast<int>(si.ssi_signo));
        }
        if (fds[4].revents != 0) ReceiveListener();
        if (fds[5].revents & POLLIN) AnswerSleep();
        else if (fds[5].revents & (POLLHUP | POLLERR)) sleep_listener_.reset();  // no filtered process left
        // Looked at last, so requests that became ready in the same round are still served.
        if (fds[0].revents & POLLIN) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0)
                if (errno != EINTR) FailErrno("waitpid");
            // Picks up what the command logged after this round's poll and just before it ended.
            DrainSyslog();
            return status;
        }
    }
}

// A device still in use is not detached here; closing our descriptor leaves it to auto-clear.
void Services::ReleaseLoops() {
    for (Loop &loop : loops_) ReleaseLoop(&loop);
    loops_.clear();
}

void Services::DumpSyslog() const {
    std::string text;
    // Prints nothing when the log is missing or empty.
    if (!ReadFile(root_ + "/run/sandbox/syslog", &text) || text.empty()) return;
    std::fprintf(stderr, "---- syslog ----\n%s----------------\n", text.c_str());
}

}  // namespace appliance
