// Line helpers, daemon liveness, cluster state, interface records, binding
// progress and the tool environment.
#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cluster_fixture.hpp"
#include "qvel/error.h"

namespace {

using hacluster::ClusterTest;

// Puts small text files into the sandbox and checks how the library's file helpers and the state
// queries on top of them read, rewrite and combine them. Cluster state is reached in stages: HA
// and both daemons have to be up, both host names have to be set, and only then do the node words
// count. Binding progress lives in one key file shared by the setters, the getters and the
// passive-binding check. Several tests change files or the environment between calls, so their
// statements depend on order.
class StatusFiles : public ClusterTest {};

TEST_F(StatusFiles, FileHasLineTrimsEachLine) {
    sandbox::WriteFile("/tmp/addr", "10.0.0.1\n \t10.0.0.5  \r\n\n10.0.0.7");
    // The match is on the whole line after blanks, tabs and the carriage return are trimmed, which
    // is why the prefix 10.0.0 is not found. The last line counts without a newline.
    EXPECT_EQ(HAFileHasLine("/tmp/addr", "10.0.0.5"), 1);
    EXPECT_EQ(HAFileHasLine("/tmp/addr", "10.0.0.7"), 1);
    EXPECT_EQ(HAFileHasLine("/tmp/addr", "10.0.0"), 0);
    // The file does contain an empty line, but an empty search text never matches.
    EXPECT_EQ(HAFileHasLine("/tmp/addr", ""), 0);
    EXPECT_EQ(HAFileHasLine("/tmp/none", "10.0.0.1"), 0);
    EXPECT_EQ(HAFileHasLine(nullptr, "x"), 0);
    EXPECT_EQ(HAFileHasLine("/tmp/addr", nullptr), 0);
}

TEST_F(StatusFiles, NodeAddressNeedsHa) {
    sandbox::WriteFile("/var/lib/ha//ip.local", "  10.0.0.5 \n");
    sandbox::WriteFile("/var/lib/ha//ip.remote", "10.0.0.6\n");
    EXPECT_EQ(HAIsNodeAddress("10.0.0.5"), 0);
    // A query made while HA is off can leave this flag behind, and it would outweigh the
    // configuration keys later, so it is removed before HA is turned on.
    sandbox::RemoveAll("/tmp/.ha.not.running");
    HaRunning();
    EXPECT_EQ(HAIsNodeAddress("10.0.0.5"), 1);
    EXPECT_EQ(HAIsNodeAddress("10.0.0.6"), 1);
    EXPECT_EQ(HAIsNodeAddress("10.0.0.7"), 0);
    EXPECT_EQ(HAIsNodeAddress(nullptr), 0);
}

TEST_F(StatusFiles, TakeFirstLine) {
    sandbox::WriteFile("/tmp/q", "one\ntwo\nthree\n", 0644);
    char buf[64] = "untouched";
    ASSERT_EQ(HAFileTakeFirstLine("/tmp/q", buf, sizeof(buf)), 0);
    // The newline is handed over with the line.
    EXPECT_STREQ(buf, "one\n");
    EXPECT_EQ(sandbox::ReadFile("/tmp/q"), "two\nthree\n");
    struct stat st {};
    ASSERT_EQ(::stat("/tmp/q", &st), 0);
    // The file was created with 0644, but the remainder is written to a new temporary file that
    // takes its place, so the old mode is not kept.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    sandbox::WriteFile("/tmp/one", "only");
    // A size of 3 leaves room for two characters and the terminator. The whole line is still
    // removed from the file, so the part that did not fit is gone.
    ASSERT_EQ(HAFileTakeFirstLine("/tmp/one", buf, 3), 0);
    EXPECT_STREQ(buf, "on");
    EXPECT_EQ(sandbox::ReadFile("/tmp/one"), "");

    sandbox::WriteFile("/tmp/empty", "");
    std::strcpy(buf, "kept");
    // An empty file is a success that leaves the buffer as it was; a caller who needs to notice it
    // must preset the buffer.
    ASSERT_EQ(HAFileTakeFirstLine("/tmp/empty", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "kept");

    EXPECT_EQ(HAFileTakeFirstLine("/tmp/none", buf, sizeof(buf)), -1);
    EXPECT_EQ(HAFileTakeFirstLine("/tmp/q", buf, 0), -1);
    EXPECT_EQ(HAFileTakeFirstLine(nullptr, buf, 4), -1);

    // The temporary files went into place; none is left behind.
    glob_t g{};
    // The pattern matches names that end in a dot and six characters, the form of a temporary
    // file's random suffix.
    EXPECT_EQ(::glob("/tmp/*.??????", 0, nullptr, &g), GLOB_NOMATCH);
    ::globfree(&g);
}

TEST_F(StatusFiles, DaemonLiveness) {
    Daemons(true, true);
    EXPECT_EQ(HAIsPacemakerAlive(), 1);
    EXPECT_EQ(HAIsClusterDaemonAlive(), 1);
    // The arguments are corosync and pacemaker, in that order. One daemon without the other is
    // logged as an error, while both down is a normal state and stays silent.
    Daemons(true, false);
    EXPECT_EQ(HAIsPacemakerAlive(), 0);
    EXPECT_EQ(HAIsClusterDaemonAlive(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("ERROR. corosync:1. pcmk:0."));
    // Without this the record of the mixed case would still be found below.
    sandbox::ClearSyslog();
    Daemons(false, false);
    EXPECT_EQ(HAIsClusterDaemonAlive(), 0);
    EXPECT_FALSE(sandbox::SyslogContains("corosync:"));
}

TEST_F(StatusFiles, ClusterState) {
    Pair("nodeA", "nodeA", "nodeB");
    EXPECT_EQ(HAGetClusterState(), 4);  // HA off
    sandbox::RemoveAll("/tmp/.ha.not.running");
    HaRunning();
    Daemons(true, false);
    EXPECT_EQ(HAGetClusterState(), 4);
    Daemons(true, true);
    // Both nodes ONLINE gives 1. A node with a warning or offline status gives 2, and ONFAIL gives
    // 3 even though the peer is ONLINE. State 4 cannot appear here because HA and both daemons are
    // up.
    const struct {
        const char *status;
        int state;
    } kCases[] = {
        {"nodeA:ONLINE\nnodeB:ONLINE\n", 1},
        {"nodeA:ONLINE UNCLEAN\nnodeB:ONLINE\n", 2},
        {"nodeA:ONFAIL\nnodeB:ONLINE\n", 3},
        {"nodeA:OFFLINE\nnodeB:OFFLINE\n", 2},
    };
    for (const auto &c : kCases) {
        WriteNodeStatus(c.status);
        EXPECT_EQ(HAGetClusterState(), c.state) << c.status;
    }
    // The words are set back to the state 1 case, so the 5 below comes from the missing host name
    // alone, whichever slot is empty.
    WriteNodeStatus("nodeA:ONLINE\nnodeB:ONLINE\n");
    Pair("nodeA", "nodeA", "");
    EXPECT_EQ(HAGetClusterState(), 5);
    Pair("nodeB", "", "nodeB");
    EXPECT_EQ(HAGetClusterState(), 5);
}

TEST_F(StatusFiles, LanConfig) {
    // Index 0 has a plain and a bonded interface, index 1 has no address, and index 2 is enabled
    // with upper-case TRUE, which does not count. That makes three records.
    Conf("ha_if_enabled0=\"true\"\nha_if0=\"eth0\"\nha_ip0=\"10.0.0.1\"\nha_netmask0=\"255.0.0.0\"\n"
         "ha_bond_if_enabled0=\"true\"\nha_bond_if0=\"bond0\"\nha_bond_ip0=\"10.1.0.1\"\n"
         "ha_bond_netmask0=\"255.255.0.0\"\n"
         "ha_if_enabled1=\"true\"\nha_if1=\"eth1\"\nha_netmask1=\"255.255.255.0\"\n"
         "ha_if_enabled2=\"TRUE\"\nha_if2=\"eth2\"\n");
    HA_LAN_CONFIG recs[12];
    // The fill pattern makes untouched bytes visible: the reserved field and the unused fourth
    // record must come back cleared.
    std::memset(recs, 0x5A, sizeof(recs));
    ASSERT_EQ(HAGetLanConfig(recs, 12), 3);
    EXPECT_STREQ(recs[0].ifname, "eth0");
    EXPECT_STREQ(recs[0].addr, "10.0.0.1");
    EXPECT_STREQ(recs[0].netmask, "255.0.0.0");
    EXPECT_STREQ(recs[1].ifname, "bond0");
    EXPECT_STREQ(recs[1].addr, "10.1.0.1");
    EXPECT_STREQ(recs[1].netmask, "255.255.0.0");
    EXPECT_STREQ(recs[2].ifname, "eth1");
    // A missing address is logged with the index, but the interface keeps its record with an empty
    // string.
    EXPECT_STREQ(recs[2].addr, "");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get ip from conf. 1."));
    EXPECT_EQ(recs[0].reserved, 0);
    EXPECT_STREQ(recs[3].ifname, "");
    // The array must have room for twelve records even when fewer are in use.
    EXPECT_EQ(HAGetLanConfig(recs, 11), -1);
    EXPECT_EQ(HAGetLanConfig(nullptr, 12), -1);
}

TEST_F(StatusFiles, LanConfigNeverWritesMoreThanTwelve) {
    std::string conf;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        conf += "ha_if_enabled" + n + "=\"true\"\nha_if" + n + "=\"eth" + n + "\"\n";
        conf += "ha_bond_if_enabled" + n + "=\"true\"\nha_bond_if" + n + "=\"bond" + n + "\"\n";
    }
    Conf(conf);
    // The thirteenth record is a guard that has to keep its fill pattern.
    HA_LAN_CONFIG recs[13];
    std::memset(recs, 0x5A, sizeof(recs));
    ASSERT_EQ(HAGetLanConfig(recs, 12), 12);
    // The configuration asks for 24 records, plain then bonded for each index. Index 5 fills
    // records 10 and 11, so bond5 is the last one that fits.
    EXPECT_STREQ(recs[11].ifname, "bond5");
    EXPECT_EQ(static_cast<unsigned char>(recs[12].ifname[0]), 0x5A);
}

TEST_F(StatusFiles, BindingProgress) {
    int p = -5;
    EXPECT_EQ(HAGetBindingProgress(&p), -1);
    // A failed read still sets the output to 0, so the return value must be checked before the
    // number is used.
    EXPECT_EQ(p, 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get binding progress [0x"));
    ASSERT_EQ(HASetBindingProgress(3), 0);
    // The second setter adds its key and keeps the one already in the file.
    ASSERT_EQ(HASetUnbindingProgress(42), 0);
    EXPECT_EQ(sandbox::ReadFile("/tmp/.ha.status"), "BINDING=\"3\"\nUNBINDING=\"42\"\n");
    ASSERT_EQ(HAGetBindingProgress(&p), 0);
    EXPECT_EQ(p, 3);
    ASSERT_EQ(HAGetUnbindingProgress(&p), 0);
    EXPECT_EQ(p, 42);
    EXPECT_EQ(HAGetUnbindingProgress(nullptr), -1);
}

// Passive binding means a BINDING value of 0 or the presence of the marker file, which wins even
// over BINDING 7. A missing BINDING key is not taken as 0, as the first and last checks show.
TEST_F(StatusFiles, PassiveBinding) {
    EXPECT_EQ(HAIsPassiveBinding(), 0);
    sandbox::WriteFile("/tmp/.ha.status", "BINDING=\"0\"\n");
    EXPECT_EQ(HAIsPassiveBinding(), 1);
    sandbox::WriteFile("/tmp/.ha.status", "BINDING=\"7\"\n");
    EXPECT_EQ(HAIsPassiveBinding(), 0);
    sandbox::WriteFile("/tmp/.ha_passive_is_binding", "");
    EXPECT_EQ(HAIsPassiveBinding(), 1);
    sandbox::RemoveAll("/tmp/.ha_passive_is_binding");
    sandbox::WriteFile("/tmp/.ha.status", "UNBINDING=\"1\"\n");
    EXPECT_EQ(HAIsPassiveBinding(), 0);
}

TEST_F(StatusFiles, ToolEnvironment) {
    const char *saved = std::getenv("PATH");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    ASSERT_EQ(::setenv("PATH", "/bin", 1), 0);
    ASSERT_EQ(HASetToolEnv(), 0);
    const std::string want =
        "/var/packages/Fenwaro/target/usr/bin:/var/packages/Fenwaro/target/sbin:/bin:/usr/local/bin";
    EXPECT_EQ(std::getenv("PATH"), want);
    EXPECT_STREQ(std::getenv("OCF_ROOT"), "/var/packages/Fenwaro/target/lib/ocf/");
    // A second call must not add the directories again.
    ASSERT_EQ(HASetToolEnv(), 0);
    EXPECT_EQ(std::getenv("PATH"), want);

    ASSERT_EQ(::unsetenv("PATH"), 0);
    ASSERT_EQ(HASetToolEnv(), 0);
    // With PATH unset its place between the added directories stays empty, hence the two colons.
    EXPECT_STREQ(std::getenv("PATH"),
                 "/var/packages/Fenwaro/target/usr/bin:/var/packages/Fenwaro/target/sbin::/usr/local/bin");
    ::setenv("PATH", keep.c_str(), 1);
    ::unsetenv("OCF_ROOT");
}

}  // namespace
