// The enclosure of a disk device (encbydev) over the real enclosure-of-a-disk
// functions, a fake SAS chain and a clock that advances only with the
// lookup's own sleeps.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chain.hpp"
#include "lib/firmware/by_dev/by_dev_clock.hpp"
#include "qvel/enclosure_fw.h"

namespace ofdisk {
namespace {
using bydev::gSleeps;
using bydev::kFakeClock;

class ByDevChainTest : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        gSleeps.clear();
        previous_ = qvel::enclosure::SetByDevClock(&kFakeClock);
    }
    void TearDown() override { qvel::enclosure::SetByDevClock(previous_); }

    static std::string Get(const std::string &dev) {
        char buf[64];
        memset(buf, 'x', sizeof buf);
        if (QVELEnclosureGetByDev(dev.c_str(), buf, sizeof buf) != 0) return "<-1>";
        return buf;
    }
    static std::string Sas(int disk) { return "sas" + std::to_string(disk); }
    // The names in the run-time folder: the snapshot and nothing left behind.
    static std::vector<std::string> RunFolder() {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(QVEL_RUN_QVELSAS_FOLDER))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    const qvel::enclosure::ByDevClock *previous_ = nullptr;
};

TEST_F(ByDevChainTest, EachDiskNamesItsEnclosure) {
    LayOut();
    struct {
        std::string dev;
        const char *text;
    } cases[] = {
        {"/dev/" + Sas(kInternalDisk), "LN7938"},  // the server itself: the model alone
        {Sas(kUnitDisk), "VB4854sas-1"},
        {"/dev/" + Sas(kUnit2Disk), "VB4854sas-2"},
        {std::to_string(kUnit2Disk), "VB4854sas-2"},
    };
    for (const auto &c : cases) EXPECT_EQ(Get(c.dev), c.text) << c.dev;
    EXPECT_EQ(Get("sas77"), "<-1>");  // no disk of that number: the snapshot has none either
    EXPECT_TRUE(sandbox::SyslogContains("failed to find enclosure by disk id, even in snap shot :77[0x6100 "
                                        "enclosure_get_by_disk_id.cpp:"));
    EXPECT_TRUE(gSleeps.empty());
    EXPECT_TRUE(sandbox::Sleeps().empty());
    EXPECT_EQ(RunFolder(), std::vector<std::string>{"encListSnapShot"});
}

TEST_F(ByDevChainTest, ADiskTheLiveListLostIsAnsweredFromTheSnapshot) {
    LayOut();
    ASSERT_EQ(Get(Sas(kUnit2Disk)), "VB4854sas-2");  // saves the snapshot
    tree.RemoveAttr(unit2Disk.scsi_dir + "/block:" + unit2Disk.name);
    sandbox::ClearSyslog();

    EXPECT_EQ(Get(Sas(kUnit2Disk)), "VB4854sas-2");
    EXPECT_TRUE(sandbox::SyslogContains("failed to find enclosure by disk id, try snap shot :12[0x6100 "
                                        "enclosure_get_by_disk_id.cpp:"));
    EXPECT_FALSE(sandbox::SyslogContains("Fail to get enclosure id"));
    EXPECT_TRUE(gSleeps.empty());
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST_F(ByDevChainTest, NoUsableSnapshotFailsTheLookup) {
    LayOut();
    struct {
        const char *what;
        std::string content;  // "-": no file
        const char *line;
    } cases[] = {
        {"missing", "-", "failed to find enclosure list in snap shot[0x0700 snap_shot.cpp:"},
        {"damaged", "qvelsas-enclosure-snapshot 1\nenclosure=a000 num",
         "failed to find enclosure list in snap shot[0x4000 enclosure_list_snap_shot_get.cpp:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox::RemoveAll(QVEL_ENC_LIST_SNAPSHOT);
        sandbox::MakeDirs(QVEL_RUN_QVELSAS_FOLDER);
        if (c.content != "-") sandbox::WriteFile(QVEL_ENC_LIST_SNAPSHOT, c.content, 0644);
        sandbox::ClearSyslog();
        EXPECT_EQ(Get(Sas(40)), "<-1>");
        EXPECT_TRUE(sandbox::SyslogContains(c.line));
    }
    EXPECT_TRUE(gSleeps.empty());
}

TEST_F(ByDevChainTest, AnUnreadableNumberWaitsAboutAMinute) {
    LayOut(/*ready=*/false);  // the second unit cannot be examined: no list is all ready
    EXPECT_EQ(Get(Sas(kUnitDisk)), "VB4854sas-0");
    EXPECT_EQ(gSleeps, std::vector<unsigned>(30, 2));
    EXPECT_EQ(sandbox::SyslogCount("Fail to get enclosure id, 500000000000a000"), 1);
    EXPECT_FALSE(sandbox::Exists(QVEL_ENC_LIST_SNAPSHOT));
}

TEST_F(ByDevChainTest, ANumberIsTakenOnceTheListIsReady) {
    LayOut();
    // The SMP requests of one enumeration; fail one of the second, the one
    // that reads the number, so that only the retry finds the list ready.
    ENCLOSURE_LIST *probe = nullptr;
    ASSERT_EQ(QVELEnclosureListEnum(&probe), 0);
    QVELEnclosureListFree(probe);
    const int perEnum = fake.Calls(fakes::EnclosureFake::Call::SmpSend);
    ASSERT_GT(perEnum, 0);
    fakes::SmpFault fault;
    fault.sendResult = -1;
    fake.FailSmp(2 * perEnum + 1, fault);

    EXPECT_EQ(Get(Sas(kUnitDisk)), "VB4854sas-1");
    EXPECT_EQ(gSleeps, std::vector<unsigned>{2});
    EXPECT_FALSE(sandbox::SyslogContains("Fail to get enclosure id"));
}

TEST_F(ByDevChainTest, TheSnapshotIsReplacedWhole) {
    LayOut();
    // A link planted at the snapshot's name is replaced, not written through.
    sandbox::MakeDirs(QVEL_RUN_QVELSAS_FOLDER);
    sandbox::WriteFile("/tmp/victim", "keep\n");
    sandbox::Symlink("/tmp/victim", QVEL_ENC_LIST_SNAPSHOT);
    ASSERT_EQ(Get(Sas(kUnitDisk)), "VB4854sas-1");
    EXPECT_EQ(sandbox::ReadFile("/tmp/victim"), "keep\n");
    struct stat st {};
    ASSERT_EQ(lstat(QVEL_ENC_LIST_SNAPSHOT, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const std::string saved = SnapShotText();
    EXPECT_EQ(saved.rfind("qvelsas-enclosure-snapshot 1\n", 0), 0u);

    // A new disk (phy 33: DISK2) changes the snapshot; a write that cannot reach the disk
    // leaves the old one as it was and no temporary file.
    tree.AddDisk(unit, 33, 6, 0x5000c50000000006ULL);
    enclist::Attach(unitPhys, 33, 1, 0x5000c50000000006ULL);
    fake.SetPhys(kUnit, unitPhys);
    sandbox::FailSyncs(true);
    EXPECT_EQ(Get(Sas(6)), "VB4854sas-1");  // the number stands all the same
    sandbox::FailSyncs(false);
    EXPECT_EQ(SnapShotText(), saved);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to write /run/qvelsas/encListSnapShot. err=Input/output error"));
    EXPECT_EQ(RunFolder(), std::vector<std::string>{"encListSnapShot"});

    EXPECT_EQ(Get(Sas(6)), "VB4854sas-1");
    EXPECT_NE(SnapShotText(), saved);
    EXPECT_NE(SnapShotText().find("disks=5,6,"), std::string::npos);
}

}  // namespace
}  // namespace ofdisk
