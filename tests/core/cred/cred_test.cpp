// Credential switches. A permanent switch cannot be undone, so every case
// runs in a forked child against the sandbox's own passwd and group files.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qvel/cred.h"
#include "support/sandbox.hpp"

namespace {
// Both uids must agree with the passwd file that SetUp writes.
constexpr uid_t kAlice = 1001;  // primary group 1001, also in group 2001
constexpr uid_t kBob = 1002;    // primary group 100

// Real, effective and saved ids, first of the user and then of the group. The tests initialise by
// position, so Ids{0, kAlice, 0, 0, 1001, 0} means that only the effective ids have changed. Keep
// the order.
struct Ids {
    uid_t r, e, s;
    gid_t rg, eg, sg;
    bool operator==(const Ids &) const = default;
};
Ids Current() {
    Ids ids{};
    getresuid(&ids.r, &ids.e, &ids.s);
    getresgid(&ids.rg, &ids.eg, &ids.sg);
    return ids;
}
// Looks in the supplementary groups. With more than 64 of them getgroups returns -1, and the
// answer is false.
bool InGroup(gid_t gid) {
    gid_t groups[64];
    int n = getgroups(64, groups);
    return n > 0 && std::find(groups, groups + n, gid) != groups + n;
}

// The cases change ids only inside a child, so the test process stays root and can prepare the
// next one. It reads the log after the child has ended.
class CredTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox::WriteFile("/etc/passwd",
                           "root:x:0:0:root:/root:/bin/sh\n"
                           "daemon:x:1:1:daemon:/:/bin/sh\n"
                           "alice:x:1001:1001:Alice:/home/alice:/bin/sh\n"
                           "bob:x:1002:100:Bob:/home/bob:/bin/sh\n");
        // Only alice is in project, 2001. That makes InGroup(2001) show whose supplementary groups
        // the process carries.
        sandbox::WriteFile("/etc/group",
                           "root:x:0:\n"
                           "daemon:x:1:\n"
                           "users:x:100:\n"
                           "alice:x:1001:\n"
                           "project:x:2001:alice\n");
        sandbox::ClearSyslog();
    }
    // The case's checks run in a child; each failed check is one bit.
    static int InChild(const std::function<int()> &fn) {
        pid_t pid = fork();
        // The exit status holds eight bits. The checks use bits up to 32, at most 63 together,
        // which stays clear of 200 for a child that did not exit normally.
        if (pid == 0) _exit(fn());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }
    static std::string MakeFile(const std::string &path, uid_t uid, gid_t gid) {
        sandbox::WriteFile(path, "#!/bin/sh\n", 0755);
        // Runs after the write, which leaves the file with the writer's ownership. A failure
        // throws, since the owner is what the cases are about.
        if (chown(path.c_str(), uid, gid) != 0) throw std::runtime_error("chown");
        return path;
    }
    static bool AuthLogged(const std::string &text) {
        // Text and priority must be in the same record. LOG_AUTH | LOG_ERR is 32 + 3 = 35, and the
        // comparison is exact.
        for (const auto &rec : sandbox::SyslogRecords())
            if (rec.message.find(text) != std::string::npos && rec.priority == (LOG_AUTH | LOG_ERR)) return true;
        return false;
    }
};

// The real and saved uids stay 0, so the process can regain root and switch again, from alice to
// bob.
TEST_F(CredTest, EffectiveSwitchCanBeFollowedByAnother) {
    int rc = InChild([] {
        int bad = 0;
        if (!ResetCredentialsByName("alice", true)) bad |= 1;
        if (!(Current() == Ids{0, kAlice, 0, 0, 1001, 0})) bad |= 2;
        if (!InGroup(2001)) bad |= 4;
        if (!ResetCredentialsByName(std::string("bob"), true)) bad |= 8;
        if (!(Current() == Ids{0, kBob, 0, 0, 100, 0})) bad |= 16;
        // bob's groups must replace alice's, not be added to them.
        if (InGroup(2001)) bad |= 32;
        return bad;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(CredTest, PermanentSwitchCannotBeUndone) {
    int rc = InChild([] {
        int bad = 0;
        if (!ResetCredentialsByName("alice", false)) bad |= 1;
        if (!(Current() == Ids{kAlice, kAlice, kAlice, 1001, 1001, 1001})) bad |= 2;
        if (ResetCredentialsByName("bob", true)) bad |= 4;
        if (ResetCredentialsByExecutable("/bin/sh", true)) bad |= 8;
        // The entry is filled by hand, so the refusal cannot come from a failed lookup of the
        // name.
        struct passwd pw {};
        pw.pw_name = const_cast<char *>("bob");
        pw.pw_uid = kBob;
        pw.pw_gid = 100;
        if (ResetCredentials(true, pw)) bad |= 16;
        // The three refused attempts must leave all six ids as the permanent switch set them.
        if (!(Current() == Ids{kAlice, kAlice, kAlice, 1001, 1001, 1001})) bad |= 32;
        return bad;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(AuthLogged("ERROR: You shall not pass by ResetCredentialsByName!"));
    EXPECT_TRUE(AuthLogged("ERROR: You shall not pass by ResetCredentialsByExecutable!"));
    EXPECT_TRUE(AuthLogged("ERROR: You shall not pass by ResetCredentials!"));
}

TEST_F(CredTest, UnknownNameFails) {
    int rc = InChild([] {
        int bad = ResetCredentialsByName("nobody-here", true) ? 1 : 0;
        if (ResetCredentialsByNameNoRegain(std::string("nobody-here"), false)) bad |= 2;
        // The lookup fails before any id is touched, so the process is still root.
        if (!(Current() == Ids{0, 0, 0, 0, 0, 0})) bad |= 4;
        return bad;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(AuthLogged("ERROR: getpwnam(nobody-here) [Name not found]"));
}

// The file's group only chooses the kind of switch; the ids are the owner's.
TEST_F(CredTest, ExecutableOwnerWithGroupOneSwitchesEffectiveOnly) {
    struct {
        gid_t fileGroup;
        Ids expected;
    } cases[] = {
        {1, {0, kAlice, 0, 0, 1001, 0}},
        {100, {kAlice, kAlice, kAlice, 1001, 1001, 1001}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileGroup);
        std::string tool = MakeFile("/run/tool", kAlice, c.fileGroup);
        int rc = InChild([&] {
            // The second argument says whether to follow a link, not whether the switch is
            // effective only, as it does in ResetCredentialsByName. The file's group makes that
            // choice: 1 gives an effective switch, 100 a permanent one.
            int bad = ResetCredentialsByExecutable(tool, true) ? 0 : 1;
            if (!(Current() == c.expected)) bad |= 2;
            return bad;
        });
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(CredTest, SymbolicLinkFollowedOrNot) {
    MakeFile("/run/target", kAlice, 100);
    sandbox::Symlink("/run/target", "/run/link");
    // lchown gives the link itself to bob. chown would change the target, and both calls below
    // would find the same owner.
    ASSERT_EQ(lchown("/run/link", kBob, 100), 0);
    // Each call needs its own child: the file's group is 100, so the switch is permanent and a
    // second one in the same process would fail.
    EXPECT_EQ(InChild([] { return ResetCredentialsByExecutableNoRegain("/run/link", false) && geteuid() == kBob ? 0 : 1; }), 0);
    EXPECT_EQ(InChild([] { return ResetCredentialsByExecutableNoRegain("/run/link", true) && geteuid() == kAlice ? 0 : 1; }), 0);
}

TEST_F(CredTest, ExecutableFailures) {
    // Uid 4242 has no passwd entry, so stat succeeds and the lookup of the owner fails.
    MakeFile("/run/orphan", 4242, 100);
    int rc = InChild([] {
        int bad = 0;
        if (ResetCredentialsByExecutable("/run/orphan", true)) bad |= 1;
        if (ResetCredentialsByExecutableNoRegain(nullptr, true)) bad |= 2;
        if (ResetCredentialsByExecutable(std::string("/run/missing"), true)) bad |= 4;
        if (!(Current() == Ids{0, 0, 0, 0, 0, 0})) bad |= 8;
        return bad;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(AuthLogged("ERROR: getpwuid(4242) [UID not found]"));
    EXPECT_TRUE(AuthLogged("ERROR: path shall NOT be NULL"));
    EXPECT_TRUE(AuthLogged("ERROR: stat(/run/missing) [No such file or directory]"));
}

TEST_F(CredTest, NoRegainFromAnEffectiveUser) {
    int rc = InChild([] {
        int bad = ResetCredentialsByName("alice", true) ? 0 : 1;
        // Without regaining root, alice cannot set supplementary groups.
        if (ResetCredentialsByNameNoRegain("bob", true)) bad |= 2;
        if (geteuid() != kAlice) bad |= 4;
        return bad;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(AuthLogged("ERROR: initgroups(bob, 100) ["));
}

// Switching to the ids already held has to succeed, not count as an error.
TEST_F(CredTest, AlreadyTheEntrysIdsIsNoChange) {
    int rc = InChild([] {
        int bad = SetEffectiveIds(geteuid(), getegid()) ? 0 : 1;
        if (!ResetCredentialsByName("root", true)) bad |= 2;
        if (!(Current() == Ids{0, 0, 0, 0, 0, 0})) bad |= 4;
        if (!SetEffectiveIds(kBob, 100) || geteuid() != kBob || getegid() != 100) bad |= 8;
        // Returning to root works because SetEffectiveIds left the saved uid at 0.
        if (!SetEffectiveIds(0, 0) || geteuid() != 0) bad |= 16;
        return bad;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(CredTest, SwitchToAGivenEntry) {
    int rc = InChild([] {
        struct passwd *pw = getpwnam("bob");
        if (pw == nullptr) return 1;
        // getpwnam returns storage that a later lookup may overwrite; the copy keeps the uid and
        // gid.
        struct passwd copy = *pw;
        if (!ResetCredentials(true, copy)) return 2;
        if (!(Current() == Ids{0, kBob, 0, 0, 100, 0})) return 3;
        // The second call runs only if the first returns false, so this step fails only when both
        // do. Either way the ids must end up permanently bob's.
        if (!ResetCredentialsToPasswd(false, copy) && !ResetCredentials(false, copy)) return 4;
        return Current() == Ids{kBob, kBob, kBob, 100, 100, 100} ? 0 : 5;
    });
    EXPECT_EQ(rc, 0);
    // Only the second argument is tested: (5, 1) is true and (1, 5) is false.
    EXPECT_TRUE(IsGidOne(5, 1));
    EXPECT_FALSE(IsGidOne(1, 5));
}
}  // namespace
