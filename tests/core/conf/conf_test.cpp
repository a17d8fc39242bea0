// System-information flags. The flags remember their answer in process
// statics, so every case that needs a fresh process runs in a forked child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "qvel/conf.h"
#include "support/sandbox.hpp"

namespace {
// The flags under test read this file, except QLIBCConfSystemDrRunning, which reads kCurrent.
constexpr const char *kDefaults = "/etc.defaults/qvelinfo.conf";
constexpr const char *kCurrent = "/etc/qvelinfo.conf";

// Runs fn in a fresh process; its BOOL comes back (or -1 when it crashed).
int InChild(const std::function<int()> &fn) {
    pid_t pid = fork();
    // fork copies the parent's statics, so the child is fresh only while the parent itself has not
    // called a flag that remembers its answer. Such flags must be called through InChild. The mask
    // keeps the result within 0 to 127, and _exit skips the exit handlers and buffered output
    // inherited from the test program.
    if (pid == 0) _exit(fn() & 0x7F);
    int status = 0;
    waitpid(pid, &status, 0);
    // A masked result cannot be negative, so -1 is distinct from each answer fn can give.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// lstat looks at the path itself, so a link fails even when it points to a regular file owned by
// root.
bool RootRegular(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

// Markers outlive the process that made them and outrank the configuration file. One left over
// from an earlier case would decide the next answer.
void ClearMarkers() {
    for (const char *m : {"/tmp/.dualhead", "/tmp/.not.dualhead", "/tmp/.systemdr.running", "/tmp/.systemdr.not.running"})
        sandbox::RemoveAll(m);
}

TEST(ConfCheckYesTest, ValuesOfAtMostFourCharacters) {
    struct {
        const char *line;
        BOOL expected;
    } cases[] = {
        {"supportsas=yes\n", TRUE},     {"supportsas=YES\n", TRUE},   {"supportsas=Yes", TRUE},
        {"supportsas=yes \n", TRUE},    {"supportsas=\"yes\"\n", TRUE}, {" supportsas = yes\r\n", TRUE},
        {"supportsas=yess\n", FALSE},   {"supportsas=no\n", FALSE},   {"supportsas=\n", FALSE},
        {"supportsas=yes12\n", FALSE},  {"#supportsas=yes\n", FALSE}, {"other=yes\n", FALSE},
        {"supportsas=ye\n", FALSE},
    };
    // These calls run in the test's own process. The same key gets different answers as the file
    // is rewritten, which works only because QLIBCConfCheckYes remembers nothing. Quotes,
    // surrounding blanks and a carriage return are dropped before the comparison, and a value that
    // merely starts with "yes" is refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        sandbox::WriteFile(kDefaults, c.line);
        EXPECT_EQ(QLIBCConfCheckYes("supportsas"), c.expected);
    }
    // A null key and, below, a missing file both count as "no" instead of failing.
    EXPECT_EQ(QLIBCConfCheckYes(nullptr), FALSE);
    sandbox::RemoveAll(kDefaults);
    EXPECT_EQ(QLIBCConfCheckYes("supportsas"), FALSE);
}

struct FlagCase {
    const char *name;
    BOOL (*flag)(void);
    // Null stands for a supportuart2 line with a value of 600 characters, built in the loop.
    const char *content;
    BOOL expected;
};

// The flags differ in strictness: sas, raid and dual head accept "YES", while tovik and uart2 take
// lower case only. Values that continue after "yes" are refused at lengths around and far beyond a
// short buffer.
TEST(ConfFlagTest, EachFlagsKeyAndValueTest) {
    const FlagCase cases[] = {
        {"sas", QLIBCConfSupportSas, "supportsas=yes\n", TRUE},
        {"sas upper", QLIBCConfSupportSas, "supportsas=YES\n", TRUE},
        {"sas long", QLIBCConfSupportSas, "supportsas=yesyes\n", FALSE},
        {"raid upper", QLIBCConfSupportRaid, "supportraid=YES\n", TRUE},
        {"raid no", QLIBCConfSupportRaid, "supportraid=no\n", FALSE},
        {"dockelle", QLIBCConfIsDockelle, "dockelle=\"yes\"\n", TRUE},
        {"dockelle other key", QLIBCConfIsDockelle, "supportsas=yes\n", FALSE},
        {"tovik", QLIBCConfIsTovikNxm, "tovik_nxm=yes\n", TRUE},
        {"tovik upper", QLIBCConfIsTovikNxm, "tovik_nxm=YES\n", FALSE},
        {"tovik 15", QLIBCConfIsTovikNxm, "tovik_nxm=yes012345678901\n", FALSE},
        {"tovik 16", QLIBCConfIsTovikNxm, "tovik_nxm=yes0123456789012\n", FALSE},
        {"uart2", QLIBCConfSupportUart2, "supportuart2=yes\n", TRUE},
        {"uart2 upper", QLIBCConfSupportUart2, "supportuart2=Yes\n", FALSE},
        {"uart2 longer", QLIBCConfSupportUart2, "supportuart2=yes please\n", FALSE},
        {"uart2 600", QLIBCConfSupportUart2, nullptr, FALSE},
        {"dual head", QLIBCConfSupportDualHead, "support_dual_head=\"YES\"\n", TRUE},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The dual head flag leaves a marker behind, which would otherwise answer for a later
        // case.
        ClearMarkers();
        // The long line is 614 characters: 13 for the key and "=", 600 for the value and one for
        // the newline.
        sandbox::WriteFile(kDefaults, c.content ? c.content : "supportuart2=" + std::string(600, 'y') + "\n");
        EXPECT_EQ(InChild([&] { return c.flag(); }), c.expected);
    }
}

// A missing file makes every flag false; the read-once flags stay false
// after it appears.
TEST(ConfFlagTest, MissingFileAndReadOnce) {
    sandbox::RemoveAll(kDefaults);
    int rc = InChild([] {
        BOOL (*flags[])(void) = {QLIBCConfSupportSas,  QLIBCConfSupportRaid,  QLIBCConfIsDockelle,
                                 QLIBCConfIsTovikNxm, QLIBCConfSupportUart2, QLIBCConfSupportDualHead};
        int bad = 0;
        // The first round makes each flag read while the file is missing. A wrong TRUE sets bit 0.
        for (auto f : flags) bad |= f();
        // Written by the child itself, between its two rounds of calls. The flags now have a file
        // that says yes but must keep their first answer.
        sandbox::WriteFile(kDefaults, "supportsas=yes\nsupportraid=yes\ndockelle=yes\ntovik_nxm=yes\nsupportuart2=yes\n");
        // Each flag has its own bit, so a result of 4 points to supportraid. The highest possible
        // value is 63, within the mask of InChild.
        bad |= QLIBCConfSupportSas() << 1;
        bad |= QLIBCConfSupportRaid() << 2;
        bad |= QLIBCConfIsDockelle() << 3;
        bad |= QLIBCConfIsTovikNxm() << 4;
        bad |= QLIBCConfSupportUart2() << 5;
        return bad;
    });
    EXPECT_EQ(rc, 0);
    // A fresh process reads the new file.
    EXPECT_EQ(InChild([] { return QLIBCConfSupportRaid(); }), TRUE);
}

TEST(ConfFlagTest, KnownAnswerIsKeptByTheProcess) {
    sandbox::WriteFile(kDefaults, "supportsas=yes\nsupport_dual_head=yes\n");
    ClearMarkers();
    int rc = InChild([] {
        if (!QLIBCConfSupportSas() || !QLIBCConfSupportDualHead()) return 1;
        sandbox::WriteFile(kDefaults, "supportsas=no\nsupport_dual_head=no\n");
        // Both other sources are taken away: the file now says no and the dual head marker is
        // gone. A yes can only come from the process's own memory. Result 1 means the first
        // answers were wrong, 2 that they were not kept.
        ClearMarkers();
        return QLIBCConfSupportSas() && QLIBCConfSupportDualHead() ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}

struct MarkerCase {
    const char *name;
    const char *fileValue;  // null: no information file
    // Runs in the parent after the markers are cleared and the file is written, just before the
    // child asks.
    std::function<void()> before;
    BOOL expected;
    // Null means that no marker is checked, not that none may exist.
    const char *madeMarker;  // marker that is a root-owned regular file afterwards, or null
};

// A marker decides only if it is a regular file owned by root. Otherwise the configuration file
// decides, and a marker for that answer is created. Each ignored marker says the opposite of the
// file, so believing it would change the result.
TEST(ConfDualHeadTest, MarkersDecideWhenRootMadeThem) {
    const MarkerCase cases[] = {
        {"yes makes marker", "YES", [] {}, TRUE, "/tmp/.dualhead"},
        {"no makes no-marker", "no", [] {}, FALSE, "/tmp/.not.dualhead"},
        {"missing file", nullptr, [] {}, FALSE, "/tmp/.not.dualhead"},
        {"no-marker wins over file", "yes", [] { sandbox::WriteFile("/tmp/.not.dualhead", ""); }, FALSE, nullptr},
        {"marker wins over file", "no", [] { sandbox::WriteFile("/tmp/.dualhead", ""); }, TRUE, nullptr},
        {"other user's marker ignored", "no",
         [] {
             sandbox::WriteFile("/tmp/.dualhead", "");
             // Throws on failure, because the marker would still belong to root and the case would
             // test something else.
             if (chown("/tmp/.dualhead", 65534, 65534) != 0) throw std::runtime_error("chown");
         },
         FALSE, "/tmp/.not.dualhead"},
        {"linked marker ignored", "no",
         [] {
             // The link's target is a regular file owned by root, so a check that follows links
             // would accept this marker.
             sandbox::WriteFile("/run/root-file", "");
             sandbox::Symlink("/run/root-file", "/tmp/.dualhead");
         },
         FALSE, "/tmp/.not.dualhead"},
        {"other user's no-marker ignored", "yes",
         [] {
             sandbox::WriteFile("/tmp/.not.dualhead", "");
             if (chown("/tmp/.not.dualhead", 65534, 65534) != 0) throw std::runtime_error("chown");
         },
         TRUE, "/tmp/.dualhead"},
    };
    for (const MarkerCase &c : cases) {
        SCOPED_TRACE(c.name);
        ClearMarkers();
        if (c.fileValue) sandbox::WriteFile(kDefaults, std::string("support_dual_head=") + c.fileValue + "\n");
        else sandbox::RemoveAll(kDefaults);
        // Has to follow ClearMarkers, which would remove what it plants.
        c.before();
        EXPECT_EQ(InChild([] { return QLIBCConfSupportDualHead(); }), c.expected);
        if (c.madeMarker) {
            EXPECT_TRUE(RootRegular(c.madeMarker));
        }
    }
}

TEST(ConfDualHeadTest, SecondProcessAnswersFromTheMarker) {
    ClearMarkers();
    sandbox::WriteFile(kDefaults, "support_dual_head=\"YES\"\n");
    ASSERT_EQ(InChild([] { return QLIBCConfSupportDualHead(); }), TRUE);
    EXPECT_TRUE(RootRegular("/tmp/.dualhead"));
    EXPECT_FALSE(sandbox::Exists("/tmp/.not.dualhead"));
    // With no file and no marker the answer would be FALSE, so TRUE here can only come from the
    // marker the first process left.
    sandbox::RemoveAll(kDefaults);
    EXPECT_EQ(InChild([] { return QLIBCConfSupportDualHead(); }), TRUE);
}

// A link planted at a marker path is never followed: its target keeps its
// content, and the answer still comes from the file.
TEST(ConfDualHeadTest, MarkerCreationNeverFollowsALink) {
    ClearMarkers();
    sandbox::WriteFile("/etc/precious", "keep me\n");
    // The link sits at the no-marker path because the file says no, and that is the marker the
    // flag will try to create.
    sandbox::Symlink("/etc/precious", "/tmp/.not.dualhead");
    sandbox::WriteFile(kDefaults, "support_dual_head=no\n");
    sandbox::ClearSyslog();
    EXPECT_EQ(InChild([] { return QLIBCConfSupportDualHead(); }), FALSE);
    EXPECT_EQ(sandbox::ReadFile("/etc/precious"), "keep me\n");
    // Failing to create the marker is logged but does not change the answer.
    EXPECT_TRUE(sandbox::SyslogContains("Failed to touch '/tmp/.not.dualhead'"));
}

TEST(ConfSystemDrTest, MarkersAndNoProcessCache) {
    ClearMarkers();
    sandbox::RemoveAll(kCurrent);
    sandbox::WriteFile("/tmp/.systemdr.running", "");
    // Called directly, without InChild: this flag keeps nothing in the process, so a call in the
    // parent cannot spoil later ones.
    EXPECT_EQ(QLIBCConfSystemDrRunning(), TRUE);  // without reading the file

    // Every call looks again.
    ClearMarkers();
    sandbox::WriteFile(kCurrent, "runsystemdr=no\n");
    EXPECT_EQ(QLIBCConfSystemDrRunning(), FALSE);
    EXPECT_TRUE(RootRegular("/tmp/.systemdr.not.running"));
    sandbox::WriteFile(kCurrent, "runsystemdr=\"Yes\"\n");
    EXPECT_EQ(QLIBCConfSystemDrRunning(), FALSE);  // the marker decides
    ClearMarkers();
    // The same process answered FALSE a moment ago. Removing the marker is enough to make it read
    // the file's "Yes".
    EXPECT_EQ(QLIBCConfSystemDrRunning(), TRUE);
    EXPECT_TRUE(RootRegular("/tmp/.systemdr.running"));

    // The system's defaults file is not the one read.
    ClearMarkers();
    sandbox::RemoveAll(kCurrent);
    sandbox::WriteFile(kDefaults, "runsystemdr=yes\n");
    // Only the defaults file says yes and kCurrent is missing, so the answer is FALSE.
    EXPECT_EQ(QLIBCConfSystemDrRunning(), FALSE);
}

TEST(ConfSystemDrTest, OtherUsersMarkerIgnored) {
    ClearMarkers();
    sandbox::WriteFile("/tmp/.systemdr.running", "");
    ASSERT_EQ(chown("/tmp/.systemdr.running", 65534, 65534), 0);
    sandbox::WriteFile(kCurrent, "runsystemdr=no\n");
    sandbox::ClearSyslog();
    EXPECT_EQ(QLIBCConfSystemDrRunning(), FALSE);
    EXPECT_TRUE(RootRegular("/tmp/.systemdr.not.running"));
    // The ignored marker lies at the other path, so creating the one for "no" meets no obstacle
    // and logs nothing.
    EXPECT_FALSE(sandbox::SyslogContains("Failed to touch"));
}
}  // namespace
