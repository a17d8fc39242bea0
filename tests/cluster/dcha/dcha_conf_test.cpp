/*
 * Checks how configuration keys are named, read, cached, written and exchanged with the peer. A
 * node number and a key number are first turned into a key name, with the own serial deciding
 * whether a side's key ends in 0 or 1; reads then try the cache for some keys and otherwise take
 * the configuration lock. Writes depend on the local role in the status file: the active
 * controller (1) changes values, the passive one (2) accepts the peer's record. Reads return 1 for
 * found, 0 for absent and -1 for failure, while writers return 0 or -1.
 */
#include <cstring>
#include <vector>

#include "dcha_fixture.hpp"

namespace {
using dcha_test::DchaTest;
using dcha_test::kCache;
using dcha_test::kConf;
using dcha_test::kStatus;

// The configurations below repeat this serial in sn0 or sn1 to choose which side is the local one.
constexpr char kOwnSerial[] = "QV24A0TEST01";

class ConfTest : public DchaTest {
protected:
    // The base set-up makes the manager's directory and empties the captured log. The kernel entry
    // ends in a newline, and the model setting is needed by QVELDCHAGetMac.
    void SetUp() override {
        DchaTest::SetUp();
        sandbox::SetKernelEntry("qvel_serial", std::string(kOwnSerial) + "\n");
        sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "support_dual_head=\"yes\"\n");
    }
    // Leaves the cache alone, so a key that was read and cached earlier keeps its old value after
    // the file is rewritten.
    static void WriteConf(const std::string &text) {
        sandbox::MakeDirs("/usr/qvel/etc/qveldcha");
        sandbox::WriteFile(kConf, text);
    }
};

// Node 1 addresses the pair as a whole, and the key number is the index in this table. Key 6 is
// the first one past the end.
TEST_F(ConfTest, HaWideKeyNames) {
    const char *names[] = {"sn_ha", "monitor_if", "mac_all_ha", "if_all", "monitor_service", "sn_ha_custom"};
    for (int key = 0; key < 6; ++key) EXPECT_STREQ(DCHAGetConfKey(1, key), names[key]);
    EXPECT_EQ(DCHAGetConfKey(1, 6), nullptr);
    EXPECT_EQ(CountLogs("(DCHAGetConfKey): Error key (6)"), 1);
}

// Node 2 is the local side, 4 the remote one, and 3 also resolves to the remote side here. With
// the own serial in sn1, local keys end in 1 and remote keys in 0; swapping the serials swaps the
// endings.
TEST_F(ConfTest, SidesFollowTheOwnSerial) {
    WriteConf("sn0=\"OTHER\"\nsn1=\"QV24A0TEST01\"\n");
    EXPECT_STREQ(DCHAGetConfKey(2, 0), "sn1");
    EXPECT_STREQ(DCHAGetConfKey(4, 0), "sn0");
    EXPECT_STREQ(DCHAGetConfKey(4, 2), "mac_all0");
    EXPECT_STREQ(DCHAGetConfKey(3, 5), "sn0_custom");
    WriteConf("sn0=\"QV24A0TEST01\"\nsn1=\"OTHER\"\n");
    EXPECT_STREQ(DCHAGetConfKey(2, 2), "mac_all0");
    EXPECT_STREQ(DCHAGetConfKey(4, 5), "sn1_custom");
    // Both equal: the right one, because "sn1" is compared first.
    WriteConf("sn0=\"QV24A0TEST01\"\nsn1=\"QV24A0TEST01\"\n");
    EXPECT_STREQ(DCHAGetConfKey(2, 0), "sn1");
    EXPECT_EQ(CountLogs("DCHA"), 0);
}

// sn0 is missing, so the sides cannot be told apart even though sn1 matches the own serial. The
// rows with keys 1, 3 and 4 ask a single side for values that are named under node 1 only, and
// each refusal has its own log line.
TEST_F(ConfTest, RefusedAndUnknownSides) {
    WriteConf("sn1=\"QV24A0TEST01\"\n");
    struct Case {
        int node, key;
        const char *log;
    };
    for (const Case &c : std::vector<Case>{{2, 0, "(isRoleLeftNode): Failed to get left node SN"},
                                           {4, 2, "(DCHAGetConfKey): Error"},
                                           {2, 1, "Read monitor if with not ha role"},
                                           {4, 4, "Read monitor if with not ha role"},
                                           {4, 3, "Illrgal usd on ha.conf DCHA_CONF_IF_ALL with role:4"},
                                           {2, 9, "Error key (9)"}}) {
        sandbox::ClearSyslog();
        EXPECT_EQ(DCHAGetConfKey(c.node, c.key), nullptr) << c.node << "/" << c.key;
        EXPECT_EQ(CountLogs(c.log), 1) << c.log;
    }
    WriteConf("sn0=\"A\"\nsn1=\"B\"\n");  // neither is ours
    EXPECT_EQ(DCHAGetConfKey(2, 0), nullptr);
}

// The foreign lock is held through the whole test, so a read that succeeds here did not need the
// configuration lock.
TEST_F(ConfTest, CachedKeysSkipTheLockAndFillTheCache) {
    WriteConf("sn_ha=\"PAIR1\"\nmonitor_if=\"eth0,eth1\"\n");
    sandbox::WriteFile("/tmp/dcha/.dcha.ha.conf.lock", "");
    dcha_test::ForeignLock other("/tmp/dcha/.dcha.ha.conf.lock");
    char buf[36];
    EXPECT_EQ(DCHAGetHAConf(1, 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "PAIR1");
    // Only the key that was asked for enters the cache; monitor_if stays out although the same
    // file holds it.
    EXPECT_EQ(sandbox::ReadFile(kCache), "sn_ha=\"PAIR1\"\n");
    // The second read is answered from the cache.
    WriteConf("sn_ha=\"CHANGED\"\n");
    EXPECT_EQ(DCHAGetHAConf(1, 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "PAIR1");
    // An uncached key needs the configuration lock.
    EXPECT_EQ(DCHAGetHAConf(1, 1, buf, sizeof buf), -1);
    EXPECT_EQ(CountLogs("failed to get filelock for get ha.conf"), 1);
    // Ten sleeps belong to the one failed read of monitor_if; the two reads of sn_ha before it
    // added none.
    EXPECT_EQ(sandbox::Sleeps().size(), 10u);
}

TEST_F(ConfTest, ReadsAbsentAndTooLong) {
    WriteConf("monitor_if=\"eth0,eth1\"\n");
    char buf[4];
    // The value has nine characters. It is refused rather than cut, unlike the service name list
    // further down.
    EXPECT_EQ(DCHAGetHAConf(1, 1, buf, sizeof buf), -1);  // longer than the buffer
    char big[64];
    EXPECT_EQ(DCHAGetHAConf(1, 1, big, sizeof big), 1);
    EXPECT_STREQ(big, "eth0,eth1");
    EXPECT_EQ(DCHAGetHAConf(1, 4, big, sizeof big), 0);
    EXPECT_EQ(DCHAGetHAConf(1, 4, nullptr, 4), -1);
    EXPECT_EQ(DCHAGetHAConf(2, 1, big, sizeof big), -1);
    EXPECT_EQ(CountLogs("(DCHAGetHAConf): Failed to get key"), 1);
    // The calls above include failures and an absent key; a return path that kept the lock would
    // show here.
    EXPECT_FALSE(dcha_test::IsLocked("/tmp/dcha/.dcha.ha.conf.lock"));
}

// The role is checked before anything is touched: on the passive controller the file stays as it
// was and no change marker appears.
TEST_F(ConfTest, SetOnlyOnTheActiveController) {
    WriteConf("monitor_if=\"eth0\"\n");
    SetRole(2);
    EXPECT_EQ(DCHASetHAConf(1, 1, "eth1"), -1);
    EXPECT_EQ(CountLogs("Call set ha.conf on passive"), 1);
    EXPECT_EQ(sandbox::ReadFile(kConf), "monitor_if=\"eth0\"\n");
    EXPECT_FALSE(DCHAIsConfChanged());

    SetRole(1);
    EXPECT_EQ(DCHASetHAConf(1, 1, "eth1"), 0);
    EXPECT_EQ(sandbox::ReadFile(kConf), "monitor_if=\"eth1\"\n");
    EXPECT_TRUE(DCHAIsConfChanged());
    EXPECT_FALSE(sandbox::Exists(kCache));
    EXPECT_EQ(DCHACleanConfChangeFlag(), 0);
    // The first call removed the marker, so the second has nothing to remove and reports that as a
    // failure.
    EXPECT_EQ(DCHACleanConfChangeFlag(), -1);

    // A failed write still marks the change.
    sandbox::RemoveAll("/usr/qvel/etc/qveldcha");
    EXPECT_EQ(DCHASetHAConf(1, 1, "eth2"), -1);
    EXPECT_EQ(CountLogs("Failed to set value of key (path:/usr/qvel/etc/qveldcha/ha.conf, key:monitor_if, value:eth2)"),
              1);
    EXPECT_TRUE(DCHAIsConfChanged());
}

// The cache is built anew and not merged: STALE is replaced, and sn_ha_custom disappears because
// the configuration lacks it. An absent key gets no empty line.
TEST_F(ConfTest, PrepareCachedConfRebuildsTheCache) {
    WriteConf("sn_ha=\"PAIR2\"\nmac_all_ha=\"00:11:22:33:44:55\"\n");
    sandbox::WriteFile(kCache, "sn_ha=\"STALE\"\nsn_ha_custom=\"OLD\"\n");
    EXPECT_EQ(DCHAPrepareCachedConf(), 0);
    EXPECT_EQ(sandbox::ReadFile(kCache), "sn_ha=\"PAIR2\"\nmac_all_ha=\"00:11:22:33:44:55\"\n");
    EXPECT_EQ(CountLogs("DCHA"), 0);
}

// The planted file offers a different value, so FAKE in the buffer would mean the link was read,
// and REAL in the planted file that it was written through.
TEST_F(ConfTest, CacheIsNotFollowedThroughALink) {
    WriteConf("sn_ha=\"REAL\"\n");
    sandbox::WriteFile("/tmp/planted", "sn_ha=\"FAKE\"\n");
    sandbox::Symlink("/tmp/planted", kCache);
    char buf[36];
    EXPECT_EQ(DCHAGetHAConf(1, 0, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "REAL");
    EXPECT_EQ(sandbox::ReadFile("/tmp/planted"), "sn_ha=\"FAKE\"\n");
}

// The active controller fills the record from its file and the passive one stores it; each refuses
// the other direction.
TEST_F(ConfTest, SyncRecordRoundTrip) {
    WriteConf("sn_ha=\"P\"\nsn0=\"L\"\nsn1=\"R\"\nmonitor_if=\"eth0\"\n");
    SetRole(1);
    DCHA_SYNC_CONF c;
    // Filler instead of zeros shows that absent keys are set to empty strings: sn_ha_custom is not
    // in the file, yet its field must read "".
    std::memset(&c, 'x', sizeof c);
    EXPECT_EQ(DCHAGetSyncHAConf(&c), 0);
    EXPECT_STREQ(c.szSnHa, "P");
    EXPECT_STREQ(c.szSn1, "R");
    EXPECT_STREQ(c.szSnHaCustom, "");
    EXPECT_STREQ(c.szMonitorIf, "eth0");
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(DCHASetSyncHAConf(&c), -1);
    EXPECT_EQ(CountLogs("call set sync ha conf on active"), 1);

    SetRole(2);
    EXPECT_EQ(DCHAGetSyncHAConf(&c), -1);
    EXPECT_EQ(CountLogs("call get sync ha conf on passive"), 1);
    WriteConf("");
    // A record that is not marked valid is dropped as a whole before the first write, so the empty
    // file stays empty.
    c.valid = 0;
    EXPECT_EQ(DCHASetSyncHAConf(&c), -1);
    EXPECT_EQ(CountLogs("Conf data is not OK. Skip initialize"), 1);
    EXPECT_EQ(sandbox::ReadFile(kConf), "");
    c.valid = 1;
    EXPECT_EQ(DCHASetSyncHAConf(&c), 0);
    // All seven keys are written in a fixed order, and the three custom or absent serials become
    // empty entries. A reader then finds an empty value where the sender had no key.
    EXPECT_EQ(sandbox::ReadFile(kConf),
              "sn_ha=\"P\"\nsn0=\"L\"\nsn1=\"R\"\nsn_ha_custom=\"\"\nsn0_custom=\"\"\nsn1_custom=\"\"\n"
              "monitor_if=\"eth0\"\n");
    // Storing the peer's record sets no change marker, in contrast to DCHASetHAConf.
    EXPECT_FALSE(DCHAIsConfChanged());
}

TEST_F(ConfTest, ServiceNameList) {
    char buf[64];
    EXPECT_EQ(DCHAGetServiceNameList(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "samba iscsitrg ftpd atalk nfsd");
    char small[12];
    EXPECT_EQ(DCHAGetServiceNameList(small, sizeof small), 0);
    // Eleven characters and the terminator fill the 12 bytes. A cut list still returns 0, so the
    // result does not tell the caller that names are missing.
    EXPECT_STREQ(small, "samba iscsi");
    EXPECT_EQ(DCHAGetServiceNameList(buf, 0), -1);
    EXPECT_EQ(CountLogs("Bad parameer"), 1);
}

// The entries stand in the order of the service name list, so ftpd is index 2. The answer is not
// simply the entry: iscsitrg gives 1 although its entry is "no", and nfsd gives 0 although its
// entry is "yes". A short list or a missing key gives 0 and a log line.
TEST_F(ConfTest, SkipRestartService) {
    WriteConf("monitor_service=\"yes,no,yes,yes,yes\"\n");
    struct Case {
        const char *service;
        int skip;
    };
    for (const Case &c : std::vector<Case>{
             {"samba", 1}, {"iscsitrg", 1}, {"ftpd", 1}, {"atalk", 1}, {"nfsd", 0}, {"httpd", 0}})
        EXPECT_EQ(DCHAIsSkipRestartService(c.service), c.skip) << c.service;
    WriteConf("monitor_service=\"yes\"\n");
    EXPECT_EQ(DCHAIsSkipRestartService("ftpd"), 0);
    EXPECT_EQ(CountLogs("Get null pointer when get monitor service at index: 2. on string: yes"), 1);
    WriteConf("");
    EXPECT_EQ(DCHAIsSkipRestartService("samba"), 0);
    EXPECT_EQ(CountLogs("Failed to read ha.conf in service changed"), 1);
}

// The index starts at 0, so 2 is past the end of a list of two. The buffer holds the 17 characters
// of an address and the terminator.
TEST_F(ConfTest, MacByIndex) {
    WriteConf("mac_all_ha=\"00:11:22:33:44:55,66:77:88:99:aa:bb\"\n");
    char buf[18];
    EXPECT_EQ(QVELDCHAGetMac(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "66:77:88:99:aa:bb");
    EXPECT_EQ(QVELDCHAGetMac(2, buf, sizeof buf), -1);
    EXPECT_EQ(CountLogs("(QVELDCHAGetMac): Failed to get mac from list"), 1);
    EXPECT_EQ(QVELDCHAGetMac(-1, buf, sizeof buf), -1);
    EXPECT_EQ(QVELDCHAGetMac(0, nullptr, 4), -1);
}

// The address is present in the configuration, so the refusal comes from the model check.
TEST_F(ConfTest, MacNeedsADualControllerModel) {
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "support_dual_head=\"no\"\n");
    WriteConf("mac_all_ha=\"00:11:22:33:44:55\"\n");
    char buf[18];
    EXPECT_EQ(QVELDCHAGetMac(0, buf, sizeof buf), -1);
    EXPECT_EQ(CountLogs("This model is not dual head"), 1);
}
}  // namespace

namespace {
// A CR or LF in a value would end its line early and let the rest stand as
// a key of its own; every writer that takes a value from a caller or from
// the peer's record refuses it and leaves both files as they were.
TEST_F(ConfTest, ValuesWithALineBreakAreRefused) {
    // Holds the seven keys in the order in which the peer's record is stored, so that writing the
    // good fields of that record again leaves the text identical.
    const std::string conf = "sn_ha=\"P\"\nsn0=\"L\"\nsn1=\"R\"\nsn_ha_custom=\"\"\nsn0_custom=\"\"\nsn1_custom=\"\"\n"
                             "monitor_if=\"eth0\"\n";
    struct Row {
        const char *what;
        int role;  // local role the writer runs under
        // The lambdas capture nothing and so convert to plain function pointers. They run later,
        // once the loop has set the files and the role for the row.
        int (*write)();
        int result;
        const char *refusal;  // log line naming the key
    } rows[] = {
        {"status, LF", 1, [] { return DCHASetHAStatus(2, 5, "2\nremote_role=1"); }, -1,
         "(DCHASetHAStatusImp): Refused a value with a line break (key:local_role)"},
        {"status, CR LF, no lock", 1, [] { return DCHASetHAStatusImp(4, 8, "10.0.0.2\r\nlocal_role=\"2\""); }, -1,
         "(DCHASetHAStatusImp): Refused a value with a line break (key:remote_host_IP)"},
        {"status, CR", 1, [] { return DCHASetHAStatus(1, 42, "sda\rsdb"); }, -1,
         "(DCHASetHAStatusImp): Refused a value with a line break (key:system_disk_list)"},
        {"status, the peer's record", 2,
         [] {
             DCHA_SYNC_STATUS s;
             std::memset(&s, 0, sizeof s);
             // Written as it stands, this address would add a second local_role line and claim the
             // active role for the passive controller.
             std::strcpy(s.szDchaIp, "169.254.1.2\nlocal_role=\"1\"");
             s.role = 1;
             return DCHASetSyncHAStatus(4, &s);
         },
         -1, "(DCHASetHAStatusImp): Refused a value with a line break (key:remote_host_dcha_IP)"},
        {"configuration, LF", 1, [] { return DCHASetHAConf(1, 4, "yes\nsn_ha=EVIL"); }, -1,
         "(DCHASetHAConfImp): Refused a value with a line break (path:/usr/qvel/etc/qveldcha/ha.conf, "
         "key:monitor_service)"},
        {"configuration, CR, no lock", 1, [] { return DCHASetHAConfImp("monitor_if", "eth0\rsn_ha=EVIL"); }, -1,
         "(DCHASetHAConfImp): Refused a value with a line break (path:/usr/qvel/etc/qveldcha/ha.conf, "
         "key:monitor_if)"},
        // The peer's record: the bad field is skipped, the others are
        // written again with the values the file holds.
        {"configuration, the peer's record", 2,
         [] {
             DCHA_SYNC_CONF c;
             std::memset(&c, 0, sizeof c);
             std::strcpy(c.szSnHa, "P");
             std::strcpy(c.szSn0, "L");
             std::strcpy(c.szSn1, "R");
             std::strcpy(c.szMonitorIf, "eth0\nsn_ha=\"EVIL\"");
             // Without this mark the record would be dropped before the line break check is
             // reached.
             c.valid = 1;
             return DCHASetSyncHAConf(&c);
         },
         0,
         "(DCHASetHAConfImp): Refused a value with a line break (path:/usr/qvel/etc/qveldcha/ha.conf, "
         "key:monitor_if)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        WriteConf(conf);
        SetRole(r.role);
        // Taken after SetRole, which replaces the whole status file; an earlier copy would not
        // match.
        const std::string status = sandbox::ReadFile(kStatus);
        sandbox::ClearSyslog();
        EXPECT_EQ(r.write(), r.result);
        EXPECT_EQ(CountLogs(r.refusal), 1);
        EXPECT_EQ(sandbox::ReadFile(kStatus), status);
        EXPECT_EQ(sandbox::ReadFile(kConf), conf);
        EXPECT_FALSE(sandbox::Exists(kCache));
        // Only the status marker is checked. DCHASetHAConf sets the configuration marker even when
        // its write fails, as an earlier test shows.
        EXPECT_FALSE(DCHAIsStatusChanged());
    }
}
}  // namespace
