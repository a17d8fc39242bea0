// The boot lock and the boot mounts, on the sandbox's loop-backed ext2 boot
// partitions; each test has a fresh IPC namespace, so the fixed key is ours.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot_internal.hpp"
#include "qvel/boot.h"
#include "support/sandbox.hpp"

namespace {
constexpr const char *kFlag = "/proc/sys/kernel/" "qvel_install_flag";

int SemValue() {
    int id = ::semget(QVEL_BOOT_SEM_KEY, 1, 0);
    if (id < 0) return -100;  // no set yet
    return ::semctl(id, 0, GETVAL);
}

int SemWaiters() {
    int id = ::semget(QVEL_BOOT_SEM_KEY, 1, 0);
    return id < 0 ? -1 : ::semctl(id, 0, GETNCNT);
}

std::string Flag() { return sandbox::KernelEntry("qvel_install_flag"); }

std::string MountedMarker(const std::string &dir) {
    auto text = sandbox::ReadFileIfExists(dir + "/which");
    return text ? *text : "";
}

class BootLock : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::PutBootFiles(sandbox::kBoot1, {{"which", "boot1"}});
        sandbox::PutBootFiles(sandbox::kBoot2, {{"which", "boot2"}});
        sandbox::ClearSyslog();
    }
    void TearDown() override { qvel::boot::MountCall() = ::mount; }
};

TEST_F(BootLock, FirstUserCreatesTheSemaphoreFree) {
    EXPECT_EQ(SemValue(), -100);
    int id = -1;
    ASSERT_TRUE(QVELBootSemGet(&id));
    EXPECT_EQ(SemValue(), 1);
    struct semid_ds ds {};
    ASSERT_EQ(::semctl(id, 0, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0666u);
    int again = -1;
    ASSERT_TRUE(QVELBootSemGet(&again));  // opened, not created again
    EXPECT_EQ(again, id);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_FALSE(QVELBootSemGet(nullptr));
    EXPECT_EQ(QVELBootInstallFlagSupported(), 1);
}

TEST_F(BootLock, MountHoldsTheLockUntilUnmount) {
    ASSERT_EQ(QVELBoot2Mount(), 0);
    EXPECT_EQ(MountedMarker("/tmp/bootmnt"), "boot2");
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(Flag().substr(0, 1), "1");
    ASSERT_EQ(QVELBoot2Umount(), 0);
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(Flag().substr(0, 1), "0");

    ASSERT_EQ(QVELBoot1Mount(), 0);
    EXPECT_EQ(MountedMarker("/tmp/bootmnt"), "boot1");
    ASSERT_EQ(QVELBoot1Umount(), 0);
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, NullDeviceMeansTheSecondPartition) {
    ASSERT_EQ(QVELBootPartitionMount(nullptr, 1), 0);
    EXPECT_EQ(MountedMarker("/tmp/bootmnt"), "boot2");
    EXPECT_EQ(QVELBootPartitionMount(nullptr, 7), 0);  // any other mode unmounts
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, EfiMountUsesTheFirstPartition) {
    ASSERT_EQ(QVELBootEfiMount(1), 0);
    EXPECT_EQ(MountedMarker("/boot/efi"), "boot1");
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(QVELBootEfiMount(0), 0);
    EXPECT_FALSE(sandbox::IsMountPoint("/boot/efi"));
    EXPECT_EQ(SemValue(), 1);
}

// A second process waits on the lock until the first unmounts.
TEST_F(BootLock, SecondProcessWaitsForTheHolder) {
    ASSERT_EQ(QVELBoot2Mount(), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        BOOL got = QVELBootLock();
        char c = got ? 'L' : 'F';
        (void)::write(fds[1], &c, 1);
        QVELBootUnlock();
        ::_exit(got ? 0 : 1);
    }
    ::close(fds[1]);
    while (SemWaiters() < 1) ::sched_yield();  // the child is blocked in the wait
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    char c = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::fcntl(fds[0], F_SETFL, 0);

    ASSERT_EQ(QVELBoot2Umount(), 0);
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(fds[0]);
    EXPECT_EQ(SemValue(), 1);
}

// SEM_UNDO gives the semaphore back when a holder dies; the kernel's
// reference count is not undone that way.
TEST_F(BootLock, KilledHolderDoesNotBlockTheNext) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        char c = QVELBootLock() ? 'L' : 'F';
        (void)::write(fds[1], &c, 1);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ASSERT_EQ(c, 'L');
    EXPECT_EQ(SemValue(), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(Flag().substr(0, 1), "1");
    ASSERT_EQ(QVELBoot2Mount(), 0);
    EXPECT_EQ(QVELBoot2Umount(), 0);
    EXPECT_EQ(SemValue(), 1);
}

// A forked child has the parent's memory but not its semaphore adjustment:
// it must not count as holder.
TEST_F(BootLock, ForkedChildIsNoHolder) {
    ASSERT_TRUE(QVELBootLock());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(QVELBootUnlock() ? 1 : 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(SemValue(), 0);
    EXPECT_TRUE(QVELBootUnlock());
    EXPECT_EQ(SemValue(), 1);
}

// The device busy elsewhere: EBUSY on the ext2 attempt gives -1 at once,
// without vfat and without a log line, and the lock is released.
TEST_F(BootLock, BusyDeviceFailsSilentlyAndReleases) {
    int excl = ::open(sandbox::kBoot2, O_RDONLY | O_EXCL);
    ASSERT_GE(excl, 0);
    static std::vector<std::string> tried;
    tried.clear();
    qvel::boot::MountCall() = [](const char *s, const char *t, const char *fs, unsigned long f, const void *d) {
        tried.emplace_back(fs);
        return ::mount(s, t, fs, f, d);
    };
    EXPECT_EQ(QVELBoot2Mount(), -1);
    ::close(excl);
    EXPECT_EQ(tried, std::vector<std::string>{"ext2"});
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(Flag().substr(0, 1), "0");
    EXPECT_FALSE(sandbox::SyslogContains("failed to mount boot device"));
}

// No FAT in this kernel: the fallback order is checked through the mount call.
TEST_F(BootLock, FatPartitionMountsAfterExt2Fails) {
    static std::vector<std::string> tried;
    tried.clear();
    qvel::boot::MountCall() = [](const char *, const char *, const char *fs, unsigned long, const void *) {
        tried.emplace_back(fs);
        errno = EINVAL;
        return tried.size() == 2 ? 0 : -1;
    };
    EXPECT_EQ(QVELBoot1Mount(), 0);
    EXPECT_EQ((tried), (std::vector<std::string>{"ext2", "vfat"}));
    EXPECT_EQ(SemValue(), 0);
    qvel::boot::MountCall() = ::mount;
    EXPECT_EQ(QVELBoot1Umount(), 0);
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, UnformattedPartitionFailsWithALogLine) {
    sandbox::RunShell("dd if=/dev/zero of=/dev/qvelboot1 bs=64k count=16 conv=notrunc 2>/dev/null");
    EXPECT_EQ(QVELBoot1Mount(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("failed to mount boot device /dev/qvelboot1 /tmp/bootmnt (errno:"));
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, UnmountReleasesEvenWhenAlreadyUnmounted) {
    ASSERT_EQ(QVELBoot2Mount(), 0);
    sandbox::Unmount("/tmp/bootmnt");
    EXPECT_EQ(QVELBoot2Umount(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(Flag().substr(0, 1), "0");
}

TEST_F(BootLock, MissingFlagFile) {
    ASSERT_TRUE(QVELBootLock());
    ASSERT_EQ(::unlink(kFlag), 0);
    EXPECT_FALSE(QVELBootUnlock());  // the count could not be lowered ...
    EXPECT_EQ(SemValue(), 1);       // ... yet the semaphore is given back
    EXPECT_TRUE(sandbox::SyslogContains("failed to open /proc/sys/kernel/qvel_install_flag"));

    EXPECT_FALSE(QVELBootLock());  // taking fails and gives the semaphore back
    EXPECT_EQ(SemValue(), 1);
}

// The semaphore never rises above 1: a mount whose lock failed does not
// release on its own failure, and an unmount without a lock raises nothing.
TEST_F(BootLock, NeverAboveOne) {
    ASSERT_EQ(::unlink(kFlag), 0);
    int excl = ::open(sandbox::kBoot2, O_RDONLY | O_EXCL);
    ASSERT_GE(excl, 0);
    EXPECT_EQ(QVELBoot2Mount(), -1);  // lock failed, mount failed
    ::close(excl);
    EXPECT_EQ(SemValue(), 1);

    EXPECT_EQ(QVELBoot2Mount(), 0);  // mounted without the lock
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(QVELBoot2Umount(), 0);
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    EXPECT_EQ(SemValue(), 1);

    sandbox::WriteFile(kFlag, "0\n");
    EXPECT_EQ(QVELBoot2Umount(), 0);  // nothing mounted, nothing held
    EXPECT_EQ(SemValue(), 1);
    EXPECT_FALSE(QVELBootUnlock());
    EXPECT_EQ(SemValue(), 1);
}

// Mounting twice in one process must not wait for itself.
TEST_F(BootLock, SecondMountInTheSameProcessDoesNotDeadlock) {
    ASSERT_EQ(QVELBoot2Mount(), 0);
    EXPECT_FALSE(QVELBootLock());
    EXPECT_TRUE(sandbox::SyslogContains("boot lock is already held by this process"));
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(QVELBoot2Umount(), 0);
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, PlantedMountPointIsRefused) {
    sandbox::MakeDirs("/tmp/elsewhere");
    sandbox::Symlink("/tmp/elsewhere", "/tmp/bootmnt");
    EXPECT_EQ(QVELBoot2Mount(), -1);
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/elsewhere"));
    EXPECT_TRUE(sandbox::SyslogContains("/tmp/bootmnt is not a directory of our own"));
    EXPECT_EQ(SemValue(), 1);

    ::unlink("/tmp/bootmnt");
    sandbox::MakeDirs("/tmp/bootmnt");
    ASSERT_EQ(::chown("/tmp/bootmnt", 1000, 1000), 0);  // someone else's directory
    EXPECT_EQ(QVELBoot2Mount(), -1);
    EXPECT_FALSE(sandbox::IsMountPoint("/tmp/bootmnt"));
    EXPECT_EQ(SemValue(), 1);
}

TEST_F(BootLock, MountPointCannotBeCreated) {
    sandbox::WriteFile("/tmp/bootmnt", "a plain file");
    EXPECT_EQ(QVELBoot2Mount(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("failed to mkdir."));
    EXPECT_EQ(SemValue(), 1);
}
}  // namespace

namespace {
int MountsOn(const std::string &dir) {
    int n = 0;
    std::istringstream table(sandbox::ReadFile("/proc/self/mounts"));
    for (std::string line; std::getline(table, line);)
        if (line.find(" " + dir + " ") != std::string::npos) ++n;
    return n;
}

// A run killed while it held the lock leaves its mount on the mount point;
// the next holder takes it off (one or several) and mounts its own partition.
TEST_F(BootLock, HolderUnmountsWhatAKilledRunLeft) {
    struct Case {
        std::vector<const char *> left;
        const char *logged;
    };
    const Case cases[] = {
        {{sandbox::kBoot2}, "unmount /dev/qvelboot2 left on /tmp/bootmnt"},
        {{sandbox::kBoot1}, "unmount /dev/qvelboot1 left on /tmp/bootmnt"},
        {{sandbox::kBoot2, sandbox::kBoot1}, "unmount /dev/qvelboot2 left on /tmp/bootmnt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged + std::to_string(c.left.size()));
        sandbox::ClearSyslog();
        sandbox::MakeDirs("/tmp/bootmnt");
        for (const char *dev : c.left) sandbox::Mount(dev, "/tmp/bootmnt", "ext2");
        ASSERT_EQ(QVELBoot2Mount(), 0);
        EXPECT_EQ(MountsOn("/tmp/bootmnt"), 1);
        EXPECT_EQ(MountedMarker("/tmp/bootmnt"), "boot2");
        EXPECT_TRUE(sandbox::SyslogContains(c.logged));
        EXPECT_EQ(sandbox::SyslogCount("left on /tmp/bootmnt"), static_cast<int>(c.left.size()));
        EXPECT_EQ(SemValue(), 0);
        EXPECT_EQ(QVELBoot2Umount(), 0);
        EXPECT_EQ(MountsOn("/tmp/bootmnt"), 0);
        EXPECT_EQ(SemValue(), 1);
    }
    // Nothing left: no line.
    sandbox::ClearSyslog();
    ASSERT_EQ(QVELBoot2Mount(), 0);
    EXPECT_FALSE(sandbox::SyslogContains("left on"));
    EXPECT_EQ(QVELBoot2Umount(), 0);
}

// Without the lock nothing is unmounted: the mount on the mount point may be
// another installer's.
TEST_F(BootLock, NoUnmountWithoutTheLock) {
    sandbox::MakeDirs("/tmp/bootmnt");
    sandbox::Mount(sandbox::kBoot2, "/tmp/bootmnt", "ext2");
    ASSERT_EQ(::unlink(kFlag), 0);  // the lock cannot be taken
    EXPECT_EQ(QVELBoot2Mount(), -1);  // busy: the same device is mounted there
    EXPECT_EQ(MountsOn("/tmp/bootmnt"), 1);
    EXPECT_EQ(MountedMarker("/tmp/bootmnt"), "boot2");
    EXPECT_FALSE(sandbox::SyslogContains("left on"));
    EXPECT_EQ(SemValue(), 1);
    // The EFI mount point is never cleared either.
    sandbox::WriteFile(kFlag, "0\n");
    sandbox::MakeDirs("/boot/efi");
    sandbox::Mount(sandbox::kBoot1, "/boot/efi", "ext2");
    EXPECT_EQ(QVELBootEfiMount(QVEL_BOOT_MODE_MOUNT), -1);
    EXPECT_EQ(MountsOn("/boot/efi"), 1);
    EXPECT_FALSE(sandbox::SyslogContains("left on"));
    EXPECT_EQ(SemValue(), 1);
    sandbox::Unmount("/boot/efi");
    sandbox::Unmount("/tmp/bootmnt");
}
}  // namespace
