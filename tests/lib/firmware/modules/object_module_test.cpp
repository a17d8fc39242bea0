// Each firmware object module linked alone against the rest of the library
// (the updater's variant): the module's own values win wherever the two
// variants differ, and the module works with the library's other members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvel/enclosure_fw.h"
#include "support/sandbox.hpp"
#if defined(QVEL_MODULE_expmodel)
#include "support/sysfs_tree.hpp"
#endif

namespace {
#if defined(QVEL_MODULE_expspec)
// The name with underscores and version 0 are the values of this module's row. The second lookup
// shows that another row still carries its usual version 0x209. A spec that was handed out goes
// back through QVELEnclosureExpanderSpecFree before the pointer is used again.
TEST(ObjectModule, ExpspecCarriesTheModulesZJ7058Row) {
    sas_expander_module_t *spec = nullptr;
    ASSERT_EQ(QVELEnclosureExpanderSpecGet(QVEL_EXPANDER_ID_ZJ7058, &spec), 0);
    EXPECT_STREQ(spec->szModelName, "Quarvell-ZJ_70_58");
    EXPECT_EQ(spec->fwVersion, 0u);
    QVELEnclosureExpanderSpecFree(spec);
    ASSERT_EQ(QVELEnclosureExpanderSpecGet(QVEL_EXPANDER_ID_VB4854sas, &spec), 0);
    EXPECT_EQ(spec->fwVersion, 0x209u);
    QVELEnclosureExpanderSpecFree(spec);
}
#endif

#if defined(QVEL_MODULE_expmodel)
// Two expanders on one host have the same vendor and differ in the spelling of the product id.
// This module must recognise ZJ_70_58 and report ZJ7058 as unknown, which shows that its own rule
// is the one linked in.
TEST(ObjectModule, ExpmodelMatchesTheModulesZJ7058Rule) {
    sandbox::SetKernelEntry("qvel_hw_version", "LN7938\n");
    sandbox::SysfsTree tree;
    auto host = tree.AddHost(0, 0x500605b000000000ULL, "LSI SAS3008");
    sandbox::ExpanderOptions o;
    o.vendor_id = "Quarvell";
    o.product_id = "ZJ_70_58";
    o.sas_address = 0x5001b4d000000100ULL;
    const std::string module = tree.AddExpander(host, {0}, o).name;
    // The options object is used again, so the address has to change along with the product id;
    // otherwise both expanders would carry the same SAS address.
    o.product_id = "ZJ7058";
    o.sas_address = 0x5001b4d000000200ULL;
    const std::string updater = tree.AddExpander(host, {1}, o).name;
    EXPECT_EQ(QVELMasterExpanderModelIdGet(module.c_str()), QVEL_EXPANDER_ID_ZJ7058);
    EXPECT_EQ(QVELMasterExpanderModelIdGet(updater.c_str()), QVEL_EXPANDER_ID_UNKNOWN);
}
#endif

#if defined(QVEL_MODULE_fwrecord)
// Both directories exist, so a write to either place could succeed. The file found under /tmpRoot
// and the one absent from /usr then show which path the module chose.
TEST(ObjectModule, FwrecordKeepsItsRecordUnderTmpRoot) {
    sandbox::MakeDirs("/tmpRoot/usr/qvel/etc");
    sandbox::MakeDirs("/usr/qvel/etc");
    ENC_FW_UPDATE_INFO node{};
    node.unique = 0x500a0b0c0d0e0f00ULL;
    node.targetFwVersion = 0x209;
    ASSERT_EQ(QVELEnclosureFirmwareUpdateRecordToFile(&node), 0);
    const std::string record = sandbox::ReadFile("/tmpRoot/usr/qvel/etc/encFWUpdateRecord");
    EXPECT_NE(record.find("[500a0b0c0d0e0f00]"), std::string::npos);
    EXPECT_NE(record.find("update_target_version=209"), std::string::npos);
    EXPECT_FALSE(sandbox::Exists("/usr/qvel/etc/encFWUpdateRecord"));
    // The attempt just recorded had the same unique and the same target 0x209, so the check turns
    // the status of the node into a rollback.
    ASSERT_EQ(QVELEnclosureFirmwareUpdateRecordStatusCheck(&node), 0);
    EXPECT_EQ(node.updatedStatus, QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_ROLLBACK);
}
#endif

#if defined(QVEL_MODULE_fwcheck)
// Without the file the check is false. With it, the same module also has to read and filter the
// list, which takes the list functions it is linked with.
TEST(ObjectModule, FwcheckReadsTheFailureList) {
    EXPECT_FALSE(QVELEnclosureFirmUpdateFailCheck());
    sandbox::WriteFile(QVEL_ENC_FW_UPDATE_FAIL_LIST,
                       "[a1]\nencID=1\nmodelName=VB4854sas\nfwTarVer=209\nrecordState=2\n"
                       "[b2]\nencID=2\nmodelName=VB4854sas\nfwTarVer=209\nrecordState=1\n");
    EXPECT_TRUE(QVELEnclosureFirmUpdateFailCheck());
    ENC_FW_UPDATE_INFO *list = nullptr;
    ASSERT_EQ(QVELEnclosureFirmUpdateFailListRecordErrorGetFromCache(&list), 0);
    ASSERT_NE(list, nullptr);
    // a1 has state 2 and passes the filter; b2 has state 1 and does not, so the list ends after
    // one node.
    EXPECT_EQ(list->unique, 0xa1u);
    EXPECT_EQ(list->pNext, nullptr);
    QVELEnclosureFWUpdateInfoFree(list);
}
#endif

#if defined(QVEL_MODULE_fwinfolist)
TEST(ObjectModule, FwinfolistConvertsARecordToItsSection) {
    ENC_FW_UPDATE_INFO *node = QVELEnclosureFWUpdateInfoInit();
    ASSERT_NE(node, nullptr);
    node->encID = 3;
    std::strcpy(node->szModelName, "VB7054sas");
    node->targetFwVersion = 0x209;
    node->updatedStatus = QVEL_SAS_EXP_FW_UPD_RECORD_STATUS_FAILING;
    PQLIBSZHASH hash = QVELEnclosureFWUpdateInfoToHash(node);
    // The hash holds text: 0x209 becomes 209, in hex without a prefix, and the failing status
    // becomes 2. Hash and node are released separately below.
    ASSERT_NE(hash, nullptr);
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "modelName"), "VB7054sas");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "fwTarVer"), "209");
    EXPECT_STREQ(QLIBCSzHashGetValue(hash, "recordState"), "2");
    QLIBCSzHashFree(hash);
    QVELEnclosureFWUpdateInfoFree(node);
}
#endif

#if defined(QVEL_MODULE_snpatch)
TEST(ObjectModule, SnpatchReplacesTheSerialAndItsChecksum) {
    // In an image of zeros the checksum byte starts at 0 and afterwards shows the difference
    // itself. The serial at 20 puts it at byte 9.
    std::string image(64, '\0');
    image.replace(20, 13, QVEL_ENC_CONFIG_SN_PLACEHOLDER);
    sandbox::WriteFile("/run/unit.bin", image);
    ASSERT_EQ(QVELLSIFirmwareFileSNModify(QVEL_ENC_CONFIG_SN_PLACEHOLDER, "P7N0123765490", "/run/unit.bin"), 0);
    const std::string patched = sandbox::ReadFile("/run/unit.bin");
    EXPECT_EQ(patched.substr(20, 13), "P7N0123765490");
    // "89" became "90": the byte sum grew by ('9' - '8') + ('0' - '9') = -8
    EXPECT_EQ(static_cast<unsigned char>(patched[9]), 256 - 8);
}
#endif
}  // namespace
