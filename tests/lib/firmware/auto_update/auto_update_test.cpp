// The auto-update with the system's module serial getter, which has no
// source: every enclosure that needs an update ends in the failure list.
#include "auto_update_fixture.hpp"

namespace {
using namespace autoupd;

// Runs the auto-update with no serial to be had, so no image is ever written and each enclosure
// that needs an update ends in the failure list. Each test describes the chain through the chain
// double, calls the update with the firmware folder, and reads back the failure list, the log and
// the files left behind. The return value tells two kinds of failure apart: 0 when single
// enclosures fail, -1 when the call cannot work through the chain at all.
TEST_F(AutoUpdate, NothingToUpdateTouchesNoFile) {
    chain::W().encs = {Unit(kA, 1), Unit(kB, 1)};
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_EQ(chain::W().enums, 1);  // the need-update list's own
    EXPECT_FALSE(sandbox::Exists(kFail));
    EXPECT_FALSE(sandbox::Exists(kRecord));
    EXPECT_FALSE(sandbox::Exists("/run/qvelsas"));
}

TEST_F(AutoUpdate, WithoutASerialEveryEnclosureFailsBeforeAnyWrite) {
    // The first unit is up to date and is left out, but it still takes a place in the chain, so
    // the other two are listed with ids 1 and 2.
    chain::W().encs = {Unit(kA, 1), Unit(kA + 1), Unit(kB)};
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA + 1, 1), Failed(kB, 2)}));
    EXPECT_TRUE(writes::W().calls.empty());
    EXPECT_FALSE(sandbox::Exists(kRecord)) << "no attempt is counted";
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get module SN of 500a000000000002"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to prepare individual config binary of 500b000000000002"));
    // The copy stays, with the enclosure's own SAS address and the placeholder serial.
    const std::string copy = sandbox::ReadFile(CopyPath(kB));
    // For 0x500b000000000002 the upper word 0x500b0000 is stored as 00 00 0b 50 and the lower word
    // 2 as 02 00 00 00.
    const unsigned char addr[8] = {0x00, 0x00, 0x0b, 0x50, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(copy.substr(kAddrAt, 8), std::string(reinterpret_cast<const char *>(addr), 8));
    EXPECT_EQ(copy.substr(kSerialAt, 13), QVEL_ENC_CONFIG_SN_PLACEHOLDER);
}

TEST_F(AutoUpdate, ARepeatedFailureRewritesItsSection) {
    chain::W().encs = {Unit(kA), Unit(kB)};
    // An old section for the second unit, with values that all differ from what the update will
    // write.
    sandbox::WriteFile(kFail, "[500b000000000002]\nencID=7\nmodelName=old\nfwTarVer=100\nrecordState=0\n");
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    // The old section is rewritten where it stands, so kB stays first and kA is added after it.
    // The second run adds no duplicates.
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kB, 1), Failed(kA, 0)}));
}

TEST_F(AutoUpdate, AModelWithoutConfigurationImageFailsBeforeTheRecord) {
    chain::W().encs = {Unit(kA)};
    // The firmware image stays, so only the search for the configuration image fails.
    sandbox::RemoveAll(kFwDir + "/VB4854sas/unit.bin");
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA, 0)}));
    EXPECT_TRUE(sandbox::SyslogContains("Configuration binary of VB4854sas doesn't exist"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to find required binary"));
    EXPECT_FALSE(sandbox::Exists(kRecord));
    // The search comes before the individual copy is made, so no copy is left.
    EXPECT_FALSE(sandbox::Exists(CopyPath(kA)));
    EXPECT_TRUE(writes::W().calls.empty());

    sandbox::RemoveAll(kFwDir);
    // The first run logged the configuration message, which would spoil the check below that it is
    // absent.
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Firmaware binary of VB4854sas doesn't exist"));
    // The firmware image is looked for first, and when it is missing the configuration image is
    // not looked for.
    EXPECT_FALSE(sandbox::SyslogContains("Configuration binary"));
}

TEST_F(AutoUpdate, AnEnclosureGoneSinceTheListIsReportedAfterTheImagesWereFound) {
    chain::W().encs = {Unit(kA)};
    // The unit is still there when the need-update list is made but not when it is looked up
    // again.
    chain::W().goneAfterFirst = {kA};
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    const auto lines = sandbox::SyslogMessages();
    // Index of the first log line that contains the text, or -1.
    auto at = [&](const std::string &text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    // Rules out -1 for the first message, which would otherwise pass the "less than" checks. The
    // later ones then cannot be -1 either.
    ASSERT_GE(at("QVELEnclosureGet() failed. unique:500a000000000001"), 0);
    EXPECT_LT(at("QVELEnclosureGet() failed."), at("Bad parameter"));
    EXPECT_LT(at("Bad parameter"), at("Failed to prepare individual config binary of 500a000000000001"));
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA, 0)}));
}

TEST_F(AutoUpdate, FailuresOfTheWholeCall) {
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Bad Parameter"));

    chain::W().encs = {Unit(kA)};
    // Without the enclosure limit in this file the need-update list cannot be made.
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "");
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get list of enclosure needed to be update"));

    // Put back, so that the next failure comes from the enumeration and not from the missing
    // setting.
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "sas_enclosure_max=\"4\"\n");
    chain::W().enumFailsFrom = 2;
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to QVELEnclosureListEnum()."));
    // A failure of the whole call blames no single enclosure, so no list is written.
    EXPECT_FALSE(sandbox::Exists(kFail));
}
}  // namespace
