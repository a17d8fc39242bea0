// One value through the run-time cache; setting values.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "store_fixture.hpp"

namespace {
using hastore::kCache;
using hastore::StoreTest;

// Follows single values between ha.conf and the run-time cache. A read asks the cache first and
// fills it from ha.conf on a miss, and a set updates both files. The corosync key is the exception
// and stays out of the cache in both directions. Tests that change ha.conf directly must therefore
// remove the cache before they can see the change.
class ConfGetSet : public StoreTest {};

TEST_F(ConfGetSet, FirstReadFillsTheCacheWhichThenWins) {
    Conf("host0=\"alpha\"\nha_hostname=\"cluster1\"\n");
    EXPECT_EQ(Get(17), "cluster1");
    EXPECT_EQ(sandbox::ReadFile(kCache), "ha_hostname=cluster1\n");
    Conf("ha_hostname=\"cluster2\"\n");
    EXPECT_EQ(Get(17), "cluster1");  // no fall-back while the cache has it
}

TEST_F(ConfGetSet, CorosyncKeyBypassesTheCache) {
    Conf("corosync_key=\"k1\"\n");
    EXPECT_EQ(Get(12), "k1");
    EXPECT_FALSE(sandbox::Exists(kCache));
    sandbox::WriteFile(kCache, "corosync_key=stale\n");
    // The planted cache entry is ignored on reading, and the set below leaves it as it is.
    EXPECT_EQ(Get(12), "k1");
    EXPECT_EQ(HAConfSet(12, 0, "k2"), 0);
    EXPECT_EQ(sandbox::ReadFile(kCache), "corosync_key=stale\n");
    EXPECT_EQ(ReadConf(), "corosync_key=\"k2\"\n");
}

TEST_F(ConfGetSet, CacheOfAnotherOwnerOrALinkIsNotBelieved) {
    Conf("ha_model=\"real\"\n");
    sandbox::WriteFile(kCache, "ha_model=forged\n");
    // The content is well formed, so only the changed owner can make the reader reject it.
    ASSERT_EQ(chown(kCache, 1000, 1000), 0);
    EXPECT_EQ(Get(15), "real");

    sandbox::RemoveAll(kCache);
    sandbox::WriteFile("/etc/forged.conf", "ha_model=forged\n");
    sandbox::Symlink("/etc/forged.conf", kCache);
    EXPECT_EQ(Get(15), "real");
    // The link is not written through either: filling the cache must leave its target unchanged.
    EXPECT_EQ(sandbox::ReadFile("/etc/forged.conf"), "ha_model=forged\n");
}

TEST_F(ConfGetSet, CutToTheCallersSize) {
    const std::string sn40(40, 'S');
    Conf("ha_sn=\"" + sn40 + "\"\nha_sn_custom=\"" + sn40 + "\"\nha_model=\"abc\"\n");
    EXPECT_EQ(Get(13, 0, 20), std::string(19, 'S'));
    // Size 1 has room for the terminator only, so the call succeeds with an empty string.
    EXPECT_EQ(Get(15, 0, 1), "");

    // The custom serial with size 31 is a fixed-width field without terminator.
    char buf[40];
    std::memset(buf, 'X', sizeof(buf));
    ASSERT_EQ(HAConfGet(14, 0, buf, 31), 0);
    EXPECT_EQ(std::string(buf, 31), std::string(31, 'S'));
    // All 31 bytes were serial characters, and the byte behind them must stay untouched.
    EXPECT_EQ(buf[31], 'X');

    Conf("ha_sn_custom=\"abc\"\n");
    sandbox::RemoveAll(kCache);
    std::memset(buf, 'X', sizeof(buf));
    ASSERT_EQ(HAConfGet(14, 0, buf, 31), 0);
    EXPECT_STREQ(buf, "abc");
    // A short value is padded with zeros to the full width: 3 characters and 28 zeros make 31.
    EXPECT_EQ(std::memcmp(buf + 3, std::string(28, '\0').data(), 28), 0);
}

TEST_F(ConfGetSet, ReadFailures) {
    char buf[64];
    EXPECT_EQ(HAConfGet(17, 0, buf, sizeof(buf)), -1);  // no ha.conf
    Conf("other=\"1\"\n");
    EXPECT_EQ(HAConfGet(17, 0, buf, sizeof(buf)), -1);  // no such key
    EXPECT_EQ(HAConfGet(17, 0, nullptr, 8), -1);
    EXPECT_EQ(HAConfGet(17, 0, buf, 0), -1);
    EXPECT_EQ(HAConfGet(31, 12, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get the key of conf type 31, idx 12"));
    // None of the failed reads may leave a cache file behind.
    EXPECT_FALSE(sandbox::Exists(kCache));
}

TEST_F(ConfGetSet, SetWritesBothFiles) {
    Conf("# keep\nha_model=\"old\"\nha_model=\"dup\"\nlan_num=\"2\"\n");
    ASSERT_EQ(HAConfSet(15, 0, "new model"), 0);
    ASSERT_EQ(HAConfSet(31, 3, "10.1.1.3"), 0);
    // The first ha_model line is replaced in place, its duplicate is dropped, and the new key
    // ha_ip3 goes to the end.
    EXPECT_EQ(ReadConf(), "# keep\nha_model=\"new model\"\nlan_num=\"2\"\nha_ip3=\"10.1.1.3\"\n");
    // The cache receives just the keys that were set, in quotes here, whereas a value cached by a
    // read is stored without them.
    EXPECT_EQ(sandbox::ReadFile(kCache), "ha_model=\"new model\"\nha_ip3=\"10.1.1.3\"\n");
    EXPECT_EQ(Get(15), "new model");
}

TEST_F(ConfGetSet, SetRefusesBadValues) {
    Conf("ha_model=\"old\"\n");
    EXPECT_EQ(HAConfSet(15, 0, nullptr), -1);
    // A line break would forge further keys (the secret corosync_key above all).
    EXPECT_EQ(HAConfSet(15, 0, "x\"\ncorosync_key=\"evil"), -1);
    // A lone carriage return counts as a line break too.
    EXPECT_EQ(HAConfSet(15, 0, "x\r"), -1);
    EXPECT_EQ(HAConfSet(33, 12, "true"), -1);
    EXPECT_EQ(ReadConf(), "ha_model=\"old\"\n");
    EXPECT_FALSE(sandbox::Exists(kCache));
}

TEST_F(ConfGetSet, FailedConfWriteLeavesTheCache) {
    // ha.conf's directory is missing: nothing can be written.
    sandbox::RemoveAll("/usr/qvel/etc/packages/Fenwaro");
    EXPECT_EQ(HAConfSet(15, 0, "m"), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to set key: ha_model"));
    // ha.conf has to be written first, otherwise the cache would hold a value that was never
    // stored.
    EXPECT_FALSE(sandbox::Exists(kCache));
}

}  // namespace
