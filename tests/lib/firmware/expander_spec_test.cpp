// The expander spec table and the expander model ids, in the variant this
// program links (QVEL_TEST_OBJECT_MODULE: the object modules).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qvel/enclosure.h"
#include "qvel/error.h"
#include "support/sandbox.hpp"
#include "support/sysfs_tree.hpp"

namespace {

#if defined(QVEL_TEST_OBJECT_MODULE)
// Compares the library's expander spec records and model ids with values written out here. The
// spec tests fetch a record through Get(), which takes ownership, and hold it against Rows(),
// whose phy maps are put together by small vector builders. The id tests plant expanders in a fake
// sysfs tree and a hardware version under /proc, then ask which id results. kModule selects the
// expected name and firmware version of id 21 and the product string that leads to it, so the same
// tests serve both variants.
constexpr bool kModule = true;
#else
constexpr bool kModule = false;
#endif

// Lets Spec release a record through the library's own free function, also when a failed ASSERT
// leaves the test early.
struct SpecFree {
    void operator()(sas_expander_module_t *s) const { QVELEnclosureExpanderSpecFree(s); }
};
using Spec = std::unique_ptr<sas_expander_module_t, SpecFree>;

Spec Get(int id) {
    // The junk address shows whether the call writes the pointer. A failing call has to null it,
    // because Spec would otherwise pass address 1 to the free function.
    sas_expander_module_t *s = reinterpret_cast<sas_expander_module_t *>(1);
    EXPECT_EQ(QVELEnclosureExpanderSpecGet(static_cast<QVEL_SAS_EXPANDER_MODEL_ID>(id), &s), 0) << id;
    return Spec(s);
}

// Copies n entries into ints, so that arrays of different element types compare with the same kind
// of vector. The array must hold at least n entries.
template <typename T>
std::vector<int> Vec(const T *a, int n) {
    return std::vector<int>(a, a + n);
}
// A disk's phy code is its number plus 6, so Disks({10, 5}) gives {16, 11}. Codes up to 6 are left
// for the host, the wide ports and NONE.
std::vector<int> Disks(std::initializer_list<int> l) {
    std::vector<int> v;
    for (int d : l) v.push_back(6 + d);
    return v;
}
// The parentheses matter: braces would make a vector of the two values n and v instead of n copies
// of v.
std::vector<int> Run(int n, int v) { return std::vector<int>(n, v); }
// Both ends are included: Seq(1, 12) gives the codes 7 to 18. If a is above b the result is empty.
std::vector<int> Seq(int a, int b) {
    std::vector<int> v;
    for (int d = a; d <= b; ++d) v.push_back(6 + d);
    return v;
}
std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The codes from 68 up stay clear of the disks used here, whose highest code is 66, for disk 60 in
// row 13.
constexpr int HOST = 0, WP1 = 1, WP2 = 2, WP3 = 3, WP4 = 4, NONE = 6, C1 = 68, C2 = 69, TM = 70;
// Port types are a separate numbering, compared with encPortType and not with the phy map, so
// sharing values with the wide port codes does no harm.
constexpr int UP = 1, DOWN = 2, INTERNAL = 3;

// Rows() fills these fields by position, so their order must not change without the table. The
// sizes of phyMap, arrayMap and ports must equal phys, arrayDevs and widePorts, as the test reads
// that many entries from the record.
struct RowCase {
    int id;
    std::string name;
    int phys, fans, fanModules, fanCtrl, psus, powerCtrl, diskMax, widePorts, internal, arrayDevs, cache;
    unsigned long fw;
    std::vector<int> phyMap, arrayMap, ports;
};

std::vector<RowCase> Rows() {
    // The entries follow the phys and not the disk numbers: the first phy of this group carries
    // disk 10, the second disk 5.
    const auto back = Disks({10, 5, 9, 1, 11, 4, 8, 12, 6, 2, 7, 3});
    const auto kt = Cat({Run(8, HOST), Run(4, WP2), Run(4, WP1), Seq(1, 12)});
    const auto vb50 = Cat({Run(4, WP1), Run(4, WP2), Run(4, WP3), Run(4, WP4), Seq(1, 12)});
    // The parts must add up to the row's phy count: 16 + 4 + 4 + 12 = 36.
    const auto vb54 = Cat({Run(16, NONE), Run(4, WP1), Run(4, WP2), back});
    // Four groups of five disks, 15 apart, plus eight other phys make 28. slave(1) covers disks
    // 1-5, 16-20, 31-35 and 46-50; together with slave(6) and slave(11) it covers disks 1 to 60
    // once each.
    auto slave = [](int a) {
        return Cat({Seq(a, a + 4), Seq(a + 15, a + 19), Seq(a + 30, a + 34), Seq(a + 45, a + 49), Run(4, TM),
                    Run(4, NONE)});
    };
    // Twelve disks and eight zeros fill the 20 array devices; this map does not follow the disks
    // of the phy map.
    const auto slaveArray = Cat({Seq(1, 12), Run(8, 0)});
    return {
        {1, "Quarvell-KT52740qe+", 28, 0, 0, 0, 0, 0, 10, 2, 1, 12, 2, 0,
         Cat({Run(8, HOST), Run(4, WP1), Run(4, WP2),
              {7, 8, 9, C1, 10, 11, 12, C2, 13, 14, 15, 16}}),
         {7, 8, 9, C1, 10, 11, 12, C2, 13, 14, 15, 16}, {DOWN, DOWN}},
        {2, "Quarvell-VB4850sas", 28, 4, 0, 1, 2, 0, 12, 4, 0, 12, 0, 0, vb50, Seq(1, 12), {UP, UP, DOWN, DOWN}},
        {3, "Quarvell-VBM4852sas", 28, 8, 4, 1, 2, 1, 12, 2, 0, 12, 0, 0,
         Cat({Run(4, WP1), Run(4, WP2), Seq(1, 12), Run(8, NONE)}), Seq(1, 12), {UP, DOWN}},
        {4, "Quarvell-KT63925qe+", 28, 0, 0, 0, 0, 0, 12, 2, 1, 12, 0, 0, kt, Seq(1, 12), {DOWN, DOWN}},
        {5, "Quarvell-KT63925Mqe+", 28, 0, 0, 0, 0, 0, 12, 2, 1, 12, 0, 0, kt, Seq(1, 12), {DOWN, DOWN}},
        {6, "Quarvell-VB4853sas", 28, 4, 0, 1, 2, 1, 12, 4, 0, 12, 0, 0, vb50, Seq(1, 12), {UP, UP, DOWN, DOWN}},
        {7, "Quarvell-KTM63925qe+", 28, 0, 0, 0, 0, 0, 12, 2, 1, 12, 0, 0, kt, Seq(1, 12), {DOWN, DOWN}},
        {8, "Quarvell-VB4854sas", 36, 8, 4, 1, 2, 0, 12, 2, 0, 12, 0, 0x209, vb54, Seq(1, 12), {UP, DOWN}},
        {9, "Quarvell-VB7054sas", 36, 8, 4, 1, 2, 0, 24, 2, 0, 24, 0, 0x209,
         Cat({Disks({14, 13, 15, 17, 16, 18, 19, 20, 21, 22, 23, 24}), Run(4, NONE), Run(4, WP1), Run(4, WP2), back}),
         Seq(1, 24), {UP, DOWN}},
        {10, "Quarvell-VBM4856sas", 36, 8, 4, 1, 2, 0, 12, 2, 0, 12, 0, 0, vb54, Seq(1, 12), {UP, DOWN}},
        {11, "TEB 34H-8R95: Edge-L", 28, 0, 0, 0, 0, 0, 20, 1, 1, 20, 0, 0, slave(1), slaveArray, {INTERNAL}},
        {12, "TEB 34H-8R95: Edge-C", 28, 0, 0, 0, 0, 0, 20, 1, 1, 20, 0, 0, slave(6), slaveArray, {INTERNAL}},
        {13, "TEB 34H-8R95: Edge-R", 28, 0, 0, 0, 0, 0, 20, 1, 1, 20, 0, 0, slave(11), slaveArray, {INTERNAL}},
        {21, kModule ? "Quarvell-ZJ_70_58" : "Quarvell-ZJ7058", 36, 4, 0, 1, 2, 0, 24, 2, 0, 24, 0,
         kModule ? 0UL : 0x101UL,
         Cat({Disks({15, 16, 14, 13, 19, 20, 18, 17, 23, 24, 22, 21}), Run(4, WP1), Run(4, WP2), Run(4, NONE),
              Disks({3, 4, 2, 1, 11, 12, 10, 9, 7, 8, 6, 5})}),
         Seq(1, 24), {UP, DOWN}},
    };
}

TEST(ExpanderSpec, EveryRowWithItsMaps) {
    for (const RowCase &r : Rows()) {
        SCOPED_TRACE(r.id);
        Spec s = Get(r.id);
        // Has to be an ASSERT, since the lines below read through the pointer.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->modelID, r.id);
        EXPECT_STREQ(s->szModelName, r.name.c_str());
        EXPECT_EQ(s->phyNumber, r.phys);
        EXPECT_EQ(s->fanNumber, r.fans);
        EXPECT_EQ(s->fanModuleNumber, r.fanModules);
        EXPECT_EQ(s->fanCtrl, r.fanCtrl);
        EXPECT_EQ(s->powerNumber, r.psus);
        EXPECT_EQ(s->powerCtrl, r.powerCtrl);
        EXPECT_EQ(s->diskMax, r.diskMax);
        EXPECT_EQ(s->widePortNumber, r.widePorts);
        EXPECT_EQ(s->isInternal, r.internal);
        EXPECT_EQ(s->arrayDeviceNumber, r.arrayDevs);
        EXPECT_EQ(s->cacheMax, r.cache);
        EXPECT_EQ(s->fwVersion, r.fw);
        // The lengths come from the record itself, so a wrong count also shows up here as a vector
        // of another size.
        EXPECT_EQ(Vec(s->modelPhyMap, s->phyNumber), r.phyMap);
        EXPECT_EQ(Vec(s->arrayDevMap, s->arrayDeviceNumber), r.arrayMap);
        EXPECT_EQ(Vec(s->encPortType, s->widePortNumber), r.ports);
    }
}

TEST(ExpanderSpec, IdsWithoutRowFailAndKeepTheLastError) {
    // Ids 14 to 20 are ones the model id functions below do return, yet they have no spec row.
    for (int id : {0, 14, 15, 16, 17, 18, 19, 20, 22, 23, -1}) {
        // Planting an error first proves that an id without a row leaves it alone: the caller
        // learns of it from -1 and the null pointer, with no log line. A null output pointer, in
        // contrast, does set ERR_BAD_PARAMETERS.
        QLIBCErrSetEx(ERR_UNKNOWN, "marker", 7);
        sas_expander_module_t *s = reinterpret_cast<sas_expander_module_t *>(1);
        EXPECT_EQ(QVELEnclosureExpanderSpecGet(static_cast<QVEL_SAS_EXPANDER_MODEL_ID>(id), &s), -1) << id;
        EXPECT_EQ(s, nullptr) << id;
        EXPECT_EQ(QLIBCErrGet(), ERR_UNKNOWN) << id;
    }
    EXPECT_EQ(sandbox::SyslogMessages().size(), 0u);
    EXPECT_EQ(QVELEnclosureExpanderSpecGet(QVEL_EXPANDER_ID_VB4854sas, nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(ExpanderSpec, RecordsAreIndependent) {
    Spec a = Get(9);
    Spec b = Get(9);
    ASSERT_NE(a->modelPhyMap, b->modelPhyMap);
    a->modelPhyMap[0] = QVEL_SAS_PHY_DISK_NONE;
    a.reset();
    EXPECT_EQ(b->modelPhyMap[0], QVEL_SAS_PHY_DISK14);
    EXPECT_EQ(b->modelPhyMap[1], QVEL_SAS_PHY_DISK13);
}

TEST(ExpanderSpec, EveryDiskHasItsNamedUsage) {
    struct Case {
        int n;
        QVEL_SAS_PHY_TYPE named;
    } cases[] = {{1, QVEL_SAS_PHY_DISK1}, {2, QVEL_SAS_PHY_DISK2}, {13, QVEL_SAS_PHY_DISK13},
                 {31, QVEL_SAS_PHY_DISK31}, {59, QVEL_SAS_PHY_DISK59}, {60, QVEL_SAS_PHY_DISK60}};
    for (const Case &c : cases) {
        EXPECT_EQ(static_cast<int>(c.named), 6 + c.n) << c.n;
        EXPECT_EQ(QVEL_SAS_PHY_DISK(c.n), c.named) << c.n;
    }
    EXPECT_EQ(QVEL_SAS_PHY_DISK60 + 1, QVEL_SAS_PHY_SSD_CACHE_NONE);
}

// ---- model ids --------------------------------------------------------------

class ModelId : public ::testing::Test {
protected:
    // Must stay declared before host, whose initializer calls it, because members are built in
    // declaration order.
    sandbox::SysfsTree tree;
    sandbox::SysfsHost host = tree.AddHost(0, 0x500605b000000010ULL, "Eval Board", 32);
    int next_phy = 0;

    // An expander reporting "<vendor>-<product>"; returns its name.
    std::string Expander(const std::string &vendor, const std::string &product) {
        sandbox::ExpanderOptions o;
        o.vendor_id = vendor;
        o.product_id = product;
        // The counter supplies both the address and the phy and moves on only afterwards, so the
        // first expander gets an address ending in 100 on phy 0 and the second one ending in 101
        // on phy 1.
        o.sas_address = 0x5001b4d000000100ULL + next_phy;
        return tree.AddExpander(host, {next_phy++}, o).name;
    }
};

TEST_F(ModelId, MasterRulesOverHardwareVersions) {
    struct Case {
        std::string hw, vendor, product;
        int master;
    };
    // The first rows show the hardware version deciding between machines whose expander reports
    // the same product: KT63925qe+ gives 4, 5 or 7, or 0 on a version that does not fit. On LN7938
    // the reported name decides. A suffix may be tolerated, as in VB4850sas-rev2, but VB9368sas_S2
    // is not taken for VB9368sas, and a foreign vendor gives 0.
    const std::vector<Case> cases = {
        {"KT52740qe+", "Quarvell", "KT52740qe+", 1},
        {"KT63925qe+", "Quarvell", "KT63925qe+", 4},
        {"KT63925Mqe+", "Quarvell", "KT63925qe+", 5},
        {"KTM63925qe+", "Quarvell", "KT63925qe+", 7},
        {"VB4850sas", "Quarvell", "KT63925qe+", 0},
        {"LN7938", "Quarvell", "VB4850sas", 2},
        {"LN7938", "Quarvell", "VB4850sas-rev2", 2},
        {"LN7938", "Quarvell", "VBM4852sas", 3},
        {"LN7938", "Quarvell", "KT63925Mqe+", 5},
        {"LN7938", "Quarvell", "VB4853sas", 6},
        {"LN7938", "Quarvell", "KTM63925qe+", 7},
        {"LN7938", "Quarvell", "VB4854sas", 8},
        {"LN7938", "Quarvell", "VB7054sas", 9},
        {"LN7938", "Quarvell", "VBM4856sas", 10},
        {"LN7938", "Quarvell", "VB9368sas", 17},
        {"LN7938", "Quarvell", "VB9368sas_S2", 0},
        {"LN7938", "Quarvell", "ZJ7058", kModule ? 0 : 21},
        {"LN7938", "Quarvell", "ZJ_70_58", kModule ? 21 : 0},
        {"LN7938", "Other", "VB4854sas", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hw + " " + c.product);
        // The entry is replaced for each case, so the id has to follow the present content and not
        // an earlier read. The newline must not disturb the match.
        sandbox::SetKernelEntry("qvel_hw_version", c.hw + "\n");
        std::string name = Expander(c.vendor, c.product);
        EXPECT_EQ(QVELMasterExpanderModelIdGet(name.c_str()), c.master);
    }
    EXPECT_EQ(sandbox::SyslogMessages().size(), 0u);  // an unknown model is no error
}

TEST_F(ModelId, SlaveRulesAndTheCombinedId) {
    sandbox::SetKernelEntry("qvel_hw_version", "LN7938\n");
    struct Case {
        std::string vendor, product;
        int slave, all;
    };
    // GC8297_S1 matches with a suffix too, while VB9368sas_S1 must match whole, so VB9368sas_S1x
    // gives 0. The combined id equals the slave id where there is one and otherwise the master id:
    // VB4854sas has slave id 0 and gets 8.
    const std::vector<Case> cases = {
        {"Quarvell", "GC8297_S1", 14, 14},      {"Quarvell", "GC8297_S1x", 14, 14},
        {"Quarvell", "GC8297_S2", 15, 15},      {"Quarvell", "GC8297_S3", 16, 16},
        {"Quarvell", "VB9368sas_S1", 18, 18},   {"Quarvell", "VB9368sas_S1x", 0, 0},
        {"Quarvell", "VB9368sas_S2", 19, 19},   {"Quarvell", "VB9368sas_S3", 20, 20},
        {"TEB 34H", "8R95: Edge-L", 11, 11},    {"TEB 34H", "8R95: Edge-C rev", 12, 12},
        {"TEB 34H", "8R95: Edge-R", 13, 13},    {"Quarvell", "VB4854sas", 0, 8},
        {"Quarvell", "VB9368sas", 0, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product);
        std::string name = Expander(c.vendor, c.product);
        EXPECT_EQ(QVELSlaveExpanderModelIdGet(name.c_str()), c.slave);
        EXPECT_EQ(QVELAlExpanderModelIdGet(name.c_str()), c.all);
    }
}

TEST_F(ModelId, FailuresLogAndGiveUnknown) {
    EXPECT_EQ(QVELMasterExpanderModelIdGet(nullptr), 0);
    EXPECT_EQ(QVELSlaveExpanderModelIdGet(nullptr), 0);
    EXPECT_EQ(QVELAlExpanderModelIdGet(nullptr), 0);
    // Each of the three null calls logs one line, holding both the source name and the text.
    EXPECT_EQ(sandbox::SyslogCount("enclosure_model_id_get.cpp:"), 3);
    EXPECT_EQ(sandbox::SyslogCount("Bad Parameter"), 3);

    sandbox::ClearSyslog();
    EXPECT_EQ(QVELMasterExpanderModelIdGet("expander-9:9"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("QVELEnclosureExpanderModelGet() failed. expandername:expander-9:9 [0x"));

    // no hardware version: only the master id needs it
    std::string name = Expander("Quarvell", "VB4854sas");
    sandbox::RemoveAll("/proc/sys/kernel/qvel_hw_version");
    sandbox::ClearSyslog();
    EXPECT_EQ(QVELMasterExpanderModelIdGet(name.c_str()), 0);
    EXPECT_TRUE(sandbox::SyslogContains(
        "QVELEnclosureFileContentGet() failed, path /proc/sys/kernel/qvel_hw_version[0x"));
    // Restoring the entry makes the same expander resolve to 8, which shows that the missing file
    // alone caused the failure.
    sandbox::SetKernelEntry("qvel_hw_version", "LN7938\n");
    EXPECT_EQ(QVELMasterExpanderModelIdGet(name.c_str()), 8);
}

TEST(ModelIdFromExpanderId, Table) {
    // The index is the expander id and the value the enclosure model id. Several expanders can
    // share a model: 11 to 13 give 14, 14 to 16 give 22, and 17 to 20 give 24. The numbers also
    // part ways early, with 8 giving 9. Ids outside the table give 0.
    const int expect[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 14, 14, 22, 22, 22, 24, 24, 24, 24, 25, 0};
    for (int id = 0; id <= 22; ++id)
        EXPECT_EQ(QVELEnclosureModelIdFromExpanderIDGet(static_cast<QVEL_SAS_EXPANDER_MODEL_ID>(id)), expect[id])
            << id;
    EXPECT_EQ(QVELEnclosureModelIdFromExpanderIDGet(static_cast<QVEL_SAS_EXPANDER_MODEL_ID>(-1)), 0);
    EXPECT_EQ(QVELEnclosureModelIdFromExpanderIDGet(static_cast<QVEL_SAS_EXPANDER_MODEL_ID>(100)), 0);
}

}  // namespace
