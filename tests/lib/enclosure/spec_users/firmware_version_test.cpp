// The firmware version an enclosure runs and whether it is the required one.
#include <gtest/gtest.h>

#include <string>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"

namespace {
// Checks how the library reads an enclosure's firmware version and compares it with the version
// its expander model asks for. ProductRev writes the attribute the library reads under the
// expander's sysfs directory, and Enclosure is a record whose single chip points at
// "expander-0:1", so the file has to be written before a query. RequiredVersion takes the wanted
// version from the library's own spec, so the tests hold no fixed number for it.
void ProductRev(const std::string &expander, const std::string &text) {
    sandbox::MakeDirs(std::string(QVEL_SYSFS_SAS_EXPANDER) + expander);
    sandbox::WriteFile(std::string(QVEL_SYSFS_SAS_EXPANDER) + expander + "/product_rev", text);
}

// enc keeps a pointer to master in the same object, so use it where it was built: a copy would
// still point at the first object's chip.
struct Enclosure {
    EXPANDER_INFO_LIST master{};
    ENCLOSURE_INFO enc{};
    explicit Enclosure(QVEL_SAS_EXPANDER_MODEL_ID id) {
        master.master = TRUE;
        master.expanderID = id;
        std::snprintf(master.szExpanderName, sizeof master.szExpanderName, "expander-0:1");
        enc.expanderInfoList = &master;
        enc.enclosureUnique = 5;
    }
};

// Gives ~0UL when there is no spec, which differs from 0, a spec that requires no version. The
// value is copied out before the spec is freed.
unsigned long RequiredVersion(QVEL_SAS_EXPANDER_MODEL_ID id) {
    sas_expander_module_t *spec = nullptr;
    if (QVELEnclosureExpanderSpecGet(id, &spec) != 0) return ~0UL;
    const unsigned long v = spec->fwVersion;
    QVELEnclosureExpanderSpecFree(spec);
    return v;
}

TEST(FirmwareVersion, ReadsProductRevInHex) {
    ProductRev("expander-0:1", "0209\n");
    unsigned long v = 0;
    ASSERT_EQ(QVELEnclosureExpanderFirmwareVersionGet("expander-0:1", &v), 0);
    // The text is read as hex: "0209" gives 0x209, which is 521, not 209.
    EXPECT_EQ(v, 0x209u);
    EXPECT_EQ(QVELEnclosureExpanderFirmwareVersionGet("expander-0:9", &v), -1);
    EXPECT_EQ(QVELEnclosureExpanderFirmwareVersionGet(nullptr, &v), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);

    Enclosure e(QVEL_EXPANDER_ID_VB4854sas);
    ASSERT_EQ(QVELEnclosureFirmwareVersionGet(&e.enc, &v), 0);
    EXPECT_EQ(v, 0x209u);
    // With no chip marked as master there is no expander to ask; the 5 in the message is
    // enclosureUnique.
    e.master.master = FALSE;
    EXPECT_EQ(QVELEnclosureFirmwareVersionGet(&e.enc, &v), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_firmware_version_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("failed to find enclosure's master expander chip 5"));
}

TEST(FirmwareVersion, UpToDateOnlyAtTheRequiredVersion) {
    // A model that requires a version, and one that requires none.
    QVEL_SAS_EXPANDER_MODEL_ID required = QVEL_EXPANDER_ID_UNKNOWN, free = QVEL_EXPANDER_ID_UNKNOWN;
    for (int id = 1; id < QVEL_EXPANDER_ID_MAX; ++id) {
        const unsigned long v = RequiredVersion(static_cast<QVEL_SAS_EXPANDER_MODEL_ID>(id));
        // The UNKNOWN test keeps the first match, and ids without a spec (~0UL) are passed over.
        if (v != 0 && v != ~0UL && required == QVEL_EXPANDER_ID_UNKNOWN) required = QVEL_SAS_EXPANDER_MODEL_ID(id);
        if (v == 0 && free == QVEL_EXPANDER_ID_UNKNOWN) free = QVEL_SAS_EXPANDER_MODEL_ID(id);
    }
    ASSERT_NE(required, QVEL_EXPANDER_ID_UNKNOWN);
    ASSERT_NE(free, QVEL_EXPANDER_ID_UNKNOWN);
    const unsigned long want = RequiredVersion(required);
    char text[16];
    struct Case {
        unsigned long running;
        QVEL_SAS_EXPANDER_MODEL_ID id;
        BOOL upToDate;
    };
    // The match must be exact: if 0x209 is wanted, both 0x20a and 0x208 count as out of date. A
    // model that requires nothing accepts what it finds.
    for (const Case &c : {Case{want, required, TRUE}, Case{want + 1, required, FALSE}, Case{want - 1, required, FALSE},
                          Case{0x123, free, TRUE}}) {
        std::snprintf(text, sizeof text, "%04lx\n", c.running);
        ProductRev("expander-0:1", text);
        Enclosure e(c.id);
        // Starts at neither TRUE nor FALSE, so a call that leaves it unset fails the comparison.
        BOOL up = -1;
        ASSERT_EQ(QVELEnclosureExpanderFirmwareIsUpToDate(&e.enc, &up), 0);
        EXPECT_EQ(up, c.upToDate) << text;
    }

    // A pseudo enclosure counts as up to date without an expander list, even for a model that
    // requires a version.
    Enclosure pseudo(required);
    pseudo.enc.blPseudoEnc = TRUE;
    pseudo.enc.expanderInfoList = nullptr;
    BOOL up = FALSE;
    EXPECT_EQ(QVELEnclosureExpanderFirmwareIsUpToDate(&pseudo.enc, &up), 0);
    EXPECT_EQ(up, TRUE);

    EXPECT_EQ(QVELEnclosureExpanderFirmwareIsUpToDate(nullptr, &up), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_firmware_is_up_to_date.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Bad parameter"));
    Enclosure missing(required);
    std::snprintf(missing.master.szExpanderName, sizeof missing.master.szExpanderName, "expander-0:7");
    EXPECT_EQ(QVELEnclosureExpanderFirmwareIsUpToDate(&missing.enc, &up), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get enclosure firmware version: 5"));
    // The product_rev of the last loop pass is still in place, so the version can be read and the
    // spec lookup is what fails.
    Enclosure unknown(QVEL_EXPANDER_ID_MAX);
    EXPECT_EQ(QVELEnclosureExpanderFirmwareIsUpToDate(&unknown.enc, &up), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get model spec: 22"));
}
}  // namespace
