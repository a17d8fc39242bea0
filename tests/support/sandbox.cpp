// Files, syslog, sleeps and processes.
#include "support/sandbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/support_internal.hpp"

extern char **environ;

namespace sandbox {
namespace internal {
void Throw(const std::string &what) { throw std::runtime_error("sandbox: " + what); }
// Reads errno when called, so a caller that cleans up first has to save and restore it, as
// ReadFileIfExists does around close.
void ThrowErrno(const std::string &what) { Throw(what + ": " + std::strerror(errno)); }

// Looks up one "key=value" line and returns the first match. The '=' is part of the comparison, so
// a key that is a prefix of another does not match it, and the value may itself contain '='.
std::string Info(const std::string &key) {
    auto text = ReadFileIfExists("/run/sandbox/info");
    if (!text) Throw("not inside appliance-run (no /run/sandbox/info)");
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    Throw("no " + key + " in /run/sandbox/info");
}

void RequireInside(const char *what) {
    if (!Inside()) Throw(std::string(what) + " needs the appliance sandbox (mark the test SANDBOX)");
}
}  // namespace internal

using internal::Throw;
using internal::ThrowErrno;

namespace {
constexpr const char *kSyslogFile = "/run/sandbox/syslog";
constexpr const char *kSleepsFile = "/run/sandbox/sleeps";
constexpr const char *kFailSyncFile = "/run/sandbox/fail-sync";

void WriteAll(int fd, std::string_view data, const std::string &path) {
    while (!data.empty()) {
        ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 is treated as an error too, since retrying it could loop forever.
        if (w <= 0) ThrowErrno("write " + path);
        data.remove_prefix(static_cast<size_t>(w));
    }
}

// A final newline adds no empty entry, but blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Follows the shell's convention: exit status 3 stays 3, and death by SIGKILL (9) becomes 137.
int StatusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
}  // namespace

bool Inside() {
    struct stat st {};
    return ::stat("/run/sandbox/info", &st) == 0 && ::stat("/run/sandbox/control", &st) == 0;
}

std::string SourceDir() { return internal::Info("source_dir"); }
std::string BuildDir() { return internal::Info("build_dir"); }
std::string FakeToolPath() { return internal::Info("fake_tool"); }

// ---- files -----------------------------------------------------------------

void WriteFile(const std::string &path, std::string_view content, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) ThrowErrno("create " + path);
    try {
        WriteAll(fd, content, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // fchmod sets the exact mode, which open would cut by the umask or ignore for an existing
    // file. The result of close is checked because some filesystems report a failed write only
    // then.
    if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) ThrowErrno("finish " + path);
}

void AppendFile(const std::string &path, std::string_view content) {
    // O_APPEND puts each write at the current end even when another process appends to the same
    // file. The mode matters only for a new file and is subject to the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) ThrowErrno("open " + path);
    try {
        WriteAll(fd, content, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::optional<std::string> ReadFileIfExists(const std::string &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file or a missing parent counts as absent. Other errors, such as denied
        // permission, throw, so that they are not mistaken for "no file".
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        ThrowErrno("open " + path);
    }
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            // close may overwrite errno, which ThrowErrno still has to report.
            int err = errno;
            ::close(fd);
            errno = err;
            ThrowErrno("read " + path);
        }
        if (r == 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return out;
}

std::string ReadFile(const std::string &path) {
    auto content = ReadFileIfExists(path);
    if (!content) Throw("read " + path + ": no such file");
    return *content;
}

bool Exists(const std::string &path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink exists too.
    return ::lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string &path, mode_t mode) {
    std::error_code ec;
    // Only a directory made here gets `mode`: an existing one such as /tmp
    // keeps its own.
    if (!std::filesystem::create_directories(path, ec)) {
        // false without an error means that nothing was created, so what stands at the path still
        // has to be checked.
        if (ec) Throw("mkdir -p " + path + ": " + ec.message());
        if (!std::filesystem::is_directory(path, ec)) Throw("mkdir -p " + path + ": not a directory");
        return;
    }
    // Applies to the last directory only; parents created on the way keep the default permissions
    // left by the umask.
    if (::chmod(path.c_str(), mode) != 0) ThrowErrno("chmod " + path);
}

// A path that does not exist is no error, and a symlink is removed itself, not what it points to.
void RemoveAll(const std::string &path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) Throw("rm -rf " + path + ": " + ec.message());
}

void Symlink(const std::string &target, const std::string &linkpath) {
    ::unlink(linkpath.c_str());
    // The unlink result is not checked: if something could not be removed, such as a directory,
    // symlink fails with EEXIST and throws here.
    if (::symlink(target.c_str(), linkpath.c_str()) != 0) ThrowErrno("symlink " + linkpath);
}

// ---- syslog ----------------------------------------------------------------

void FlushSyslog() {
    internal::RequireInside("FlushSyslog");
    // appliance-run stores datagrams in arrival order and answers this one
    // only after everything queued before it is in the file.
    static std::atomic<int> counter{0};
    // The pid separates processes and the atomic counter separates threads and repeated calls, so
    // concurrent flushes do not take each other's answer.
    std::string path = "/run/sandbox/flush." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) ThrowErrno("socket");
    // Zeroed, and filled with strncpy up to one byte less than the size, so both paths stay
    // NUL-terminated.
    sockaddr_un self{}, log{};
    self.sun_family = log.sun_family = AF_UNIX;
    std::strncpy(self.sun_path, path.c_str(), sizeof self.sun_path - 1);
    std::strncpy(log.sun_path, "/dev/log", sizeof log.sun_path - 1);
    ::unlink(path.c_str());
    // The socket needs a name of its own before sending, or there would be no address to answer
    // to.
    bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) == 0;
    static const char kRequest[] = "\x01sandbox-flush";
    // The terminating NUL is not sent: the request is 14 bytes, the control byte and 13
    // characters.
    ok = ok && ::sendto(fd, kRequest, sizeof kRequest - 1, 0, reinterpret_cast<sockaddr *>(&log), sizeof log) ==
                   static_cast<ssize_t>(sizeof kRequest - 1);
    int err = errno;
    if (ok) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 30 seconds. poll does not set errno on a timeout, so ETIMEDOUT is used
        // below when errno is 0.
        ok = ::poll(&p, 1, 30000) == 1;
        char buf[16];
        ok = ok && ::recv(fd, buf, sizeof buf, 0) > 0;
        err = ok ? 0 : (errno != 0 ? errno : ETIMEDOUT);
    }
    ::close(fd);
    ::unlink(path.c_str());
    // close and unlink may have changed errno since the failure, so the saved value is put back
    // for ThrowErrno.
    errno = err;
    if (!ok) ThrowErrno("syslog flush");
}

std::vector<std::string> SyslogLines() {
    // Without the flush, messages sent just before this call might not be in the file yet.
    FlushSyslog();
    return Lines(ReadFile(kSyslogFile));
}

// Peels each line from the front. "<13>Jan  2 03:04:05 prog[42]: hello" gives priority 13, loses
// the 16-character timestamp, and leaves ident "prog" and message "hello". A part that is missing
// is skipped and its field keeps its default; `raw` holds the whole line.
std::vector<SyslogRecord> SyslogRecords() {
    std::vector<SyslogRecord> out;
    for (const std::string &line : SyslogLines()) {
        SyslogRecord r;
        r.raw = line;
        std::string_view rest = line;
        if (rest.size() > 2 && rest[0] == '<') {
            size_t close = rest.find('>');
            if (close != std::string_view::npos && close > 1) {
                r.priority = std::atoi(std::string(rest.substr(1, close - 1)).c_str());
                rest.remove_prefix(close + 1);
            }
        }
        // "Mmm dd hh:mm:ss " as glibc writes it.
        if (rest.size() > 16 && rest[3] == ' ' && rest[6] == ' ' && rest[9] == ':' && rest[12] == ':' && rest[15] == ' ')
            rest.remove_prefix(16);
        size_t colon = rest.find(": ");
        size_t space = rest.find(' ');
        // The tag must end before the first blank. "disk full: retry" therefore has no ident and
        // stays whole as the message.
        if (colon != std::string_view::npos && (space == std::string_view::npos || colon < space)) {
            std::string_view tag = rest.substr(0, colon);
            size_t bracket = tag.find('[');
            // Without a '[' the position is npos and substr takes the whole tag.
            r.ident = std::string(tag.substr(0, bracket));
            rest.remove_prefix(colon + 2);
        }
        r.message = std::string(rest);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<std::string> SyslogMessages() {
    std::vector<std::string> out;
    for (SyslogRecord &r : SyslogRecords()) out.push_back(std::move(r.message));
    return out;
}

// Searches whole lines, so priority, timestamp and ident can match as well; SyslogCount looks at
// the message part only.
bool SyslogContains(std::string_view text) {
    for (const std::string &line : SyslogLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

int SyslogCount(std::string_view text) {
    int n = 0;
    // Counts messages, not occurrences: one that holds the text twice adds 1.
    for (const std::string &m : SyslogMessages()) n += m.find(text) != std::string::npos;
    return n;
}

void ClearSyslog() {
    // Messages still queued would otherwise be stored after the truncation and show up in the next
    // check.
    FlushSyslog();
    if (::truncate(kSyslogFile, 0) != 0) ThrowErrno("truncate syslog");
}

// ---- sleeps ----------------------------------------------------------------

std::vector<std::string> Sleeps() {
    internal::RequireInside("Sleeps");
    return Lines(ReadFile(kSleepsFile));
}

// Takes the number after the first blank and brings it to seconds: a "usleep 250000" line gives
// 0.25, while other names are taken as seconds already. Lines without a blank are skipped.
std::vector<double> SleepSeconds() {
    std::vector<double> out;
    for (const std::string &line : Sleeps()) {
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        double v = std::strtod(line.c_str() + space + 1, nullptr);
        if (line.compare(0, space, "usleep") == 0) v /= 1e6;
        out.push_back(v);
    }
    return out;
}

double TotalSleepSeconds() {
    double total = 0;
    for (double v : SleepSeconds()) total += v;
    return total;
}

void ClearSleeps() {
    internal::RequireInside("ClearSleeps");
    if (::truncate(kSleepsFile, 0) != 0) ThrowErrno("truncate sleeps");
}

// ---- syncs -----------------------------------------------------------------

void FailSyncs(bool on) {
    internal::RequireInside("FailSyncs");
    // The presence of the file is the switch, so its content is empty and turning it off twice is
    // no error.
    if (on) WriteFile(kFailSyncFile, "");
    else if (::unlink(kFailSyncFile) != 0 && errno != ENOENT) ThrowErrno("unlink fail-sync");
}

// ---- processes -------------------------------------------------------------

RunResult RunProcess(const std::vector<std::string> &argv, const RunOptions &opts) {
    if (argv.empty()) Throw("RunProcess without a command");
    std::vector<std::string> env;
    if (!opts.clear_env)
        for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
    auto drop = [&env](const std::string &name) {
        // Compares with the '=' included, so dropping "PATH" leaves "PATHX=1" alone.
        std::erase_if(env, [&](const std::string &kv) { return kv.compare(0, name.size() + 1, name + "=") == 0; });
    };
    // Unsetting comes before setting, so a name in both lists ends up set. Each set entry first
    // drops the earlier one, so the last of several wins and no name is passed twice.
    for (const std::string &name : opts.env_unset) drop(name);
    for (const std::string &kv : opts.env_set) {
        drop(kv.substr(0, kv.find('=')));
        env.push_back(kv);
    }
    // Both arrays only borrow the strings' storage, so argv and env must stay unchanged until the
    // exec. They are built before the fork, so the child has no such work left.
    std::vector<char *> cargv, cenv;
    for (const std::string &s : argv) cargv.push_back(const_cast<char *>(s.c_str()));
    cargv.push_back(nullptr);
    for (const std::string &s : env) cenv.push_back(const_cast<char *>(s.c_str()));
    cenv.push_back(nullptr);

    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the program, while the dup2 copies on 0, 1
    // and 2 lose the flag and survive. A stray write end would hold back end of file.
    if (::pipe2(in, O_CLOEXEC) != 0) ThrowErrno("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) ThrowErrno("pipe");
    pid_t pid = ::fork();
    if (pid < 0) ThrowErrno("fork");
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (!opts.cwd.empty() && ::chdir(opts.cwd.c_str()) != 0) _exit(126);
        ::execvpe(cargv[0], cargv.data(), cenv.data());
        // 127 means that the command was not found; 126 means that it could not be run or that the
        // chdir failed. _exit avoids flushing stdio buffers copied from the parent a second time.
        _exit(errno == ENOENT ? 127 : 126);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the parent by now. If it kept out[1] or err[1], the reads
    // below would not reach end of file.
    RunResult result;
    std::string_view pending = opts.stdin_data;
    int in_fd = in[1];
    // With nothing to send, the pipe is closed at once and the child reads end of file.
    if (pending.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    int open_outputs = 2;
    // Runs until both outputs have ended and the input is closed. A grandchild that inherited
    // stdout or stderr therefore keeps the call waiting after the child itself has exited.
    while (open_outputs > 0 || in_fd >= 0) {
        // Closed streams are -1 here; poll ignores negative descriptors and reports no events for
        // them, so the array keeps its fixed layout.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("poll");
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN: a hang-up may come alone, and the read then
            // returns 0 and closes the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[8192];
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --open_outputs;
            }
        }
        // When the child has closed its input, poll reports an error event; the write then fails
        // with EPIPE and the pipe is closed below.
        if (in_fd >= 0 && fds[2].revents != 0) {
            // A child that exits without reading its input must not kill the
            // test with SIGPIPE: block it for this write and drop it.
            sigset_t pipe_set, old;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
            ssize_t w = ::write(in_fd, pending.data(), pending.size());
            int werr = errno;
            timespec zero{0, 0};
            // The zero timeout only collects a SIGPIPE that is already pending. One left over
            // would be delivered as soon as the old mask is restored.
            while (::sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
            }
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
            // sigtimedwait ends the loop by failing, usually with EAGAIN. Without the saved value,
            // an EPIPE from the write would look like a reason to retry and the pipe would stay
            // open.
            errno = werr;
            if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
            // Closing after the last byte is what gives the child its end of file.
            if ((w < 0 && errno != EINTR && errno != EAGAIN) || pending.empty()) {
                ::close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    // The child may close its outputs long before it exits, so this can still block. A signal that
    // interrupts the wait only restarts it.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) ThrowErrno("waitpid");
    result.status = StatusCode(status);
    return result;
}

// The script is passed as one argument, so the shell alone does the quoting and expansion. The
// status is that of the shell.
RunResult RunShell(const std::string &script, const RunOptions &opts) {
    return RunProcess({"/bin/sh", "-c", script}, opts);
}

// ---- kernel entries ----------------------------------------------------------

void SetKernelEntry(const std::string &name, std::string_view content) {
    // Checked before writing, because outside the sandbox the path names the kernel settings of
    // the machine itself.
    internal::RequireInside("SetKernelEntry");
    WriteFile("/proc/sys/kernel/" + name, content, 0644);
}

// Only reads, so it works outside the sandbox too. A missing entry throws, and a trailing newline
// in the file is part of the result.
std::string KernelEntry(const std::string &name) { return ReadFile("/proc/sys/kernel/" + name); }

}  // namespace sandbox
