// Serial numbers of the box and the flash-mode requests.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
// Counts messages, not occurrences: a line that holds the text twice adds one. The capture keeps
// growing until ClearSyslog, so an exact count covers what was logged since the last clear.
int Count(std::string_view text) {
    int n = 0;
    for (const auto &m : sandbox::SyslogMessages()) n += m.find(text) != std::string::npos;
    return n;
}

// Replaces the whole file, so a key left out of the text is absent afterwards; the remote serial
// test drops sn1 this way.
void Conf(const std::string &text) {
    sandbox::MakeDirs("/usr/qvel/etc/qveldcha");
    sandbox::WriteFile(DCHA_CONF_PATH, text);
}

// A serial that does not fit is no failure by result: "abc" needs four bytes with its terminator,
// so size 3 still returns 0, but leaves an empty string and sets ERR_BAD_PARAMETERS. The trailing
// newline is dropped when present, an empty entry is a valid empty serial, and the 40 digits are
// cut to 35 although 64 bytes are offered.
TEST(DchaKernelSerial, FitsOrIsCleared) {
    struct Case {
        const char *entry;
        int size;
        int result;
        const char *text;
        bool badParams;
    } cases[] = {
        {"abc\n", 4, 0, "abc", false},
        {"abc\n", 3, 0, "", true},
        {"abc", 40, 0, "abc", false},
        {"", 8, 0, "", false},
        {"0123456789012345678901234567890123456789", 64, 0, "01234567890123456789012345678901234", false},
    };
    for (const Case &c : cases) {
        sandbox::SetKernelEntry("qvel_serial", c.entry);
        // The error value outlives a call, so without this reset the row after the one that does
        // not fit would still see ERR_BAD_PARAMETERS.
        QLIBCErrSetEx(ERR_SUCCESS, "x", 0);
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(DCHAGetKernelSerial(buf, c.size, 0), c.result) << c.entry << " " << c.size;
        EXPECT_STREQ(buf, c.text) << c.entry << " " << c.size;
        EXPECT_EQ(QLIBCErrGet() == ERR_BAD_PARAMETERS, c.badParams) << c.entry << " " << c.size;
        if (c.badParams) {
            // The clearing covers the caller's full size: for size 3, three zero bytes and then
            // the untouched filler.
            EXPECT_EQ(std::string(buf, c.size), std::string(c.size, '\0'));
            EXPECT_EQ(buf[c.size], 'x');  // nothing beyond the caller's size
        }
    }
}

// Kind 0 reads qvel_serial and kind 1 qvel_custom_serial; the two entries differ, so a mix-up
// would show. Kind 2 is refused.
TEST(DchaKernelSerial, KindsAndBadArguments) {
    sandbox::SetKernelEntry("qvel_serial", "S0\n");
    sandbox::SetKernelEntry("qvel_custom_serial", "C1\n");
    char buf[16];
    ASSERT_EQ(DCHAGetOriginalSerial(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "S0");
    ASSERT_EQ(DCHAGetCustomSerial(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C1");
    EXPECT_EQ(DCHAGetKernelSerial(buf, sizeof buf, 2), -1);
    QLIBCErrSetEx(ERR_SUCCESS, "x", 0);
    EXPECT_EQ(DCHAGetKernelSerial(nullptr, 8, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(DCHAGetKernelSerial(buf, 0, 0), -1);
    // A missing entry is a failure, unlike an empty one, which gives 0 and an empty string.
    sandbox::RemoveAll("/proc/sys/kernel/qvel_custom_serial");
    EXPECT_EQ(DCHAGetCustomSerial(buf, sizeof buf), -1);
}

// Argument 0 takes sn_ha and 1 takes sn_ha_custom. The kernel entries hold other values, so an
// unwanted fallback would be visible, and a hit in the configuration logs nothing.
TEST(DchaSerialNumber, PairSerialFromTheConfigurationElseTheKernel) {
    fake_dcha::Prepare({.serial = "OWN1\n"});
    sandbox::SetKernelEntry("qvel_custom_serial", "OWNC\n");
    Conf("sn_ha=\"PAIR\"\nsn_ha_custom=\"PAIRC\"\n");
    char buf[36];
    ASSERT_EQ(QVELDCHAGetSerialNumber(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "PAIR");
    ASSERT_EQ(QVELDCHAGetSerialNumber(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "PAIRC");
    EXPECT_TRUE(sandbox::SyslogMessages().empty());
}

// The configuration can be read but has neither pair key, so both lookups fall back to the kernel
// entries. Only when the kernel entry is gone too does the call fail.
TEST(DchaSerialNumber, WithoutPairSerialTheControllersOwn) {
    fake_dcha::Prepare({.serial = "OWN1\n"});
    sandbox::SetKernelEntry("qvel_custom_serial", "OWNC\n");
    Conf("monitor_if=\"eth0\"\n");
    sandbox::ClearSyslog();
    char buf[36];
    ASSERT_EQ(QVELDCHAGetSerialNumber(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "OWN1");
    EXPECT_EQ(Count("Failed to get ha serial number from ha conf"), 1);
    sandbox::ClearSyslog();
    ASSERT_EQ(QVELDCHAGetSerialNumber(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "OWNC");
    EXPECT_EQ(Count("[DCHA-ERROR] dcha_core:"), 0);
    sandbox::RemoveAll("/proc/sys/kernel/qvel_serial");
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELDCHAGetSerialNumber(0, buf, sizeof buf), -1);
    EXPECT_EQ(Count("Failed to get original serial number"), 1);
}

// On a single-controller model a valid call fails as well, so the result alone cannot tell the
// checks apart; the log counts show which one answered.
TEST(DchaSerialNumber, BadArgumentsComeBeforeTheModel) {
    fake_dcha::Prepare({.dual = false});
    char buf[8];
    EXPECT_EQ(QVELDCHAGetSerialNumber(0, buf, 0), -1);
    EXPECT_EQ(QVELDCHAGetSerialNumber(0, nullptr, 8), -1);
    EXPECT_EQ(Count("Error parameter"), 2);
    EXPECT_EQ(Count("This model is not dual head"), 0);
    EXPECT_EQ(QVELDCHAGetSerialNumber(0, buf, sizeof buf), -1);
    EXPECT_EQ(Count("This model is not dual head"), 1);
}

// The own serial LEFT equals sn0, which makes sn1 the remote one. Without sn1 the call fails and
// does not hand back the own serial.
TEST(DchaSerialNumber, RemoteSerialFromTheConfiguration) {
    fake_dcha::Prepare({.serial = "LEFT\n"});
    Conf("sn0=\"LEFT\"\nsn1=\"RIGHT\"\n");
    char buf[36];
    ASSERT_EQ(DCHAGetRemoteSerial(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "RIGHT");
    Conf("sn0=\"LEFT\"\n");
    EXPECT_EQ(DCHAGetRemoteSerial(buf, sizeof buf), -1);
}

TEST(DchaFlashMode, RolesOutsideActiveAskTheManager) {
    struct Case {
        int role;  // negative: no role key
        int result;
    } cases[] = {{-1, 0}, {0, 0}, {2, 0}, {4, 0}, {1, -1}};
    for (const Case &c : cases) {
        // Flag files of an earlier row must go: the last row, role 1, expects none after four rows
        // that made them.
        sandbox::RemoveAll(DCHA_DIR);
        fake_dcha::Prepare({.localRole = c.role});
        sandbox::ClearSyslog();
        EXPECT_EQ(DCHAFlashModeReboot(), c.result) << c.role;
        EXPECT_EQ(DCHAFlashModePoweroff(), c.result) << c.role;
        EXPECT_EQ(sandbox::Exists("/tmp/dcha/reboot"), c.result == 0) << c.role;
        EXPECT_EQ(sandbox::Exists("/tmp/dcha/poweroff"), c.result == 0) << c.role;
        const int shown = c.role < 0 ? 0 : c.role;
        // The comparison doubles as the expected count: true is one line, false is none.
        EXPECT_EQ(Count("============ now reboot local host, role: " + std::to_string(shown)), c.result == 0) << c.role;
        EXPECT_EQ(Count("============ now poweroff local host, role: " + std::to_string(shown)), c.result == 0);
        // A refused row logs this twice, once for the reboot and once for the poweroff request.
        EXPECT_EQ(Count("Local host is not in flash mode (role is not unknown, passive, junior"), c.result == 0 ? 0 : 2);
    }
}

TEST(DchaFlashMode, PassiveRequestsNeedTheManager) {
    fake_dcha::Prepare({.running = false});
    EXPECT_EQ(QVELDCHAPassiveReboot(), -1);
    EXPECT_EQ(QVELDCHAPassivePoweroff(), -1);
    EXPECT_EQ(Count("DCHA Manager is not running. We can't reboot passive"), 1);
    EXPECT_EQ(Count("DCHA Manager is not running. We can't poweroff passive"), 1);
    fake_dcha::Prepare({.localRole = 4});
    EXPECT_EQ(QVELDCHAPassiveReboot(), 0);
    EXPECT_EQ(QVELDCHAPassivePoweroff(), 0);
    EXPECT_TRUE(sandbox::Exists("/tmp/dcha/reboot"));
}

// Role 2 is accepted, so the link alone causes the failure. Its target does not exist, and a plain
// create would follow the link and make it.
TEST(DchaFlashMode, FlagIsNotMadeThroughALink) {
    fake_dcha::Prepare({.localRole = 2});
    sandbox::Symlink("/etc/planted", "/tmp/dcha/reboot");
    sandbox::ClearSyslog();
    EXPECT_EQ(DCHAFlashModeReboot(), -1);
    EXPECT_EQ(Count("Failed to touch the file '/tmp/dcha/reboot'"), 1);
    EXPECT_FALSE(sandbox::Exists("/etc/planted"));
}
}  // namespace
