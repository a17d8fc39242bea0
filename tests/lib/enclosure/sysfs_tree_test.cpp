// The fake sysfs tree answers the enclosure library's globs, ".." steps and
// realpath calls the way a real SAS transport class does.
#include "support/sysfs_tree.hpp"

#include <glob.h>
#include <limits.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace {

// Checks that the fake sysfs tree has the layout the enclosure library walks. Glob, RealPath and
// Base query it with the plain system calls, so links and ".." steps are resolved by the file
// system and not by the tree's own records. The fixture lays out a host, a master expander on the
// host and a slave expander on the master. The tests then compare attributes, topology and names
// found by path with the records the tree returned.
std::vector<std::string> Glob(const std::string &pattern) {
    glob_t g{};
    std::vector<std::string> out;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
}

// An empty string means the path does not resolve, for example because a link or directory is
// missing.
std::string RealPath(const std::string &p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : "";
}

std::string Base(const std::string &p) {
    std::string s = p;
    while (!s.empty() && s.back() == '/') s.pop_back();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
    return s.substr(s.rfind('/') + 1);
}

class SysfsTreeTest : public ::testing::Test {
protected:
    // The order of these members matters: each initializer uses the ones above it, host needing
    // tree, master needing host and slave needing master.
    sandbox::SysfsTree tree;
    sandbox::SysfsHost host = tree.AddHost(0, 0x500605b000000010ULL, "HBX4716-2k_1");
    sandbox::SysfsExpander master = tree.AddExpander(host, {4, 5, 6, 7}, Opts(0x5001b4d000000100ULL, "VB4854sas"));
    sandbox::SysfsExpander slave = tree.AddExpander(master, {30, 31}, Opts(0x5001b4d000000200ULL, "VB4854sas_S"));

    // Static, because it runs while the fixture's members are still being initialized. Options it
    // does not set keep their defaults.
    static sandbox::ExpanderOptions Opts(uint64_t addr, const std::string &product) {
        sandbox::ExpanderOptions o;
        o.sas_address = addr;
        o.product_id = product;
        return o;
    }
};

TEST_F(SysfsTreeTest, ClassEntriesAndAttributes) {
    // glob sorts its matches, so the expected order is fixed. The master was added first and is
    // expander-0:0.
    EXPECT_EQ(Glob("/sys/class/sas_expander/*"),
              (std::vector<std::string>{"/sys/class/sas_expander/expander-0:0", "/sys/class/sas_expander/expander-0:1"}));
    EXPECT_EQ(Glob("/sys/class/sas_host/host*"), (std::vector<std::string>{"/sys/class/sas_host/host0"}));
    EXPECT_EQ(sandbox::ReadFile("/sys/class/sas_device/expander-0:1/sas_address"), "0x5001b4d000000200\n");
    EXPECT_EQ(sandbox::ReadFile("/sys/class/sas_expander/expander-0:0/product_id"), "VB4854sas\n");
    EXPECT_EQ(sandbox::ReadFile("/sys/class/sas_expander/expander-0:0/vendor_id"), "QVEL\n");
    EXPECT_EQ(sandbox::ReadFile("/sys/class/sas_host/host0/device/scsi_host/host0/host_sas_address"),
              "0x500605b000000010\n");
    EXPECT_EQ(sandbox::ReadFile("/sys/class/scsi_host/host0/board_name"), "HBX4716-2k_1\n");
}

TEST_F(SysfsTreeTest, UpperLayerDeviceAndSesNode) {
    // The class entry is a link, and ".." climbs from the directory it leads to. Four steps up
    // from the master reach the host, and from the slave they reach the master.
    EXPECT_EQ(RealPath("/sys/class/sas_expander/expander-0:0/../../../../"), host.dir);
    EXPECT_EQ(Base(RealPath("/sys/class/sas_expander/expander-0:1/../../../../")), "expander-0:0");
    auto sg = Glob("/sys/class/sas_expander//expander-0:0/device/port-*/end_device-*/target*/*/enclosure/*/device/"
                   "scsi_generic/*");
    ASSERT_EQ(sg.size(), 1u);
    EXPECT_EQ(Base(sg[0]), master.sg_name);
    // substr(2) drops "sg", so a node named sg3 would have to read "21:3".
    EXPECT_EQ(sandbox::ReadFile(sg[0] + "/dev"), "21:" + master.sg_name.substr(2) + "\n");
    EXPECT_NE(master.sg_name, slave.sg_name);
}

TEST_F(SysfsTreeTest, DisksBelowExpanderAndHost) {
    // The slave's disk sits on phy 3 as number 12, the host's disk on phy 2 as number 1.
    auto d1 = tree.AddDisk(slave, 3, 12, 0x5000c50000000012ULL);
    auto d2 = tree.AddDisk(host, 2, 1, 0x5000c50000000001ULL);
    auto under = Glob("/sys/class/sas_expander//expander-0:1/device/port-*/end_device-*/target*/*/block:*");
    ASSERT_EQ(under.size(), 1u);
    EXPECT_EQ(Base(under[0]), "block:sas12");
    EXPECT_EQ(sandbox::ReadFile(under[0] + "/device/sas_address"), "0x5000c50000000012\n");
    // the master's own glob sees none of the slave's disks
    EXPECT_TRUE(Glob("/sys/class/sas_expander//expander-0:0/device/port-*/end_device-*/target*/*/block:*").empty());
    EXPECT_EQ(Glob("/sys/class/sas_host//host0/device/port-*/end_device-*/target*/*/block:*").size(), 1u);
    // Three steps up from the SCSI device pass the target and the end device and reach the port,
    // which lists its phys. The disk on the slave gives phy-0:1:3, the one directly on the host
    // phy-0:2.
    auto phy = Glob("/sys/block/sas12/device/../../../phy-*");
    ASSERT_EQ(phy.size(), 1u);
    EXPECT_EQ(Base(phy[0]), "phy-0:1:3");
    phy = Glob("/sys/block/sas1/device/../../../phy-*");
    ASSERT_EQ(phy.size(), 1u);
    EXPECT_EQ(Base(phy[0]), "phy-0:2");
    // The returned records name what was laid out.
    EXPECT_EQ(d1.name, "sas12");
    EXPECT_EQ(d2.name, "sas1");
    // The record and the glob must lead to the same directory.
    EXPECT_EQ(RealPath(d1.scsi_dir), RealPath(under[0] + "/device"));
    EXPECT_TRUE(sandbox::Exists(d2.scsi_dir + "/block:sas1"));
    EXPECT_EQ(RealPath("/sys/block/sas1"), RealPath(d2.block_dir));
}

TEST_F(SysfsTreeTest, ExpanderOnHostPhy) {
    // The first and last phy of the master's wide port both lead to the same expander.
    for (int phy : {4, 7}) {
        auto m = Glob("/sys/class/sas_host/host0/device/phy-*:" + std::to_string(phy) +
                      "/port/expander-*/sas_device/expander-*/sas_address");
        ASSERT_EQ(m.size(), 1u) << phy;
        EXPECT_EQ(sandbox::ReadFile(m[0]), "0x5001b4d000000100\n");
    }
    // Phy 3 lies just outside the port 4 to 7, so nothing may be found there.
    EXPECT_TRUE(Glob("/sys/class/sas_host/host0/device/phy-*:3/port/expander-*/sas_device/expander-*/sas_address")
                    .empty());
}

TEST_F(SysfsTreeTest, SetAndRemoveAttributes) {
    // The text is stored as given, without an added newline, so tests can plant malformed values.
    tree.SetAttr(slave.sas_device_dir + "/sas_address", "garbage");
    EXPECT_EQ(sandbox::ReadFile("/sys/class/sas_device/expander-0:1/sas_address"), "garbage");
    tree.RemoveAttr(slave.sg_dir + "/dev");
    EXPECT_FALSE(sandbox::Exists(slave.sg_dir + "/dev"));
    sandbox::ExpanderOptions bare = Opts(0x5001b4d000000300ULL, "X");
    bare.ses = false;
    // Phy 0 is free here because the master holds 4 to 7. This call takes it, which is what makes
    // the repeat below throw.
    auto e = tree.AddExpander(host, {0}, bare);
    EXPECT_TRUE(e.sg_name.empty());
    EXPECT_TRUE(Glob("/sys/class/sas_expander//" + e.name + "/device/port-*/end_device-*/target*/*/enclosure/*").empty());
    EXPECT_THROW(tree.AddExpander(host, {0}, bare), std::runtime_error);  // phy already in a port
}

}  // namespace
