// Helpers for tests that run inside the appliance sandbox (tests/sandbox).
//
// Every SANDBOX test case runs in a throw-away appliance root: private
// /tmp /run /var /dev /sys /proc/sys/kernel, overlays over /usr and /etc,
// loop-backed ext2 boot partitions, captured syslog and faked sleeps.
// All helpers throw std::runtime_error on failure, so a broken fixture shows
// up as a failed test with a message instead of a silent mismatch.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

// True when running inside appliance-run.
bool Inside();

// Sandbox facts recorded by appliance-run ("/run/sandbox/info").
std::string SourceDir();  // source tree, visible read-only at the same path
std::string BuildDir();   // build tree, visible read-only at the same path
std::string FakeToolPath();

// ---- files ---------------------------------------------------------------
void WriteFile(const std::string &path, std::string_view content, mode_t mode = 0644);
void AppendFile(const std::string &path, std::string_view content);
std::string ReadFile(const std::string &path);
std::optional<std::string> ReadFileIfExists(const std::string &path);
bool Exists(const std::string &path);
void MakeDirs(const std::string &path, mode_t mode = 0755);
void RemoveAll(const std::string &path);  // like rm -rf; missing is fine
void Symlink(const std::string &target, const std::string &linkpath);

// ---- syslog --------------------------------------------------------------
// Every datagram sent to /dev/log, one raw line each
// ("<PRI>Mmm dd hh:mm:ss ident[pid]: message"; inner newlines become blanks).
// Reading waits until everything logged before the call has been stored.
std::vector<std::string> SyslogLines();
struct SyslogRecord {
    int priority = -1;  // facility * 8 + level; -1 when the line had no "<PRI>"
    int level() const { return priority < 0 ? -1 : priority & 7; }
    std::string ident;  // program name as passed to openlog, pid cut off
    std::string message;
    std::string raw;
};
std::vector<SyslogRecord> SyslogRecords();
std::vector<std::string> SyslogMessages();  // the message parts only
bool SyslogContains(std::string_view text);   // substring of any raw line
int SyslogCount(std::string_view text);       // messages that contain text
void ClearSyslog();
void FlushSyslog();

// ---- sleeps --------------------------------------------------------------
// Sleeps of every process in the sandbox, in call order, one entry each:
// "sleep 5", "usleep 337", "nanosleep 0.050000000", "clock_nanosleep 1.000000000"
// (statically linked programs show only the last two forms).
std::vector<std::string> Sleeps();
std::vector<double> SleepSeconds();  // the same in seconds
double TotalSleepSeconds();
void ClearSleeps();

// ---- syncs ---------------------------------------------------------------
// While on, fsync and fdatasync of every process in the sandbox (through the
// preload) fail with EIO. Statically linked programs are not reached.
void FailSyncs(bool on);

// ---- fake tools ----------------------------------------------------------
// One answer of a fake tool. Answers are used in order, call 1 gets the first;
// the last answer repeats for every later call.
struct FakeAnswer {
    FakeAnswer(int exit = 0, std::string stdout_text = "", std::string stderr_text = "")
        : exit_code(exit), out(std::move(stdout_text)), err(std::move(stderr_text)) {}
    int exit_code = 0;
    std::string out;  // written to stdout
    std::string err;  // written to stderr
    // Files the fake writes before it answers: path -> content.
    std::map<std::string, std::string> files;
    // Shell snippet run by /bin/sh -c after files/out/err; "$@" are the call's
    // arguments, $0 the fake's path, $FAKE_CALL the call number. Its exit
    // status replaces exit_code.
    std::string script;
    bool capture_stdin = false;  // read stdin to the end and record it

    // Chainable setters: FakeAnswer(1).WithFile("/tmp/r", "x").WithScript("...").
    FakeAnswer &WithFile(std::string path, std::string content) {
        files[std::move(path)] = std::move(content);
        return *this;
    }
    FakeAnswer &WithScript(std::string snippet) {
        script = std::move(snippet);
        return *this;
    }
    FakeAnswer &WithStdinCapture() {
        capture_stdin = true;
        return *this;
    }
};
struct FakeCall {
    int number = 0;     // 1 for the first call of this fake
    long sequence = 0;  // across all fakes, for ordering checks
    pid_t pid = 0;
    std::vector<std::string> argv;  // argv[0] is the installed path
    std::string cwd;
    std::vector<std::string> env;  // "NAME=value"
    std::string stdin_data;        // when capture_stdin was set
    std::optional<std::string> Env(std::string_view name) const;
    std::vector<std::string> Args() const;  // argv without argv[0]
};

// Installs the fake tool at `path` (parents are created, an existing file is
// replaced) with the given answers; a reinstall resets its recorded calls.
void InstallFake(const std::string &path, std::vector<FakeAnswer> answers = {FakeAnswer{}});
std::vector<FakeCall> FakeCalls(const std::string &path);
int FakeCallCount(const std::string &path);
// Installs a real shell script (body without "#!" gets "#!/bin/sh\n").
void InstallScript(const std::string &path, std::string_view body, mode_t mode = 0755);

// ---- processes -----------------------------------------------------------
struct RunOptions {
    std::string stdin_data;
    std::string cwd;                   // empty: unchanged
    std::vector<std::string> env_set;  // "NAME=value" added/replaced
    std::vector<std::string> env_unset;
    bool clear_env = false;  // start from an empty environment

    // Chainable: RunOptions().Cwd("/tmp").Env("LANG=C").Stdin("y\n").
    RunOptions &Stdin(std::string data) {
        stdin_data = std::move(data);
        return *this;
    }
    RunOptions &Cwd(std::string dir) {
        cwd = std::move(dir);
        return *this;
    }
    RunOptions &Env(std::string name_value) {
        env_set.push_back(std::move(name_value));
        return *this;
    }
    RunOptions &Unset(std::string name) {
        env_unset.push_back(std::move(name));
        return *this;
    }
    RunOptions &ClearEnv() {
        clear_env = true;
        return *this;
    }
};
struct RunResult {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};
RunResult RunProcess(const std::vector<std::string> &argv, const RunOptions &opts = {});
// Runs "/bin/sh -c script" (only for fixtures written by the test itself).
RunResult RunShell(const std::string &script, const RunOptions &opts = {});

// ---- loop devices, volumes and boot partitions -----------------------------
// Loop devices are attached by appliance-run, held for the sandbox's lifetime
// and always released when it ends (also when it is killed).
struct LoopDevice {
    std::string device;  // node inside the sandbox, e.g. "/dev/loop7"
    std::string image;
    int major = 0, minor = 0;
};
// Attaches an existing image; `device` names the node to create (default
// "/dev/loopN").
LoopDevice AttachLoop(const std::string &image, const std::string &device = "", bool read_only = false);

struct LoopVolume {
    LoopDevice loop;
    std::string fstype;
    std::string mountpoint;
};
// Makes a fresh image of `size_bytes` under /run/sandbox/volumes, formats it
// ("ext2", "ext3", "ext4", "btrfs" (>= 128 MiB), "xfs" (>= 300 MiB)), attaches
// it and mounts it at `mountpoint` (created when missing). `device` as in
// AttachLoop.
LoopVolume MakeLoopVolume(uint64_t size_bytes, const std::string &fstype, const std::string &mountpoint,
                          const std::string &device = "");
// The same with an existing image (already formatted as `fstype`).
LoopVolume MakeLoopVolumeFromImage(const std::string &image, const std::string &fstype,
                                   const std::string &mountpoint, const std::string &device = "");

void Mount(const std::string &device, const std::string &dir, const std::string &fstype,
           unsigned long flags = 0, const std::string &data = "");
void Unmount(const std::string &dir);
bool IsMountPoint(const std::string &dir);

inline constexpr const char *kBoot1 = "/dev/qvelboot1";
inline constexpr const char *kBoot2 = "/dev/qvelboot2";
// Makes a fresh, empty ext2 file system on a boot partition.
void FormatBootPartition(const std::string &device);
// Puts files (relative path -> content; parents are created) on a boot
// partition; it is mounted at /run/sandbox/mnt/<name> only meanwhile.
void PutBootFiles(const std::string &device, const std::map<std::string, std::string> &files);
std::optional<std::string> ReadBootFile(const std::string &device, const std::string &relpath);
// Every regular file on the partition: relative path -> content.
std::map<std::string, std::string> BootFiles(const std::string &device);

// Kernel entries under /proc/sys/kernel are plain writable files here.
void SetKernelEntry(const std::string &name, std::string_view content);
std::string KernelEntry(const std::string &name);

}  // namespace sandbox
