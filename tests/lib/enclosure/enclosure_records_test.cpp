// Enclosure records, the model and host-adapter specs and the sysfs readers.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "enclosure/enclosure_devices.hpp"
#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"
#include "support/sysfs_tree.hpp"

namespace {

// Turns slot numbers into phy map values by adding 6, so Disks({7, 11}) gives 13 and 17. The
// offset is written out here instead of using the header's macro, so a change of the macro's
// encoding makes the tables fail.
std::vector<int> Disks(std::initializer_list<int> l) {
    std::vector<int> v;
    for (int d : l) v.push_back(6 + d);
    return v;
}
// The parentheses matter: braces would build a two-element vector holding n and v.
std::vector<int> Repeat(int n, int v) { return std::vector<int>(n, v); }
// Joins the parts in argument order. In a phy map the position is the phy number, so swapping two
// parts moves disks to other phys.
std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}
// Puts a known code in the last-error slot. A later ERR_BAD_PARAMETERS must then come from the
// call under test, and a later ERR_UNKNOWN shows that no other code replaced the marker.
void MarkLastError() { QLIBCErrSetEx(ERR_UNKNOWN, "marker", 7); }

// ---- enclosure model specs -------------------------------------------------

TEST(EnclosureModelSpec, EveryRow) {
    struct Row {
        int id;
        const char *name;
        int fans, fanModules, fanCtrl, psus, powerCtrl, diskMax, ports, internal, cache;
    };
    // Values follow the field order of Row. Row 1, for example, has no fans or power supplies, 10
    // disks, 2 wide ports, is internal and has 2 cache slots. The ids have gaps, and the loop
    // after the table checks those.
    const Row rows[] = {
        {1, "Quarvell-KT52740qe+", 0, 0, 0, 0, 0, 10, 2, 1, 2}, {2, "Quarvell-VB4850sas", 4, 0, 1, 2, 0, 12, 4, 0, 0},
        {3, "Quarvell-VBM4852sas", 8, 4, 1, 2, 1, 12, 2, 0, 0}, {4, "Quarvell-KT63925qe+", 0, 0, 0, 0, 0, 12, 2, 1, 0},
        {5, "Quarvell-KT63925Mqe+", 0, 0, 0, 0, 0, 12, 2, 1, 0}, {6, "Quarvell-VB4853sas", 4, 0, 1, 2, 1, 12, 4, 0, 0},
        {7, "Quarvell-KTM63925qe+", 0, 0, 0, 0, 0, 12, 2, 1, 0}, {8, "Quarvell-KT63928qe+", 0, 0, 0, 0, 0, 12, 1, 1, 0},
        {9, "Quarvell-VB4854sas", 8, 4, 1, 2, 0, 12, 2, 0, 0},  {10, "Quarvell-VB7054sas", 8, 4, 1, 2, 0, 24, 2, 0, 0},
        {11, "Quarvell-VBM4856sas", 8, 4, 1, 2, 0, 12, 2, 0, 0}, {12, "Quarvell-PW7192", 0, 0, 0, 0, 0, 12, 1, 1, 0},
        {13, "Quarvell-PW7195", 0, 0, 0, 0, 0, 12, 1, 1, 0},    {14, "Quarvell-GC5197", 0, 0, 0, 0, 0, 60, 1, 1, 0},
        {15, "Quarvell-LN7938", 0, 0, 0, 0, 0, 24, 1, 1, 0},    {16, "Quarvell-LN5638", 0, 0, 0, 0, 0, 24, 1, 1, 0},
        {17, "Quarvell-Vemlok", 0, 0, 0, 0, 0, 12, 1, 1, 0},    {19, "Quarvell-LN7292", 0, 0, 0, 0, 0, 24, 1, 1, 0},
        {20, "Quarvell-LN7295", 0, 0, 0, 0, 0, 24, 1, 1, 0},    {23, "Quarvell-PW7185m", 0, 0, 0, 0, 0, 12, 1, 1, 0},
        {25, "Quarvell-ZJ7058", 4, 0, 1, 2, 0, 24, 2, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        sas_enclosure_model_t *s = nullptr;
        // An assert, because the checks that follow read through s.
        ASSERT_EQ(QVELEnclosureModelSpecGet(static_cast<QVEL_SAS_ENC_MODEL_ID>(r.id), &s), 0);
        EXPECT_EQ(s->modelID, r.id);
        EXPECT_STREQ(s->szModelName, r.name);
        EXPECT_EQ(s->fanNumber, r.fans);
        EXPECT_EQ(s->fanModuleNumber, r.fanModules);
        EXPECT_EQ(s->fanCtrl, r.fanCtrl);
        EXPECT_EQ(s->powerNumber, r.psus);
        EXPECT_EQ(s->powerCtrl, r.powerCtrl);
        EXPECT_EQ(s->diskMax, r.diskMax);
        EXPECT_EQ(s->widePortNumber, r.ports);
        EXPECT_EQ(s->isInternal, r.internal);
        EXPECT_EQ(s->cacheMax, r.cache);
        // The spec belongs to the caller, so each successful get needs one free.
        QVELEnclosureModelSpecFree(s);
    }
    // Takes the ids the table skips, the values on both sides of its range and a negative one.
    for (int id : {0, 18, 21, 22, 24, 26, 27, -1}) {
        MarkLastError();
        // A pointer that is neither null nor usable shows that the failing call itself stores
        // null. It must not be dereferenced.
        sas_enclosure_model_t *s = reinterpret_cast<sas_enclosure_model_t *>(1);
        EXPECT_EQ(QVELEnclosureModelSpecGet(static_cast<QVEL_SAS_ENC_MODEL_ID>(id), &s), -1) << id;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(QLIBCErrGet(), ERR_UNKNOWN);
    }
    // The loop left ERR_UNKNOWN as the last error, so the code checked next was set by this call.
    // A null output pointer is a parameter error, unlike an id without a spec.
    EXPECT_EQ(QVELEnclosureModelSpecGet(QVEL_LN7938, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// ---- host-adapter specs ----------------------------------------------------

TEST(HostSpec, EveryRowWithItsPhyMap) {
    // Plain numbers for the special phy map values. They stay clear of the disk values, which run
    // from 7 for slot 1 to 30 for slot 24.
    const int NONE = 6, WP1 = 1, HOST = 0, SLAVE = 71;
    // Each of these four maps covers 16 phys: 0 to 7 and 12 to 15 lead to disks, and 8 to 11 form
    // the group in the middle. In mapA phy 0 is slot 7 and phy 12 is slot 8.
    const auto mapA = Cat({Disks({7, 11, 2, 6, 10, 9, 1, 5}), Repeat(4, WP1), Disks({8, 12, 4, 3})});
    const auto mapB = Cat({Disks({8, 7, 6, 5, 12, 11, 10, 9}), Repeat(4, WP1), Disks({4, 3, 2, 1})});
    // The middle group is unused here instead of being a wide port, which is why the rows with
    // this map expect 0 ports. Its slots are 13 to 24, where mapD has 1 to 12.
    const auto mapC = Cat({Disks({19, 20, 18, 17, 23, 24, 22, 21}), Repeat(4, NONE), Disks({15, 16, 14, 13})});
    const auto mapD = Cat({Disks({7, 8, 6, 5, 11, 12, 10, 9}), Repeat(4, WP1), Disks({3, 4, 2, 1})});
    struct Row {
        int id;
        const char *name, *fw;
        int disks, ports, diskMax;
        std::vector<int> map;
    };
    // The model name alone does not identify an adapter. Ids 5 and 8 share name and firmware but
    // differ in their maps, and ids 6 and 7 share a name but differ in firmware and phy count (24
    // against 20).
    const std::vector<Row> rows = {
        {1, "HBX4716-2k_1", "12.00.00.00", 8, 0, 8, Disks({17, 18, 19, 20, 21, 22, 23, 24})},
        {2, "HBX4716-2k_2", "12.00.00.00", 8, 0, 8, Disks({1, 2, 3, 4, 5, 6, 7, 8})},
        {3, "HBX4716-2k_3", "12.00.00.00", 8, 0, 8, Disks({9, 10, 11, 12, 13, 14, 15, 16})},
        {4, "HBX4716-2w_0", "12.00.00.00", 0, 1, 0, Cat({Repeat(4, NONE), Repeat(4, WP1)})},
        {5, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, mapA},
        {6, "QVEL7486-28i2e", "14.00.01.00", 16, 1, 16, Cat({mapB, Repeat(4, NONE), Repeat(4, HOST)})},
        {7, "QVEL7486-28i2e", "15.00.03.00", 12, 1, 12, Cat({mapB, Disks({16, 15, 14, 13}), Repeat(4, NONE)})},
        {8, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, mapB},
        {9, "QVEL7480-20i2e_1", "15.00.03.00", 12, 0, 12, mapC},
        {10, "QVEL7480-20i2e_2", "15.00.03.00", 12, 1, 12, mapD},
        {13, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, mapA},
        {14, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, mapA},
        {15, "QVEL7480-20i2e_1", "15.00.03.00", 12, 0, 12, mapC},
        {16, "QVEL7480-20i2e_2", "15.00.03.00", 12, 1, 12, mapD},
        {17, "QVEL7480-20i2e_1", "15.00.03.00", 12, 0, 12, mapC},
        {18, "QVEL7480-20i2e_2", "15.00.03.00", 12, 1, 12, mapD},
        {19, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, Cat({Repeat(8, SLAVE), Repeat(4, WP1), Repeat(4, SLAVE)})},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        sas_hba_module_t *s = nullptr;
        ASSERT_EQ(QVELEnclosureHostSpecGet(static_cast<QVEL_SAS_HBA_MODEL_ID>(r.id), &s), 0);
        EXPECT_EQ(s->HBAModelID, r.id);
        EXPECT_STREQ(s->szModelName, r.name);
        EXPECT_STREQ(s->szFwVersion, r.fw);
        EXPECT_EQ(s->diskNumber, r.disks);
        EXPECT_EQ(s->widePortNumber, r.ports);
        EXPECT_EQ(s->diskMax, r.diskMax);
        // The next line reads phyNumber entries from phyMap, so a wrong count has to stop the test
        // before it reads past the expected length.
        ASSERT_EQ(s->phyNumber, static_cast<int>(r.map.size()));
        EXPECT_EQ(std::vector<int>(s->phyMap, s->phyMap + s->phyNumber), r.map);
        QVELEnclosureHostSpecFree(s);
    }
    // Ids 11, 12, 20, 21 and 22 have no adapter spec, yet the next test shows that they still map
    // to an enclosure model.
    for (int id : {0, 11, 12, 20, 21, 22, 23, -3}) {
        MarkLastError();
        sas_hba_module_t *s = reinterpret_cast<sas_hba_module_t *>(1);
        EXPECT_EQ(QVELEnclosureHostSpecGet(static_cast<QVEL_SAS_HBA_MODEL_ID>(id), &s), -1) << id;
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(QLIBCErrGet(), ERR_UNKNOWN);
    }
}

TEST(HostSpec, EnclosureModelOfEachAdapter) {
    // The index is the adapter id and the value the enclosure model id, with 0 for no model. A
    // nonzero result does not promise a model spec: id 11 gives 18 and id 20 gives 21, and both
    // are among the ids that the model spec test expects to fail.
    const int expect[] = {0,  15, 15, 15, 15, 8,  17, 23, 23, 16, 16, 18,
                          18, 12, 13, 19, 19, 20, 20, 14, 21, 22, 22, 0};
    for (int id = 0; id <= 23; ++id)
        EXPECT_EQ(QVELEnclosureModelIdFromHBAIDGet(static_cast<QVEL_SAS_HBA_MODEL_ID>(id)), expect[id]) << id;
    // A negative id has to be caught before any table is indexed with it; the answer is 0, as for
    // an unknown id.
    EXPECT_EQ(QVELEnclosureModelIdFromHBAIDGet(static_cast<QVEL_SAS_HBA_MODEL_ID>(-1)), 0);
}

TEST(PhyMapping, BoundsAndEntries) {
    // Phy 35 is the last one of this expander, and the loop below starts at 36, the first one
    // refused.
    EXPECT_EQ(QVELEnclosureExpanderPhyMapping(QVEL_EXPANDER_ID_VB4854sas, 35), QVEL_SAS_PHY_DISK(3));
    EXPECT_EQ(QVELEnclosureExpanderPhyMapping(QVEL_EXPANDER_ID_VB4854sas, 0), QVEL_SAS_PHY_DISK_NONE);
    EXPECT_EQ(QVELEnclosureExpanderPhyMapping(QVEL_EXPANDER_ID_VB4854sas, 16), QVEL_SAS_PHY_WIDE_PORT1);
    // Failure is -1 and not 0, because 0 is an ordinary map entry (HOST in the adapter table
    // above). Callers have to compare with -1.
    for (int phy : {36, -1, 1000}) {
        MarkLastError();
        EXPECT_EQ(QVELEnclosureExpanderPhyMapping(QVEL_EXPANDER_ID_VB4854sas, phy), -1) << phy;
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    MarkLastError();
    // An expander id without a map also gives -1 but leaves the marker's code in place, so the
    // last error separates it from a phy out of range.
    EXPECT_EQ(QVELEnclosureExpanderPhyMapping(QVEL_EXPANDER_ID_GC8297_SLAVE1, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_UNKNOWN);

    // This adapter has 8 phys, so 7 is the last valid number and 8, tried below, is one too many.
    EXPECT_EQ(QVELEnclosureHostPhyMappingGet(QVEL_LN7938_SAS3008_1, 7), QVEL_SAS_PHY_DISK(24));
    EXPECT_EQ(QVELEnclosureHostPhyMappingGet(QVEL_VEMLOK_SAS3224, 23), QVEL_SAS_PHY_HOSTPORT);
    MarkLastError();
    EXPECT_EQ(QVELEnclosureHostPhyMappingGet(QVEL_LN7938_SAS3008_1, 8), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELEnclosureHostPhyMappingGet(QVEL_SAS_HOST_ID_UNKNOWN, 0), -1);
}

// ---- records and list nodes ------------------------------------------------

TEST(EnclosureRecords, InfoInitFromTheSpec) {
    ENCLOSURE_INFO *enc = nullptr;
    // The record is filled from the model spec: counts, name and the internal flag are copied, and
    // the slot arrays are allocated to match.
    ASSERT_EQ(QVELEnclosureInfoInit(&enc, QVEL_KT52740qep), 0);
    EXPECT_EQ(enc->isInternal, 1);
    EXPECT_EQ(enc->modelID, QVEL_KT52740qep);
    EXPECT_EQ(enc->diskMax, 10);
    EXPECT_EQ(enc->cacheMax, 2);
    EXPECT_STREQ(enc->szEnclosureName, "Quarvell-KT52740qe+");
    ASSERT_NE(enc->diskId, nullptr);
    ASSERT_NE(enc->cacheId, nullptr);
    // Index 9 is the last of the 10 slots, so this checks that the array reaches diskMax and
    // starts out zeroed.
    EXPECT_EQ(enc->diskId[9], 0);
    // An assert, since the loop below indexes widePortInfo up to this count.
    ASSERT_EQ(QVELEnclosurePortCountGet(enc), 2);
    for (int k = 0; k < 2; ++k) {
        // A new port starts with a valid link of unknown type and no target; the link details are
        // not part of the model spec.
        EXPECT_EQ(enc->widePortInfo[k].blLinkIsValid, TRUE);
        EXPECT_EQ(enc->widePortInfo[k].localPortType, QVEL_SAS_UNKNOWN_LINK);
        EXPECT_EQ(enc->widePortInfo[k].targetUnique, 0u);
    }
    EXPECT_EQ(QVELEnclosureIsInternal(enc), 1);
    QVELEnclosureInfoFree(enc);

    ASSERT_EQ(QVELEnclosureInfoInit(&enc, QVEL_KT63928qep), 0);  // one wide port, 12 slots, internal
    EXPECT_EQ(QVELEnclosurePortCountGet(enc), 1);
    EXPECT_EQ(enc->diskMax, 12);
    EXPECT_EQ(enc->isInternal, 1);
    // This model has cacheMax 0, so no cache array is allocated. Code that walks cacheId has to go
    // by cacheMax or test for null.
    EXPECT_EQ(enc->cacheId, nullptr);
    EXPECT_EQ(enc->HBAInfoList, nullptr);
    EXPECT_EQ(enc->expanderInfoList, nullptr);
    QVELEnclosureInfoFree(enc);

    enc = reinterpret_cast<ENCLOSURE_INFO *>(1);
    // A model for which the record cannot be built. What enc holds afterwards is not checked, so
    // it should not be used after a failure.
    EXPECT_EQ(QVELEnclosureInfoInit(&enc, QVEL_LN9192), -1);
    EXPECT_EQ(QVELEnclosureInfoInit(nullptr, QVEL_LN7938), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    MarkLastError();
    EXPECT_EQ(QVELEnclosurePortCountGet(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    MarkLastError();
    EXPECT_EQ(QVELEnclosureIsInternal(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    // Both free functions accept null, so cleanup code may call them without a test of its own.
    QVELEnclosureInfoFree(nullptr);
    QVELEnclosureListFree(nullptr);
}

// Two nodes with records and chains; everything is freed by the list (ASan).
TEST(EnclosureRecords, ListLookupAndFree) {
    ENCLOSURE_LIST *head = nullptr;
    ENCLOSURE_LIST *second = nullptr;
    ASSERT_EQ(QVELEnclosureListInit(&head), 0);
    ASSERT_EQ(QVELEnclosureListInit(&second), 0);
    EXPECT_EQ(head->pEnclosure, nullptr);
    EXPECT_EQ(head->pNext, nullptr);
    EXPECT_EQ(head->listNotAllReady, 0);
    // From here on the second node belongs to the list. The one free of head at the end releases
    // both nodes, their records and the chains hung on them.
    head->pNext = second;
    ASSERT_EQ(QVELEnclosureInfoInit(&head->pEnclosure, QVEL_LN7938), 0);
    ASSERT_EQ(QVELEnclosureInfoInit(&second->pEnclosure, QVEL_VB4854sas), 0);
    head->pEnclosure->enclosureUnique = 0x111;
    second->pEnclosure->enclosureUnique = 0x222;
    // calloc leaves pNext null, so each chain ends at its second node. Ownership passes to the
    // record, and the test does not free these nodes itself.
    head->pEnclosure->HBAInfoList = static_cast<HBA_INFO_LIST *>(calloc(1, sizeof(HBA_INFO_LIST)));
    head->pEnclosure->HBAInfoList->pNext = static_cast<HBA_INFO_LIST *>(calloc(1, sizeof(HBA_INFO_LIST)));
    second->pEnclosure->expanderInfoList = static_cast<EXPANDER_INFO_LIST *>(calloc(1, sizeof(EXPANDER_INFO_LIST)));
    second->pEnclosure->expanderInfoList->pNext =
        static_cast<EXPANDER_INFO_LIST *>(calloc(1, sizeof(EXPANDER_INFO_LIST)));

    ENCLOSURE_INFO *found = nullptr;
    EXPECT_EQ(QVELEnclosureGet(head, &found, 0x222), 0);
    EXPECT_EQ(found, second->pEnclosure);
    // A stale pointer is put in first, so the null seen below must have been stored by the lookup.
    found = reinterpret_cast<ENCLOSURE_INFO *>(1);
    EXPECT_EQ(QVELEnclosureGet(head, &found, 0x333), 0);  // not there: 0 and none
    EXPECT_EQ(found, nullptr);
    MarkLastError();
    // Address 0 is refused as a key, whereas an address that is merely absent gives 0. Callers
    // therefore need to check both the return value and the pointer.
    EXPECT_EQ(QVELEnclosureGet(head, &found, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELEnclosureGet(nullptr, &found, 0x111), -1);
    EXPECT_EQ(QVELEnclosureGet(head, nullptr, 0x111), -1);
    QVELEnclosureListFree(head);
    EXPECT_EQ(QVELEnclosureListInit(nullptr), -1);
}

// A missing file and a missing key both give 0, so the result does not tell them apart. The quotes
// around the value are removed before it is read as a number.
TEST(EnclosureRecords, EnclosureMaxFromTheDefaults) {
    EXPECT_EQ(QVELEnclosureEncMaxGet(), 0);  // no file
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "model=\"x\"\nsas_enclosure_max=\"8\"\n");
    EXPECT_EQ(QVELEnclosureEncMaxGet(), 8);
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "model=\"x\"\n");
    EXPECT_EQ(QVELEnclosureEncMaxGet(), 0);
}

TEST(EnclosureRecords, RunFolder) {
    sandbox::RemoveAll("/run/qvelsas");
    EXPECT_EQ(QVELEnclosureRunQvelsasFolderCreate(), 0);
    struct stat st {};
    ASSERT_EQ(stat("/run/qvelsas", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(QVELEnclosureRunQvelsasFolderCreate(), 0);  // already there
    EXPECT_EQ(sandbox::SyslogMessages().size(), 0u);

    // A file in the way: mkdir says EEXIST, but there is no folder to copy into.
    sandbox::RemoveAll("/run/qvelsas");
    sandbox::WriteFile("/run/qvelsas", "");
    EXPECT_EQ(QVELEnclosureRunQvelsasFolderCreate(), -1);
    const std::vector<std::string> log = sandbox::SyslogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("enclosure_run_qvelsas_folder_create.cpp:", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(" Fail to mkdir /run/qvelsas/. err=File exists"), std::string::npos) << log[0];

    // A link to a folder is a folder.
    sandbox::RemoveAll("/run/qvelsas");
    sandbox::MakeDirs("/run/elsewhere");
    sandbox::Symlink("/run/elsewhere", "/run/qvelsas");
    EXPECT_EQ(QVELEnclosureRunQvelsasFolderCreate(), 0);
}

// ---- the first line of a file and SAS addresses ----------------------------

TEST(SysfsFiles, FirstLineStripped) {
    char buf[16];
    // Only trailing blanks and tabs are cut: the space inside the name stays, and nothing after
    // the first newline is read.
    sandbox::WriteFile("/tmp/attr", "LSI CORP  \t\n\nnext\n");
    ASSERT_EQ(QVELEnclosureFileContentGet("/tmp/attr", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "LSI CORP");
    sandbox::WriteFile("/tmp/attr", "0123456789abcdefghij\n");
    ASSERT_EQ(QVELEnclosureFileContentGet("/tmp/attr", buf, 8), 0);  // at most size-1 characters
    EXPECT_STREQ(buf, "0123456");
    sandbox::WriteFile("/tmp/attr", "");
    EXPECT_EQ(QVELEnclosureFileContentGet("/tmp/attr", buf, sizeof buf), -1);
    EXPECT_EQ(QVELEnclosureFileContentGet("/tmp/attr", buf, 0), -1);
    EXPECT_EQ(QVELEnclosureFileContentGet(nullptr, buf, sizeof buf), -1);
    // Has to stand before the missing file below, which is the one failure here that does log.
    EXPECT_EQ(sandbox::SyslogMessages().size(), 0u);  // those fail silently
    EXPECT_EQ(QVELEnclosureFileContentGet("/tmp/none", buf, sizeof buf), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_file_content_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Unable to retrieve file /tmp/none"));
}

TEST(SysfsFiles, SasAddressOnlyFromAWholeHexLine) {
    struct Case {
        std::string text;
        bool ok;
        unsigned long long value;
    };
    // The digits are checked one by one. Passing the text after 0x to strtoull in base 16 would
    // accept the 0x5, blank 5 and -5 cases, since it skips blanks and takes a sign or a second
    // prefix. The limit is 16 digits, so all bits set still passes and 17 digits fail.
    const std::vector<Case> cases = {
        {"0x5000c50000000001\n", true, 0x5000c50000000001ULL},
        {"0xFFFFFFFFFFFFFFFF\n", true, 0xFFFFFFFFFFFFFFFFULL},
        {"0x1", true, 1},
        {"0x\n", false, 0},
        {"0", false, 0},
        {"", false, 0},
        {"garbage\n", false, 0},
        {"5000c50000000001\n", false, 0},
        {"0x12zz\n", false, 0},
        {"0x0x5\n", false, 0},
        {"0x 5\n", false, 0},
        {"0x-5\n", false, 0},
        {"0x10000000000000000\n", false, 0},  // 17 digits
        {" 0x5\n", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        sandbox::WriteFile("/tmp/sas_address", c.text);
        sandbox::ClearSyslog();
        // The 42 is a sentinel: after a failure it must still be there, which shows that the
        // output is written only on success.
        unsigned long long v = 42;
        EXPECT_EQ(QVELEnclosureSASAddressGet("/tmp/sas_address", &v), c.ok ? 0 : -1);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(v, 42u);
            EXPECT_TRUE(sandbox::SyslogContains("/tmp/sas_address have no address. "));
        }
    }
    unsigned long long v = 0;
    // A file that cannot be opened logs a different line from one that opens but holds no address.
    EXPECT_EQ(QVELEnclosureSASAddressGet("/tmp/none", &v), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_sas_address_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Open /tmp/none failed. "));
    EXPECT_EQ(QVELEnclosureSASAddressGet(nullptr, &v), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELEnclosureSASAddressGet("/tmp/none", nullptr), -1);
}

// ---- host adapters -----------------------------------------------------------

TEST(HostController, ModelIdRules) {
    // The flag logged is separate from id because a result of 0 comes in two kinds, one reported
    // as an unknown controller and one silent.
    struct Case {
        std::string hw, board;
        int id;
        bool logged;
    };
    // Server and board decide together: QVEL7480-20i2e_1 is 9 on LN5638, 15 on LN7292 and 5 on
    // KT63928qe+. Text after the dash in the server name is ignored, as is text after a known
    // board name. The plain QVEL7480-20i2e is enough on KT63928qe+ but not on LN5638.
    const std::vector<Case> cases = {
        {"LN7938", "HBX4716-2k_1", 1, false},
        {"LN7938", "HBX4716-2k_2 rev B", 2, false},
        {"LN7938-j12345", "HBX4716-2k_2", 2, false},
        {"LN7938", "HBX4716-2k_3", 3, false},
        {"LN7938", "HBX4716-2w_0", 4, false},
        {"LN7938", "Eval Board", 0, true},
        {"LN5638", "QVEL7480-20i2e_1", 9, false},
        {"LN5638", "QVEL7480-20i2e_2", 10, false},
        {"LN5638", "QVEL7480-20i2e", 0, true},
        {"LN7292", "QVEL7480-20i2e_1", 15, false},
        {"LN7292", "QVEL7480-20i2e_2", 16, false},
        {"KT63928qe+", "QVEL7480-20i2e_1", 5, false},
        {"KT63928qe+", "QVEL7480-20i2e", 5, false},
        {"LN79381", "HBX4716-2k_1", 0, true},  // the server model is compared as a whole
        {"VB4854sas", "Eval Board 2", 0, false},
        {"VB4854sas", "HBX4615-2w", 0, false},
        {"VB4854sas", "HBX4716-2k_1", 0, true},
    };
    sandbox::SysfsTree tree;
    // The board name given here is only a placeholder; each round sets its own.
    tree.AddHost(3, 0x500605b000000030ULL, "x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hw + " " + c.board);
        sandbox::SetKernelEntry("qvel_hw_version", c.hw + "\n");
        tree.SetAttr("/sys/class/scsi_host/host3/board_name", c.board + "\n");
        sandbox::ClearSyslog();
        EXPECT_EQ(QVELEnclosureHostControllerModelIdGet("host3"), c.id);
        // Comparing with the flag also checks that the silent cases log nothing of the kind, which
        // is why the log is cleared in each round.
        EXPECT_EQ(sandbox::SyslogContains("Unknown SAS controller at host3, board name: " + c.board), c.logged);
    }
    // Repeats one unknown board to check the whole line. The loop matches only up to the board
    // name and does not see the server model at the end.
    sandbox::SetKernelEntry("qvel_hw_version", "LN5638\n");
    tree.SetAttr("/sys/class/scsi_host/host3/board_name", "QVEL7480-20i2e\n");
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELEnclosureHostControllerModelIdGet("host3"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_direct_host_model_id_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Unknown SAS controller at host3, board name: QVEL7480-20i2e, model:LN5638"));
}

TEST(HostController, FailuresGiveZero) {
    sandbox::SetKernelEntry("qvel_hw_version", "LN7938\n");
    // No host7 exists, so the board name cannot be read. Both the reader and its caller log, and
    // the caller turns the failure into id 0.
    EXPECT_EQ(QVELEnclosureHostControllerModelIdGet("host7"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to read from /sys/class/scsi_host/host7/board_name"));
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureHostControllerModelGet() failed. host name:host7 "));
    sandbox::RemoveAll("/proc/sys/kernel/qvel_hw_version");
    EXPECT_EQ(QVELEnclosureHostControllerModelIdGet("host7"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Fail to get model name from /proc/sys/kernel/qvel_hw_version."));

    char buf[8];
    sandbox::SysfsTree tree;
    tree.AddHost(1, 0x5, "HBX4716-2k_1");
    // Eight bytes hold seven characters and the terminator. A shortened name still counts as
    // success, so the caller has to supply enough room.
    ASSERT_EQ(QVELEnclosureHostControllerModelGet("host1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "HBX4716");  // cut to the buffer
    EXPECT_EQ(QVELEnclosureHostControllerModelGet("host1", buf, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELEnclosureHostControllerModelGet(nullptr, buf, sizeof buf), -1);
}

// ---- expanders in sysfs ----------------------------------------------------

struct MknodCall {
    std::string path;
    mode_t mode;
    dev_t dev;
};
// The hook is a plain function with no context argument, so its record has to be global. It
// outlives each test, and SetUp clears it.
std::vector<MknodCall> g_mknods;
// Reports success without creating anything, so the tests need no real device and the node is
// still missing afterwards.
int FakeMknod(const char *path, mode_t mode, dev_t dev) {
    g_mknods.push_back({path, mode, dev});
    return 0;
}

// One master on host0 with two slaves below it, each with its sg node.
class ExpanderSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes a copy of the current table and swaps only mknod, so the other operations work as
        // usual on the sandbox.
        ops_ = qvel::enclosure::Devices();
        ops_.mknod = FakeMknod;
        // The table is passed by address, so it is a fixture member and not a local: it has to
        // last until TearDown puts the old one back.
        previous_ = qvel::enclosure::SetDevices(&ops_);
        g_mknods.clear();
        sandbox::SetKernelEntry("qvel_hw_version", "LN7938\n");
        // The order of these calls fixes the names the tests rely on: the master becomes
        // expander-0:0 and the slaves 0:1 and 0:2.
        master = tree.AddExpander(host, {4, 5, 6, 7}, Opts(0x5001b4d000000100ULL, "Quarvell", "VB4854sas", 5));
        slave1 = tree.AddExpander(master, {28, 29}, Opts(0x5001b4d000000200ULL, "TEB 34H", "8R95: Edge-L", 6));
        slave2 = tree.AddExpander(master, {30, 31}, Opts(0x5001b4d000000300ULL, "TEB 34H", "8R95: Edge-C", 7));
    }
    // Runs before the fixture's members are destroyed, so the library is not left with a pointer
    // to a dead ops_.
    void TearDown() override { qvel::enclosure::SetDevices(previous_); }
    static sandbox::ExpanderOptions Opts(uint64_t addr, const std::string &vendor, const std::string &product,
                                         int sg) {
        sandbox::ExpanderOptions o;
        o.sas_address = addr;
        o.vendor_id = vendor;
        o.product_id = product;
        o.sg = sg;
        return o;
    }

    qvel::enclosure::DeviceOps ops_{};
    const qvel::enclosure::DeviceOps *previous_ = nullptr;
    sandbox::SysfsTree tree;
    // The initializer uses tree, and members are initialized in declaration order, so tree has to
    // stay declared above.
    sandbox::SysfsHost host = tree.AddHost(0, 0x500605b000000010ULL, "HBX4716-2k_1");
    sandbox::SysfsExpander master, slave1, slave2;
};

TEST_F(ExpanderSysfs, EnumerationAndRecords) {
    PQLIBSZLIST list = QLIBCSzListAlloc(512);
    ASSERT_EQ(QVELSESExpanderEnum(&list), 0);
    ASSERT_EQ(list->nItem, 3);
    EXPECT_STREQ(QLIBCSzListGet(list, 0), "expander-0:0");
    EXPECT_STREQ(QLIBCSzListGet(list, 1), "expander-0:1");
    EXPECT_STREQ(QLIBCSzListGet(list, 2), "expander-0:2");
    QLIBCSzListFree(list);

    EXPANDER_INFO_LIST info{};
    // Links the record to itself, so the null check below shows that the call resets pNext instead
    // of leaving it.
    info.pNext = &info;
    // The master flag is simply the caller's argument copied into the record. The other fields
    // come from sysfs, and the model name is vendor and product joined by a dash.
    ASSERT_EQ(QVELEnclosureExpanderInfoGet("expander-0:0", &info, TRUE), 0);
    EXPECT_EQ(info.master, TRUE);
    EXPECT_EQ(info.address, 0x5001b4d000000100ULL);
    EXPECT_STREQ(info.szExpanderDevNode, "sg5");
    EXPECT_STREQ(info.szExpanderName, "expander-0:0");
    EXPECT_STREQ(info.szModelName, "Quarvell-VB4854sas");
    EXPECT_EQ(info.expanderID, QVEL_EXPANDER_ID_VB4854sas);
    EXPECT_EQ(info.pNext, nullptr);

    ASSERT_EQ(QVELEnclosureExpanderInfoGet("expander-0:2", &info, FALSE), 0);
    EXPECT_EQ(info.master, FALSE);
    EXPECT_EQ(info.address, 0x5001b4d000000300ULL);
    EXPECT_STREQ(info.szExpanderDevNode, "sg7");
    EXPECT_STREQ(info.szModelName, "TEB 34H-8R95: Edge-C");
    // The id follows from the joined name: both slaves share the vendor, and the product's ending
    // tells them apart.
    EXPECT_EQ(info.expanderID, QVEL_EXPANDER_ID_GC5197_SLAVE2);

    // each missing node was made from its "dev" attribute through the device table
    ASSERT_EQ(g_mknods.size(), 2u);
    EXPECT_EQ(g_mknods[0].path, "/dev/sg5");
    EXPECT_EQ(g_mknods[0].mode, static_cast<mode_t>(S_IFCHR | 0644));
    EXPECT_EQ(g_mknods[0].dev, makedev(21, 5));
    EXPECT_EQ(g_mknods[1].dev, makedev(21, 7));

    // The upper device is found by walking up from the resolved sysfs entry. For the master that
    // leads to the host, and for a slave to the expander it hangs on.
    char up[64];
    ASSERT_EQ(QVELEnclosureUpperLayerDeviceNameGet("expander-0:0", up, sizeof up), 0);
    EXPECT_STREQ(up, "host0");
    ASSERT_EQ(QVELEnclosureUpperLayerDeviceNameGet("expander-0:1", up, sizeof up), 0);
    EXPECT_STREQ(up, "expander-0:0");
}

TEST_F(ExpanderSysfs, NoExpanderAndBadArguments) {
    PQLIBSZLIST list = QLIBCSzListAlloc(512);
    // With the whole class directory gone the enumeration still succeeds with an empty list, so a
    // machine without expanders is not an error.
    sandbox::RemoveAll("/sys/class/sas_expander");
    ASSERT_EQ(QVELSESExpanderEnum(&list), 0);
    EXPECT_EQ(list->nItem, 0);
    QLIBCSzListFree(list);
    EXPECT_EQ(QVELSESExpanderEnum(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);

    EXPANDER_INFO_LIST info{};
    EXPECT_EQ(QVELEnclosureExpanderInfoGet(nullptr, &info, TRUE), -1);
    EXPECT_EQ(QVELEnclosureExpanderInfoGet("expander-0:0", nullptr, TRUE), -1);
    char buf[64];
    EXPECT_EQ(QVELEnclosureExpanderModelGet("expander-0:0", buf, 0), -1);
    EXPECT_EQ(QVELEnclosureUpperLayerDeviceNameGet(nullptr, buf, sizeof buf), -1);
    EXPECT_TRUE(sandbox::SyslogContains("Bad paramter"));
    EXPECT_EQ(QVELEnclosureUpperLayerDeviceNameGet("expander-0:0", buf, 0), -1);
}

TEST_F(ExpanderSysfs, GarbageSasAddressFailsTheRecord) {
    // Damages one slave only. The address reader logs the path and the record function adds the
    // expander's name, and both lines are checked.
    tree.SetAttr(slave1.sas_device_dir + "/sas_address", "0x5001b4d0zz\n");
    EXPANDER_INFO_LIST info{};
    EXPECT_EQ(QVELEnclosureExpanderInfoGet("expander-0:1", &info, FALSE), -1);
    EXPECT_TRUE(sandbox::SyslogContains("/sys/class/sas_device/expander-0:1/sas_address have no address. "));
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_expander_info_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureSASAddressGet() failed. expandername:expander-0:1 [0x"));
    tree.SetAttr(slave1.sas_device_dir + "/sas_address", "0x");
    EXPECT_EQ(QVELEnclosureExpanderInfoGet("expander-0:1", &info, FALSE), -1);
}

TEST_F(ExpanderSysfs, DeviceNodeWithoutOrWithBadDev) {
    char node[32];
    // Without the dev attribute no node can be made, but the name is still known. The call logs
    // the problem and returns 0, so success does not promise that the node exists.
    tree.RemoveAttr(master.sg_dir + "/dev");
    EXPECT_EQ(QVELSESExpanderDevNodeGet("expander-0:0", node, sizeof node), 0);
    EXPECT_STREQ(node, "sg5");
    EXPECT_TRUE(g_mknods.empty());
    EXPECT_TRUE(sandbox::SyslogContains("ses_expander_devnode_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("/scsi_generic/sg5/dev failed. "));

    // These cover a missing minor, a missing major, no colon, trailing text, letters, an empty
    // file, a negative major and one too large for 32 bits. Each still gives the name but must not
    // reach mknod with half-read numbers.
    for (const char *bad : {"21:\n", ":5\n", "21\n", "21:5x\n", "x:y\n", "", "-1:5\n", "99999999999:1\n"}) {
        SCOPED_TRACE(bad);
        tree.SetAttr(slave1.sg_dir + "/dev", bad);
        EXPECT_EQ(QVELSESExpanderDevNodeGet("expander-0:1", node, sizeof node), 0);
        EXPECT_STREQ(node, "sg6");
        EXPECT_TRUE(g_mknods.empty());
    }
    EXPECT_TRUE(sandbox::SyslogContains("Bad device numbers in "));

    // an existing node is left alone
    sandbox::WriteFile("/dev/sg7", "");
    EXPECT_EQ(QVELSESExpanderDevNodeGet("expander-0:2", node, sizeof node), 0);
    EXPECT_TRUE(g_mknods.empty());
    // no enclosure services device: silent failure
    sandbox::RemoveAll(slave2.ses_dir + "/enclosure");
    // Drops the messages of the steps above, so the count of zero below speaks only for the two
    // calls in between.
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELSESExpanderDevNodeGet("expander-0:2", node, sizeof node), -1);
    EXPECT_EQ(QVELSESExpanderDevNodeGet("expander-9:9", node, sizeof node), -1);
    EXPECT_EQ(sandbox::SyslogMessages().size(), 0u);

    EXPANDER_INFO_LIST info{};
    // The lookup itself stays silent, so it is the record function that reports the missing node
    // and fails.
    EXPECT_EQ(QVELEnclosureExpanderInfoGet("expander-0:2", &info, FALSE), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELSESExpanderDevNodeGet() failed. expandername:expander-0:2 [0x"));
}

TEST_F(ExpanderSysfs, RealNodeInTheSandboxDev) {
    // Puts the real table back early; TearDown then sets the same one again. Making a character
    // device on Linux needs the matching privilege, so this test depends on what the sandbox
    // allows.
    qvel::enclosure::SetDevices(previous_);  // the system's mknod on the sandbox's /dev
    char node[32];
    EXPECT_EQ(QVELSESExpanderDevNodeGet("expander-0:0", node, sizeof node), 0);
    struct stat st {};
    ASSERT_EQ(stat("/dev/sg5", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(21, 5));
}

TEST_F(ExpanderSysfs, ModelStringAndUnknownUpperDevice) {
    char buf[8];
    ASSERT_EQ(QVELEnclosureExpanderModelGet("expander-0:0", buf, sizeof buf), 0);
    // The full name is Quarvell-VB4854sas; eight bytes keep seven characters and the terminator,
    // and the cut is not an error.
    EXPECT_STREQ(buf, "Quarvel");
    // The name needs both halves. With the product gone the call fails instead of returning the
    // vendor alone, and the record fails with it.
    tree.RemoveAttr(master.class_dir + "/product_id");
    EXPECT_EQ(QVELEnclosureExpanderModelGet("expander-0:0", buf, sizeof buf), -1);
    EXPANDER_INFO_LIST info{};
    EXPECT_EQ(QVELEnclosureExpanderInfoGet("expander-0:0", &info, TRUE), -1);
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureExpanderModelGet() failed. expandername:expander-0:0 [0x"));

    char up[64];
    // An expander that does not exist has no path to resolve. The logged path shows the walk: four
    // levels up from the class entry.
    EXPECT_EQ(QVELEnclosureUpperLayerDeviceNameGet("expander-7:7", up, sizeof up), -1);
    EXPECT_TRUE(sandbox::SyslogContains("enclosure_upper_layer_device_name_get.cpp:"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get real path of /sys/class/sas_expander/expander-7:7/../../../../"));
}

}  // namespace
