// The version verdict: running build and small-fix number against the floor.
#include <string>

#include "ccc_fixture.hpp"
#include "qvel/ccc.h"

namespace ccc_test {
namespace {

// Checks how the running version is compared with the lowest compatible one, and where that floor
// comes from. A VerdictCase supplies the version text and, if wanted, an override file; the test
// writes both, asks for the verdict and looks for a log line. Verdict 0 means compatible, 1 that
// the build could not be read, and 2 incompatible. The last two tests call the readers behind the
// verdict directly.
enum class Override { None, Root, User, Link };

struct VerdictCase {
    const char *name;
    const char *version;  // null: no "/etc.defaults/VERSION"
    Override overrideKind;
    // Unused with Override::None, where the rows pass an empty text.
    const char *overrideText;
    int verdict;
    const char *log;  // a line the verdict must leave, or null
};

std::ostream &operator<<(std::ostream &os, const VerdictCase &c) { return os << c.name; }

class VerdictTable : public CccTest, public ::testing::WithParamInterface<VerdictCase> {};

// Both files are written before the call, because the verdict is worked out from them at that
// moment.
TEST_P(VerdictTable, Verdict) {
    const VerdictCase &c = GetParam();
    if (c.version != nullptr) WriteVersion(c.version);
    switch (c.overrideKind) {
    case Override::None:
        break;
    case Override::Root:
        WriteOwned(virt::kCompatOverride, c.overrideText);
        break;
    case Override::User:
        WriteOwned(virt::kCompatOverride, c.overrideText, 1000);
        break;
    // The target is an ordinary file with a valid override, so the link is the one reason to
    // ignore it.
    case Override::Link:
        WriteOwned("/etc/ccc_override_target", c.overrideText);
        sandbox::Symlink("/etc/ccc_override_target", virt::kCompatOverride);
        break;
    }
    EXPECT_EQ(CCCCheckCompatibleVersion(), c.verdict);
    if (c.log != nullptr) {
        EXPECT_TRUE(sandbox::SyslogContains(c.log)) << c.log;
    }
}

// 64 digits need 65 bytes: one more than the reader's buffer.
const std::string kLongBuild = "buildnumber=" + std::string(64, '9') + "\n";

// The build decides first and the small-fix number counts on a tie: 23526 with small fix 9 is
// still below 23527:0. In SmallfixTooLongCountsAsZero the override sets 23527:1, the builds tie,
// the overlong number counts as 0, and 0 < 1 gives 2. An override needs both keys: with vernum
// 30000 alone, build 25000 still passes against the default floor. kLongBuild has static storage,
// which keeps its c_str() pointer valid for the row.
INSTANTIATE_TEST_SUITE_P(
    Ccc, VerdictTable,
    ::testing::Values(
        VerdictCase{"BuildAboveFloor", "buildnumber=23528\nsmallfixnumber=0\n", Override::None, "", 0, nullptr},
        VerdictCase{"BuildBelowFloor", "buildnumber=23526\nsmallfixnumber=9\n", Override::None, "", 2, nullptr},
        VerdictCase{"EqualBuildSmallfixZero", "buildnumber=23527\nsmallfixnumber=0\n", Override::None, "", 0,
                    nullptr},
        VerdictCase{"EqualBuildNoSmallfix", "buildnumber=23527\n", Override::None, "", 0, nullptr},
        VerdictCase{"NoBuildnumber", "smallfixnumber=3\n", Override::None, "", 2, nullptr},
        VerdictCase{"NoVersionFile", nullptr, Override::None, "", 1, "Get buildnumber fail[0x0900 "},
        VerdictCase{"BuildTooLongForBuffer", kLongBuild.c_str(),
                    Override::None, "", 1, "Get buildnumber fail[0x0100 "},
        VerdictCase{"SmallfixTooLongCountsAsZero", "buildnumber=23527\nsmallfixnumber=1234567890123456789\n",
                    Override::Root, "vernum_compatible=23527\ncritnum_compatible=1\n", 2,
                    "Get smallfixnumber fail[0x0100 "},
        VerdictCase{"HugeBuildDoesNotWrap", "buildnumber=99999999999\n", Override::None, "", 0, nullptr},
        VerdictCase{"OverrideEqualSmallfixBelow", "buildnumber=30000\nsmallfixnumber=4\n", Override::Root,
                    "vernum_compatible=30000\ncritnum_compatible=5\n", 2,
                    "use compatibility.record.overwrite.qc 30000:5"},
        VerdictCase{"OverrideEqualSmallfixAt", "buildnumber=30000\nsmallfixnumber=5\n", Override::Root,
                    "vernum_compatible=\"30000\"\ncritnum_compatible=\"5\"\n", 0,
                    "use compatibility.record.overwrite.qc 30000:5"},
        VerdictCase{"OverrideLowersFloor", "buildnumber=20000\n", Override::Root,
                    "vernum_compatible=19000\ncritnum_compatible=0\n", 0, nullptr},
        VerdictCase{"OverrideBlankValuesReadAsZero", "buildnumber=1\n", Override::Root,
                    "vernum_compatible=  \ncritnum_compatible=  \n", 0, "use compatibility.record.overwrite.qc 0:0"},
        VerdictCase{"OverridePartialKeepsDefault", "buildnumber=25000\n", Override::Root,
                    "vernum_compatible=30000\n", 0, nullptr},
        VerdictCase{"OverridePartialOtherKey", "buildnumber=23000\n", Override::Root, "critnum_compatible=0\n", 2,
                    nullptr},
        VerdictCase{"OverrideOfOtherUserIgnored", "buildnumber=25000\n", Override::User,
                    "vernum_compatible=30000\ncritnum_compatible=0\n", 0, nullptr},
        VerdictCase{"OverrideLinkIgnored", "buildnumber=25000\n", Override::Link,
                    "vernum_compatible=30000\ncritnum_compatible=0\n", 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// One null argument is enough for a refusal; the two calls test the second reader with the other
// position.
TEST_F(CccTest, VersionReadersRejectNullArguments) {
    int a = 0;
    EXPECT_EQ(CCCGetVersion(nullptr, &a), -1);
    EXPECT_EQ(CCCGetCompatibleVersion(&a, nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("error parameter"));
}

TEST_F(CccTest, VersionReadersGiveTheNumbers) {
    WriteVersion("buildnumber=\"24100\"\nsmallfixnumber=\"7\"\n");
    // Starting from -1 makes an output that was not written show up in the checks below.
    int build = -1, smallfix = -1;
    ASSERT_EQ(CCCGetVersion(&build, &smallfix), 0);
    EXPECT_EQ(build, 24100);
    EXPECT_EQ(smallfix, 7);

    // Asked once without and once with an override. The second answer, 25000:2 instead of 23527:0,
    // also shows that the floor is read anew on each call and not kept from the first.
    ASSERT_EQ(CCCGetCompatibleVersion(&build, &smallfix), 0);
    EXPECT_EQ(build, 23527);
    EXPECT_EQ(smallfix, 0);
    WriteOwned(virt::kCompatOverride, "vernum_compatible=25000\ncritnum_compatible=2\n");
    ASSERT_EQ(CCCGetCompatibleVersion(&build, &smallfix), 0);
    EXPECT_EQ(build, 25000);
    EXPECT_EQ(smallfix, 2);
}

}  // namespace
}  // namespace ccc_test
