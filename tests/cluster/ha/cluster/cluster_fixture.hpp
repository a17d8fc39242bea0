// A node of the pair inside the sandbox: configuration, own host name, HA
// running flag, daemon pid files and the node-status file.
#pragma once
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "qvel/ha.h"
#include "support/sandbox.hpp"

namespace hacluster {

inline constexpr char kConf[] = "/usr/qvel/etc/packages/Fenwaro/ha.conf";
inline constexpr char kConfCache[] = "/tmp/.ha.conf";
inline constexpr char kNodeStatus[] = "/tmp/ha/ha_node_status";
inline constexpr char kTarget[] = "/var/packages/Fenwaro/target";

class ClusterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/tmp/ha");
        sandbox::MakeDirs("/var/run");
        sandbox::MakeDirs("/var/lib/ha");
        sandbox::MakeDirs("/usr/qvel/etc/packages/Fenwaro");
    }
    // The configuration as key="value" lines; the cache is dropped.
    static void Conf(const std::string &lines) {
        sandbox::WriteFile(kConf, lines);
        sandbox::RemoveAll(kConfCache);
    }
    // This node named own, the pair host0/host1.
    static void Pair(const std::string &own, const std::string &host0, const std::string &host1,
                     const std::string &more = "") {
        sandbox::WriteFile("/tmp/.ha.hostname.original", own);
        Conf("host0=\"" + host0 + "\"\nhost1=\"" + host1 + "\"\n" + more);
    }
    static void HaRunning() { sandbox::WriteFile("/tmp/.ha.running", ""); }
    static void Daemons(bool corosync, bool pacemaker) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (corosync) sandbox::WriteFile("/var/run/corosync.pid", pid);
        else sandbox::RemoveAll("/var/run/corosync.pid");
        if (pacemaker) sandbox::WriteFile("/var/run/pacemaker.pid", pid);
        else sandbox::RemoveAll("/var/run/pacemaker.pid");
    }
    // HA running with both daemons alive.
    static void Cluster() {
        HaRunning();
        Daemons(true, true);
    }
    static void WriteNodeStatus(const std::string &text) { sandbox::WriteFile(kNodeStatus, text); }
    static std::string Tool(const std::string &rel) { return std::string(kTarget) + rel; }
};

}  // namespace hacluster
