// The enclosure of a disk device, over test doubles of the enclosure calls and
// a clock that advances only with the lookup's own sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "by_dev_clock.hpp"
#include "by_dev_doubles.hpp"
#include "firmware/enclosure_model_get_by_dev.hpp"
#include "qvel/enclosure_fw.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
using bydev::gSleeps;
using bydev::kFakeClock;
using bydev::FakeEnc;
using bydev::W;

class EncByDev : public ::testing::Test {
protected:
    void SetUp() override {
        W() = bydev::World{};
        gSleeps.clear();
        // The call hands back the clock it replaces, which TearDown restores so that the fake one
        // does not outlive the test.
        previous_ = qvel::enclosure::SetByDevClock(&kFakeClock);
    }
    void TearDown() override { qvel::enclosure::SetByDevClock(previous_); }

    // A failure comes back as its code in brackets, such as "<-1>", so it cannot pass for a model
    // text. The 'x' filling makes a missing terminator visible. cb may understate the buffer but
    // must not exceed its 128 bytes.
    std::string Get(const char *dev, int cb = 64, int *rc = nullptr) {
        char buf[128];
        memset(buf, 'x', sizeof(buf));
        const int r = QVELEnclosureGetByDev(dev, buf, cb);
        if (rc) *rc = r;
        if (r != 0) return "<" + std::to_string(r) + ">";
        return buf;
    }
    const qvel::enclosure::ByDevClock *previous_ = nullptr;
};

const FakeEnc kUnit{0x500a0b0c0d0e0f00ULL, "Quarvell-VB4854sas", 0, {1, 2, 3}, 2, 0};
const FakeEnc kServer{0x5001000000000001ULL, "Quarvell-LN7938", 1, {4, 5}, 0, 0};

TEST_F(EncByDev, TextsFromTheLiveList) {
    struct Case {
        FakeEnc enc;
        const char *dev;
        std::string text;
    } cases[] = {
        {kUnit, "/dev/sas3", "VB4854sas-2"},
        {kUnit, "sas3", "VB4854sas-2"},
        {kUnit, "3", "VB4854sas-2"},
        {kServer, "/dev/sas4", "LN7938"},
        {{7, "QUARVELL-VB7054sas", 0, {9}, 5, 0}, "sas9", "VB7054sas-5"},
        {{7, "quarvell-VB7054sas", 0, {9}, 5, 0}, "sas9", "VB7054sas-5"},
        {{7, "Other-JBOD", 0, {9}, 1, 0}, "sas9", "Other-JBOD-1"},
        {{7, "Quarvell-X", 0, {0}, 1, 0}, "/dev/sasabc", "X-1"},  // no digits: disk 0
    };
    // kServer stands first in the list, so the search has to go past it to reach the other
    // enclosures.
    for (const auto &c : cases) {
        W() = bydev::World{};
        W().live = {kServer, c.enc};
        EXPECT_EQ(Get(c.dev), c.text) << c.dev;
        EXPECT_EQ(W().calls.front(), "enum");
        EXPECT_EQ(W().calls.back(), "free") << c.dev;
        EXPECT_EQ(std::count(W().calls.begin(), W().calls.end(), "snapshot"), 0);
    }
    // gSleeps is not cleared inside the loop, so this covers every case above.
    EXPECT_TRUE(gSleeps.empty());
}

// The live list is released before the snapshot is requested, and the number is read while the
// snapshot is still held.
TEST_F(EncByDev, ADiskOnlyInTheSnapshotTakesTheSnapshotsNumber) {
    W().live = {kServer};
    W().snapshot = {kServer, {0x77, "Quarvell-VB4854sas", 0, {12}, 3, 0}};
    EXPECT_EQ(Get("/dev/sas12"), "VB4854sas-3");
    EXPECT_EQ(W().calls, (std::vector<std::string>{"enum", "free", "snapshot", "serialized id", "snapshot free"}));
    EXPECT_TRUE(gSleeps.empty());
    EXPECT_TRUE(sandbox::SyslogContains("failed to find enclosure by disk id, try snap shot :12[0x0D00 "));
}

TEST_F(EncByDev, AnEmptyLiveListFallsBackToTheSnapshot) {
    W().snapshot = {{0x77, "Quarvell-VB4854sas", 0, {12}, 3, 0}};
    EXPECT_EQ(Get("sas12"), "VB4854sas-3");
    EXPECT_EQ(W().calls, (std::vector<std::string>{"enum", "free null", "snapshot", "serialized id", "snapshot free"}));
}

// Unlike the live path, one failed read here is final: the number becomes 0 and the lookup still
// succeeds.
TEST_F(EncByDev, TheSnapshotNumberFailingGivesZeroWithoutWaiting) {
    W().snapshot = {{0x77, "Quarvell-VB4854sas", 0, {12}, 3, 100}};
    EXPECT_EQ(Get("sas12"), "VB4854sas-0");
    EXPECT_TRUE(gSleeps.empty());
    EXPECT_TRUE(sandbox::SyslogContains("Fail to get enclosure id, 77"));
}

TEST_F(EncByDev, Failures) {
    int rc = 0;
    // not found anywhere
    W().live = {kServer};
    W().snapshot = {kServer};
    EXPECT_EQ(Get("sas30", 64, &rc), "<-1>");
    EXPECT_TRUE(sandbox::SyslogContains("failed to find enclosure by disk id, even in snap shot :30[0x0D00 "));
    EXPECT_EQ(W().calls.back(), "snapshot free");
    // no snapshot
    W() = bydev::World{};
    W().snapshotOk = false;
    EXPECT_EQ(Get("sas30", 64, &rc), "<-1>");
    EXPECT_TRUE(sandbox::SyslogContains("failed to find enclosure list in snap shot[0x0D00 "));
    EXPECT_EQ(W().calls, (std::vector<std::string>{"enum", "free null", "snapshot"}));
    // no live list
    W() = bydev::World{};
    // A failed enumeration ends the lookup at once; an empty list, by contrast, leads on to the
    // snapshot.
    W().enumOk = false;
    EXPECT_EQ(Get("sas3", 64, &rc), "<-1>");
    EXPECT_TRUE(sandbox::SyslogContains("Fail to Enum enclosure List."));
    EXPECT_EQ(W().calls, (std::vector<std::string>{"enum"}));
    // no model
    W() = bydev::World{};
    W().live = {kUnit};
    W().modelFails = true;
    EXPECT_EQ(Get("sas3", 64, &rc), "<-1>");
    EXPECT_TRUE(sandbox::SyslogContains("Fail to QVELEnclosureModelGet()."));
    EXPECT_EQ(W().calls.back(), "free");
}

TEST_F(EncByDev, BadArgumentsRecordTheError) {
    char buf[16];
    // The casts give the null entries the same tuple type as the others, which the initializer
    // list requires.
    for (auto [dev, b, cb] : {std::tuple{(const char *)nullptr, buf, 16}, std::tuple{"sas1", (char *)nullptr, 16},
                              std::tuple{"sas1", buf, 0}, std::tuple{"sas1", buf, -3}}) {
        QLIBCErrSetEx(ERR_SUCCESS, "", 0);
        EXPECT_EQ(QVELEnclosureGetByDev(dev, b, cb), -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_STREQ(QLIBCErrorGetFile(), "enclosure_model_get_by_dev.cpp");
    }
    EXPECT_TRUE(W().calls.empty());
}

// The size includes the terminator: 4 keeps "VB4" of "VB4854sas-2", and 1 leaves an empty string.
// Cutting is not an error.
TEST_F(EncByDev, ASmallBufferGetsTheTextCut) {
    W().live = {kUnit};
    EXPECT_EQ(Get("sas3", 4), "VB4");
    EXPECT_EQ(Get("sas3", 1), "");
}

TEST_F(EncByDev, AnUnreadableNumberIsRetriedTwoSecondsApartForAMinute) {
    FakeEnc unit = kUnit;
    unit.idFailures = 1000;
    W().live = {unit};
    EXPECT_EQ(Get("sas3"), "VB4854sas-0");
    EXPECT_EQ(gSleeps, std::vector<unsigned>(30, 2));  // checks at 0, 2, ... 58 sleep; 60 > 59 gives up
    // One read comes before the first sleep and one after each of the 30, which makes 31.
    EXPECT_EQ(W().idCalls, 31);
    EXPECT_EQ(sandbox::SyslogCount("Fail to get enclosure id, 500a0b0c0d0e0f00"), 1);
}

TEST_F(EncByDev, ANumberThatComesLateIsTaken) {
    FakeEnc unit = kUnit;
    unit.idFailures = 3;
    W().live = {unit};
    EXPECT_EQ(Get("sas3"), "VB4854sas-2");
    // Three failed reads cost three sleeps, and the fourth read delivers number 2.
    EXPECT_EQ(gSleeps, std::vector<unsigned>(3, 2));
    EXPECT_FALSE(sandbox::SyslogContains("Fail to get enclosure id"));
}
}  // namespace
