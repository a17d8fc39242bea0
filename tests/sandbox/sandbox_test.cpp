// The appliance sandbox seen from inside: every case runs in a fresh one.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/sandbox.hpp"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {
constexpr long kExt2Magic = 0xEF53;
// Above the range of a signed 32-bit integer, so the comparison with f_type relies on a 64-bit
// long.
constexpr long kBtrfsMagic = 0x9123683E;

// Returns 0 when the device cannot be opened or asked, which no size expected here equals.
uint64_t DeviceSize(const std::string &dev) {
    int fd = ::open(dev.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint64_t size = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    ::close(fd);
    return size;
}

// Returns -1 when statfs fails, which differs from both magic numbers above.
long FsType(const std::string &dir) {
    struct statfs sf {};
    return ::statfs(dir.c_str(), &sf) == 0 ? static_cast<long>(sf.f_type) : -1;
}

// Empty but for the way to the project's own trees, which are bound in at
// their host paths (a clone under /tmp shows up in the sandbox's /tmp).
bool DirEmpty(const std::string &dir) {
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string path = entry.path().string();
        bool leadsToTree = false;
        // With a tree at /tmp/src/app, the entry /tmp/src matches through the prefix "/tmp/src/".
        // The added slash keeps /tmp/sr from matching. Only the direct entries of the directory
        // are looked at, so other things inside /tmp/src go unnoticed.
        for (const std::string &tree : {sandbox::SourceDir(), sandbox::BuildDir()})
            if (tree == path || tree.rfind(path + "/", 0) == 0) leadsToTree = true;
        if (!leadsToTree) return false;
    }
    return true;
}
}  // namespace

TEST(SandboxRoot, FixedPathsAreFreshAndWritable) {
    ASSERT_TRUE(sandbox::Inside());
    EXPECT_TRUE(DirEmpty("/tmp"));
    EXPECT_TRUE(DirEmpty("/etc.defaults"));
    EXPECT_TRUE(DirEmpty("/sys"));
    EXPECT_FALSE(sandbox::Exists("/volume1"));
    EXPECT_TRUE(sandbox::Exists("/var/log"));
    // The relative target leads from /var to /run wherever the root is mounted.
    EXPECT_EQ(std::filesystem::read_symlink("/var/run"), "../run");

    sandbox::WriteFile("/tmp/update.progress", "10\n");
    sandbox::WriteFile("/etc.defaults/VERSION", "majorversion=\"7\"\n");
    sandbox::MakeDirs("/sys/class/dmi/id");
    sandbox::WriteFile("/sys/class/dmi/id/product_name", "QV1821+\n");
    sandbox::MakeDirs("/run/qvelsdk/lock");
    sandbox::WriteFile("/var/log/qvelupdate.log", "x\n");
    sandbox::AppendFile("/etc/passwd", "qveltest:x:1234:1234::/:/bin/false\n");
    sandbox::MakeDirs("/usr/qvel/bin");
    sandbox::WriteFile("/usr/qvel/bin/probe", "p");
    EXPECT_EQ(sandbox::ReadFile("/tmp/update.progress"), "10\n");
    EXPECT_THAT(sandbox::ReadFile("/etc/passwd"), HasSubstr("qveltest:x:1234"));
    // The host's tools are still there under the overlay.
    EXPECT_TRUE(sandbox::Exists("/bin/sh"));
    EXPECT_EQ(std::filesystem::read_symlink("/bin"), "usr/bin");
}

TEST(SandboxRoot, KernelEntriesArePlatformLikeAndHostTunablesReadOnly) {
    EXPECT_EQ(sandbox::KernelEntry("qvel_install_flag"), "0\n");
    EXPECT_FALSE(sandbox::KernelEntry("qvel_serial").empty());
    EXPECT_FALSE(sandbox::KernelEntry("qvel_hw_version").empty());
    EXPECT_FALSE(sandbox::KernelEntry("osrelease").empty());
    sandbox::SetKernelEntry("qvel_hw_version", "LN7938-j\n");
    EXPECT_EQ(sandbox::KernelEntry("qvel_hw_version"), "LN7938-j\n");
    // Opens the entry directly, so the test covers plain system calls as well as the sandbox
    // helpers.
    int fd = ::open("/proc/sys/kernel/qvel_install_flag", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "1", 1), 1);
    ::close(fd);

    // Global kernel tunables outside /proc/sys/kernel must not be writable.
    fd = ::open("/proc/sys/vm/swappiness", O_WRONLY);
    EXPECT_LT(fd, 0);
    // EROFS shows that a read-only mount refuses the write; missing permission would give EACCES.
    EXPECT_EQ(errno, EROFS);
    if (fd >= 0) ::close(fd);
}

TEST(SandboxRoot, OwnPidNamespaceAndEnvironment) {
    int pids = 0;
    // Processes are the entries of /proc whose names begin with a digit.
    for (const auto &e : std::filesystem::directory_iterator("/proc"))
        if (std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]))) ++pids;
    EXPECT_LE(pids, 3);  // init, this test, maybe nothing else
    // Numbering starts again in a new PID namespace, so a low pid is a sign of being in one.
    EXPECT_LT(::getpid(), 10);
    EXPECT_STREQ(std::getenv("QVEL_SANDBOX"), "1");
    EXPECT_STREQ(std::getenv("HOME"), "/root");
    EXPECT_THAT(std::getenv("PATH"), HasSubstr("/usr/sbin"));
    // Position 0 means that the info text starts with this key and that its value is an absolute
    // path.
    EXPECT_EQ(sandbox::ReadFile("/run/sandbox/info").find("source_dir=/"), 0u);
    EXPECT_TRUE(sandbox::Exists(sandbox::SourceDir() + "/tests/sandbox/sandbox_test.cpp"));
    EXPECT_TRUE(sandbox::Exists(sandbox::BuildDir()));
    // The trees are visible but read-only.
    EXPECT_NE(::access(sandbox::BuildDir().c_str(), W_OK), 0);
    EXPECT_EQ(errno, EROFS);
}

// Each case gets its own IPC namespace: an exclusive create of the boot
// lock's semaphore key succeeds every time.
TEST(SandboxRoot, PrivateIpcFirst) { EXPECT_GE(::semget(0x9335808, 1, IPC_CREAT | IPC_EXCL | 0666), 0); }
// Uses the same key as PrivateIpcFirst on purpose. System V semaphores outlive the process that
// made them, so in a shared namespace whichever case ran second would fail with EEXIST.
TEST(SandboxRoot, PrivateIpcSecond) { EXPECT_GE(::semget(0x9335808, 1, IPC_CREAT | IPC_EXCL | 0666), 0); }

TEST(SandboxBoot, PartitionsAreEmptyExt2Devices) {
    struct stat st {};
    ASSERT_EQ(::stat(sandbox::kBoot1, &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    ASSERT_EQ(::stat(sandbox::kBoot2, &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    // 8 and 32 MiB, that is 8388608 and 33554432 bytes, the defaults of boot1_mib and boot2_mib in
    // RootConfig.
    EXPECT_EQ(DeviceSize(sandbox::kBoot1), 8u << 20);
    EXPECT_EQ(DeviceSize(sandbox::kBoot2), 32u << 20);

    sandbox::MakeDirs("/tmp/bootmnt");
    ASSERT_EQ(::mount(sandbox::kBoot2, "/tmp/bootmnt", "ext2", MS_SILENT, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(FsType("/tmp/bootmnt"), kExt2Magic);
    sandbox::WriteFile("/tmp/bootmnt/zImage", "kernel");
    // Unmounted first, so the read below has to find the file on the partition and not in this
    // mount.
    EXPECT_EQ(::umount("/tmp/bootmnt"), 0);
    EXPECT_EQ(sandbox::ReadBootFile(sandbox::kBoot2, "zImage"), "kernel");
    // The same name is absent from the other partition, so the two devices do not share contents.
    EXPECT_EQ(sandbox::ReadBootFile(sandbox::kBoot1, "zImage"), std::nullopt);
}

TEST(SandboxBoot, PutFilesAndReformat) {
    sandbox::PutBootFiles(sandbox::kBoot1, {{"boot/grub/stage2", "s2"}, {"GRUB_VER", "2.0\n"}});
    // The whole map is compared, so one unexpected file fails the test. The order of insertion
    // does not matter, as std::map sorts by path.
    EXPECT_EQ(sandbox::BootFiles(sandbox::kBoot1),
              (std::map<std::string, std::string>{{"GRUB_VER", "2.0\n"}, {"boot/grub/stage2", "s2"}}));
    sandbox::FormatBootPartition(sandbox::kBoot1);
    EXPECT_TRUE(sandbox::BootFiles(sandbox::kBoot1).empty());
}

TEST(SandboxSyslog, CapturesOwnAndChildLines) {
    ::openlog("sbxtest", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s:%d first line %d", "file.cpp", 12, 42);
    ::syslog(LOG_DEBUG, "two\nparts");
    // Services writes the file from another process. The line must be there as soon as this call
    // looks for it, without a wait in the test.
    EXPECT_TRUE(sandbox::SyslogContains("file.cpp:12 first line 42"));
    auto records = sandbox::SyslogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level(), LOG_ERR);
    EXPECT_EQ(records[0].ident, "sbxtest");
    EXPECT_EQ(records[0].message, "file.cpp:12 first line 42");
    EXPECT_EQ(records[1].level(), LOG_DEBUG);
    // DrainSyslog turns the inner newline into a blank, which keeps one record on one line of the
    // file.
    EXPECT_EQ(records[1].message, "two parts");

    // The exact match below needs the two earlier records gone.
    sandbox::ClearSyslog();
    EXPECT_TRUE(sandbox::SyslogLines().empty());
    auto r = sandbox::RunProcess({"logger", "-t", "child", "-p", "user.warning", "from a child"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(sandbox::SyslogMessages(), ElementsAre("from a child"));
    ::closelog();
}

TEST(SandboxSyslog, ManyLinesArriveInOrder) {
    ::openlog("burst", 0, LOG_USER);
    for (int i = 0; i < 500; ++i) ::syslog(LOG_INFO, "line %d", i);
    // Read straight after the burst: records still waiting in the socket queue must reach the file
    // first, or the count falls short of 500.
    auto messages = sandbox::SyslogMessages();
    ASSERT_EQ(messages.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(messages[i], "line " + std::to_string(i));
    ::closelog();
}

TEST(SandboxFake, AnswersInOrderAndRecordsCalls) {
    // One answer per call, in order, each with status, stdout and stderr. The last answer repeats
    // when the list runs out, so the second and third calls both print "B".
    sandbox::InstallFake("/usr/bin/cksum", {{1, "A\n", "bad\n"}, {0, "B\n"}});
    sandbox::MakeDirs("/tmp/work");
    // Called by its bare name to go through PATH; the loop below uses the full path. Both must
    // reach the same fake.
    auto r1 = sandbox::RunProcess({"cksum", "-o", "3", "zImage"}, sandbox::RunOptions().Cwd("/tmp/work").Env("MARK=1"));
    EXPECT_EQ(r1.status, 1);
    EXPECT_EQ(r1.out, "A\n");
    EXPECT_EQ(r1.err, "bad\n");
    for (int i = 0; i < 2; ++i) {
        auto r = sandbox::RunProcess({"/usr/bin/cksum"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "B\n");
    }
    auto calls = sandbox::FakeCalls("/usr/bin/cksum");
    ASSERT_EQ(calls.size(), 3u);
    // argv[0] is recorded as the path the fake was installed under, although the caller wrote only
    // "cksum".
    EXPECT_THAT(calls[0].argv, ElementsAre("/usr/bin/cksum", "-o", "3", "zImage"));
    EXPECT_THAT(calls[0].Args(), ElementsAre("-o", "3", "zImage"));
    EXPECT_EQ(calls[0].cwd, "/tmp/work");
    EXPECT_EQ(calls[0].Env("MARK"), "1");
    // MARK was set for the first call alone, so it must not show up in the next one.
    EXPECT_EQ(calls[1].Env("MARK"), std::nullopt);
    // Call numbers start at 1, so the third record carries 3.
    EXPECT_EQ(calls[2].number, 3);
    EXPECT_LT(calls[0].sequence, calls[1].sequence);

    // A reinstall starts over.
    sandbox::InstallFake("/usr/bin/cksum", {7});
    EXPECT_EQ(sandbox::FakeCallCount("/usr/bin/cksum"), 0);
    EXPECT_EQ(sandbox::RunShell("cksum x").status, 7);
}

TEST(SandboxFake, ScriptFilesAndStdin) {
    // /bin is a link into the /usr overlay, so fakes can live there too.
    sandbox::InstallFake("/bin/get_key_value",
                         {sandbox::FakeAnswer()
                              .WithFile("/tmp/flash.report", "done\n")
                              .WithScript("echo \"$0 got $# args: $1\"; exit 4")
                              .WithStdinCapture()});
    // "key with blank" must stay one argument, which is why the script counts 2.
    auto r = sandbox::RunProcess({"get_key_value", "/etc/x.conf", "key with blank"}, sandbox::RunOptions().Stdin("input bytes"));
    // The status comes from the script's own exit 4.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "/bin/get_key_value got 2 args: /etc/x.conf\n");
    EXPECT_EQ(sandbox::ReadFile("/tmp/flash.report"), "done\n");
    auto calls = sandbox::FakeCalls("/bin/get_key_value");
    ASSERT_EQ(calls.size(), 1u);
    // The script does not read its input; the bytes are recorded because of WithStdinCapture.
    EXPECT_EQ(calls[0].stdin_data, "input bytes");
    EXPECT_THAT(calls[0].Args(), ElementsAre("/etc/x.conf", "key with blank"));
}

TEST(SandboxFake, InstallScript) {
    sandbox::InstallScript("/usr/qvel/bin/hello", "echo hello \"$1\"\n");
    auto r = sandbox::RunProcess({"/usr/qvel/bin/hello", "you"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hello you\n");
}

TEST(SandboxSleep, SleepsAreRecordedNotSlept) {
    auto start = std::chrono::steady_clock::now();
    // 0 means that no time was left over, as after a complete sleep.
    EXPECT_EQ(::sleep(600), 0u);
    EXPECT_EQ(::usleep(337), 0);
    timespec ts{0, 50000000};
    EXPECT_EQ(::nanosleep(&ts, nullptr), 0);
    std::this_thread::sleep_for(std::chrono::seconds(300));
    // A child process's sleep must land in the same record as those of the test itself.
    EXPECT_EQ(sandbox::RunShell("sleep 120").status, 0);
    // Ten minutes and more of sleeps take no real time; the bound only
    // guards against really sleeping.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    auto sleeps = sandbox::Sleeps();
    // At least five, so the indexes used below exist.
    ASSERT_GE(sleeps.size(), 5u);
    EXPECT_EQ(sleeps[0], "sleep 600");
    EXPECT_EQ(sleeps[1], "usleep 337");
    EXPECT_EQ(sleeps[2], "nanosleep 0.050000000");
    // The C++ library chooses which call sleep_for makes, so only the duration is compared. The
    // leading blank keeps 1300 seconds from matching.
    EXPECT_THAT(sleeps[3], HasSubstr(" 300.000000000"));
    EXPECT_THAT(sleeps[4], HasSubstr(" 120.000000000"));
    // The sum is 1020.050337 seconds. A sleep recorded twice or missed would exceed the tolerance,
    // even the usleep of 337 microseconds.
    EXPECT_NEAR(sandbox::TotalSleepSeconds(), 600 + 337e-6 + 0.05 + 300 + 120, 1e-6);
    sandbox::ClearSleeps();
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST(SandboxSleep, StaticProgramsAreCoveredToo) {
    auto start = std::chrono::steady_clock::now();
    // A static program does not load shared libraries, so its sleeps have to be caught at the
    // system call, as InstallSleepFilter does.
    auto r = sandbox::RunProcess({QVEL_STATIC_SLEEPER});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "awake\n");
    // The recorded sleeps add up to 3.5 seconds, so a program that really slept would miss this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_THAT(sandbox::Sleeps(), ElementsAre("clock_nanosleep 3.000000000", "clock_nanosleep 0.500000000"));
}

TEST(SandboxSleep, AbsoluteWaitsStillWait) {
    timespec now{};
    ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &now), 0);
    // The deadline has already passed, so the call returns at once even though it really runs. The
    // sleep filter lets TIMER_ABSTIME through, and nothing is recorded.
    EXPECT_EQ(::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &now, nullptr), 0);
    // Nanoseconds must stay below 1000000000. An invalid request has to fail as it would in the
    // kernel and must not be recorded as a sleep.
    timespec bad{0, 2000000000L};
    EXPECT_EQ(::nanosleep(&bad, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST(SandboxSync, SyncsFailOnlyWhileSwitchedOn) {
    int fd = ::open("/tmp/synced", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fsync(fd), 0);
    sandbox::FailSyncs(true);
    // Cleared before each failing call, so an EIO left by an earlier one cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(::fsync(fd), -1);
    EXPECT_EQ(errno, EIO);
    errno = 0;
    EXPECT_EQ(::fdatasync(fd), -1);
    EXPECT_EQ(errno, EIO);
    // Children see the switch too.
    EXPECT_NE(sandbox::RunShell("/usr/bin/sync /tmp/synced").status, 0);
    // The same descriptor must work again afterwards: the failure belongs to the switch and leaves
    // no lasting error on the file.
    sandbox::FailSyncs(false);
    EXPECT_EQ(sandbox::RunShell("/usr/bin/sync /tmp/synced").status, 0);
    EXPECT_EQ(::fsync(fd), 0);
    EXPECT_EQ(::fdatasync(fd), 0);
    ::close(fd);
}

TEST(SandboxVolume, LoopVolumesMount) {
    auto v = sandbox::MakeLoopVolume(64ull << 20, "ext4", "/volume1");
    EXPECT_TRUE(sandbox::IsMountPoint("/volume1"));
    EXPECT_EQ(FsType("/volume1"), kExt2Magic);  // ext2/3/4 share the magic
    sandbox::MakeDirs("/volume1/upd@te");
    sandbox::WriteFile("/volume1/upd@te/VERSION", "x");
    EXPECT_EQ(v.loop.image.rfind("/run/sandbox/volumes/", 0), 0u);
}

TEST(SandboxVolume, BtrfsVolumeUnderOwnDeviceName) {
    // The last argument sets the name of the device node, and the volume is then mounted and
    // reported under that name.
    auto v = sandbox::MakeLoopVolume(128ull << 20, "btrfs", "/volume2", "/dev/md3");
    EXPECT_EQ(v.loop.device, "/dev/md3");
    EXPECT_EQ(FsType("/volume2"), kBtrfsMagic);
    sandbox::Unmount("/volume2");
    EXPECT_FALSE(sandbox::IsMountPoint("/volume2"));
    // The device stays attached for the sandbox's lifetime.
    sandbox::Mount("/dev/md3", "/volume2", "btrfs");
    EXPECT_TRUE(sandbox::IsMountPoint("/volume2"));
}

TEST(SandboxFiles, MakeDirsKeepsExistingModes) {
    sandbox::MakeDirs("/tmp");
    struct stat st {};
    ASSERT_EQ(::stat("/tmp", &st), 0);
    // 01777 includes the sticky bit. The call above found /tmp already there and must not reset it
    // to a default mode.
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    sandbox::MakeDirs("/tmp/a/b", 0700);
    ASSERT_EQ(::stat("/tmp/a/b", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    sandbox::WriteFile("/tmp/file", "x");
    // A regular file in the way is an error; that the path exists is not enough.
    EXPECT_THROW(sandbox::MakeDirs("/tmp/file"), std::runtime_error);
    EXPECT_THROW(sandbox::ReadFile("/tmp/missing"), std::runtime_error);
    // A missing file gives no value here, whereas ReadFile throws.
    EXPECT_EQ(sandbox::ReadFileIfExists("/tmp/missing"), std::nullopt);
}
