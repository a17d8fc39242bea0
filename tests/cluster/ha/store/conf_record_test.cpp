// The whole configuration as one record, the reset and the batch write.
#include <cstring>

#include "store_fixture.hpp"

namespace {
using hastore::kCache;
using hastore::kConf;
using hastore::StoreTest;

// Moves the whole configuration between ha.conf and a fixed-width record, and covers the reset and
// the batch write. A load overwrites just the fields whose keys exist, and a save writes the
// record's fields except the corosync key. The whole-record save leaves the run-time cache alone,
// while the batch write removes it, so the two differ in what the next read returns. Batch values
// are collected in a hash that the caller allocates and frees.
class ConfRecord : public StoreTest {};

TEST_F(ConfRecord, LoadCutsToWidthAndKeepsUnreadFields) {
    Conf("drbd_mtu_origin=\"12345678\"\nhost0=\"alpha\"\nha_if2=\"eth2\"\nmac1_11=\"00:11:22:33:44:55\"\n"
         "lan_num=\"2\"\nsn1=\"" + std::string(20, '9') + "\"\n");
    HA_CONF_RECORD rec;
    std::memset(&rec, 0, sizeof(rec));
    std::strcpy(rec.host1, "left as it was");
    ASSERT_EQ(HAConfLoad(&rec), 0);
    // The field is six bytes wide, so 12345678 keeps five digits and the terminator.
    EXPECT_STREQ(rec.drbd_mtu_origin, "12345");
    EXPECT_STREQ(rec.host0, "alpha");
    // The file has no host1, so the text put there before the load survives; callers must clear
    // the record themselves.
    EXPECT_STREQ(rec.host1, "left as it was");
    EXPECT_STREQ(rec.ha_if[2], "eth2");
    EXPECT_STREQ(rec.mac1[11], "00:11:22:33:44:55");
    EXPECT_STREQ(rec.lan_num, "2");
    // Twenty nines are cut to fifteen.
    EXPECT_EQ(std::string(rec.sn1), std::string(15, '9'));
    EXPECT_TRUE(sandbox::SyslogContains("[HA-DEBUG]"));
    EXPECT_TRUE(sandbox::SyslogContains("There is no key:host1"));
    EXPECT_TRUE(sandbox::SyslogContains("[HA-ERROR] ha_conf_record.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("There is no key:ha_if0"));

    Conf("unrelated=\"1\"\n");
    // Missing keys are tolerated one by one, but a file with no known key at all is a failure.
    EXPECT_EQ(HAConfLoad(&rec), -1);
    EXPECT_EQ(HAConfLoad(nullptr), -1);
}

TEST_F(ConfRecord, SaveWritesEveryFieldButTheCorosyncKey) {
    Conf("corosync_key=\"secret\"\nhost0=\"old\"\n# note\n");
    sandbox::WriteFile(kCache, "host0=cached\n");
    HA_CONF_RECORD rec;
    std::memset(&rec, 0, sizeof(rec));
    std::strcpy(rec.host0, "alpha");
    std::strcpy(rec.corosync_key, "other");
    std::strcpy(rec.ha_bond_ip[4], "10.0.0.4");
    // All six bytes are digits without a terminator, so the save must stop at the field's width or
    // it would run into the next field.
    std::memset(rec.drbd_mtu_origin, '7', sizeof(rec.drbd_mtu_origin));  // fills its width
    ASSERT_EQ(HAConfSave(&rec), 0);
    std::string conf = ReadConf();
    // A search limited to position 0 tests for a prefix: existing lines and the note keep their
    // places, and new keys follow behind.
    EXPECT_EQ(conf.rfind("corosync_key=\"secret\"\nhost0=\"alpha\"\n# note\n", 0), 0u) << conf;
    EXPECT_NE(conf.find("ha_bond_ip4=\"10.0.0.4\"\n"), std::string::npos);
    EXPECT_NE(conf.find("drbd_mtu_origin=\"777777\"\n"), std::string::npos);
    // Fields left at zero are still written, as empty values.
    EXPECT_NE(conf.find("mac1_11=\"\"\n"), std::string::npos);
    EXPECT_EQ(conf.find("corosync_key=\"other\""), std::string::npos);
    EXPECT_EQ(sandbox::ReadFile(kCache), "host0=cached\n");  // cache untouched
    // The cache still wins after the save, so a reader keeps seeing the old host0 until the cache
    // is dropped.
    EXPECT_EQ(Get(7), "cached");
}

TEST_F(ConfRecord, SaveRefusesAFieldWithALineBreak) {
    Conf("host0=\"old\"\n");
    HA_CONF_RECORD rec;
    std::memset(&rec, 0, sizeof(rec));
    std::strcpy(rec.host1, "b\ncorosync_key=x");
    EXPECT_EQ(HAConfSave(&rec), -1);
    // One bad field stops the whole save, and the valid fields are not written either.
    EXPECT_EQ(ReadConf(), "host0=\"old\"\n");
}

TEST_F(ConfRecord, ResetCopiesThePackageDefault) {
    Conf("host0=\"alpha\"\n");
    sandbox::MakeDirs("/var/packages/Fenwaro/target/etc");
    sandbox::WriteFile(hastore::kDefaultConf, "host0=\"\"\nlan_num=\"1\"\n");
    ASSERT_EQ(HAConfReset(), 0);
    EXPECT_EQ(ReadConf(), "host0=\"\"\nlan_num=\"1\"\n");
}

TEST_F(ConfRecord, ResetWithoutDefaultEmptiesEveryValue) {
    Conf("host0=\"alpha\"\n# comment\nlan_num=2\n");
    ASSERT_EQ(HAConfReset(), 0);
    // Comments stay, and the unquoted lan_num comes back with quotes.
    EXPECT_EQ(ReadConf(), "host0=\"\"\n# comment\nlan_num=\"\"\n");

    Conf("# nothing but a comment\n");
    // With no key to empty, the reset counts as failed.
    EXPECT_EQ(HAConfReset(), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to set keys to ha.conf"));
    sandbox::RemoveAll(kConf);
    EXPECT_EQ(HAConfReset(), -1);
}

TEST_F(ConfRecord, BatchWriteDropsTheCache) {
    Conf("host0=\"alpha\"\n");
    sandbox::WriteFile(kCache, "host0=stale\n");
    PQLIBSZHASH hash = QLIBCSzHashAlloc(1024);
    ASSERT_NE(hash, nullptr);
    // The refused calls that follow must leave this entry as it is, which the file content
    // confirms at the end.
    EXPECT_EQ(HAConfPutHashValue(&hash, 7, "beta", 0), 0);
    EXPECT_EQ(HAConfPutHashValue(&hash, 39, "aa:bb", 13), 0);  // high index accepted here
    EXPECT_EQ(HAConfPutHashValue(&hash, 39, "aa:bb", -1), -1);
    EXPECT_EQ(HAConfPutHashValue(&hash, 43, "x", 0), -1);  // virtual
    EXPECT_EQ(HAConfPutHashValue(&hash, 7, "a\nb", 0), -1);
    EXPECT_EQ(HAConfPutHashValue(nullptr, 7, "x", 0), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Invalid index: -1"));
    ASSERT_EQ(HAConfSaveAndDropCache(hash), 0);
    // The save does not take over the hash, so the test frees it.
    QLIBCSzHashFree(hash);
    EXPECT_EQ(ReadConf(), "host0=\"beta\"\nmac0_13=\"aa:bb\"\n");
    EXPECT_FALSE(sandbox::Exists(kCache));
    EXPECT_EQ(Get(7), "beta");
}

TEST_F(ConfRecord, CleanRemoteInfoOnTheHost0Node) {
    Conf("host0=\"alpha\"\nhost1=\"beta\"\nip1=\"10.0.0.2\"\nmac1_0=\"m\"\nis_hybrid=\"true\"\n");
    sandbox::WriteFile(hastore::kOrigHostTmp, "alpha");
    // This node is host0, so the remote side is host1: its name, address and MACs are emptied and
    // is_hybrid turns to "false".
    ASSERT_EQ(HAConfCleanRemoteInfo(), 0);
    std::string conf = ReadConf();
    EXPECT_EQ(conf.rfind("host0=\"alpha\"\nhost1=\"\"\nip1=\"\"\nmac1_0=\"\"\nis_hybrid=\"false\"\n", 0), 0u)
        << conf;
    // The MAC keys are emptied up to index 11 even when the file did not have them before.
    EXPECT_NE(conf.find("mac1_11=\"\"\n"), std::string::npos);
    EXPECT_EQ(conf.find("mac0_"), std::string::npos);
}

}  // namespace
