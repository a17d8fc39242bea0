// The firmware update record, built once for each of its two homes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "qvel/enclosure_fw.h"
#include "qvel/file.h"
#include "support/sandbox.hpp"

namespace {
#ifdef QVEL_ENCLOSURE_OBJECT_MODULE
// The macro decides at compile time where the library keeps the record, and these paths follow it.
// kOtherRecord is the home of the other build; a file appearing there would mean that the wrong
// path was compiled in.
constexpr const char *kDir = "/tmpRoot/usr/qvel/etc";
constexpr const char *kRecord = "/tmpRoot/usr/qvel/etc/encFWUpdateRecord";
constexpr const char *kOtherRecord = "/usr/qvel/etc/encFWUpdateRecord";
#else
constexpr const char *kDir = "/usr/qvel/etc";
constexpr const char *kRecord = "/usr/qvel/etc/encFWUpdateRecord";
constexpr const char *kOtherRecord = "/tmpRoot/usr/qvel/etc/encFWUpdateRecord";
#endif

// Starts with the unknown status, so that a normal or rollback result must have been written by
// the check.
struct Node {
    Node(ENCLOSURE_UNIQUE_ID unique, unsigned long target) {
        info.unique = unique;
        info.targetFwVersion = target;
        info.updatedStatus = QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_UNKNOWN;
    }
    ENC_FW_UPDATE_INFO info{};
};

// Uses a new node for each question, as Attempt does, so one call can influence the next only
// through the record file.
QVEL_SAS_EXP_FW_UPD_RECORD_STATUS Status(ENCLOSURE_UNIQUE_ID unique, unsigned long target) {
    Node n(unique, target);
    EXPECT_EQ(QVELEnclosureFirmwareUpdateRecordStatusCheck(&n.info), 0);
    return n.info.updatedStatus;
}

int Attempt(ENCLOSURE_UNIQUE_ID unique, unsigned long target) {
    Node n(unique, target);
    return QVELEnclosureFirmwareUpdateRecordToFile(&n.info);
}

// The pairs of one section of the record file.
std::map<std::string, std::string> Section(const std::string &name) {
    PQLIBSZHASH hash = QLIBCSzHashAlloc(0);
    // A result that is not negative is enough here; whether the section holds the right pairs is
    // left to the comparison in the test.
    EXPECT_GE(QLIBCFileGetSection(kRecord, name.c_str(), &hash), 0);
    std::map<std::string, std::string> out;
    for (const char *key : {"update_times", "update_times_total", "update_target_version"}) {
        const char *v = QLIBCSzHashGetValue(hash, key);
        // An absent key is left out of the map, so a section that lacks one compares unequal to a
        // full Record.
        if (v != nullptr) out[key] = v;
    }
    QLIBCSzHashFree(hash);
    return out;
}

// The expected pairs of a complete section: both counts in decimal, the version in hex without a
// prefix.
std::map<std::string, std::string> Record(const char *times, const char *total, const char *version) {
    return {{"update_times", times}, {"update_times_total", total}, {"update_target_version", version}};
}

class UpdateRecord : public ::testing::Test {
protected:
    // Only the directory is made; the record file is left for the first attempt or for the test
    // itself to create.
    void SetUp() override { sandbox::MakeDirs(kDir); }
};
}  // namespace

// The two programs' cases carry different names in ctest.
#ifdef QVEL_ENCLOSURE_OBJECT_MODULE
using UpdateRecordModule = UpdateRecord;
// gtest takes the suite name from the text that TEST_F receives, so the preprocessor has to swap
// it. The alias gives the new name the same fixture.
#define RECORD_SUITE UpdateRecordModule
#else
#define RECORD_SUITE UpdateRecord
#endif

TEST_F(RECORD_SUITE, NoFileChecksNormalAndTheFirstAttemptCreatesIt) {
    EXPECT_EQ(Status(0x5001132f00103800ULL, 0x209), QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL);
    // Asking for the status must not create the file; only an attempt does.
    EXPECT_FALSE(sandbox::Exists(kRecord));
    EXPECT_EQ(Attempt(0x5001132f00103800ULL, 0x209), 0);
    // The section name is the unique in lower-case hex, without 0x.
    EXPECT_NE(sandbox::ReadFile(kRecord).find("[5001132f00103800]\n"), std::string::npos);
    EXPECT_EQ(Section("5001132f00103800"), Record("1", "1", "209"));
    EXPECT_FALSE(sandbox::Exists(kOtherRecord));
}

// update_times belongs to the current target and restarts at 1 when the target changes, while
// update_times_total runs on. Three attempts towards 209 and one towards 20a give 1 and 4, and one
// more gives 2 and 5.
TEST_F(RECORD_SUITE, CountsAttemptsPerTargetAndInTotal) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Attempt(0xabc, 0x209), 0);
    EXPECT_EQ(Section("abc"), Record("3", "3", "209"));
    EXPECT_EQ(Attempt(0xabc, 0x20a), 0);
    EXPECT_EQ(Section("abc"), Record("1", "4", "20a"));
    EXPECT_EQ(Attempt(0xabc, 0x20a), 0);
    EXPECT_EQ(Section("abc"), Record("2", "5", "20a"));

    // Another enclosure gets a section of its own; the first keeps its counts.
    EXPECT_EQ(Attempt(0xdef, 0x209), 0);
    EXPECT_EQ(Section("def"), Record("1", "1", "209"));
    EXPECT_EQ(Section("abc"), Record("2", "5", "20a"));
    std::string text = sandbox::ReadFile(kRecord);
    EXPECT_EQ(sandbox::SyslogCount("enclosure_firmware_update_record.cpp:"), 0);
    EXPECT_EQ(text.find("[abc]"), text.rfind("[abc]"));  // replaced, not added again
}

// A rollback needs the same enclosure and the same target. Changing either one, to 0x20a or to
// 0xabd, gives normal again.
TEST_F(RECORD_SUITE, AnAttemptTowardsTheSameTargetChecksAsRollback) {
    EXPECT_EQ(Attempt(0xabc, 0x209), 0);
    EXPECT_EQ(Status(0xabc, 0x209), QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK);
    EXPECT_EQ(Status(0xabc, 0x20a), QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL);
    EXPECT_EQ(Status(0xabd, 0x209), QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL);
}

// The section abc lacks its total, so it is treated as if it were absent although its target
// matches: the status is normal, and the next attempt starts at 1 instead of going on from 5. The
// complete section behind it must survive the rewrite.
TEST_F(RECORD_SUITE, AnIncompleteRecordCountsAsNone) {
    sandbox::WriteFile(kRecord, "[abc]\nupdate_times=5\nupdate_target_version=209\n[def]\nupdate_times=1\n"
                                "update_times_total=1\nupdate_target_version=1\n");
    EXPECT_EQ(Status(0xabc, 0x209), QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get value of update_times_total"));
    EXPECT_EQ(Attempt(0xabc, 0x209), 0);
    EXPECT_EQ(Section("abc"), Record("1", "1", "209"));
    EXPECT_EQ(Section("def"), Record("1", "1", "1"));
}

TEST_F(RECORD_SUITE, ValuesOutOfRangeOrWithoutDigits) {
    struct Case {
        const char *name;
        const char *body;
        // The target alone decides: odd counters still give a rollback when the version reads as
        // 0x209. A value too large to convert makes the whole record count as none, which gives
        // normal.
        QVEL_SAS_EXP_FW_UPD_RECORD_STATUS status;  // towards 0x209
        const char *log;                           // expected line, or null for none
        // A record that counts as none restarts at 1 and 1. Text without digits reads as 0, so
        // "many" becomes 1 while the total goes from 2 to 3. A count above int is held at
        // 2147483647 and not raised further. One below int is first raised to -2147483648, and the
        // attempt makes it -2147483647.
        std::map<std::string, std::string> after;  // after one more attempt towards 0x209
    } cases[] = {
        {"beyond long", "update_times=99999999999999999999\nupdate_times_total=1\nupdate_target_version=209\n",
         QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL, "Failed to covert 99999999999999999999 to int",
         Record("1", "1", "209")},
        {"version beyond unsigned long",
         "update_times=1\nupdate_times_total=1\nupdate_target_version=1ffffffffffffffff\n",
         QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL, "Failed to covert 1ffffffffffffffff to int",
         Record("1", "1", "209")},
        {"no digits", "update_times=many\nupdate_times_total=2\nupdate_target_version=209\n",
         QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK, nullptr, Record("1", "3", "209")},
        // Counters beyond an int but within a long saturate and stay there.
        {"beyond int", "update_times=99999999999\nupdate_times_total=2147483647\nupdate_target_version=209\n",
         QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK, nullptr, Record("2147483647", "2147483647", "209")},
        {"below int", "update_times=-99999999999\nupdate_times_total=-5\nupdate_target_version=209\n",
         QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK, nullptr, Record("-2147483647", "-4", "209")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::ClearSyslog();
        sandbox::WriteFile(kRecord, std::string("[abc]\n") + c.body);
        EXPECT_EQ(Status(0xabc, 0x209), c.status);
        // Counted before the attempt below, which works on the same damaged section and could log
        // the line again.
        if (c.log != nullptr)
            EXPECT_EQ(sandbox::SyslogCount(c.log), 1);
        else
            EXPECT_EQ(sandbox::SyslogCount("enclosure_firmware_update_record.cpp:"), 0);
        EXPECT_EQ(Attempt(0xabc, 0x209), 0);
        EXPECT_EQ(Section("abc"), c.after);
    }
}

// Without its directory the file cannot be created. The failure is logged twice, once for the
// section and once for the record as a whole. The status stays normal afterwards, as no attempt
// was stored.
TEST_F(RECORD_SUITE, AFileThatCannotBeWrittenFails) {
    sandbox::RemoveAll(kDir);
    EXPECT_EQ(Attempt(0xabc, 0x209), -1);
    EXPECT_EQ(sandbox::SyslogCount("Failed to add section"), 1);
    EXPECT_EQ(sandbox::SyslogCount("Failed to set enclosure firmware record into file"), 1);
    EXPECT_EQ(Status(0xabc, 0x209), QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_NORMAL);
}

// Both calls refuse null with a log line of their own, hence the count of 2, and neither leaves a
// file behind.
TEST_F(RECORD_SUITE, NullNodes) {
    EXPECT_EQ(QVELEnclosureFirmwareUpdateRecordStatusCheck(nullptr), -1);
    EXPECT_EQ(QVELEnclosureFirmwareUpdateRecordToFile(nullptr), -1);
    EXPECT_EQ(sandbox::SyslogCount("Bad Parameter"), 2);
    EXPECT_FALSE(sandbox::Exists(kRecord));
}
