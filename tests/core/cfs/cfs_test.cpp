// Cluster-file-system role of the node, from the package's configuration and
// the system information file (fixed paths: runs in the appliance sandbox).
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "qvel/cfs.h"
#include "support/sandbox.hpp"

namespace {
namespace fs = std::filesystem;

// Checks how the node's cluster role, its cluster id and single keys follow from two files: the
// join switch in the system information file, and role and gluster_id in the package's
// configuration. Write creates the parent directories and replaces the whole file, so each call
// states the complete content. Cases that write nothing depend on the file being absent when they
// start.
void Write(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::trunc) << content;
}

const std::string kInfo = "/etc/qvelinfo.conf";
const std::string kGluster = QVEL_GLUSTER_CONF_PATH;

// One configuration with its three answers. The plain role needs only the package's file, while
// the other two also need the join switch and an id: role 3 with join_nxm_cms=no gives 3, 0 and 0.
struct RoleCase {
    const char *info;     // null: no file
    const char *gluster;  // null: no file
    int role;             // QVELGlusterRoleGet
    int nodeRole;         // QVELGlusterNodeRoleGet
    int storage;          // QVELGlusterIsStorageNode
};

class GlusterRole : public ::testing::TestWithParam<RoleCase> {};

TEST_P(GlusterRole, Results) {
    const RoleCase &c = GetParam();
    // A null leaves the file unwritten, so the case stands for a missing file and not for an empty
    // one.
    if (c.info) Write(kInfo, c.info);
    if (c.gluster) Write(kGluster, c.gluster);
    EXPECT_EQ(QVELGlusterRoleGet(), c.role);
    EXPECT_EQ(QVELGlusterNodeRoleGet(), c.nodeRole);
    EXPECT_EQ(QVELGlusterIsStorageNode(), c.storage);
}

// Role 15 is still accepted, while 16, 0 and x read as no role. Only the nine-digit role is an
// error, and it gives -1 from all three calls.
INSTANTIATE_TEST_SUITE_P(
    Table, GlusterRole,
    ::testing::Values(
        RoleCase{"join_nxm_cms=yes\n", "role=3\ngluster_id=abc\n", 3, 3, 1},
        RoleCase{"join_nxm_cms=\"YES\"\n", "role=2\ngluster_id=abc\n", 2, 2, 0},
        RoleCase{"join_nxm_cms=yes\n", "role=16\ngluster_id=abc\n", 0, 0, 0},
        RoleCase{"join_nxm_cms=yes\n", "role=0\ngluster_id=abc\n", 0, 0, 0},
        RoleCase{"join_nxm_cms=yes\n", "role=x\ngluster_id=abc\n", 0, 0, 0},
        RoleCase{"join_nxm_cms=yes\n", "role=15\n", 15, 0, 0},           // no id: not part of it
        RoleCase{"join_nxm_cms=no\n", "role=3\ngluster_id=abc\n", 3, 0, 0},
        RoleCase{nullptr, "role=3\ngluster_id=abc\n", 3, 0, 0},           // not joined
        RoleCase{"join_nxm_cms=yes\n", nullptr, 0, 0, 0},                 // no package
        RoleCase{"join_nxm_cms=yes\n", "gluster_id=abc\n", 0, 0, 0},      // no role line
        RoleCase{"join_nxm_cms=yes\n", "role=123456789\ngluster_id=a\n", -1, -1, -1}));  // unreadable role

TEST(GlusterRoleTest, Bits) {
    Write(kInfo, "join_nxm_cms=yes\n");
    // 6 is binary 0110, and one shared bit is enough: 12 (1100) gives 1 although its highest bit
    // is not set in the role, while 9 (1001) shares none and gives 0.
    Write(kGluster, "role=6\ngluster_id=abc\n");
    EXPECT_EQ(QVELGlusterRoleTest(1), 0);
    EXPECT_EQ(QVELGlusterRoleTest(2), 1);
    EXPECT_EQ(QVELGlusterRoleTest(9), 0);
    EXPECT_EQ(QVELGlusterRoleTest(12), 1);
}

TEST(GlusterConfGetKeyValue, Results) {
    char buf[16] = "garbage";
    EXPECT_EQ(QVELGlusterConfGetKeyValue("role", buf, sizeof(buf)), 0);  // no file
    EXPECT_STREQ(buf, "");                                                  // zeroed all the same
    Write(kGluster, "role=3\n");
    // The result counts the value's characters plus one, so "3" gives 2 and 0 is left for a key
    // that was not found.
    EXPECT_EQ(QVELGlusterConfGetKeyValue("role", buf, sizeof(buf)), 2);
    EXPECT_STREQ(buf, "3");
    EXPECT_EQ(QVELGlusterConfGetKeyValue("other", buf, sizeof(buf)), 0);
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELGlusterConfGetKeyValue(nullptr, buf, sizeof(buf)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Bad Parameter"));
}

TEST(GlusterIdGet, JoinedNodeWithRole) {
    char id[64];
    EXPECT_EQ(QVELGlusterIdGet(id, sizeof(id)), 0);  // not joined
    Write(kInfo, "join_nxm_cms=yes\n");
    Write(kGluster, "role=0\ngluster_id=abc\n");
    EXPECT_EQ(QVELGlusterIdGet(id, sizeof(id)), 0);  // no role
    Write(kGluster, "role=1\ngluster_id=cluster-7\n");
    // Nine characters plus one.
    EXPECT_EQ(QVELGlusterIdGet(id, sizeof(id)), 10);
    EXPECT_STREQ(id, "cluster-7");

    sandbox::ClearSyslog();
    char small[63];
    // The id would fit in 63 bytes; the buffer is refused for its size alone, before its content
    // matters.
    EXPECT_EQ(QVELGlusterIdGet(small, sizeof(small)), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Bad Parameter"));
    EXPECT_EQ(QVELGlusterIdGet(nullptr, 64), -1);
}
}  // namespace
