/*
 * Checks the status file through which the controllers' state is shared: roles, liveness, health
 * and failed items. Readers turn a node and a key into a name and look it up, then the typed
 * getters convert the text and choose a default when it is missing. Writers go through the status
 * lock and leave a change marker, except for the variant without lock and the one that stores the
 * peer's record. The record calls mirror local and remote entries, because what one controller
 * calls remote is local to the other. Tests set the role first, since several calls depend on it.
 */
#include <cstring>
#include <vector>

#include "dcha_fixture.hpp"
#include "qvel/szlist.h"

namespace {
using dcha_test::DchaTest;
using dcha_test::kStatus;

class StatusTest : public DchaTest {};

// Node 1 stands for the pair, 2 for the local controller, 3 and 4 for the remote one. Some keys
// give one name for several nodes, others change with the side, and some are refused for a node
// that has no such entry: key 14 accepts 1 to 3 but not 4.
TEST_F(StatusTest, KeyNamesByNode) {
    struct Case {
        int node, key;
        const char *name;  // null: refused
        const char *log;   // line of a refusal
    };
    const std::vector<Case> cases = {
        {1, 0, "is_remote_alive_by_net", nullptr},
        {2, 5, "local_role", nullptr},
        {3, 5, "remote_role", nullptr},
        {4, 5, "remote_role", nullptr},
        {1, 5, nullptr, "(DCHAGetStatusKey): Error: Get ha role on status role"},
        {1, 3, "ha_runtime_status", nullptr},
        {2, 3, nullptr, "Error: Get ha role on ha runtime status"},
        {1, 14, "monitor_service_status", nullptr},
        {2, 14, "monitor_service_status", nullptr},
        {3, 14, "monitor_service_status", nullptr},
        {4, 14, nullptr, "Error: Get ha role on status - service status"},
        {4, 20, "broadcast_get_remote_dcha_ip", nullptr},
        {2, 37, nullptr, "Error: get non remote-role on broadcast SN"},
        {2, 23, nullptr, "Error: get error node type on adjusting system raid: 2"},
        {4, 43, "blocking_tasks_remote", nullptr},
        {2, 18, "failed_local_interfaces", nullptr},
        {2, 44, nullptr, "Error key (44)"},
        {2, -1, nullptr, "Error key (-1)"},
    };
    for (const Case &c : cases) {
        // Each row expects either no log line at all or exactly one, so lines of the previous row
        // must go.
        sandbox::ClearSyslog();
        const char *got = DCHAGetStatusKey(c.node, c.key);
        if (c.name != nullptr) {
            ASSERT_NE(got, nullptr) << c.node << "/" << c.key;
            EXPECT_STREQ(got, c.name);
            EXPECT_EQ(CountLogs("DCHA"), 0);
        } else {
            EXPECT_EQ(got, nullptr) << c.node << "/" << c.key;
            EXPECT_EQ(CountLogs(c.log), 1) << c.log;
        }
    }
}

// The result is 1 for found, 0 for an absent key and -1 for a failure, so a caller can tell "not
// set" from "could not read".
TEST_F(StatusTest, ReadOneKey) {
    sandbox::WriteFile(kStatus, "local_role=\"1\"\nhealthy_status=\"\"\nlocal_host_IP=\"10.0.0.1\"\n");
    char buf[16];
    EXPECT_EQ(DCHAGetHAStatus(2, 8, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "10.0.0.1");
    EXPECT_EQ(DCHAGetHAStatus(4, 8, buf, sizeof buf), 0);
    // The address has eight characters and does not fit into four bytes. This is logged as a
    // notice, not as an error.
    EXPECT_EQ(DCHAGetHAStatus(2, 8, buf, 4), -1);  // value longer than the buffer
    EXPECT_EQ(LevelOf("Failed to get value of key (key:local_host_IP error code:"), LOG_NOTICE);
    EXPECT_EQ(DCHAGetHAStatus(2, 8, nullptr, 4), -1);
    EXPECT_EQ(DCHAGetHAStatus(2, 8, buf, 0), -1);
    EXPECT_EQ(CountLogs("(DCHAGetHAStatus): Error parameter"), 2);
    EXPECT_EQ(DCHAGetHAStatus(1, 5, buf, sizeof buf), -1);
    EXPECT_EQ(CountLogs("Failed to get key"), 1);
    sandbox::RemoveAll(kStatus);
    EXPECT_EQ(DCHAGetHAStatus(2, 8, buf, sizeof buf), -1);  // a missing file is no absent key
}

// A second write replaces the line and does not append another. The marker stays until it is
// cleaned explicitly.
TEST_F(StatusTest, SetTwiceKeepsOneLineAndMarks) {
    EXPECT_FALSE(DCHAIsStatusChanged());
    EXPECT_EQ(DCHASetHAStatus(2, 6, "eth0"), 0);
    EXPECT_EQ(DCHASetHAStatus(2, 6, "eth1"), 0);
    EXPECT_EQ(sandbox::ReadFile(kStatus), "local_host_ifname=\"eth1\"\n");
    EXPECT_TRUE(DCHAIsStatusChanged());
    DCHACleanStatusChangeFlag();
    EXPECT_FALSE(DCHAIsStatusChanged());
    // No marker from the writer without lock, nor after a failed write.
    EXPECT_EQ(DCHASetHAStatusImp(2, 6, "eth2"), 0);
    // Node 1 has no name for key 6, so the write fails before the file is touched; the null value
    // below fails as well, and neither sets the marker.
    EXPECT_EQ(DCHASetHAStatus(1, 6, "eth3"), -1);
    EXPECT_EQ(DCHASetHAStatus(2, 6, nullptr), -1);
    EXPECT_FALSE(DCHAIsStatusChanged());
    EXPECT_EQ(sandbox::ReadFile(kStatus), "local_host_ifname=\"eth2\"\n");
    EXPECT_EQ(CountLogs("(DCHASetHAStatusImp): Error parameter"), 1);
}

TEST_F(StatusTest, SetWaitsForTheStatusLock) {
    sandbox::WriteFile("/tmp/dcha/.dcha.ha.status.lock", "");
    dcha_test::ForeignLock other("/tmp/dcha/.dcha.ha.status.lock");
    EXPECT_EQ(DCHASetHAStatus(2, 6, "eth0"), -1);
    EXPECT_EQ(CountLogs("(DCHASetHAStatus): Failed to get filelock"), 1);
    // Counted before the remove call, which needs the same lock and fails on it too.
    EXPECT_EQ(sandbox::Sleeps().size(), 10u);
    EXPECT_FALSE(sandbox::Exists(kStatus));
    EXPECT_EQ(DCHARemoveHAStatus(2, 6), -1);
    EXPECT_EQ(CountLogs("Failed to get file lock for ha.status"), 1);
}

// The target claims the active role and a ready handler. Following the link would give role 1 and
// true, whereas the refused file counts as role 0 and not ready.
TEST_F(StatusTest, StatusFileIsNeverFollowedThroughALink) {
    sandbox::WriteFile("/tmp/fake", "local_role=\"1\"\nis_local_handler_ready=\"yes\"\n");
    sandbox::Symlink("/tmp/fake", kStatus);
    char buf[8];
    EXPECT_EQ(DCHAGetHAStatus(2, 5, buf, sizeof buf), -1);
    EXPECT_EQ(DCHAGetLocalRole(), 0);
    EXPECT_FALSE(DCHAIsLocalHandlerReady());
    EXPECT_EQ(DCHASetHAStatus(2, 5, "2"), -1);
    EXPECT_EQ(sandbox::ReadFile("/tmp/fake"), "local_role=\"1\"\nis_local_handler_ready=\"yes\"\n");
    // A marker that is a link does not count.
    sandbox::Symlink("/tmp/fake", "/tmp/dcha/.dcha.status.changed");
    EXPECT_FALSE(DCHAIsStatusChanged());
    // The setter refuses the link as well, so the marker cannot be made through it.
    EXPECT_NE(DCHASetStatusChangeFlag(), 0);
}

// With a key that occurs twice, the read returns the first value, "a", but the removal takes both
// lines; otherwise "b" would turn up at the next read.
TEST_F(StatusTest, RemoveAndGetAndRemove) {
    sandbox::WriteFile(kStatus, "InstallStatus=\"a\"\nservice_changed=\"yes\"\nInstallStatus=\"b\"\n");
    char buf[8];
    EXPECT_EQ(DCHAGetAndRemoveHAStatus(2, 29, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(sandbox::ReadFile(kStatus), "service_changed=\"yes\"\n");
    EXPECT_EQ(DCHAGetAndRemoveHAStatus(2, 29, buf, sizeof buf), 0);
    EXPECT_EQ(DCHARemoveHAStatus(2, 30), 0);
    EXPECT_EQ(sandbox::ReadFile(kStatus), "");
    EXPECT_EQ(DCHARemoveHAStatus(2, 3), -1);
    EXPECT_EQ(CountLogs("(DCHARemoveHAStatusImp): Failed to get key"), 1);
    // Removing a key does not count as a change, in contrast to DCHASetHAStatus.
    EXPECT_FALSE(DCHAIsStatusChanged());
    EXPECT_FALSE(dcha_test::IsLocked("/tmp/dcha/.dcha.ha.status.lock"));
}

// A role that is missing or cannot be read becomes 0, and so does a missing boot stage, so callers
// cannot tell these cases from a stored 0.
TEST_F(StatusTest, RolesAndBootStage) {
    sandbox::WriteFile(kStatus, "local_role=\"2\"\nremote_role=\"1\"\nlocal_boot_stage=\"7\"\n");
    EXPECT_EQ(DCHAGetLocalRole(), 2);
    EXPECT_EQ(DCHAGetRemoteRole(), 1);
    EXPECT_EQ(DCHAGetLocalRoleIfRunning(), 2);
    EXPECT_EQ(DCHAGetLocalBootStage(), 7);
    sandbox::WriteFile(kStatus, "local_role=\"0001\"\n");
    EXPECT_EQ(DCHAGetLocalRole(), 0);  // four characters do not fit
    EXPECT_EQ(LevelOf("(DCHAGetLocalRole): Failed to get role from ha status"), LOG_NOTICE);
    EXPECT_EQ(DCHAGetRemoteRole(), 0);
    EXPECT_EQ(DCHAGetLocalBootStage(), 0);
    EXPECT_EQ(CountLogs("Failed to get boot status"), 0);  // absent is no failure
    sandbox::RemoveAll("/tmp/dcha");
    // The manager counts as running only while its directory exists. The variants that ask for
    // this first return role 0 without it.
    EXPECT_FALSE(DCHAIsManagerRunning());
    EXPECT_EQ(DCHAGetRemoteRoleIfRunning(), 0);
}

TEST_F(StatusTest, RemoteBootDone) {
    struct Case {
        const char *value;
        BOOL done;
    };
    // Values 1 and 3 count as done, while 5 and 0 do not. 255 stands for unknown and is the one
    // value here that also logs an error.
    for (const Case &c : std::vector<Case>{{"5", FALSE}, {"1", TRUE}, {"3", TRUE}, {"0", FALSE}, {"255", FALSE}}) {
        sandbox::ClearSyslog();
        sandbox::WriteFile(kStatus, std::string("remote_boot_done_status=\"") + c.value + "\"\n");
        EXPECT_EQ(DCHAIsRemoteBootDone(), c.done) << c.value;
        EXPECT_EQ(CountLogs("Error: remote boot done status is unknown"), std::strcmp(c.value, "255") == 0 ? 1 : 0);
    }
    // The capital letter in "Yes" must not matter. Both conditions hold here, as the combined call
    // requires.
    sandbox::WriteFile(kStatus, "remote_boot_done_status=\"1\"\nis_remote_alive_by_net=\"Yes\"\n");
    EXPECT_TRUE(DCHAIsRemoteBootDoneAndAlive());
    sandbox::WriteFile(kStatus, "");
    // A missing key reads as 255, the same value as a stored unknown status.
    EXPECT_EQ(DCHAGetRemoteBootDoneStatus(), 255);
    EXPECT_EQ(CountLogs("Failed to get remote_boot_done_status from ha status"), 1);
}

TEST_F(StatusTest, RuntimeStatus) {
    sandbox::WriteFile(kStatus, "");
    // Without the key the status is taken as 1, and the failed read is only a notice.
    EXPECT_EQ(DCHAGetOriginalRuntimeStatus(), 1);
    EXPECT_EQ(LevelOf("Failed to read ha runtime status"), LOG_NOTICE);
    sandbox::WriteFile(kStatus, "ha_runtime_status=\"99\"\n");  // 0x63
    // The value is split at the lower four bits: 0x63 gives 0x03 and 0x60. The upper part keeps
    // its place and is not shifted down, so it is compared with values such as 0x60 and not 6.
    DCHA_RUNTIME_STATUS s = DCHASplitRuntimeStatus();
    EXPECT_EQ(s.low, 0x03);
    EXPECT_EQ(s.high, 0x60);
    struct Case {
        int high;
        BOOL listed;
    };
    // The upper part is compared as a whole and not bit by bit: 0x30 combines the bits of 0x10 and
    // 0x20, both listed, and is still not listed itself.
    for (const Case &c : std::vector<Case>{{0x10, TRUE}, {0x20, TRUE}, {0x60, TRUE}, {0x40, FALSE}, {0x30, FALSE},
                                           {0x00, FALSE}, {0xA0, FALSE}})
        EXPECT_EQ(DCHAIsListedRuntimeStatus(DCHA_RUNTIME_STATUS{0, c.high}), c.listed) << c.high;
}

TEST_F(StatusTest, HealthyStatusText) {
    struct Case {
        const char *value;
        const char *text;
    };
    // The value is a set of bits, and the gravest one decides. 33554433 is 2^25 plus 1: bit 0
    // alone gives a warning, but together they give "error". 134217728 is 2^27 and still healthy,
    // so a nonzero value does not always mean trouble.
    for (const Case &c : std::vector<Case>{{"8", "error"}, {"1", "warning"}, {"262144", "warning"},
                                           {"134217728", "healthy"}, {"0", "healthy"}, {"33554433", "error"}}) {
        sandbox::WriteFile(kStatus, std::string("healthy_status=\"") + c.value + "\"\n");
        char buf[16];
        // The result is the length of the text, so success is any positive number and not 0.
        EXPECT_EQ(DCHAGetHealthyStatusText(buf, sizeof buf), static_cast<int>(std::strlen(c.text))) << c.value;
        EXPECT_STREQ(buf, c.text);
    }
    sandbox::WriteFile(kStatus, "");
    char buf[16];
    EXPECT_EQ(DCHAGetHealthyStatusText(buf, sizeof buf), -1);
    // The buffer is emptied on failure, so the text of an earlier call cannot be mistaken for a
    // result.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DCHAGetHealthyStatus(nullptr), -2);
    sandbox::RemoveAll(kStatus);
    int bits = 0;
    EXPECT_EQ(DCHAGetHealthyStatus(&bits), -2);
    EXPECT_EQ(CountLogs("Failed to get ha.status for healthy status"), 1);
}

// Flags compare without regard to case, and a missing flag counts as false, as the brixd check
// shows.
TEST_F(StatusTest, FlagsAndLiveness) {
    sandbox::WriteFile(kStatus, "is_local_handler_ready=\"YES\"\nis_remote_handler_ready=\"yes\"\n"
                                "is_remote_alive_by_net=\"no\"\nis_remote_alive_by_expander_hb=\"no\"\n");
    EXPECT_TRUE(DCHAIsLocalHandlerReady());
    EXPECT_TRUE(DCHAIsRemoteHandlerReady());
    // The remote handler is ready, but the network flag says the controller is gone, and the
    // combined check needs both.
    EXPECT_FALSE(DCHAIsRemoteHandlerReadyAndAlive());
    EXPECT_FALSE(DCHAIsBrixdReady());
    int alive = -1;
    EXPECT_EQ(DCHAGetRemoteAlive(&alive), 0);
    EXPECT_EQ(alive, 0);
    sandbox::WriteFile(kStatus, "is_remote_alive_by_net=\"yes\"\nis_remote_alive_by_expander_hb=\"no\"\n");
    // One path is enough: the network says yes and the expander heartbeat no, which gives alive.
    EXPECT_EQ(DCHAGetRemoteAlive(&alive), 0);
    EXPECT_EQ(alive, 1);
    sandbox::WriteFile(kStatus, "is_remote_alive_by_net=\"yes\"\n");
    // Both keys have to be present, even though the network flag alone would already settle the
    // answer.
    EXPECT_EQ(DCHAGetRemoteAlive(&alive), -1);  // no heartbeat key
    sandbox::RemoveAll("/tmp/dcha");
    EXPECT_EQ(DCHAGetRemoteAlive(&alive), -1);
    EXPECT_FALSE(DCHAIsRemoteAliveByNet());
}

TEST_F(StatusTest, NetConfMarker) {
    EXPECT_FALSE(DCHAIsNetConfChanging());
    EXPECT_EQ(DCHASetNetConfChanging(1), 0);
    EXPECT_TRUE(DCHAIsNetConfChanging());
    EXPECT_EQ(DCHASetNetConfChanging(0), 0);
    EXPECT_FALSE(DCHAIsNetConfChanging());
    // The marker is gone after the first removal, so removing it again is reported as a failure.
    EXPECT_EQ(DCHASetNetConfChanging(0), -1);
}

// Zeroing leaves the fields that are not set as empty strings. szBlockingTasks stays empty on
// purpose of the store test below, which expects no line for it.
DCHA_SYNC_STATUS Record(int role) {
    DCHA_SYNC_STATUS s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.szDchaIp, "169.254.1.2");
    std::strcpy(s.szHostIp, "10.0.0.2");
    std::strcpy(s.szIfName, "eth0");
    std::strcpy(s.szDchaIfName, "eth9");
    std::strcpy(s.szIfSpeed, "1000");
    std::strcpy(s.szHostVersion, "6.1");
    std::strcpy(s.szFailedHardware, "fan");
    std::strcpy(s.szIfHasStaticIp, "eth0");
    std::strcpy(s.szIfStatus, "up");
    std::strcpy(s.szFailedServices, "samba");
    std::strcpy(s.szFailedInterfaces, "eth1");
    std::strcpy(s.szMonitoredIfNoStaticIp, "eth2");
    s.role = role;
    return s;
}

// The local controller is passive and the peer active, so the peer's lists describe this side and
// are stored under failed_local_ names, while its addresses and role go to remote_ names.
TEST_F(StatusTest, SyncSetOnPassiveTakesTheActivePeersLists) {
    SetRole(2);
    DCHA_SYNC_STATUS s = Record(1);
    EXPECT_EQ(DCHASetSyncHAStatus(4, &s), 0);
    std::string text = sandbox::ReadFile(kStatus);
    for (const char *line : {"remote_host_dcha_IP=\"169.254.1.2\"\n", "remote_host_IP=\"10.0.0.2\"\n",
                             "remote_role=\"1\"\n", "remote_host_if_status=\"up\"\n",
                             "failed_local_services=\"samba\"\n", "failed_local_interfaces=\"eth1\"\n",
                             "monitored_if_no_static_ip=\"eth2\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("blocking_tasks_local"), std::string::npos);  // empty text is not written
    EXPECT_FALSE(DCHAIsStatusChanged());

    // Rewrites the status file to the role alone, so the lists stored by the first record cannot
    // satisfy or spoil the next checks.
    SetRole(2);
    // A peer that is itself passive is no source for the lists: they are skipped, but its role and
    // the call's result are as before.
    s = Record(2);
    EXPECT_EQ(DCHASetSyncHAStatus(4, &s), 0);
    text = sandbox::ReadFile(kStatus);
    EXPECT_EQ(text.find("failed_local_services"), std::string::npos);
    EXPECT_NE(text.find("remote_role=\"2\"\n"), std::string::npos);
    EXPECT_EQ(DCHASetSyncHAStatus(4, nullptr), -1);
}

// The reverse of the store: the active controller sends its own local_ entries, but takes the
// lists from the _remote_ keys, because they describe the peer. The failed_local_services line is
// a decoy that would show a wrong choice.
TEST_F(StatusTest, SyncGetOnActiveReadsItsEntriesAndThePeersLists) {
    sandbox::WriteFile(kStatus, "local_role=\"1\"\nlocal_host_IP=\"10.0.0.1\"\nlocal_host_if_status=\"up\"\n"
                                "failed_remote_services=\"ftpd\"\nblocking_tasks_remote=\"scrub\"\n"
                                "failed_local_services=\"wrong\"\n");
    DCHA_SYNC_STATUS s;
    // The filler shows that an entry missing from the file, such as the DCHA address, is cleared
    // and not left as it was.
    std::memset(&s, 'x', sizeof s);
    EXPECT_EQ(DCHAGetSyncHAStatus(2, &s), 0);
    EXPECT_STREQ(s.szHostIp, "10.0.0.1");
    EXPECT_STREQ(s.szIfStatus, "up");
    EXPECT_STREQ(s.szFailedServices, "ftpd");
    EXPECT_STREQ(s.szBlockingTasks, "scrub");
    EXPECT_STREQ(s.szDchaIp, "");
    EXPECT_EQ(s.role, 1);
    EXPECT_FALSE(dcha_test::IsLocked("/tmp/dcha/.dcha.ha.status.lock"));
}

TEST_F(StatusTest, SystemDiskListOnlyOnActive) {
    SetRole(2);
    EXPECT_EQ(QVELDCHAGetSystemDiskList(nullptr), -1);  // refused before the argument is looked at
    EXPECT_EQ(CountLogs("Get system disk list only support on active"), 1);
    EXPECT_EQ(CountLogs("Bad parameter"), 0);

    SetRole(1);
    PQLIBSZLIST in = QLIBCSzListAlloc(512);
    ASSERT_NE(in, nullptr);
    QLIBCSzListPush(&in, "sda");
    QLIBCSzListPush(&in, "sdb");
    // The items are joined with commas into one value; reading splits them again and keeps their
    // order.
    EXPECT_EQ(QVELDCHASetSystemDiskList(in), 0);
    EXPECT_NE(sandbox::ReadFile(kStatus).find("system_disk_list=\"sda,sdb\"\n"), std::string::npos);
    PQLIBSZLIST out = QLIBCSzListAlloc(512);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(QVELDCHAGetSystemDiskList(&out), 0);
    ASSERT_EQ(out->nItem, 2);
    EXPECT_STREQ(QLIBCSzListGet(out, 1), "sdb");
    QLIBCSzListFree(out);
    QLIBCSzListFree(in);
    // The caller has to allocate the list before the call; a pointer to a null list is refused.
    PQLIBSZLIST none = nullptr;
    EXPECT_EQ(QVELDCHAGetSystemDiskList(&none), -1);
    EXPECT_EQ(CountLogs("Bad parameter. input list is null or not alloc"), 1);
}
}  // namespace
