// The failure exit's reset of the upgrade reason: "nxm-upgrade" leaves the
// "custom" lists of the package services, and nothing else changes.
#include <gtest/gtest.h>

#include <string>

#include "core/service/service_test_util.hpp"
#include "support/sandbox.hpp"
#include "updater/closing.h"

namespace {
// Service definitions live in the first directory. A file of the same name in the second carries
// the runtime values, and that is where the reset writes its result.
const std::string kDefaultDir = "/usr/qvel/etc/qvelservice.d";
const std::string kRuntimeDir = "/run/qvelservice/service";

std::string Runtime(const std::string &s) { return kRuntimeDir + "/" + s + ".cfg"; }

// The extra text is spliced in before the closing brace, so it must be empty or start with a
// comma. A null runtime argument means that no runtime file is written, which differs from an
// empty one.
void Service(const std::string &name, const std::string &extra, const char *runtime = nullptr) {
    sandbox::WriteFile(kDefaultDir + "/" + name + ".cfg",
                       R"({"auto_start":"yes","init_job_map":{"upstart":["j"]})" + extra + "}");
    if (runtime != nullptr) sandbox::WriteFile(Runtime(name), runtime);
}

// Compares parsed JSON instead of raw text, and is false when no value could be read from the
// file.
bool RuntimeIs(const std::string &name, const std::string &json) {
    auto j = svctest::ParseFileIfAny(Runtime(name));
    return j && svctest::SameJson(j->get(), json);
}

class ResetReason : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::RemoveAll(kDefaultDir);
        sandbox::RemoveAll(kRuntimeDir);
        sandbox::MakeDirs(kDefaultDir);
        sandbox::MakeDirs(kRuntimeDir);
    }
};
}  // namespace

TEST_F(ResetReason, RemovesTheReasonFromPackageServicesOnly) {
    // The trailing comma and the missing brace keep this text from parsing.
    const std::string broken = R"({"custom":["nxm-upgrade"],)";
    Service("pkgA", R"(,"is_package":"yes")", R"({"custom":["nxm-upgrade","other"]})");
    Service("pkgB", R"(,"is_package":"yes")", R"({"custom":["nxm-upgrade"],"k":"v"})");
    // The reason stands only in the default file here, so the reset has to create a runtime file
    // holding the remaining list, ["x"].
    Service("pkgDefault", R"(,"is_package":"yes","custom":["x","nxm-upgrade"])");
    Service("pkgNone", R"(,"is_package":"yes")");
    Service("pkgBroken", R"(,"is_package":"yes","custom":["nxm-upgrade"])", broken.c_str());
    // The flag has to be exactly "yes"; with a capital letter the service is not taken for a
    // package.
    Service("caps", R"(,"is_package":"Yes")", R"({"custom":["nxm-upgrade"]})");
    Service("plain", "", R"({"custom":["nxm-upgrade"]})");

    UPDTResetUpgradeReason();

    EXPECT_TRUE(RuntimeIs("pkgA", R"({"custom":["other"]})"));
    // Removing the last entry drops the "custom" key itself instead of leaving an empty list, and
    // the unrelated key survives.
    EXPECT_TRUE(RuntimeIs("pkgB", R"({"k":"v"})"));
    EXPECT_TRUE(RuntimeIs("pkgDefault", R"({"custom":["x"]})"));
    // There was no reason to remove, so no runtime file may appear.
    EXPECT_FALSE(sandbox::Exists(Runtime("pkgNone")));
    EXPECT_TRUE(RuntimeIs("caps", R"({"custom":["nxm-upgrade"]})"));
    EXPECT_TRUE(RuntimeIs("plain", R"({"custom":["nxm-upgrade"]})"));
    // A runtime file that does not parse is kept, and the failure is told.
    EXPECT_EQ(sandbox::ReadFile(Runtime("pkgBroken")), broken);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to reset pkgBroken [0x4000 "));
}

// The function returns nothing, so the log is the only sign of the failure. The missing directory
// must not be created on the way.
TEST_F(ResetReason, WithoutServicesItOnlyLogs) {
    sandbox::RemoveAll(kDefaultDir);
    UPDTResetUpgradeReason();
    EXPECT_TRUE(sandbox::SyslogContains("Failed to enum service [0x"));
    EXPECT_FALSE(sandbox::Exists(kDefaultDir));
}
