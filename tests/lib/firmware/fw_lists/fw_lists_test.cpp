// The need-update list (live, cached) and the failure list (whole, filtered).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "chain_doubles.hpp"
#include "qvel/enclosure_fw.h"
#include "support/sandbox.hpp"

namespace {
using chain::W;

constexpr unsigned long long kA = 0x500a000000000001ULL, kB = 0x500b000000000002ULL, kC = 0x500c000000000003ULL;
const std::string kCache = QVEL_ENC_FW_NEED_UPDATE_CACHE;
const std::string kFail = QVEL_ENC_FW_UPDATE_FAIL_LIST;
// Stands for "not written". A list pointer that still equals this marker shows that the call left
// its output alone, which a null start value could not tell from an empty list.
ENC_FW_UPDATE_INFO *const kUntouched = reinterpret_cast<ENC_FW_UPDATE_INFO *>(0x1);

// The compared fields of one list node, copied out so that they outlive the freed list.
struct Row {
    int encID;
    std::string model;
    unsigned long long unique;
    unsigned long target;
    int status;
    bool operator==(const Row &) const = default;
};
// gtest prints a Row through this when a comparison fails; unique and target come out in hex, like
// the constants in these tests.
std::ostream &operator<<(std::ostream &os, const Row &r) {
    return os << "{" << r.encID << " " << r.model << " " << std::hex << r.unique << " " << r.target << std::dec << " "
              << r.status << "}";
}

// Takes the list and frees it.
std::vector<Row> Rows(ENC_FW_UPDATE_INFO *list) {
    std::vector<Row> rows;
    for (auto *p = list; p; p = p->pNext) {
        int status;
        // The status is copied as raw bytes because a list read from a file can carry numbers such
        // as 7 or -1; loading those through the enum type could be undefined if it cannot
        // represent them.
        std::memcpy(&status, &p->updatedStatus, sizeof(status));
        rows.push_back({p->encID, p->szModelName, p->unique, p->targetFwVersion, status});
    }
    QVELEnclosureFWUpdateInfoFree(list);
    return rows;
}

// A test starts from an empty table, a maximum of 4 and an existing directory for the update
// record. TearDown checks the list counter, so the error paths are tested for leaks without any
// extra line in the tests.
class FwLists : public ::testing::Test {
protected:
    void SetUp() override {
        W() = chain::World{};
        SetMax("4");
        sandbox::MakeDirs("/usr/qvel/etc");
    }
    void TearDown() override { EXPECT_EQ(W().lists, 0) << "an enclosure list was not freed"; }
    static void SetMax(const std::string &max) {
        sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "sas_enclosure_max=\"" + max + "\"\n");
    }
    // A row whose model resolves to the target 0x209; it needs an update unless the test says
    // otherwise.
    static chain::Enc Unit(unsigned long long unique, int upToDate = 0) {
        return {unique, "Quarvell-VB4854sas", upToDate, true, QVEL_EXPANDER_ID_VB4854sas};
    }
};

TEST_F(FwLists, NoConfiguredMaximumFailsSilently) {
    W().encs = {Unit(kA)};
    for (const char *max : {"0", "-2"}) {
        SetMax(max);
        sandbox::ClearSyslog();
        ENC_FW_UPDATE_INFO *list = kUntouched;
        EXPECT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), -1);
        EXPECT_EQ(list, kUntouched);
        EXPECT_TRUE(sandbox::SyslogMessages().empty());
        // No enclosure was asked for its state, so the maximum stops the call before the walk
        // examines one.
        EXPECT_TRUE(W().checked.empty());
    }
    // With the file gone there is no maximum at all, and the call fails as it does for 0.
    sandbox::RemoveAll("/etc.defaults/qvelinfo.conf");
    ENC_FW_UPDATE_INFO *list = kUntouched;
    EXPECT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), -1);
    EXPECT_EQ(QVELEnclosureFirmNeedUpdateListGet(nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Bad Parameter"));
}

// The position equal to the maximum is still taken: with 1 the walk covers positions 0 and 1 and
// stops before kC, which is not even checked.
TEST_F(FwLists, TheWalkStopsBehindTheMaximum) {
    SetMax("1");
    W().encs = {Unit(kA), Unit(kB), Unit(kC)};
    ENC_FW_UPDATE_INFO *list = nullptr;
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), 0);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{0, "VB4854sas", kA, 0x209, 0}, {1, "VB4854sas", kB, 0x209, 0}}));
    EXPECT_EQ(W().checked, (std::vector<unsigned long long>{kA, kB}));
}

// encID is the position in the enumeration, not in the result. kA at 0 is dropped, yet kB keeps 1
// and kC keeps 2.
TEST_F(FwLists, UpToDateEnclosuresCountInThePositionButAreLeftOut) {
    W().encs = {{kA, "Quarvell-LN7938", 1, true, QVEL_EXPANDER_ID_UNKNOWN}, Unit(kB), Unit(kC), Unit(0x77, 1)};
    // kC was tried towards 0x209 before: a second try is a rollback
    sandbox::WriteFile("/usr/qvel/etc/encFWUpdateRecord",
                       "[500c000000000003]\nupdate_times=1\nupdate_times_total=1\nupdate_target_version=209\n");
    ENC_FW_UPDATE_INFO *list = nullptr;
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), 0);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{1, "VB4854sas", kB, 0x209, 0}, {2, "VB4854sas", kC, 0x209, 1}}));
}

// Nothing to update is a success, and the output must then be overwritten with null rather than
// left at the marker.
TEST_F(FwLists, AllUpToDateIsAnEmptyList) {
    W().encs = {Unit(kA, 1), Unit(kB, 1)};
    ENC_FW_UPDATE_INFO *list = kUntouched;
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), 0);
    EXPECT_EQ(list, nullptr);
}

// A failed check for kA and a model without a spec for kB cost one entry each. The call still
// returns 0, and kC is listed at its own position 2.
TEST_F(FwLists, OneEnclosuresProblemsDropOnlyThatEnclosure) {
    W().encs = {Unit(kA, -1), {kB, "Quarvell-X", 0, true, QVEL_EXPANDER_ID_UNKNOWN}, Unit(kC)};
    ENC_FW_UPDATE_INFO *list = nullptr;
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), 0);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{2, "VB4854sas", kC, 0x209, 0}}));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to check is firmware up to date: 500a000000000001"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get model spec: 0"));
}

// A missing expander list is fatal, while a failed check is not: kA in front of it is in order and
// still nothing is handed out. This early exit also has to free the enumerated list, which
// TearDown verifies.
TEST_F(FwLists, AnEnclosureWithoutExpandersFailsTheWholeList) {
    chain::Enc bare = Unit(kB);
    bare.expanders = false;
    W().encs = {Unit(kA), bare, Unit(kC)};
    ENC_FW_UPDATE_INFO *list = kUntouched;
    EXPECT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), -1);
    EXPECT_EQ(list, kUntouched);
    // This message carries the unique in decimal, whereas the failed check logs it in hex.
    EXPECT_TRUE(sandbox::SyslogContains("There's no expanderInfoList: " + std::to_string(kB)));

    // An enumeration that fails leaves the output alone too; list still holds the marker from
    // above.
    W().enumOk = false;
    EXPECT_EQ(QVELEnclosureFirmNeedUpdateListGet(&list), -1);
    EXPECT_EQ(list, kUntouched);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to enum enclosure list"));
}

// Rebuilds the name that the cache update gives its temporary file, so that a test can plant a
// file there or look for a leftover. It depends on the process id and is therefore valid only
// within the calling process.
std::string TempName() {
    char name[256];
    snprintf(name, sizeof(name), "%s.%4d", QVEL_ENC_FW_NEED_UPDATE_CACHE, static_cast<int>(getpid()));
    return name;
}

// The new cache must come from the table alone: neither the leftover at the temporary name nor the
// old cache may show through.
TEST_F(FwLists, TheCacheIsRebuiltWholeFromTheLiveList) {
    sandbox::MakeDirs("/run/qvelsas");
    // a file left at the temporary name by an earlier process of this id
    sandbox::WriteFile(TempName(), "[dead]\nencID=9\nmodelName=X\nfwTarVer=1\nrecordState=0\n");
    sandbox::WriteFile(kCache, "[old]\nencID=3\nmodelName=Y\nfwTarVer=1\nrecordState=0\n");
    W().encs = {Unit(kA, 1), Unit(kB), Unit(kC)};
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListCacheUpdate(), 0);
    // Success leaves no temporary file behind, and the list read back below has the positions and
    // targets of the live one.
    EXPECT_FALSE(sandbox::Exists(TempName()));
    ENC_FW_UPDATE_INFO *cached = kUntouched;
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListGetFromCache(&cached), 0);
    EXPECT_EQ(Rows(cached), (std::vector<Row>{{1, "VB4854sas", kB, 0x209, 0}, {2, "VB4854sas", kC, 0x209, 0}}));
    EXPECT_EQ(sandbox::ReadFile(kCache).find("dead"), std::string::npos);

    // With nothing left to update, the cache becomes an empty file; keeping the old one would go
    // on reporting kB and kC.
    W().encs = {Unit(kA, 1)};
    ASSERT_EQ(QVELEnclosureFirmNeedUpdateListCacheUpdate(), 0);
    EXPECT_EQ(sandbox::ReadFile(kCache), "");
}

TEST_F(FwLists, TheTemporaryCacheNamePadsTheProcessIdToFourPlaces) {
    // The sandbox's own pid namespace gives the test a small id.
    const int pid = getpid();
    // A padding space exists only for ids shorter than four digits. The check also protects the
    // unsigned 4 - digits.size() below, which would wrap for an id of five digits.
    ASSERT_LT(pid, 1000);
    const std::string digits = std::to_string(pid);
    // For id 42 this gives the cache name, a dot, two spaces and 42.
    const std::string expected = kCache + "." + std::string(4 - digits.size(), ' ') + digits;
    EXPECT_EQ(TempName(), expected);
    // A directory in the way makes the touch fail and names the file.
    sandbox::MakeDirs(expected);
    sandbox::MakeDirs("/run/qvelsas");
    sandbox::WriteFile(kCache, "[keep]\n");
    EXPECT_EQ(QVELEnclosureFirmNeedUpdateListCacheUpdate(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to touch " + expected));
    // The old cache survives, since the rebuild gives up at the temporary file and does not touch
    // the real name.
    EXPECT_EQ(sandbox::ReadFile(kCache), "[keep]\n");
}

// A maximum of 0 makes the live list fail, and with it the rebuild. The previous cache must stay
// readable, and no temporary file may remain.
TEST_F(FwLists, AFailedRebuildLeavesNoTemporaryFile) {
    SetMax("0");
    sandbox::MakeDirs("/run/qvelsas");
    sandbox::WriteFile(kCache, "[keep]\n");
    EXPECT_EQ(QVELEnclosureFirmNeedUpdateListCacheUpdate(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get list of enclosure needed to be update"));
    EXPECT_FALSE(sandbox::Exists(TempName()));
    EXPECT_EQ(sandbox::ReadFile(kCache), "[keep]\n");
}

// One section in the form the cache and the failure list share. The section name is the unique in
// hex, and fwTarVer is hex without a prefix, so 209 reads back as 0x209.
std::string Section(const std::string &name, int encId, const std::string &model, int state) {
    return "[" + name + "]\nencID=" + std::to_string(encId) + "\nmodelName=" + model + "\nfwTarVer=209\nrecordState=" +
           std::to_string(state) + "\n";
}

// A missing and an empty file both give an empty list with result 0.
// QVELEnclosureFirmUpdateFailCheck tells them apart: it is false without the file and true once
// the file exists, even with no entry in it.
TEST_F(FwLists, AMissingOrEmptyFailureList) {
    ENC_FW_UPDATE_INFO *list = kUntouched;
    EXPECT_EQ(QVELEnclosureFirmUpdateFailListFullGetFromCache(&list), 0);
    EXPECT_EQ(list, nullptr);
    list = kUntouched;
    EXPECT_EQ(QVELEnclosureFirmUpdateFailListRecordErrorGetFromCache(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(QVELEnclosureFirmUpdateFailCheck());

    sandbox::WriteFile(kFail, "");
    list = kUntouched;
    EXPECT_EQ(QVELEnclosureFirmUpdateFailListFullGetFromCache(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(QVELEnclosureFirmUpdateFailCheck());

    EXPECT_EQ(QVELEnclosureFirmUpdateFailListFullGetFromCache(nullptr), -1);
    EXPECT_EQ(QVELEnclosureFirmUpdateFailListRecordErrorGetFromCache(nullptr), -1);
}

// The section without a modelName is dropped from both lists, while the sections around it are
// still read.
TEST_F(FwLists, TheFilteredFailureListKeepsOnlyFailingEntries) {
    sandbox::WriteFile(kFail, Section("a1", 1, "VB4854sas", 2) + Section("b2", 2, "VB4854sas", 0) +
                                  "[broken]\nencID=5\nfwTarVer=209\nrecordState=2\n" +
                                  Section("c3", 3, "VB7054sas", 2) + Section("d4", 4, "VB4854sas", 1) +
                                  Section("e5", 5, "VB4854sas", 7) + Section("f6", 6, "VB4854sas", -1));
    ENC_FW_UPDATE_INFO *list = nullptr;
    ASSERT_EQ(QVELEnclosureFirmUpdateFailListFullGetFromCache(&list), 0);
    // The full list keeps the order of the file and passes the states through as stored, 7 and -1
    // included.
    EXPECT_EQ(Rows(list), (std::vector<Row>{{1, "VB4854sas", 0xa1, 0x209, 2},
                                           {2, "VB4854sas", 0xb2, 0x209, 0},
                                           {3, "VB7054sas", 0xc3, 0x209, 2},
                                           {4, "VB4854sas", 0xd4, 0x209, 1},
                                           {5, "VB4854sas", 0xe5, 0x209, 7},
                                           {6, "VB4854sas", 0xf6, 0x209, -1}}));
    list = nullptr;
    ASSERT_EQ(QVELEnclosureFirmUpdateFailListRecordErrorGetFromCache(&list), 0);
    // Only state 2 gets through the filter; 0, 1, 7 and -1 do not. encID is the stored one, so it
    // jumps from 1 to 3.
    EXPECT_EQ(Rows(list), (std::vector<Row>{{1, "VB4854sas", 0xa1, 0x209, 2}, {3, "VB7054sas", 0xc3, 0x209, 2}}));
}
}  // namespace
