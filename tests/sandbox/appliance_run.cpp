// appliance-run: runs one command in a throw-away appliance root.
//
//   appliance-run [options] [--] command [args...]
//
// The parent (this process) stays outside the sandbox's PID namespace: it
// builds the root in a private mount namespace, holds the loop devices,
// stores syslog datagrams and serves loop requests until the command ends.
// PID 1 of the new namespace pivots into the root, starts the command, reaps
// orphans and ends with the command's status; when it ends the kernel kills
// everything left in the namespace.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rootfs.hpp"
#include "services.hpp"
#include "util.hpp"

// Turns the command line into a root and one process tree inside it. Main feeds the parsed Options
// into a RootConfig for BuildRoot and into an InitArgs that the forked child hands to InitMain.
// The order is fixed: leave the host's mount namespace, build the root, block the forwarded
// signals, then split off the PID namespace and fork. The child waits on a pipe for one byte,
// enters further namespaces and the root, and reaps for the command. The exit status passes
// through StatusCode on both sides.
extern char **environ;

namespace appliance {
namespace {
constexpr const char *kMountPoint = "/tmp/.appliance-root";
constexpr const char *kPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr const char *kPreload = "/run/sandbox/lib/fakesleep.so";
const int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

struct Options {
    bool net = false, real_sleep = false, show_syslog = false;
    std::string chdir;
    std::vector<Bind> binds;
    unsigned boot1_mib = 8, boot2_mib = 32;
    std::vector<std::string> command;
};

void Usage(FILE *to) {
    std::fprintf(to,
                 "usage: appliance-run [options] [--] command [args...]\n"
                 "  --net              private network namespace (loopback only)\n"
                 "  --real-sleep       let sleeps really sleep (no sleep seam)\n"
                 "  --bind SRC[:DST]   extra read-only bind into the sandbox\n"
                 "  --bind-rw SRC[:DST] extra writable bind\n"
                 "  --chdir DIR        working directory inside (default: the current one if present)\n"
                 "  --boot1-mib N, --boot2-mib N  boot partition sizes (8 and 32)\n"
                 "  --show-syslog      print the captured syslog to stderr at the end\n"
                 "Without a command it runs /bin/sh.\n");
}

// Splits at the first colon: /a:/b binds /a at /b, plain /a keeps its own path, and /a: is refused
// because the target is empty.
Bind ParseBind(const std::string &arg, bool writable) {
    Bind b;
    size_t colon = arg.find(':');
    b.src = arg.substr(0, colon);
    b.dst = colon == std::string::npos ? b.src : arg.substr(colon + 1);
    if (b.src.empty() || b.src[0] != '/' || b.dst.empty() || b.dst[0] != '/') Fail("--bind needs absolute paths: %s", arg.c_str());
    b.writable = writable;
    return b;
}

// Takes a whole decimal number from 2 to 4096. 8x leaves text behind and fails; -1 wraps to a huge
// unsigned value and fails at the upper bound, as does an overflow.
unsigned ParseMib(const char *arg) {
    char *end = nullptr;
    unsigned long v = std::strtoul(arg, &end, 10);
    if (end == arg || *end != '\0' || v < 2 || v > 4096) Fail("bad size in MiB: %s", arg);
    return static_cast<unsigned>(v);
}

Options ParseOptions(int argc, char **argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i onto the value, so the loop's own ++i then leaves it behind: with --chdir /x ls,
        // i goes from 1 to 2 here and to 3 for ls.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) Fail("%s needs a value", a.c_str());
            return argv[++i];
        };
        if (a == "--") {
            ++i;
            break;
        }
        if (a.empty() || a[0] != '-') break;
        if (a == "--net") o.net = true;
        else if (a == "--real-sleep") o.real_sleep = true;
        else if (a == "--show-syslog") o.show_syslog = true;
        else if (a == "--bind") o.binds.push_back(ParseBind(value(), false));
        else if (a == "--bind-rw") o.binds.push_back(ParseBind(value(), true));
        else if (a == "--chdir") o.chdir = value();
        else if (a == "--boot1-mib") o.boot1_mib = ParseMib(value());
        else if (a == "--boot2-mib") o.boot2_mib = ParseMib(value());
        else if (a == "-h" || a == "--help") {
            Usage(stdout);
            std::exit(0);
        } else {
            Usage(stderr);
            Fail("unknown option %s", a.c_str());
        }
    }
    for (; i < argc; ++i) o.command.push_back(argv[i]);
    if (o.command.empty()) o.command.push_back("/bin/sh");
    return o;
}

// The shared host directory every run mounts its private tmpfs on; each run
// sees only its own mount, so nothing per run is left on the host.
void PrepareMountPoint() {
    if (::mkdir(kMountPoint, 0700) != 0 && errno != EEXIST) FailErrno("mkdir %s", kMountPoint);
    struct stat st {};
    // lstat does not follow links, so a symlink under this name fails the directory test below.
    // The mask 022 refuses group or other write: 0775 leaves 020, 0700 leaves 0.
    if (::lstat(kMountPoint, &st) != 0) FailErrno("stat %s", kMountPoint);
    if (!S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0)
        Fail("%s is not a root-owned private directory", kMountPoint);
}

// Drops the caller's variables that are set again below, and TMPDIR without a replacement.
// ASAN_OPTIONS is held back to be merged: with faked sleeps detect_leaks=0 ends as
// detect_leaks=0:verify_asan_link_order=0, while a caller's own setting of that flag is left
// alone.
std::vector<std::string> CommandEnvironment(const Options &o) {
    std::vector<std::string> env;
    std::string asan;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string kv = *e;
        std::string name = kv.substr(0, kv.find('='));
        if (name == "PATH" || name == "LD_PRELOAD" || name == "TMPDIR" || name == "HOME" || name == "QVEL_SANDBOX")
            continue;
        if (name == "ASAN_OPTIONS") {
            asan = kv.substr(kv.find('=') + 1);
            continue;
        }
        env.push_back(kv);
    }
    env.push_back(std::string("PATH=") + kPath);
    env.push_back("HOME=/root");
    env.push_back("QVEL_SANDBOX=1");
    if (!o.real_sleep) {
        env.push_back(std::string("LD_PRELOAD=") + kPreload);
        // ASan refuses to start when another library is preloaded before it.
        if (asan.find("verify_asan_link_order") == std::string::npos)
            asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    }
    if (!asan.empty()) env.push_back("ASAN_OPTIONS=" + asan);
    return env;
}

void LoopbackUp() {
    Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s) FailErrno("socket");
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFFLAGS, &ifr) != 0) FailErrno("SIOCGIFFLAGS lo");
    ifr.ifr_flags |= IFF_UP;
    if (::ioctl(s.get(), SIOCSIFFLAGS, &ifr) != 0) FailErrno("SIOCSIFFLAGS lo");
}

// Follows the shell: exit 3 gives 3, death by SIGKILL gives 128 + 9 = 137. It is applied twice, by
// PID 1 to the command and by Main to PID 1, and the second pass leaves 137 as it is.
int StatusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kSetupFailure;
}

struct InitArgs {
    const Options *opts;
    std::string root, cwd;
    std::vector<std::pair<std::string, std::string>> kernel_entries;
    std::vector<std::string> env;
    int sync_fd;
    int sleep_channel = -1;  // -1: real sleeps
};

// PID 1 of the sandbox.
[[noreturn]] void InitMain(const InitArgs &a) {
    // Dies with appliance-run; the check after it closes the race with a
    // parent that died before the flag was set.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) FailErrno("PR_SET_PDEATHSIG");
    // When the parent dies before writing, read returns 0 at end of file. That needs every write
    // end closed, so the child closes its copy of sync[1] before it gets here.
    char go = 0;
    if (::read(a.sync_fd, &go, 1) != 1) _exit(kSetupFailure);
    ::close(a.sync_fd);

    // The host name is always private: code under test may set it, and the
    // host's must never change.
    int flags = CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWUTS;
    if (a.opts->net) flags |= CLONE_NEWNET;
    if (::unshare(flags) != 0) FailErrno("unshare");
    // A proc mount shows the PID namespace of the process that mounts it, so this is left to PID 1
    // instead of being part of BuildRoot. It uses a path in the old tree and thus comes before the
    // pivot.
    MountProc(a.root, a.kernel_entries);
    if (a.opts->net) LoopbackUp();

    if (::chdir(a.root.c_str()) != 0) FailErrno("chdir %s", a.root.c_str());
    // With the same directory for both arguments the old root ends up stacked on the new one, so
    // no extra directory is needed for it; unmounting "." then takes it away. MNT_DETACH works
    // although the old tree is still in use.
    if (::syscall(SYS_pivot_root, ".", ".") != 0) FailErrno("pivot_root");
    if (::umount2(".", MNT_DETACH) != 0) FailErrno("detach the old root");
    if (::chdir("/") != 0) FailErrno("chdir /");
    // Only an explicit --chdir must exist. A directory merely inherited from the caller may be
    // absent in the sandbox, and the command then starts in /.
    if (!a.cwd.empty() && ::chdir(a.cwd.c_str()) != 0) {
        if (!a.opts->chdir.empty()) FailErrno("chdir %s", a.cwd.c_str());
        if (::chdir("/") != 0) FailErrno("chdir /");
    }

    // Blocked before the fork, or the SIGCHLD of a command that ends at once could be discarded
    // and the loop below would wait forever.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (int sig : kForwarded) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);

    // Last step before the command: PID 1 itself never sleeps.
    if (a.sleep_channel >= 0) {
        InstallSleepFilter(a.sleep_channel);
        ::close(a.sleep_channel);
    }

    std::vector<char *> argv, envp;
    for (const std::string &s : a.opts->command) argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    for (const std::string &s : a.env) envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);

    pid_t cmd = ::fork();
    if (cmd < 0) FailErrno("fork");
    if (cmd == 0) {
        // The signal mask survives exec, so without this the command would start with the
        // forwarded signals and SIGCHLD blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(argv[0], argv.data(), envp.data());
        int err = errno;
        std::fprintf(stderr, "appliance-run: cannot run %s: %s\n", argv[0], std::strerror(err));
        _exit(err == ENOENT ? 127 : 126);
    }
    for (;;) {
        siginfo_t si{};
        if (::sigwaitinfo(&set, &si) < 0) continue;
        if (si.si_signo != SIGCHLD) {
            ::kill(cmd, si.si_signo);
            continue;
        }
        // Several SIGCHLD can merge into one, so each wakeup reaps every child that has ended. The
        // status of an orphan is dropped; that of cmd ends PID 1 at once, so its pid is never
        // signalled after it was reaped.
        int status = 0;
        pid_t p;
        while ((p = ::waitpid(-1, &status, WNOHANG)) > 0)
            if (p == cmd) _exit(StatusCode(status));
    }
}

int Main(int argc, char **argv) {
    Options opts = ParseOptions(argc, argv);
    if (::geteuid() != 0) Fail("must run as root (namespaces, mounts, loop devices)");

    std::string cwd = opts.chdir;
    if (cwd.empty()) {
        char buf[4096];
        if (::getcwd(buf, sizeof buf) != nullptr) cwd = buf;
    }

    RootConfig cfg;
    cfg.root = std::string(kMountPoint) + "/root";
    cfg.scratch = std::string(kMountPoint) + "/scratch";
    cfg.fake_tool = QVEL_FAKE_TOOL;
    cfg.fake_sleep = QVEL_FAKE_SLEEP;
    cfg.source_dir = QVEL_SOURCE_DIR;
    cfg.build_dir = QVEL_BINARY_DIR;
    cfg.boot1_mib = opts.boot1_mib;
    cfg.boot2_mib = opts.boot2_mib;
    cfg.real_sleep = opts.real_sleep;
    cfg.binds.push_back({cfg.source_dir, cfg.source_dir, false});
    cfg.binds.push_back({cfg.build_dir, cfg.build_dir, false});
    // Last in the list: BuildRoot sorts stably, so --bind-rw on the source or build directory
    // lands on top of the read-only bind of the same path.
    for (const Bind &b : opts.binds) cfg.binds.push_back(b);

    // Everything below happens in a mount namespace of our own whose mounts
    // never propagate back to the host.
    if (::unshare(CLONE_NEWNS) != 0) FailErrno("unshare mount namespace");
    Mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE);
    PrepareMountPoint();
    Mount("appliance", kMountPoint, "tmpfs", MS_NOSUID, "mode=0700");
    MakeDir(cfg.scratch, 0700);
    MakeDir(cfg.root, 0755);
    // pivot_root needs the new root to be a mount point. Scratch stays beside it, so the pivot
    // leaves the images and overlay layers outside the command's tree.
    Mount("appliance", cfg.root, "tmpfs", 0, "mode=0755");

    Services services(cfg.root, cfg.scratch);
    BuildRoot(cfg, &services);

    InitArgs init;
    init.opts = &opts;
    init.root = cfg.root;
    init.cwd = cwd;
    init.kernel_entries = KernelEntries();
    init.env = CommandEnvironment(opts);

    sigset_t set;
    sigemptyset(&set);
    for (int sig : kForwarded) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    Fd sigfd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!sigfd) FailErrno("signalfd");

    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0) FailErrno("pipe");
    int channel[2] = {-1, -1};
    if (!opts.real_sleep) {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) FailErrno("socketpair");
        services.ExpectSleepListener(Fd(channel[0]));
    }
    // Only children forked after this enter the new namespace, and the first becomes its PID 1.
    // The mkfs processes of BuildRoot must therefore be finished by now.
    if (::unshare(CLONE_NEWPID) != 0) FailErrno("unshare PID namespace");
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) FailErrno("fork");
    if (child == 0) {
        ::close(sync[1]);
        init.sync_fd = sync[0];
        init.sleep_channel = channel[1];
        InitMain(init);
    }
    ::close(sync[0]);
    if (channel[1] >= 0) ::close(channel[1]);
    char go = 'g';
    WriteAll(sync[1], &go, 1);
    ::close(sync[1]);

    int status = services.Run(child, sigfd.get());
    if (opts.show_syslog) services.DumpSyslog();
    // Comes after Run, since the command may keep the boot partitions mounted until it ends.
    services.ReleaseLoops();
    return StatusCode(status);
}
}  // namespace
}  // namespace appliance

int main(int argc, char **argv) { return appliance::Main(argc, argv); }
