// A fresh appliance with the cluster active and no Virtualization tools.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "fakes/virtualization/virtualization.hpp"
#include "support/sandbox.hpp"

namespace ccc_test {
namespace virt = fakes::virt;

inline constexpr const char *kVersion = "/etc.defaults/VERSION";
inline const std::string kCompatibleVersion = "buildnumber=\"23600\"\nsmallfixnumber=\"0\"\n";
inline const std::string kIncompatibleVersion = "buildnumber=\"23000\"\nsmallfixnumber=\"4\"\n";

class CccTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/usr/qvel/etc/ccc");
        virt::SetClusterActive(true);
        sandbox::ClearSyslog();
    }

    static void WriteVersion(const std::string &content) { sandbox::WriteFile(kVersion, content); }
    // A file owned by uid (root by default), as another user could leave it in /tmp.
    static void WriteOwned(const std::string &path, const std::string &content, uid_t uid = 0) {
        sandbox::WriteFile(path, content);
        if (uid != 0) {
            ASSERT_EQ(chown(path.c_str(), uid, uid), 0);
        }
    }
};
}  // namespace ccc_test
