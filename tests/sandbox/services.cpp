#include "services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace appliance {
namespace {
int BindUnix(int type, const std::string &path, mode_t mode) {
    int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) FailErrno("socket");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) Fail("socket path too long: %s", path.c_str());
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) FailErrno("bind %s", path.c_str());
    if (::chmod(path.c_str(), mode) != 0) FailErrno("chmod %s", path.c_str());
    return fd;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
}  // namespace

void Services::Bind() {
    syslog_sock_.reset(BindUnix(SOCK_DGRAM, root_ + "/dev/log", 0666));
    // A large queue keeps chatty loggers from stalling on us.
    int size = 4 << 20;
    ::setsockopt(syslog_sock_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::string log = root_ + "/run/sandbox/syslog";
    syslog_file_.reset(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!syslog_file_) FailErrno("open %s", log.c_str());
    control_sock_.reset(BindUnix(SOCK_SEQPACKET, root_ + "/run/sandbox/control", 0600));
    if (::listen(control_sock_.get(), 16) != 0) FailErrno("listen");
}

void Services::DrainSyslog() {
    static char buf[1 << 16];
    for (;;) {
        sockaddr_un from{};
        socklen_t fromlen = sizeof from;
        ssize_t n = ::recvfrom(syslog_sock_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;  // EAGAIN: queue empty
        std::string line(buf, static_cast<size_t>(n));
        if (line == kFlushRequest) {
            // The client's address is a path inside the sandbox root.
            std::string client(from.sun_path, strnlen(from.sun_path, fromlen - sizeof(sa_family_t)));
            sockaddr_un to{};
            to.sun_family = AF_UNIX;
            std::string path = root_ + client;
            if (fromlen > sizeof(sa_family_t) && client[0] == '/' && path.size() < sizeof to.sun_path) {
                std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
                ::sendto(syslog_sock_.get(), kFlushAnswer, sizeof kFlushAnswer - 1, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr *>(&to), sizeof to);
            }
            continue;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.pop_back();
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
    if (std::sscanf(request.c_str(), "loop %d %127[^\n]", &ro, label) >= 1) {
        if (passed_fd < 0) return "error no image descriptor passed";
        Loop loop;
        std::string err;
        if (!AttachLoop(passed_fd, ro != 0, label, scratch_, &loop, &err)) return "error " + err;
        char reply[96];
        std::snprintf(reply, sizeof reply, "ok %d %u %u", loop.index, loop.major, loop.minor);
        loops_.push_back(std::move(loop));
        return reply;
    }
    return "error unknown request";
}

void Services::ServeControl() {
    for (;;) {
        Fd client(::accept4(control_sock_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) return;
        // The client writes its request right after connecting; a silent one
        // must not stall syslog capture for long.
        pollfd p{client.get(), POLLIN, 0};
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

int Services::Run(pid_t child, int signal_fd) {
    Fd pidfd(PidfdOpen(child));
    if (!pidfd) FailErrno("pidfd_open");
    for (;;) {
        pollfd fds[4] = {{pidfd.get(), POLLIN, 0},
                         {syslog_sock_.get(), POLLIN, 0},
                         {control_sock_.get(), POLLIN, 0},
                         {signal_fd, POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            FailErrno("poll");
        }
        if (fds[1].revents & POLLIN) DrainSyslog();
        if (fds[2].revents & POLLIN) ServeControl();
        if (fds[3].revents & POLLIN) {
            signalfd_siginfo si{};
            while (::read(signal_fd, &si, sizeof si) == sizeof si) ::kill(child, static_cast<int>(si.ssi_signo));
        }
        if (fds[0].revents & POLLIN) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0)
                if (errno != EINTR) FailErrno("waitpid");
            DrainSyslog();
            return status;
        }
    }
}

void Services::ReleaseLoops() {
    for (Loop &loop : loops_) ReleaseLoop(&loop);
    loops_.clear();
}

void Services::DumpSyslog() const {
    std::string text;
    if (!ReadFile(root_ + "/run/sandbox/syslog", &text) || text.empty()) return;
    std::fprintf(stderr, "---- syslog ----\n%s----------------\n", text.c_str());
}

}  // namespace appliance
