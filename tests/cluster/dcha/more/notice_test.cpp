// Upgrade notices, relayed requests, state-controller notices and the peer
// shutdown, against a fake manager on the message queues.
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/dcha_manager/fake_dcha_manager.hpp"
#include "qvel/dcha.h"
#include "support/sandbox.hpp"

namespace {

// Drives the library's requests to the manager and checks both what is sent and what is left
// behind. Queue 1 holds the requests and is drained to inspect them; queue 2 holds answers, which
// a test queues before the call. Waiting is recorded as sleeps instead of spent, so a call without
// an answer quickly reaches its time-out. The upgrade calls also work on the flash version file
// and its backup, whose contents show how far a failed call got.
constexpr char kFlashVersion[] = "/.flash_version";
constexpr char kBackup[] = "/tmp/dcha/.flash_version_backup";

int Count(std::string_view text) { return sandbox::SyslogCount(text); }

// Gives the level of the first record containing the text. Syslog levels start at 0, so -1 can
// only mean that no record matched.
int LevelOf(std::string_view text) {
    for (const auto &r : sandbox::SyslogRecords())
        if (r.message.find(text) != std::string::npos) return r.level();
    return -1;
}

// Rebuilds the message type under which the library waits for its answer: hours of uptime plus
// one, shifted by 20 bits, joined with the thread id. At 7300 s of uptime and thread 1234 this is
// (3 << 20) | 1234 = 3146962. The plus one keeps the upper part above zero during the first hour.
// It must run on the thread that makes the call.
int64_t MyType() {
    struct sysinfo si {};
    ::sysinfo(&si);
    return static_cast<int64_t>(((static_cast<uint64_t>(si.uptime) / 3600 + 1) << 20) | static_cast<uint64_t>(::gettid()));
}

// The manager's answer, queued before the request: the library polls the
// answer queue without real sleeps here, so a manager process might not be
// scheduled in time. The request's send time is this second or the next;
// the answer for the other one is dropped or left behind.
class PreAnswer {
public:
    // The default result of 1 is a success; a result of 0 is an answer too, but the caller treats
    // it as a failure.
    explicit PreAnswer(int cmd, int32_t result = 1) {
        DCHA_MSG m {};
        m.mtype = MyType();
        m.cmd = cmd;
        m.result = result;
        m.sendTime = static_cast<int64_t>(std::time(nullptr));
        fake_dcha::Put(2, m);
        ++m.sendTime;
        fake_dcha::Put(2, m);
    }
    // Empties the answer queue, since at least one of the two answers is not used up and could be
    // found by a later call. The object must therefore outlive the call it serves and go before
    // the next answer is queued.
    ~PreAnswer() { fake_dcha::Drain(2); }
    // A copy's destructor would drain the queue while the original is still needed.
    PreAnswer(const PreAnswer &) = delete;
    PreAnswer &operator=(const PreAnswer &) = delete;
};

// Copies a whole record whatever dataSize says, so the size has to be checked separately. The copy
// also avoids reading the byte buffer through a pointer of another type.
DCHA_UPGRADE_INFO RecordOf(const DCHA_MSG &m) {
    DCHA_UPGRADE_INFO info {};
    std::memcpy(&info, m.data, sizeof info);
    return info;
}

class DchaNotice : public ::testing::Test {
protected:
    void SetUp() override { Prepare({}); }
    // Can be called again within a test to start over with other settings. The old state is
    // removed before the fake manager is prepared, and the log and the recorded sleeps are cleared
    // last, so that only the tested call shows in them.
    void Prepare(const fake_dcha::Setup &s) {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::RemoveAll(DCHA_DIR);
        fake_dcha::Prepare(s);
        sandbox::WriteFile(kFlashVersion, "flash_version=\"7.0-1\"\n");
        sandbox::ClearSyslog();
        sandbox::ClearSleeps();
    }
};

TEST_F(DchaNotice, UpgradeSavesTheFlashVersionAndTellsTheManager) {
    PreAnswer answer(17);
    // The old file is saved before the new version is written, so the backup holds 7.0-1 and the
    // live file 7.1-200. The record's backup flag and kind 1 tell the manager that this is a full
    // upgrade with a saved file.
    ASSERT_EQ(QVELDCHAUpgrade("7.1-200"), 0);
    auto got = fake_dcha::Drain(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cmd, 17);
    EXPECT_EQ(got[0].wantReply, 1);
    ASSERT_EQ(got[0].dataSize, sizeof(DCHA_UPGRADE_INFO));
    const DCHA_UPGRADE_INFO info = RecordOf(got[0]);
    EXPECT_EQ(info.backup, 1);
    EXPECT_EQ(info.kind, 1);
    EXPECT_STREQ(info.szSn, "SN0001");
    EXPECT_STREQ(info.szVersion, "7.1-200");
    EXPECT_EQ(sandbox::ReadFile(kBackup), "flash_version=\"7.0-1\"\n");
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.1-200\"\n");
}

TEST_F(DchaNotice, UpgradeWhilePeerIsAliveOnlyByHeartbeatSendsNothing) {
    fake_dcha::WriteStatus("is_remote_alive_by_expander_hb", "yes");
    fake_dcha::WriteStatus("is_remote_alive_by_net", "no");
    // The peer is alive but cannot be reached over the network, which has its own result of -2.
    // Both files have already changed by then, so a caller that gets this error still has a backup
    // to put back.
    EXPECT_EQ(QVELDCHAUpgrade("7.1-200"), -2);
    EXPECT_EQ(Count("Failed to send upgrade request"), 1);
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
    EXPECT_EQ(sandbox::ReadFile(kBackup), "flash_version=\"7.0-1\"\n");
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.1-200\"\n");
    // The small update reports any failure as -1.
    EXPECT_EQ(QVELDCHASmallUpdate("7.1-201", 0), -1);
}

TEST_F(DchaNotice, SmallUpdateWithoutBackupLeavesTheFlashVersionAlone) {
    PreAnswer answer(17);
    // The second argument decides about the backup: with 0, neither file is touched and the
    // record's flag is 0. The new version still travels in the record, under kind 2.
    ASSERT_EQ(QVELDCHASmallUpdate("7.1-300", 0), 0);
    auto got = fake_dcha::Drain(1);
    ASSERT_EQ(got.size(), 1u);
    const DCHA_UPGRADE_INFO info = RecordOf(got[0]);
    EXPECT_EQ(info.backup, 0);
    EXPECT_EQ(info.kind, 2);
    EXPECT_STREQ(info.szVersion, "7.1-300");
    EXPECT_FALSE(sandbox::Exists(kBackup));
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.0-1\"\n");
}

// The link must be replaced by a new file, not followed. The unchanged victim proves the first
// half, and lstat, which looks at the name itself and not at a link's target, proves the second.
TEST_F(DchaNotice, BackupIsNeverWrittenThroughALink) {
    sandbox::WriteFile("/tmp/victim", "keep");
    sandbox::Symlink("/tmp/victim", kBackup);
    PreAnswer answer(17);
    ASSERT_EQ(QVELDCHAUpgrade("7.1-200"), 0);
    EXPECT_EQ(sandbox::ReadFile("/tmp/victim"), "keep");
    struct stat st;
    ASSERT_EQ(::lstat(kBackup, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(sandbox::ReadFile(kBackup), "flash_version=\"7.0-1\"\n");
}

TEST_F(DchaNotice, VersionWithALineBreakIsRefused) {
    // The version is stored inside one quoted key=value line, so a line break would let the rest
    // of the text become a setting of its own. The refusal comes before the file is changed or a
    // request is sent.
    EXPECT_EQ(QVELDCHAUpgrade("7.1\nevil=1"), -1);
    EXPECT_EQ(Count("Error parameter"), 1);
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.0-1\"\n");
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
}

TEST_F(DchaNotice, UnansweredUpgradeFails) {
    // No answer was queued, so the wait runs out. The sending step and the upgrade each log their
    // own line.
    EXPECT_EQ(QVELDCHAUpgrade("7.1-200"), -1);
    EXPECT_EQ(Count("Failed to send request: 17"), 1);
    EXPECT_EQ(Count("Failed to send upgrade request"), 1);
    // The changed file and the backup stay for the failure notice.
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.1-200\"\n");
    EXPECT_TRUE(sandbox::Exists(kBackup));
}

TEST_F(DchaNotice, UpgradeFailPutsTheBackupBack) {
    sandbox::WriteFile(kBackup, "flash_version=\"7.0-1\"\n");
    sandbox::WriteFile(kFlashVersion, "flash_version=\"7.1-200\"\n");
    PreAnswer answer(18);
    // The backup is moved, not copied: afterwards it is gone and the live file holds 7.0-1 again.
    // The request carries no data.
    ASSERT_EQ(QVELDCHAUpgradeFail(), 0);
    auto got = fake_dcha::Drain(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cmd, 18);
    EXPECT_EQ(got[0].dataSize, 0u);
    EXPECT_FALSE(sandbox::Exists(kBackup));
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.0-1\"\n");
}

// A backup that fails the check is skipped, not treated as an error: the manager is still told
// with command 18 and the call returns 0. The planted text must not reach the flash version file.
TEST_F(DchaNotice, UpgradeFailMovesOnlyARootOwnedRegularBackup) {
    struct Case {
        const char *name;
        void (*make)();
    } cases[] = {
        {"no backup", [] {}},
        {"link", [] {
             sandbox::WriteFile("/tmp/planted", "flash_version=\"evil\"\n");
             sandbox::Symlink("/tmp/planted", kBackup);
         }},
        {"other owner", [] {
             sandbox::WriteFile(kBackup, "flash_version=\"evil\"\n");
             ASSERT_EQ(::chown(kBackup, 1000, 1000), 0);
         }},
    };
    for (const Case &c : cases) {
        Prepare({});
        c.make();
        // Created inside the loop so that each pass has its own answer and drops the unused one
        // before the next pass.
        PreAnswer answer(18);
        EXPECT_EQ(QVELDCHASmallUpdateFail(), 0) << c.name;
        auto got = fake_dcha::Drain(1);
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].cmd, 18) << c.name;
        EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.0-1\"\n") << c.name;
        // The link and the foreign file must be turned down before a move is tried, so even a
        // failed move would be wrong here.
        EXPECT_EQ(Count("Failed to execute 'mv -f"), 0) << c.name;
    }
}

TEST_F(DchaNotice, UnansweredUpgradeFailFails) {
    EXPECT_EQ(QVELDCHAUpgradeFail(), -1);
    EXPECT_EQ(Count("Failed to send request: 18"), 1);
    EXPECT_EQ(Count("Failed to send upgrade fail request"), 1);
}

TEST_F(DchaNotice, ManagerNotRunning) {
    Prepare({.running = false});
    struct Case {
        int (*call)();
        const char *log;
        // The level is part of the check, because QVELDCHAUpgradeFail and DCHAUpgradeFail log the
        // same text, the first as an error and the second as a notice.
        int level;
    } cases[] = {
        {[] { return QVELDCHAUpgrade("1"); }, "DCHA Manager is not running. Can't do upgrade", LOG_NOTICE},
        {[] { return QVELDCHASmallUpdate("1", 1); }, "DCHA Manager is not running. Can't do small update", LOG_NOTICE},
        {[] { return QVELDCHAUpgradeFail(); }, "DCHA Manager is not running. Can't notify upgrade failed", LOG_ERR},
        {[] { return QVELDCHASmallUpdateFail(); }, "DCHA Manager is not running. Can't notify small update failed",
         LOG_ERR},
        {[] { return DCHAUpgradeFail(); }, "DCHA Manager is not running. Can't notify upgrade failed", LOG_NOTICE},
    };
    for (const Case &c : cases) {
        // LevelOf returns the first match, so an earlier case's record with the same text would
        // otherwise hide the present one.
        sandbox::ClearSyslog();
        EXPECT_EQ(c.call(), -1) << c.log;
        EXPECT_EQ(LevelOf(c.log), c.level) << c.log;
    }
    // A stopped manager is noticed before the flash version file is changed.
    EXPECT_EQ(sandbox::ReadFile(kFlashVersion), "flash_version=\"7.0-1\"\n");
}

TEST_F(DchaNotice, BadArguments) {
    EXPECT_EQ(QVELDCHAUpgrade(nullptr), -1);
    EXPECT_EQ(QVELDCHASmallUpdate(nullptr, 1), -1);
    EXPECT_EQ(DCHAUpgrade(nullptr), -1);
    EXPECT_EQ(QVELDCHASendNotifyDataToRemote(nullptr), -1);
    EXPECT_EQ(QVELDCHABonding(nullptr, 4), -1);
    EXPECT_EQ(QVELDCHABonding("eth0", 0), -1);
    EXPECT_EQ(QVELDCHABonding("eth0", -4), -1);
    // One line for each of the seven calls above; zero and negative lengths are refused like a
    // null pointer.
    EXPECT_EQ(Count("Error parameter"), 7);
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
}

TEST_F(DchaNotice, MissingSerialStopsTheNotice) {
    Prepare({.serial = ""});
    // The serial number is needed for the record and is read before the backup is made, so this
    // failure leaves no backup behind.
    EXPECT_EQ(QVELDCHAUpgrade("7.1"), -1);
    EXPECT_EQ(Count("Failed to get sn"), 1);
    EXPECT_FALSE(sandbox::Exists(kBackup));
}

TEST_F(DchaNotice, RelayedRequestsCarryTheirData) {
    DCHA_REMOTE_LOG record;
    // Counting bytes make a shifted or shortened copy visible, and the zero at the start would
    // stop a copy that treats the data as text.
    for (size_t i = 0; i < sizeof record.bytes; ++i) record.bytes[i] = static_cast<unsigned char>(i);
    std::vector<char> notify(DCHA_NOTIFY_DATA_SIZE, 'n');
    std::vector<char> fan(DCHA_REQ_DATA_MAX, 'f');
    sandbox::WriteFile("/etc/qvelinfo.conf", "buzzeroffcfg=\"12\"\n");
    ASSERT_EQ(QVELDCHASendLogToRemote(record), 0);
    // The call takes no length: the library reads DCHA_NOTIFY_DATA_SIZE bytes, so the buffer must
    // be at least that large.
    ASSERT_EQ(QVELDCHASendNotifyDataToRemote(notify.data()), 0);
    ASSERT_EQ(QVELDCHASendBuzzerOffCfgToRemote(), 0);
    // DCHA_REQ_DATA_MAX is the largest size known to be accepted here; FanAdjustBounds shows that
    // DCHA_MSG_DATA_MAX is refused.
    ASSERT_EQ(QVELDCHARemoteFanAdjust(fan.data(), static_cast<int>(fan.size())), 0);
    auto sent = fake_dcha::Drain(1);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].cmd, 34);
    ASSERT_EQ(sent[0].dataSize, sizeof record);
    EXPECT_EQ(std::memcmp(sent[0].data, record.bytes, sizeof record), 0);
    EXPECT_EQ(sent[1].cmd, 52);
    EXPECT_EQ(sent[1].dataSize, static_cast<uint32_t>(DCHA_NOTIFY_DATA_SIZE));
    EXPECT_EQ(std::string(sent[1].data, DCHA_NOTIFY_DATA_SIZE), std::string(notify.begin(), notify.end()));
    EXPECT_EQ(sent[2].cmd, 36);
    EXPECT_EQ(std::string(sent[2].data, sent[2].dataSize), "12");
    EXPECT_EQ(sent[3].cmd, 45);
    EXPECT_EQ(sent[3].dataSize, static_cast<uint32_t>(DCHA_REQ_DATA_MAX));
    // None of these requests asks for a reply, which is why the test queues no answers.
    for (const DCHA_MSG &m : sent) EXPECT_EQ(m.wantReply, 0) << m.cmd;
}

TEST_F(DchaNotice, BuzzerOffWithoutAValueSendsNothing) {
    // An empty value and a missing key end the same way, so no empty setting is passed to the
    // peer.
    for (const char *conf : {"buzzeroffcfg=\"\"\n", "other=1\n"}) {
        sandbox::ClearSyslog();
        sandbox::WriteFile("/etc/qvelinfo.conf", conf);
        EXPECT_EQ(QVELDCHASendBuzzerOffCfgToRemote(), -1) << conf;
        EXPECT_EQ(Count("Failed to get buzzeroffcfg from qvelinfo.conf"), 1) << conf;
    }
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
}

TEST_F(DchaNotice, FanAdjustBounds) {
    std::vector<char> data(DCHA_MSG_DATA_MAX, 'f');
    EXPECT_EQ(QVELDCHARemoteFanAdjust(data.data(), DCHA_MSG_DATA_MAX), -1);
    EXPECT_EQ(Count("The output data size is too large"), 1);
    EXPECT_EQ(QVELDCHARemoteFanAdjust(data.data(), 0), -1);
    EXPECT_EQ(QVELDCHARemoteFanAdjust(nullptr, 5), -1);
    EXPECT_EQ(Count("Error parameter"), 2);
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
}

TEST_F(DchaNotice, RelayFailureIsLoggedWithTheCommand) {
    // The manager runs but does not take requests yet, so the failure comes from sending and not
    // from the check for a running manager.
    Prepare({.handlerReady = "no"});
    DCHA_REMOTE_LOG record {};
    EXPECT_EQ(QVELDCHASendLogToRemote(record), -1);
    EXPECT_EQ(Count("Failed to send request: 34"), 1);
}

TEST_F(DchaNotice, PasswordSyncNeedsAnOnlinePeerAndTheActiveRole) {
    // An offline peer is an expected state and logged as a notice, while a call on a controller
    // that is not active is logged as an error. Both return -1, so only the log tells them apart.
    struct Case {
        int role;
        const char *net;
        int result;
        const char *log;
        int level;
    } cases[] = {
        {1, "no", -1, "Remote is not online", LOG_NOTICE},
        {2, "yes", -1, "Failed to sync pw, local role is not active", LOG_ERR},
        {1, "yes", 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        Prepare({.localRole = c.role});
        fake_dcha::WriteStatus("is_remote_alive_by_net", c.net);
        EXPECT_EQ(QVELDCHASyncPasswdToRemote(), c.result) << c.role << c.net;
        auto sent = fake_dcha::Drain(1);
        if (c.log != nullptr) {
            EXPECT_EQ(LevelOf(c.log), c.level) << c.log;
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].cmd, 42);
            EXPECT_EQ(sent[0].dataSize, 0u);
        }
    }
}

TEST_F(DchaNotice, StateControllerNoticesWaitForTheirAnswers) {
    {
        // The braces end each answer's life before the next one is queued, because its destructor
        // empties the whole answer queue. The requests stay in queue 1 and are checked together at
        // the end, in the order of the calls.
        PreAnswer answer(55);
        EXPECT_EQ(QVELDCHABonding("bond0:eth0:eth1", 15), 0);
    }
    {
        PreAnswer answer(56);
        EXPECT_EQ(QVELDCHABondingDone(7), 0);
    }
    {
        PreAnswer answer(62);
        EXPECT_EQ(QVELDCHAResetButtonPress(), 0);
    }
    // Needs no answer, as its request does not ask for a reply.
    EXPECT_EQ(QVELDCHAAdjustSystemDisk(), 0);
    auto got = fake_dcha::Drain(1);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].cmd, 55);
    EXPECT_EQ(got[0].wantReply, 1);
    // The list is sent without a terminator: dataSize is 15, exactly the length of the text.
    EXPECT_EQ(std::string(got[0].data, got[0].dataSize), "bond0:eth0:eth1");
    EXPECT_EQ(got[1].cmd, 56);
    ASSERT_EQ(got[1].dataSize, 4u);
    int32_t v;
    std::memcpy(&v, got[1].data, sizeof v);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(got[2].cmd, 62);
    EXPECT_EQ(got[2].wantReply, 1);
    EXPECT_EQ(got[3].cmd, 29);
    EXPECT_EQ(got[3].wantReply, 0);
}

TEST_F(DchaNotice, NegativeOrMissingAnswersFail) {
    // Bonding waits 30 s, the reset button 15 s.
    EXPECT_EQ(QVELDCHAResetButtonPress(), -1);
    EXPECT_EQ(sandbox::SleepSeconds().size(), 16u);
    EXPECT_EQ(Count("Failed send msg to state controller"), 1);
    sandbox::ClearSyslog();
    fake_dcha::Drain(1);
    // An answer does arrive, but its result of 0 is not a success, so the call must fail although
    // it did not time out.
    PreAnswer negative(55, 0);
    // A list sized by the caller is logged within its size.
    const char list[] = {'e', 't', 'h', '0', 'X', 'Y'};
    // Only four of the six characters belong to the list, and no terminator follows. A log line
    // that ignored the size would show eth0XY or more.
    EXPECT_EQ(QVELDCHABonding(list, 4), -1);
    EXPECT_EQ(Count("Failed send msg to state controller, with if list [eth0]"), 1);
}

// ---- peer shutdown --------------------------------------------------------

class DchaShutdown : public DchaNotice {
protected:
    // Sets up an active controller with the given signs of life from the peer. A null pointer
    // leaves that key as Prepare made it.
    void Peer(const char *net, const char *hb) {
        Prepare({.localRole = 1});
        if (net) fake_dcha::WriteStatus("is_remote_alive_by_net", net);
        if (hb) fake_dcha::WriteStatus("is_remote_alive_by_expander_hb", hb);
    }
};

TEST_F(DchaShutdown, PeerAlreadyGoneIsNotAskedAndNotWaitedFor) {
    Peer("no", "no");
    // With both signs at "no" the goal is already reached, so the call succeeds at once without a
    // request or a sleep.
    EXPECT_EQ(QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(), 0);
    EXPECT_TRUE(fake_dcha::Drain(1).empty());
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

TEST_F(DchaShutdown, PeerThatStaysTimesOutAfterThirtySeconds) {
    struct Case {
        const char *net, *hb;
        // The extra line is expected only when the heartbeat alone shows the peer alive, and just
        // once, not for each second of waiting. The shutdown request is sent even then, unlike an
        // upgrade notice in the same state.
        int communicationLines;
    } cases[] = {{"yes", "no", 0}, {"yes", "yes", 0}, {"no", "yes", 1}};
    for (const Case &c : cases) {
        Peer(c.net, c.hb);
        EXPECT_EQ(QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(), -4) << c.net << c.hb;
        auto sent = fake_dcha::Drain(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].cmd, 14);
        EXPECT_EQ(sent[0].wantReply, 0);
        // The status files never change during the call, so the wait runs its full length: thirty
        // sleeps of one second each, then -4.
        EXPECT_EQ(sandbox::SleepSeconds(), std::vector<double>(30, 1.0));
        EXPECT_EQ(Count("WAIT REMOTE SHUTDOWN TIMEOUT"), 1);
        EXPECT_EQ(Count("Remote alive but communication not OK."), c.communicationLines);
    }
}

// Each refusal has its own result: -3 for a stopped manager, -1 for a controller that is not
// active and -2 for a request that could not be sent.
TEST_F(DchaShutdown, Refusals) {
    Prepare({.running = false});
    EXPECT_EQ(QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(), -3);
    EXPECT_EQ(LevelOf("DCHA Manager is not running. Message queue is not ready for send req"), LOG_NOTICE);
    Prepare({.localRole = 2});
    EXPECT_EQ(QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(), -1);
    EXPECT_EQ(Count("Local is not active. should not call shut down remote on active"), 1);
    Prepare({.handlerReady = "no", .localRole = 1});
    fake_dcha::WriteStatus("is_remote_alive_by_net", "yes");
    EXPECT_EQ(QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(), -2);
    EXPECT_EQ(Count("Failed to send command to remote with code: -1"), 1);
    // A failed send must return at once, since waiting makes no sense for a peer that was not
    // asked.
    EXPECT_TRUE(sandbox::Sleeps().empty());
}

// A plain TEST may not share a suite with fixture tests, hence the separate suite name. The result
// -1 is also that of a controller that is not active, so the log line is what identifies the model
// check.
TEST(DchaShutdownModel, SingleControllerModelIsRefused) {
    fake_dcha::Prepare({.dual = false});
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELDCHAShutdownRemoteAndWaitDisconnectedOnActive(), -1);
    EXPECT_EQ(sandbox::SyslogCount("Duocontrol HA is not supported on this model"), 1);
    std::vector<char> data(8, 'f');
    // Pointer and size are valid, so the refusal can only come from the model.
    EXPECT_EQ(QVELDCHARemoteFanAdjust(data.data(), 8), -1);
    EXPECT_EQ(sandbox::SyslogCount("This model is not dualhead"), 1);
}
}  // namespace
