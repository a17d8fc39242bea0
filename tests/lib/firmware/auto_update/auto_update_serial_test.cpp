// The auto-update with a module serial getter that has a serial to give: the
// order of the steps once the individual configuration image can be made.
#include "auto_update_fixture.hpp"
#include "serial_double.hpp"

namespace {
using namespace autoupd;

// Runs the auto-update with a getter that can supply a module serial, so the run gets as far as
// the image downloads. The fixture resets the getter's counters on top of the base setup, and each
// test chooses what fails: the getter, the firmware write or the configuration write. Results are
// read from the recorded write calls, the failure list, the update record and the log.
class AutoUpdateSerial : public AutoUpdate {
protected:
    void SetUp() override {
        // The base setup clears the chain and write doubles and lays out the firmware folder; the
        // serial globals are not part of it and would carry over between tests.
        AutoUpdate::SetUp();
        serial::gFailures = 0;
        serial::gCalls = 0;
        serial::gSerial = "QV12345678901";
    }
};

TEST_F(AutoUpdateSerial, TheAttemptIsCountedThenFirmwareThenConfiguration) {
    chain::W().encs = {Unit(kA)};
    serial::gFailures = 3;
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    // Three refusals and one success make four calls.
    EXPECT_EQ(serial::gCalls, 4);
    const auto &calls = writes::W().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "fw");
    EXPECT_EQ(calls[0].image, kFwDir + "/VB4854sas/sas3xfw.fw");
    // The double read the record file when it was called, so finding the section here proves it
    // was there before the download.
    EXPECT_NE(calls[0].record.find("[500a000000000001]"), std::string::npos) << "counted before the write";
    EXPECT_NE(calls[0].record.find("update_times=1"), std::string::npos);
    EXPECT_EQ(calls[1].what, "config");
    EXPECT_EQ(calls[1].image, CopyPath(kA));
    // Taken from the bytes saved at the call, because the copy itself is deleted afterwards.
    EXPECT_EQ(calls[1].bytes.substr(kSerialAt, 13), "QV12345678901");
    EXPECT_NE(calls[1].bytes, ConfigImage());
    EXPECT_FALSE(sandbox::Exists(CopyPath(kA))) << "the copy goes after a complete update";
    EXPECT_FALSE(sandbox::Exists(kFail));
    EXPECT_TRUE(sandbox::SyslogContains("Updating FW of 500a000000000001, using " + kFwDir + "/VB4854sas/sas3xfw.fw"));
    EXPECT_TRUE(sandbox::SyslogContains("Updating config of 500a000000000001, using " + CopyPath(kA)));
}

TEST_F(AutoUpdateSerial, AFirmwareFailureLeavesTheConfigurationUnwritten) {
    chain::W().encs = {Unit(kA), Unit(kB)};
    writes::W().fwResult = -1;
    // Failures of single enclosures do not fail the call; they go to the failure list.
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    const auto &calls = writes::W().calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "fw");
    EXPECT_EQ(calls[1].what, "fw");
    // The second enclosure is still tried after the first has failed.
    EXPECT_EQ(calls[1].unique, kB);
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA, 0), Failed(kB, 1)}));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to update fw of 500a000000000001"));
    EXPECT_NE(sandbox::ReadFile(kRecord).find("update_times_total=1"), std::string::npos) << "a failed write counts";
    // Unlike after a complete update, the patched copy stays.
    EXPECT_TRUE(sandbox::Exists(CopyPath(kA)));
}

TEST_F(AutoUpdateSerial, AConfigurationFailureEntersTheFailureList) {
    chain::W().encs = {Unit(kA)};
    // The firmware write has already succeeded, yet the enclosure still counts as failed.
    writes::W().configResult = -1;
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_EQ(writes::W().calls.size(), 2u);
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA, 0)}));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to update config of 500a000000000001"));
}

TEST_F(AutoUpdateSerial, TheSerialGetterIsAskedTenTimes) {
    chain::W().encs = {Unit(kA)};
    // An eleventh call would succeed, so the result also shows that the library stops after ten.
    serial::gFailures = 10;
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_EQ(serial::gCalls, 10);
    EXPECT_TRUE(writes::W().calls.empty());
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA, 0)}));

    // A serial of the wrong length is refused by the patch.
    sandbox::RemoveAll(kFail);
    serial::gCalls = 0;
    serial::gFailures = 0;
    // Five characters where the placeholder has 13.
    serial::gSerial = "SHORT";
    EXPECT_EQ(QVELEnclosureFirmwareAutoUpdateAll(kFwDir.c_str()), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to Modify the SN"));
    EXPECT_TRUE(writes::W().calls.empty());
    EXPECT_EQ(FailList(), (std::vector<std::string>{Failed(kA, 0)}));
}
}  // namespace
