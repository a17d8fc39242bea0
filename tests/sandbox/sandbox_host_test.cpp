// appliance-run seen from the host: exit codes, privacy of the fixed paths,
// loop devices released also when the sandbox is killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {
// A status of -1 means nothing was spawned. It cannot be mistaken for a result, since exit codes
// run from 0 to 255 and deaths by signal are mapped above 128.
struct RunOut {
    int status = -1;
    std::string out, err;
};

// Reads until every write end of the pipe is closed. An interrupted read keeps the loop going
// without appending; another read error ends it like EOF, with the bytes gathered so far.
std::string Slurp(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Starts appliance-run with pipes on its standard streams. The caller gets the parent's ends and
// must close them and wait for the pid. O_CLOEXEC keeps parallel spawns from passing each other's
// pipe ends through exec, which would delay EOF; the dup2 copies on 0 to 2 do not carry the flag
// and survive.
pid_t Spawn(const std::vector<std::string> &args, int *in_fd, int *out_fd, int *err_fd) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::vector<char *> argv;
        std::string run = QVEL_SANDBOX_RUN;
        argv.push_back(run.data());
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, so nothing is printed twice.
        _exit(99);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    *in_fd = in[1];
    *out_fd = out[0];
    *err_fd = err[0];
    return pid;
}

RunOut Sandbox(const std::vector<std::string> &args) {
    int in, out, err;
    pid_t pid = Spawn(args, &in, &out, &err);
    RunOut r;
    if (pid < 0) return r;
    ::close(in);
    // Both pipes are drained at the same time: reading one to its end first could leave the child
    // blocked on the other once that is full, and neither side would go on.
    std::thread t([&] { r.err = Slurp(err); });
    r.out = Slurp(out);
    t.join();
    ::close(out);
    ::close(err);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Same mapping as a shell: a process killed by SIGKILL gives 128 + 9 = 137. An ordinary exit
    // with code 137 looks the same here.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

RunOut Shell(const std::string &script) { return Sandbox({"--", "/bin/sh", "-c", script}); }

// Pid and clock together keep leftovers of an earlier or parallel run from matching.
std::string Token() {
    return "probe-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A file that is missing or cannot be opened reads as empty text, so it counts as not having the
// token.
bool HostFileHas(const std::string &path, const std::string &token) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(token) != std::string::npos;
}

// Loop devices whose backing file name contains `needle`.
std::vector<std::string> LoopsBackedBy(const std::string &needle) {
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator("/sys/block")) {
        std::string name = e.path().filename().string();
        // rfind with position 0 is a prefix test: loop0 passes, sda does not.
        if (name.rfind("loop", 0) != 0) continue;
        std::ifstream in(e.path() / "loop" / "backing_file");
        std::string backing;
        // A loop device with nothing attached has no backing_file, so getline fails and the device
        // is skipped.
        if (std::getline(in, backing) && backing.find(needle) != std::string::npos) found.push_back(name);
    }
    return found;
}

// Auto-clear runs in a kernel work item after the last close; give it time.
bool LoopsGone(const std::string &needle) {
    // 400 rounds of 50 ms give up after about 20 seconds.
    for (int i = 0; i < 400; ++i) {
        if (LoopsBackedBy(needle).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
}  // namespace

// The command's own code passes through (3 stays 3) and a death by signal becomes 128 plus its
// number. 127 stands for a program that cannot be found, 125 for a failure before the command
// starts, such as a bad option or working directory.
TEST(ApplianceRun, ExitStatusIsTheCommands) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--", "/bin/true"}, 0},
        {{"--", "/bin/sh", "-c", "exit 3"}, 3},
        {{"--", "/bin/sh", "-c", "kill -9 $$"}, 128 + SIGKILL},
        {{"--", "/no/such/program"}, 127},
        {{"--no-such-option", "--", "/bin/true"}, 125},
        {{"--chdir", "/no/such/dir", "--", "/bin/true"}, 125},
    };
    for (const Case &c : cases) {
        RunOut r = Sandbox(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    }
}

TEST(ApplianceRun, FixedPathsStayInside) {
    std::string token = Token();
    // With set -e the first failing write ends the script with an error. Status 0 therefore proves
    // that the writes worked inside, without which the host checks below would pass for the wrong
    // reason.
    RunOut r = Shell("set -e; echo " + token + " > /tmp/update.progress; echo " + token +
                  " >> /etc/passwd; echo " + token + " > /usr/bin/" + token + "; mkdir -p /volume1; echo " + token +
                  " > /volume1/x; echo " + token + " > /var/log/qvelupdate.log; echo 1 > /proc/sys/kernel/qvel_install_flag;"
                  " cat /tmp/update.progress");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, token + "\n");
    EXPECT_FALSE(HostFileHas("/tmp/update.progress", token));
    EXPECT_FALSE(HostFileHas("/etc/passwd", token));
    EXPECT_FALSE(std::filesystem::exists("/usr/bin/" + token));
    EXPECT_FALSE(HostFileHas("/volume1/x", token));
    EXPECT_FALSE(HostFileHas("/var/log/qvelupdate.log", token));
    EXPECT_FALSE(std::filesystem::exists("/proc/sys/kernel/qvel_install_flag"));
}

TEST(ApplianceRun, ParallelRunsDoNotSeeEachOther) {
    constexpr int kRuns = 8;
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    std::vector<RunOut> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i)
        threads.emplace_back([&runs, i] {
            std::string me = "run" + std::to_string(i);
            // Exit 9 reports a progress file already present, exit 8 a failed mount. The second
            // mount at /mnt reads the owner file back from the partition, so a partition shared
            // between runs would show another run's name.
            runs[i] = Shell("test ! -e /tmp/update.progress || exit 9; echo " + me +
                            " > /tmp/update.progress; mount -t ext2 /dev/qvelboot2 /tmp || exit 8;"
                            " echo " + me + " > /tmp/owner; umount /tmp; mount -t ext2 /dev/qvelboot2 /mnt;"
                            " cat /mnt/owner; ls /mnt | wc -l");
        });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(runs[i].status, 0) << runs[i].err;
        EXPECT_EQ(runs[i].out, "run" + std::to_string(i) + "\n2\n");  // owner + lost+found
    }
}

TEST(ApplianceRun, LoopDevicesAreReleasedAfterANormalEnd) {
    RunOut r = Shell("cat /run/sandbox/info");
    ASSERT_EQ(r.status, 0) << r.err;
    // 9 is the length of "host_pid=", and the next line cuts the value at the end of its line.
    std::string pid = r.out.substr(r.out.find("host_pid=") + 9);
    pid = pid.substr(0, pid.find('\n'));
    // The dash and ".img" enclose the pid, so 123 does not match a volume of process 4123.
    EXPECT_TRUE(LoopsGone("-" + pid + ".img"));
}

TEST(ApplianceRun, LoopDevicesAreReleasedWhenKilled) {
    int in, out, err;
    pid_t pid = Spawn({"--", QVEL_HOLD_LOOPS}, &in, &out, &err);
    ASSERT_GT(pid, 0);
    std::string seen;
    char buf[256];
    ssize_t n;
    // Collects output until the marker is complete, even if it arrives in pieces. EOF ends the
    // loop too, and the assertion below then prints the helper's errors.
    while (seen.find("READY") == std::string::npos && (n = ::read(out, buf, sizeof buf)) > 0)
        seen.append(buf, static_cast<size_t>(n));
    ASSERT_THAT(seen, HasSubstr("READY")) << Slurp(err);
    std::string tag = std::to_string(pid) + ".img";
    // Seeing each device attached first gives the later check its meaning: without this, LoopsGone
    // would also succeed if nothing had ever been attached.
    for (const char *name : {"qvelboot1-", "qvelboot2-", "hold-"})  // boot partitions and the volume
        EXPECT_EQ(LoopsBackedBy(name + tag).size(), 1u) << name;
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // The process died from the signal itself and so had no chance to call ReleaseLoops; only the
    // kernel's auto-clear can detach the devices.
    EXPECT_TRUE(WIFSIGNALED(st));
    ::close(in);
    ::close(out);
    ::close(err);
    EXPECT_TRUE(LoopsGone(tag)) << "still attached: " << testing::PrintToString(LoopsBackedBy(tag));
}

TEST(ApplianceRun, OptionalNetworkAndHostNameNamespaces) {
    // The host name is private to every sandbox, with or without --uts.
    char host[256] = {};
    // One byte less than the zeroed buffer keeps the name terminated even if it is cut off.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    RunOut r = Sandbox({"--", "/bin/sh", "-c", "hostname sbx-other && hostname"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sbx-other\n");
    char after[256] = {};
    ASSERT_EQ(::gethostname(after, sizeof after - 1), 0);
    EXPECT_STREQ(after, host);

    // Skips the two header lines of /proc/net/dev and keeps the names before the colon, one per
    // line and sorted.
    auto interfaces = [](const std::vector<std::string> &opts) {
        std::vector<std::string> args = opts;
        for (const char *a : {"--", "/bin/sh", "-c", "tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' ' | sort"})
            args.push_back(a);
        return Sandbox(args).out;
    };
    EXPECT_EQ(interfaces({"--net"}), "lo\n");
    // Needs a host that has some interface besides loopback.
    EXPECT_NE(interfaces({}), "lo\n");
    // Loopback is up in the private network.
    EXPECT_EQ(Sandbox({"--net", "--", "/bin/sh", "-c", "ip -o link show lo | grep -q ',UP'"}).status, 0);
}

TEST(ApplianceRun, ForwardsTerminationToTheCommand) {
    int in, out, err;
    // exec puts sleep in the shell's place, so the signal reaches the sleeping process itself.
    pid_t pid = Spawn({"--real-sleep", "--", "/bin/sh", "-c", "echo up; exec sleep 100"}, &in, &out, &err);
    ASSERT_GT(pid, 0);
    char buf[8];
    // Waiting for "up" ensures that the command is running before the signal is sent.
    ASSERT_GT(::read(out, buf, sizeof buf), 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    // appliance-run exits normally and reports the command's death as 128 + 15 = 143, instead of
    // dying from SIGTERM itself.
    EXPECT_EQ(WEXITSTATUS(st), 128 + SIGTERM);
    ::close(in);
    ::close(out);
    ::close(err);
}
