// Fixture of the HA configuration store tests: the package's configuration,
// the cache and the node's recorded host name at their fixed paths.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "qvel/error.h"
#include "qvel/ha.h"
#include "support/sandbox.hpp"

namespace hastore {

inline constexpr const char *kConf = "/usr/qvel/etc/packages/Fenwaro/ha.conf";
inline constexpr const char *kCache = "/tmp/.ha.conf";
inline constexpr const char *kDefaultConf = "/var/packages/Fenwaro/target/etc/ha.conf";
inline constexpr const char *kOrigHostTmp = "/tmp/.ha.hostname.original";
inline constexpr const char *kOrigHostVar = "/var/lib/ha/ha.hostname.original";

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/usr/qvel/etc/packages/Fenwaro");
        sandbox::MakeDirs("/var/lib/ha");
        sandbox::RemoveAll(kConf);
        sandbox::RemoveAll(kCache);
        sandbox::ClearSyslog();
    }
    static void Conf(const std::string &text) { sandbox::WriteFile(kConf, text); }
    static std::string ReadConf() { return sandbox::ReadFile(kConf); }
    static void HaRunning() { sandbox::WriteFile("/tmp/.ha.running", ""); }
    // This node's recorded original host name.
    static void ThisNode(const std::string &name) { sandbox::WriteFile(kOrigHostTmp, name + "\n"); }
    static std::string Get(int type, int idx = 0, int size = 64) {
        char buf[1100] = {0};
        EXPECT_EQ(HAConfGet(type, idx, buf, size), 0) << "type " << type << " idx " << idx;
        return buf;
    }
};

}  // namespace hastore
