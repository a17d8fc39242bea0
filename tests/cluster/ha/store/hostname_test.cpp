// Host names of this node (private host name per test) and safe mode.
#include <unistd.h>

#include <cstring>

#include "store_fixture.hpp"

namespace {
using hastore::kOrigHostTmp;
using hastore::kOrigHostVar;
using hastore::StoreTest;

// Looks up this node's name from its possible sources and checks the safe-mode flag. The original
// name comes from the temporary file, then from the permanent one, then from the machine name cut
// at the first dot. Each test starts with the machine name nas1.example, so a result of nas1 shows
// that the last source was used.
class Hostname : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        sandbox::MakeDirs("/run/qvelsdk/lock");
        Machine("nas1.example");
    }
    // ASSERT only returns from this helper, so after a failure the calling test would go on.
    static void Machine(const char *name) { ASSERT_EQ(sethostname(name, std::strlen(name)), 0); }
};

TEST_F(Hostname, MachineNameIsCutAtTheDomain) {
    char buf[64];
    EXPECT_EQ(HANetLnxGetHostname(buf), 1);
    EXPECT_STREQ(buf, "nas1");
    Machine("");
    std::memset(buf, 'X', sizeof(buf));
    // An empty name gives 0 and a null buffer -1, so callers can tell the two apart.
    EXPECT_EQ(HANetLnxGetHostname(buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(HANetLnxGetHostname(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(Hostname, OriginalNameSources) {
    struct Case {
        const char *name;
        const char *tmp;  // null: absent
        const char *var;
        int result;
        const char *expect;
    } cases[] = {
        {"tmp file wins", "nodeA\n", "nodeB", 1, "nodeA\n"},
        {"var file second", nullptr, "nodeB", 1, "nodeB"},
        {"empty tmp file: machine name", "", "nodeB", 1, "nas1"},
        {"neither: machine name", nullptr, nullptr, 1, "nas1"},
    };
    // A temporary file that exists but is empty ends the search through the files: the machine
    // name is used although the second file holds nodeB.
    for (const auto &c : cases) {
        sandbox::RemoveAll(kOrigHostTmp);
        sandbox::RemoveAll(kOrigHostVar);
        if (c.tmp != nullptr) sandbox::WriteFile(kOrigHostTmp, c.tmp);
        if (c.var != nullptr) sandbox::WriteFile(kOrigHostVar, c.var);
        char buf[64] = {0};
        EXPECT_EQ(HAGetOriginalHostname(buf), c.result) << c.name;
        // The line end of "nodeA" is kept, so code comparing names has to allow for it.
        EXPECT_STREQ(buf, c.expect) << c.name;
        EXPECT_EQ(HAGetHostnameString(), c.expect) << c.name;
    }
    EXPECT_EQ(HAGetOriginalHostname(nullptr), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Bad parameter."));
}

TEST_F(Hostname, ForeignTmpFileIsNotBelieved) {
    sandbox::WriteFile(kOrigHostTmp, "forged");
    ASSERT_EQ(chown(kOrigHostTmp, 1000, 1000), 0);
    sandbox::WriteFile(kOrigHostVar, "nodeB");
    char buf[64] = {0};
    EXPECT_EQ(HAGetOriginalHostname(buf), 1);
    // A file with the wrong owner is treated as absent, unlike an empty one, so the second file is
    // still asked.
    EXPECT_STREQ(buf, "nodeB");

    sandbox::RemoveAll(kOrigHostTmp);
    sandbox::WriteFile("/etc/forged", "forged");
    sandbox::Symlink("/etc/forged", kOrigHostTmp);
    // The link is rejected although its target is an ordinary file with a name in it.
    EXPECT_EQ(HAGetOriginalHostname(buf), 1);
    EXPECT_STREQ(buf, "nodeB");
}

TEST_F(Hostname, EmptyMachineNameIsReported) {
    Machine("");
    char buf[64];
    // Here 0 means that no name was found; a found name gives 1.
    EXPECT_EQ(HAGetOriginalHostname(buf), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get hostname.[0x"));
    EXPECT_EQ(HAGetHostnameString(), "");
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get hostname."));
}

TEST_F(Hostname, HostnameWithoutHa) {
    char buf[64];
    EXPECT_EQ(HAGetHostname(buf, sizeof(buf), 1), 0);
    EXPECT_STREQ(buf, "nas1");
    Machine("");
    // This call returns 0 for success, even when the name is empty, so its result must not be read
    // like that of HAGetOriginalHostname.
    EXPECT_EQ(HAGetHostname(buf, sizeof(buf), 0), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(Hostname, SafeModeNeedsHa) {
    // The file is empty because its existence is what counts.
    sandbox::WriteFile("/var/lib/ha/ha.safemode.info", "");
    // The flag file alone is not enough; with HA off the answer stays 0.
    EXPECT_EQ(HAIsSafeMode(), 0);
    HaRunning();
    EXPECT_EQ(HAIsSafeMode(), 1);
    sandbox::RemoveAll("/var/lib/ha/ha.safemode.info");
    EXPECT_EQ(HAIsSafeMode(), 0);
}

}  // namespace
