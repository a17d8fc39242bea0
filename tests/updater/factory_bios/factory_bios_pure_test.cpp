// The decisions of the factory-partition loader update and of BIOS flashing
// that need no fixed path: layouts, version rules, driver choice by kernel
// release, ROM id rules.
#include <gtest/gtest.h>

#include <string>

#include "bios_internal.hpp"
#include "factory_internal.hpp"

namespace {
using updt::bios::AmiKernel;

// The machine is judged first: i686 with 3.2.40 gets the 32-bit pair although that release is
// listed. On x86_64 a listed version only has to occur somewhere in the release, so "13.2.110"
// matches through the "3.2.11" inside it, while "3.2.4" is too short to contain "3.2.40".
TEST(BiosDriverChoice, KernelReleaseTable) {
    struct Row {
        const char *machine;
        const char *release;
        const char *tool;
        const char *object;
        AmiKernel kind;
    } rows[] = {
        {"x86_64", "2.6.32-5-amd64", "afulnx_26_64", "amifldrv_mod64_2_6_32.o", AmiKernel::kListed},
        {"x86_64", "3.2.11", "afulnx_26_64", "amifldrv_mod64_3_2_11.o", AmiKernel::kListed},
        {"x86_64", "3.2.40+", "afulnx_26_64", "amifldrv_mod64_3_2_40.o", AmiKernel::kListed},
        {"x86_64", "3.10.35", "afulnx_26_64", "amifldrv_mod64_3_10_35.o", AmiKernel::kListed},
        {"x86_64", "3.10.77-qvel #1", "afulnx_26_64", "amifldrv_mod64_3_10_77.o", AmiKernel::kListed},
        // Both contained: the earlier entry of the table wins, not the earlier text.
        {"x86_64", "3.10.35-3.2.40", "afulnx_26_64", "amifldrv_mod64_3_2_40.o", AmiKernel::kListed},
        // Containment, not a prefix rule.
        {"x86_64", "13.2.110", "afulnx_26_64", "amifldrv_mod64_3_2_11.o", AmiKernel::kListed},
        {"x86_64", "3.2.4", "afulnx_26_64", "amifldrv_mod64.o", AmiKernel::kOther},
        {"x86_64", "3.10.7", "afulnx_26_64", "amifldrv_mod64.o", AmiKernel::kOther},
        {"x86_64", "4.4.59+", "afulnx_26_64", "amifldrv_mod64.o", AmiKernel::kOther},
        {"x86_64", "", "afulnx_26_64", "amifldrv_mod64.o", AmiKernel::kOther},
        {"i686", "3.2.40", "afulnx_26_32", "amifldrv_mod32.o", AmiKernel::k32Bit},
        {"x86", "2.6.32", "afulnx_26_32", "amifldrv_mod32.o", AmiKernel::k32Bit},
    };
    for (const auto &r : rows) {
        auto d = updt::bios::ChooseAmiDriver(r.machine, r.release);
        // The tool name is a C string, so plain EXPECT_EQ would compare addresses and not the
        // text.
        EXPECT_STREQ(d.tool, r.tool) << r.machine << " " << r.release;
        EXPECT_EQ(d.object, r.object) << r.machine << " " << r.release;
        EXPECT_EQ(d.kind, r.kind) << r.machine << " " << r.release;
    }
}

TEST(BiosDriverChoice, InsydeModulesByRelease) {
    auto listed = updt::bios::ChooseInsydeModules("3.2.40-qvel");
    EXPECT_STREQ(listed.isfl, "isfl_drv_x64_3_2_40.ko");
    EXPECT_STREQ(listed.lfdd, "lfdd_drv_3_2_40.ko");
    EXPECT_TRUE(listed.forRelease);
    // The Insyde list is shorter than the AMI one: 3.10.77 has its own AMI object but takes the
    // general modules here.
    for (const char *release : {"3.10.77", "3.2.4", "6.1.0"}) {
        auto generic = updt::bios::ChooseInsydeModules(release);
        EXPECT_STREQ(generic.isfl, "isfl_drv_x64.ko") << release;
        EXPECT_STREQ(generic.lfdd, "lfdd_drv.ko") << release;
        EXPECT_FALSE(generic.forRelease) << release;
    }
}

// Blanks and line ends around the number are allowed, but inside it nothing except digits is. "2
// 05" is therefore no id, not 2 or 205. Zero is a proper id, which is why a missing one is an
// empty optional and not 0.
TEST(BiosRomId, FirstLineOfAReport) {
    struct Row {
        const char *line;
        int id;  // -1: no id
    } rows[] = {
        {"205\n", 205}, {"150", 150}, {" 207 \r\n", 207}, {"0\n", 0}, {"1234567", 1234567},
        {"", -1},       {"\n", -1},   {"abc\n", -1},      {"12a\n", -1}, {"-5\n", -1}, {"2 05\n", -1},
    };
    for (const auto &r : rows) {
        auto id = updt::bios::ParseRomId(r.line);
        if (r.id < 0)
            EXPECT_FALSE(id.has_value()) << '"' << r.line << '"';
        else
            EXPECT_EQ(id.value_or(-1), r.id) << '"' << r.line << '"';
    }
}

// The platform is the id's hundred by whole division: 200 and 299 both give 2, while 199 and 201
// give 1 and 2 although they are only two apart.
TEST(BiosRomId, BoardsAndPlatforms) {
    EXPECT_FALSE(updt::bios::IsBios100Board(99));
    EXPECT_TRUE(updt::bios::IsBios100Board(100));
    EXPECT_TRUE(updt::bios::IsBios100Board(199));
    EXPECT_FALSE(updt::bios::IsBios100Board(200));
    EXPECT_TRUE(updt::bios::SamePlatform(205, 207));
    EXPECT_TRUE(updt::bios::SamePlatform(200, 299));
    EXPECT_FALSE(updt::bios::SamePlatform(199, 201));
    EXPECT_FALSE(updt::bios::SamePlatform(0, 100));
}

// Build 2378 is the last one on the list, and there is no lower limit down to the 100 tried here.
// The model must match in full, including the final plus sign.
TEST(BiosSkipList, OldInstallersOfTwoModels) {
    EXPECT_TRUE(updt::bios::OnSkipList(2378, "quarvell_bromolow_kt8075qe+"));
    EXPECT_TRUE(updt::bios::OnSkipList(100, "quarvell_bromolow_kt52740qe+"));
    EXPECT_FALSE(updt::bios::OnSkipList(2379, "quarvell_bromolow_kt8075qe+"));
    EXPECT_FALSE(updt::bios::OnSkipList(2000, "quarvell_bromolow_kt8075qe"));
    EXPECT_FALSE(updt::bios::OnSkipList(2000, "quarvell_cedarview_kt8075qe+"));
}

TEST(FactoryLayout, PlatformsAndOldModels) {
    auto grub = updt::factory::PlatformLayout(false);
    EXPECT_STREQ(grub.dir, "boot/grub/");
    EXPECT_STREQ(grub.patchFile, "stage2");
    EXPECT_EQ(grub.threshold, 5599);
    auto efi = updt::factory::PlatformLayout(true);
    EXPECT_STREQ(efi.dir, "EFI/boot/");
    EXPECT_STREQ(efi.patchFile, "QvelBootLoader.efi");
    EXPECT_EQ(efi.threshold, 5566);
    for (bool isEfi : {false, true}) {
        // An old model changes which file is taken from the patch and the build threshold, but
        // keeps the directory of its platform.
        auto old = updt::factory::OldModelLayout(updt::factory::PlatformLayout(isEfi));
        EXPECT_STREQ(old.patchFile, "grub.oldmodel");
        EXPECT_EQ(old.threshold, 7173);
        EXPECT_TRUE(old.oldModel);
        EXPECT_STREQ(old.dir, isEfi ? "EFI/boot/" : "boot/grub/");
    }
    // Line ends are dropped before comparing, as the name may come with one. Everything else must
    // match exactly, so a trailing space, a leading letter or a different case makes it another
    // model.
    for (const char *hw : {"MY485+", "KT52740qe+", "KT52740qe+\n", "MY485+\r\n"})
        EXPECT_TRUE(updt::factory::IsOldModel(hw)) << hw;
    for (const char *hw : {"KT52740qe", "MY485", "MY485+ ", "xMY485+", "KT52740QE+", ""})
        EXPECT_FALSE(updt::factory::IsOldModel(hw)) << hw;
}

// Valid versions run from 1 to 99, with blanks and leading zeros allowed. Anything else, including
// a number too large for an int, gives the caller's second argument.
TEST(FactoryVersions, LoaderVersionText) {
    struct Row {
        const char *text;
        int version;
    } rows[] = {
        {"1", 1}, {"99", 99}, {"07", 7}, {" 5 ", 5}, {"0", 9999}, {"100", 9999},
        {"abc", 9999}, {"5abc", 9999}, {"-3", 9999}, {"", 9999}, {"99999999999999999999", 9999},
    };
    for (const auto &r : rows) EXPECT_EQ(updt::factory::LoaderVersion(r.text, 9999), r.version) << r.text;
    // The caller picks the fallback so that an unknown version blocks the update: 9999 for the
    // installed side is above any patch, and -1 for the patch side is below any installed one.
    EXPECT_EQ(updt::factory::LoaderVersion("0", -1), -1);
}

// An update is due when the build is below the threshold or the patch's version is higher than the
// installed one. Thus 5598 against 5599 updates even with equal versions, and 5599 needs a step
// such as 4 to 5. With no loader in the patch, the threshold itself stands in as the installed
// version, which no version up to 99 can exceed.
TEST(FactoryVersions, UpdateRule) {
    struct Row {
        long build;
        int threshold, installed, patch;
        bool update;
    } rows[] = {
        {5598, 5599, 5, 5, true},      // old system: always
        {5599, 5599, 5, 5, false},     // current system, same loader
        {5599, 5599, 4, 5, true},      // newer loader in the patch
        {5599, 5599, 6, 5, false},     // older loader in the patch
        {5599, 5599, 9999, 5, false},  // unknown installed version
        {5599, 5599, 4, -1, false},    // unknown patch version
        {5599, 5599, 5599, 99, false}, // no loader in the patch: only the build rule
        {5565, 5566, 5, 5, true},      // EFI threshold
        {7172, 7173, 5, 5, true},      // old model threshold
        {7173, 7173, 5, 5, false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(updt::factory::NeedsUpdate(r.build, r.threshold, r.installed, r.patch), r.update)
            << r.build << " " << r.installed << " " << r.patch;
}
}  // namespace
