/*
 * Fills an empty directory until it can serve as the sandbox's root. BuildRoot runs in the parent
 * before the PID namespace exists and works in layers: overlays of host trees, tmpfs mounts,
 * device nodes, sandbox files, binds, and then the boot partitions, whose loops go to Services.
 * Overlay layers and images live in cfg.scratch, beside the root and not in it. KernelEntries must
 * read the host's values before MountProc, called later by PID 1, covers /proc/sys/kernel with a
 * tmpfs filled from that list.
 */
#include "rootfs.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace appliance {
namespace {
constexpr const char *kStdPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

void Tmpfs(const std::string &target, const char *opts) {
    MakeDir(target, 0755);
    Mount("tmpfs", target, "tmpfs", MS_NOSUID, opts);
}

void Symlink(const char *target, const std::string &link) {
    if (::symlink(target, link.c_str()) != 0 && errno != EEXIST) FailErrno("symlink %s", link.c_str());
}

// mknod applies the umask, so 0666 could end as 0644; the chmod sets the exact bits. The mask
// 07777 strips the file type, which only mknod takes.
void Node(const std::string &path, mode_t mode, unsigned major, unsigned minor) {
    if (::mknod(path.c_str(), mode, makedev(major, minor)) != 0) FailErrno("mknod %s", path.c_str());
    if (::chmod(path.c_str(), mode & 07777) != 0) FailErrno("chmod %s", path.c_str());
}

// Host top-level directories the sandbox shares: links stay links (so /bin
// -> usr/bin lands in the /usr overlay), directories get an overlay with a
// private upper layer, so tests may install files there.
void HostTree(const RootConfig &cfg, const char *name) {
    std::string host = std::string("/") + name;
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return;
    std::string target = cfg.root + host;
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = ::readlink(host.c_str(), buf, sizeof buf - 1);
        if (n < 0) FailErrno("readlink %s", host.c_str());
        buf[n] = '\0';
        Symlink(buf, target);
        return;
    }
    if (!S_ISDIR(st.st_mode)) return;
    // overlayfs wants upper and work on one file system, here the scratch tmpfs. The merged
    // directory shows the mode of upper, hence the copy of the host's bits.
    std::string upper = cfg.scratch + "/" + name + ".upper", work = cfg.scratch + "/" + name + ".work";
    MakeDir(upper, st.st_mode & 07777);
    MakeDir(work, 0700);
    MakeDir(target, st.st_mode & 07777);
    std::string opts = "lowerdir=" + host + ",upperdir=" + upper + ",workdir=" + work;
    Mount("overlay", target, "overlay", 0, opts.c_str());
}

void MakeDev(const RootConfig &cfg) {
    std::string dev = cfg.root + "/dev";
    // Tmpfs passes MS_NOSUID but not MS_NODEV, with which the nodes below could not be opened.
    Tmpfs(dev, "mode=0755");
    Node(dev + "/null", S_IFCHR | 0666, 1, 3);
    Node(dev + "/zero", S_IFCHR | 0666, 1, 5);
    Node(dev + "/full", S_IFCHR | 0666, 1, 7);
    Node(dev + "/random", S_IFCHR | 0666, 1, 8);
    Node(dev + "/urandom", S_IFCHR | 0666, 1, 9);
    Node(dev + "/tty", S_IFCHR | 0666, 5, 0);
    Node(dev + "/loop-control", S_IFCHR | 0600, 10, 237);
    // A plain file, so whatever the system writes to its console stays here
    // and tests can read it.
    if (!WriteFile(dev + "/console", "", 0600)) FailErrno("create %s/console", dev.c_str());
    MakeDir(dev + "/pts", 0755);
    // The sandbox gets its own set of terminals. The ptmx in it has mode 0000 unless ptmxmode is
    // given, and /dev/ptmx must link to it so that new terminals come from this instance.
    Mount("devpts", dev + "/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620");
    Symlink("pts/ptmx", dev + "/ptmx");
    MakeDir(dev + "/shm", 01777);
    Symlink("/proc/self/fd", dev + "/fd");
    Symlink("/proc/self/fd/0", dev + "/stdin");
    Symlink("/proc/self/fd/1", dev + "/stdout");
    Symlink("/proc/self/fd/2", dev + "/stderr");
}

// Starts all the formatters first and then waits, so they run side by side. If neither path can be
// executed the child exits with 127, which counts as a failure.
void RunMkfs(const std::vector<std::string> &images) {
    std::vector<pid_t> pids;
    for (const std::string &img : images) {
        pid_t pid = ::fork();
        if (pid < 0) FailErrno("fork");
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDOUT_FILENO);
            char *const argv[] = {const_cast<char *>("mkfs.ext2"), const_cast<char *>("-q"),
                                  const_cast<char *>("-F"), const_cast<char *>(img.c_str()), nullptr};
            char *const envp[] = {const_cast<char *>(kStdPath), nullptr};
            ::execve("/usr/sbin/mkfs.ext2", argv, envp);
            ::execve("/sbin/mkfs.ext2", argv, envp);
            _exit(127);
        }
        pids.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) FailErrno("waitpid");
        // waitpid has already run by the time ok is tested, so one failure does not leave later
        // children unreaped.
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) Fail("mkfs.ext2 of the boot partition images failed");
}

void MakeBootPartitions(const RootConfig &cfg, Services *services) {
    struct Part {
        const char *name;
        unsigned mib;
        std::string image;
    };
    // The host pid in the file name lets an outside check tell this run's
    // loop devices from those of parallel runs.
    std::string tag = "-" + std::to_string(::getpid()) + ".img";
    Part parts[] = {{"qvelboot1", cfg.boot1_mib, cfg.scratch + "/qvelboot1" + tag},
                    {"qvelboot2", cfg.boot2_mib, cfg.scratch + "/qvelboot2" + tag}};
    std::vector<std::string> images;
    for (Part &p : parts) {
        Fd fd(::open(p.image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // Widened to off_t before the shift, because 4096 MiB is 2^32 bytes and would overflow a
        // 32-bit unsigned. 8 MiB gives 8388608 bytes, sparse until mkfs writes.
        if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(p.mib) << 20) != 0) FailErrno("create %s", p.image.c_str());
        images.push_back(p.image);
    }
    RunMkfs(images);
    std::string info;
    for (Part &p : parts) {
        Fd fd(::open(p.image.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd) FailErrno("open %s", p.image.c_str());
        Loop loop;
        std::string err;
        std::string label = "appliance-run " + std::to_string(::getpid()) + " " + p.name;
        if (!AttachLoop(fd.get(), false, label, cfg.scratch, &loop, &err)) Fail("%s: %s", p.name, err.c_str());
        Node(cfg.root + "/dev/" + p.name, S_IFBLK | 0660, loop.major, loop.minor);
        // Services must keep the loop open: it is attached with auto-clear, so closing its last
        // descriptor here would detach the device behind the node. The image's own fd may close,
        // as the loop holds the file.
        services->AddLoop(std::move(loop));
    }
}

// One key=value per line, so a reader can cut at the newline, as hold_loops.cpp does for host_pid.
// The pid equals the one in the image names, and it is the host's because the PID namespace does
// not exist yet.
void WriteInfo(const RootConfig &cfg) {
    std::string info;
    info += "source_dir=" + cfg.source_dir + "\n";
    info += "build_dir=" + cfg.build_dir + "\n";
    info += "fake_tool=/run/sandbox/bin/fake-tool\n";
    info += "host_pid=" + std::to_string(::getpid()) + "\n";
    info += std::string("real_sleep=") + (cfg.real_sleep ? "1" : "0") + "\n";
    if (!WriteFile(cfg.root + "/run/sandbox/info", info, 0644)) FailErrno("write sandbox info");
}
}  // namespace

void BuildRoot(const RootConfig &cfg, Services *services) {
    const std::string &r = cfg.root;
    for (const char *name : {"usr", "etc", "bin", "sbin", "lib", "lib32", "lib64", "libx32"}) HostTree(cfg, name);
    Tmpfs(r + "/tmp", "mode=1777");
    Tmpfs(r + "/run", "mode=0755");
    Tmpfs(r + "/var", "mode=0755");
    Tmpfs(r + "/sys", "mode=0755");
    MakeDev(cfg);
    MakeDir(r + "/proc", 0555);
    MakeDir(r + "/etc.defaults", 0755);
    MakeDir(r + "/root", 0700);
    MakeDir(r + "/home", 0755);
    MakeDir(r + "/mnt", 0755);
    for (const char *d : {"log", "lib", "cache", "spool"}) MakeDir(r + "/var/" + d, 0755);
    MakeDir(r + "/var/tmp", 01777);
    // Relative, so the links resolve within the root both from outside, through cfg.root, and
    // after the pivot.
    Symlink("../run", r + "/var/run");
    Symlink("../run/lock", r + "/var/lock");
    MakeDir(r + "/run/lock", 01777);
    for (const char *d : {"", "/bin", "/lib", "/fakes", "/mnt", "/volumes"}) MakeDir(r + "/run/sandbox" + d, 0755);
    CopyFile(cfg.fake_tool, r + "/run/sandbox/bin/fake-tool", 0755);
    CopyFile(cfg.fake_sleep, r + "/run/sandbox/lib/fakesleep.so", 0755);
    if (!WriteFile(r + "/run/sandbox/sleeps", "", 0666)) FailErrno("create sleeps");
    WriteInfo(cfg);

    // Outer trees first, so a nested one (the build dir in the source dir)
    // is bound on top.
    std::vector<Bind> binds = cfg.binds;
    // A parent path is shorter than what lies below it, so length is enough: /src (4) is bound
    // before /src/build (10). Equal lengths keep the given order, and for the same path the later
    // bind ends on top.
    std::stable_sort(binds.begin(), binds.end(), [](const Bind &a, const Bind &b) { return a.dst.size() < b.dst.size(); });
    for (const Bind &b : binds) {
        struct stat st {};
        if (::stat(b.src.c_str(), &st) != 0) FailErrno("bind source %s", b.src.c_str());
        std::string target = r + b.dst;
        // A bind needs a target of the same kind: a directory for a directory, a file for anything
        // else.
        if (S_ISDIR(st.st_mode)) {
            MakeDirs(target);
        } else {
            MakeDirs(DirName(target));
            if (!WriteFile(target, "", 0644) && errno != EEXIST) FailErrno("create %s", target.c_str());
        }
        if (b.writable)
            Mount(b.src.c_str(), target, nullptr, MS_BIND);
        else
            BindReadOnly(b.src, target);
    }

    MakeBootPartitions(cfg, services);
    services->Bind();
}

// Takes a snapshot: the copies become plain files, so random/uuid, for one, gives the same value
// at each read. Names that cannot be read on the host are skipped.
std::vector<std::pair<std::string, std::string>> KernelEntries() {
    std::vector<std::pair<std::string, std::string>> out;
    static const char *kCopied[] = {
        "osrelease", "ostype", "version", "hostname", "domainname", "pid_max", "threads-max", "cap_last_cap",
        "ngroups_max", "overflowuid", "overflowgid", "shmmax", "shmall", "shmmni", "sem", "msgmax", "msgmnb",
        "msgmni", "core_pattern", "printk", "kptr_restrict", "dmesg_restrict", "randomize_va_space", "tainted",
        "panic", "perf_event_paranoid", "random/boot_id", "random/uuid", "random/entropy_avail",
        "random/poolsize", "yama/ptrace_scope"};
    for (const char *name : kCopied) {
        std::string value;
        if (ReadFile(std::string("/proc/sys/kernel/") + name, &value)) out.emplace_back(name, value);
    }
    // Entries of the platform kernel.
    out.emplace_back("qvel_install_flag", "0\n");
    out.emplace_back("qvel_serial", "QV24A0TEST01\n");
    out.emplace_back("qvel_custom_serial", "\n");
    out.emplace_back("qvel_hw_version", "QV1821+\n");
    return out;
}

void MountProc(const std::string &root, const std::vector<std::pair<std::string, std::string>> &entries) {
    std::string proc = root + "/proc";
    Mount("proc", proc, "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC);
    // The kernel's tunables are global: never let a test change the host's.
    BindReadOnly(proc + "/sys", proc + "/sys");
    struct stat st {};
    if (::stat((proc + "/sysrq-trigger").c_str(), &st) == 0) BindReadOnly(proc + "/sysrq-trigger", proc + "/sysrq-trigger");
    // Mounted after the read-only bind, which would otherwise cover it. Being a mount of its own
    // it stays writable, so a test that writes an entry changes only this copy.
    Mount("tmpfs", proc + "/sys/kernel", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0555");
    for (const auto &[name, value] : entries) {
        std::string path = proc + "/sys/kernel/" + name;
        // Some names hold a slash: random/boot_id needs the directory random first.
        MakeDirs(DirName(path), 0555);
        if (!WriteFile(path, value, 0644)) FailErrno("write %s", path.c_str());
    }
}

}  // namespace appliance
