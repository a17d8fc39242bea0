// Serial getters over the kernel entries, the virtual-instance and chassis
// files, and the HA and dual-controller answers, inside the appliance sandbox.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "qvel/error.h"
#include "qvel/serial.h"
#include "support/sandbox.hpp"

namespace {

// Checks the serial number getters against files and kernel entries set up in the sandbox. Each
// test writes its sources, calls a getter on a buffer filled with 'x', and then checks the text,
// the last-error record and the bytes past the given size. The last-error record is shared state,
// so it is reset before a call whose effect on it matters. The parameterized test fills several
// sources with different serials to show which one is used.
constexpr const char *kHaConf = "/usr/qvel/etc/packages/Fenwaro/ha.conf";

// Puts a known success into the record, so a later ERR_SUCCESS means that the calls in between
// recorded nothing.
void ResetError() { QLIBCErrSetEx(ERR_SUCCESS, "none", 0); }

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::ClearSyslog();
        ResetError();
        // A filler that is neither zero nor part of a test serial, so both a cleared and an
        // untouched byte can be recognised.
        std::memset(buf_, 'x', sizeof buf_);
    }
    // The bytes past the caller's size must stay as they were.
    void ExpectUntouchedFrom(int size) const {
        // Takes the size given to the getter; 0 demands that the whole buffer is unchanged, as
        // after a failed call. With size 64 there is nothing left to compare.
        for (size_t i = static_cast<size_t>(size); i < sizeof buf_; ++i) ASSERT_EQ(buf_[i], 'x') << i;
    }
    char buf_[64];
};

// ---- kernel serial -------------------------------------------------------

struct FitCase {
    const char *entry;
    // The buffer size told to the getter, which has to include room for the terminator.
    int size;
    const char *text;
    // True where the serial does not fit: the call still returns 0, but clears the buffer and
    // records ERR_BAD_PARAMETERS.
    bool badParameters;
};

// Twenty characters need 21 bytes with the terminator, so size 20 comes back empty and size 21
// holds the text. The last case has 40 digits and a buffer of 64, yet yields 35 characters: the
// length is limited apart from the buffer size.
TEST_F(SerialTest, KernelSerialFitsOrComesBackEmpty) {
    const std::string twenty(20, 'S');
    const FitCase cases[] = {
        {"ABC123\n", 32, "ABC123", false},
        {"ABC123", 32, "ABC123", false},
        {"ABC\n\n", 32, "ABC\n", false},  // only one line feed goes
        {"", 8, "", false},
        {twenty.c_str(), 20, "", true},   // needs 21 bytes
        {twenty.c_str(), 21, twenty.c_str(), false},
        {"0123456789012345678901234567890123456789\n", 64, "01234567890123456789012345678901234", false},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " size " + std::to_string(c.size));
        sandbox::SetKernelEntry("qvel_serial", c.entry);
        ResetError();
        std::memset(buf_, 'x', sizeof buf_);
        EXPECT_EQ(QVELSerialNumberRead(buf_, c.size, QVEL_SERIAL_KIND_SERIAL), 0);
        EXPECT_STREQ(buf_, c.text);
        // Compares both ways, so an error recorded for a serial that fits fails as well.
        EXPECT_EQ(QLIBCErrGet() == ERR_BAD_PARAMETERS, c.badParameters);
        if (c.badParameters) {
            // The whole given size must be zero, not just the first byte.
            EXPECT_EQ(std::string(buf_, c.size), std::string(c.size, '\0'));
        }
        ExpectUntouchedFrom(c.size);
    }
}

TEST_F(SerialTest, KernelKindsAndLocalGetters) {
    // The two entries hold different texts, so a getter that reads the wrong one is noticed.
    sandbox::SetKernelEntry("qvel_serial", "PLAIN1\n");
    sandbox::SetKernelEntry("qvel_custom_serial", "CUSTOM1\n");
    ASSERT_EQ(QVELSerialNumberRead(buf_, 32, QVEL_SERIAL_KIND_CUSTOM), 0);
    EXPECT_STREQ(buf_, "CUSTOM1");
    ASSERT_EQ(QVELSerialNumberGetLocal(buf_, 32), 0);
    EXPECT_STREQ(buf_, "PLAIN1");
    ASSERT_EQ(QVELCustomSerialNumberGetLocal(buf_, 32), 0);
    EXPECT_STREQ(buf_, "CUSTOM1");
}

TEST_F(SerialTest, KernelReaderFailures) {
    sandbox::SetKernelEntry("qvel_serial", "PLAIN1\n");
    // Unknown kind, missing entry, unreadable entry: -1 with nothing recorded.
    EXPECT_EQ(QVELSerialNumberRead(buf_, 32, 2), -1);
    EXPECT_EQ(QVELSerialNumberRead(buf_, 32, -1), -1);
    sandbox::RemoveAll("/proc/sys/kernel/qvel_custom_serial");
    EXPECT_EQ(QVELSerialNumberRead(buf_, 32, QVEL_SERIAL_KIND_CUSTOM), -1);
    // A directory in place of the entry can be opened for reading, but reading from it fails.
    sandbox::MakeDirs("/proc/sys/kernel/qvel_custom_serial");
    EXPECT_EQ(QVELCustomSerialNumberGetLocal(buf_, 32), -1);
    // There is no reset since SetUp, so this one check covers the four failed calls above.
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    ExpectUntouchedFrom(0);

    // Bad arguments, unlike the failures above, do leave an error in the record.
    for (int size : {0, -1}) {
        ResetError();
        EXPECT_EQ(QVELSerialNumberRead(buf_, size, QVEL_SERIAL_KIND_SERIAL), -1) << size;
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS) << size;
    }
    ResetError();
    EXPECT_EQ(QVELSerialNumberRead(nullptr, 32, QVEL_SERIAL_KIND_SERIAL), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    ExpectUntouchedFrom(0);
}

// ---- virtual instance ----------------------------------------------------

TEST_F(SerialTest, VirtualInstanceSerial) {
    // The getter reads its file whether or not this is a virtual instance, as the later calls
    // show.
    EXPECT_EQ(QVELIsDnxm(), FALSE);
    EXPECT_EQ(QVELDnxmSerialNumberGet(buf_, 32), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);

    sandbox::MakeDirs("/usr/qvel/etc/qveldnxm");
    sandbox::MakeDirs(QVEL_DNXM_SERIAL_PATH);  // opens, cannot be read
    EXPECT_EQ(QVELDnxmSerialNumberGet(buf_, 32), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
    // The directory has to go before a regular file can be written at the same path.
    sandbox::RemoveAll(QVEL_DNXM_SERIAL_PATH);

    sandbox::WriteFile(QVEL_DNXM_SERIAL_PATH, "VM0001\n");
    ResetError();
    // "VM0001" has six characters, so 7 is the smallest size that holds it. Size 6 below returns 0
    // with six zero bytes and a recorded error.
    ASSERT_EQ(QVELDnxmSerialNumberGet(buf_, 7), 0);
    EXPECT_STREQ(buf_, "VM0001");
    EXPECT_EQ(QLIBCErrGet(), ERR_SUCCESS);
    std::memset(buf_, 'x', sizeof buf_);
    ASSERT_EQ(QVELDnxmSerialNumberGet(buf_, 6), 0);
    EXPECT_EQ(std::string(buf_, 6), std::string(6, '\0'));
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    ExpectUntouchedFrom(6);
}

TEST_F(SerialTest, VirtualInstanceSerialArgumentChecksAreLogged) {
    EXPECT_EQ(QVELDnxmSerialNumberGet(nullptr, 32), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    // The log holds the text of the failed condition and its value, so the spelling here has to
    // match the message exactly.
    EXPECT_TRUE(sandbox::SyslogContains("Invaild Argument (((void *)0) != szSerial)=[0]"));
    for (int size : {0, -5}) {
        // The log is emptied for each size, so the count of 1 belongs to a single call.
        sandbox::ClearSyslog();
        ResetError();
        EXPECT_EQ(QVELDnxmSerialNumberGet(buf_, size), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(sandbox::SyslogCount("dnxm_serial_number_get.cpp:"), 1);
        // The number in brackets is the value of the comparison, not of the size, so -5 is logged
        // as 0 too.
        EXPECT_TRUE(sandbox::SyslogContains("Invaild Argument (0 < cbSize)=[0]"));
    }
    ExpectUntouchedFrom(0);
}

// ---- chassis -------------------------------------------------------------

TEST_F(SerialTest, ChassisSerialTrimmedAndCut) {
    // Blanks are trimmed at both ends and just the first line counts. Size 4 gives "CH0", three
    // characters and the terminator, where the kernel reader would return an empty text. Forty
    // digits come back as 35 even in a buffer of 64.
    const struct {
        const char *content;
        int size;
        const char *text;
    } cases[] = {
        {"  CH0001 \t\r\n", 32, "CH0001"},
        {"CH0001\nsecond line\n", 32, "CH0001"},
        {"CH0001\n", 4, "CH0"},  // cut to the buffer, not cleared
        {"0123456789012345678901234567890123456789", 64, "01234567890123456789012345678901234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        sandbox::WriteFile(QVEL_CHASSIS_SERIAL_PATH, c.content);
        std::memset(buf_, 'x', sizeof buf_);
        ASSERT_EQ(QVELChassisSerialNumberGet(buf_, c.size), 0);
        EXPECT_STREQ(buf_, c.text);
        ExpectUntouchedFrom(c.size);
    }
}

TEST_F(SerialTest, ChassisSerialFailures) {
    EXPECT_EQ(QVELChassisSerialNumberGet(buf_, 32), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
    // An empty file opens but yields no line, which counts as a failed read and not as an empty
    // serial.
    sandbox::WriteFile(QVEL_CHASSIS_SERIAL_PATH, "");
    EXPECT_EQ(QVELChassisSerialNumberGet(buf_, 32), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
    sandbox::WriteFile(QVEL_CHASSIS_SERIAL_PATH, "CH0001\n");
    for (int size : {0, -1}) {
        ResetError();
        EXPECT_EQ(QVELChassisSerialNumberGet(buf_, size), -1) << size;
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS) << size;
    }
    EXPECT_EQ(QVELChassisSerialNumberGet(nullptr, 32), -1);
    ExpectUntouchedFrom(0);
}

// ---- presented serial ----------------------------------------------------

struct Source {
    // Also the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    bool haRunning;
    bool dualHead;
    const char *serial;  // expected from QVELSerialNumberGet
    const char *custom;  // expected from QVELCustomSerialNumberGet
};

// Without this operator gtest would print the parameter as raw bytes in its failure messages.
std::ostream &operator<<(std::ostream &os, const Source &s) { return os << s.name; }

class PresentedSerial : public SerialTest, public ::testing::WithParamInterface<Source> {};

TEST_P(PresentedSerial, FirstSourceThatApplies) {
    const Source &s = GetParam();
    // Every source holds a distinct answer, so the one used is visible.
    fake_dcha::Prepare({.dual = s.dualHead, .serial = "KERNEL01\n"});
    sandbox::SetKernelEntry("qvel_custom_serial", "KCUSTOM1\n");
    sandbox::MakeDirs("/usr/qvel/etc/qveldcha");
    sandbox::WriteFile(DCHA_CONF_PATH, "sn_ha=\"DCPAIR\"\nsn_ha_custom=\"DCCUSTOM\"\n");
    sandbox::MakeDirs("/usr/qvel/etc/packages/Fenwaro");
    sandbox::WriteFile(kHaConf, "ha_sn=\"HAPAIR\"\nha_sn_custom=\"HACUSTOM\"\n");
    sandbox::MakeDirs("/usr/qvel/etc/qveldnxm");
    sandbox::WriteFile(QVEL_DNXM_SERIAL_PATH, "VM0001\n");  // never used: no virtual instance
    // This marker file alone sets the HA cases apart; the HA configuration is present in every
    // case.
    if (s.haRunning) sandbox::WriteFile("/tmp/.ha.running", "");

    ASSERT_EQ(QVELSerialNumberGet(buf_, 32), 0);
    EXPECT_STREQ(buf_, s.serial);
    ASSERT_EQ(QVELCustomSerialNumberGet(buf_, 32), 0);
    EXPECT_STREQ(buf_, s.custom);
    ExpectUntouchedFrom(32);
}

// The first row has both HA and a dual head and expects the HA answers, which fixes their order.
// The kernel entries are used when neither applies.
INSTANTIATE_TEST_SUITE_P(Sources, PresentedSerial,
                         ::testing::Values(Source{"HaOnDualHead", true, true, "HAPAIR", "HACUSTOM"},
                                           Source{"HaOnly", true, false, "HAPAIR", "HACUSTOM"},
                                           Source{"DualHead", false, true, "DCPAIR", "DCCUSTOM"},
                                           Source{"Plain", false, false, "KERNEL01", "KCUSTOM1"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SerialTest, PresentedSerialOfAPlainServerDoesNotFit) {
    fake_dcha::Prepare({.dual = false, .serial = std::string(20, 'S') + "\n"});
    // The presented serial keeps the kernel reader's rule: 20 characters in 20 bytes return 0 with
    // a cleared buffer and a recorded error.
    ASSERT_EQ(QVELSerialNumberGet(buf_, 20), 0);
    EXPECT_EQ(std::string(buf_, 20), std::string(20, '\0'));
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    // Without its entry the custom serial fails; it does not fall back to the plain serial, which
    // is still there.
    sandbox::RemoveAll(QVEL_KERNEL_CUSTOM_SERIAL_PATH);
    EXPECT_EQ(QVELCustomSerialNumberGet(buf_, 32), -1);
}

}  // namespace
