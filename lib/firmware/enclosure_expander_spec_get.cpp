// The table of SAS expander models. This file is one relocatable module of
// its own, so every row and map lives here.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "qvel/enclosure.h"
#include "qvel/error.h"

namespace {

using Phy = QVEL_SAS_PHY_TYPE;
using Port = QVEL_SAS_ENC_PORT_TYPE;

constexpr Phy HOST = QVEL_SAS_PHY_HOSTPORT;
constexpr Phy WP1 = QVEL_SAS_PHY_WIDE_PORT1;
constexpr Phy WP2 = QVEL_SAS_PHY_WIDE_PORT2;
constexpr Phy WP3 = QVEL_SAS_PHY_WIDE_PORT3;
constexpr Phy WP4 = QVEL_SAS_PHY_WIDE_PORT4;
constexpr Phy NONE = QVEL_SAS_PHY_DISK_NONE;
constexpr Phy CACHE1 = QVEL_SAS_PHY_SSD_CACHE1;
constexpr Phy CACHE2 = QVEL_SAS_PHY_SSD_CACHE2;
constexpr Phy TO_MASTER = QVEL_SAS_PHY_TO_MASTER;
// Disk n has the value 6 + n, so D(1) is 7 and D(60), the highest disk in the maps below, is 66.
// The cast checks no range, so the maps hold only while the disk values stay contiguous.
constexpr Phy D(int n) { return static_cast<Phy>(6 + n); }

constexpr Port UP = QVEL_SAS_UPLINK;
constexpr Port DOWN = QVEL_SAS_DOWNLINK;
constexpr Port INTERNAL = QVEL_SAS_INTERNALLINK;

#if defined(QVEL_ENCLOSURE_OBJECT_MODULE) && QVEL_ENCLOSURE_OBJECT_MODULE
constexpr const char *kZJ7058Name = "Quarvell-ZJ_70_58";
// The name and the firmware version of this model change together with the build: 0 here, 0x101 in
// the other branch. Both reach the caller through the model's row in kRows.
constexpr unsigned long kZJ7058Fw = 0;
#else
constexpr const char *kZJ7058Name = "Quarvell-ZJ7058";
constexpr unsigned long kZJ7058Fw = 0x101;
#endif

// A map built from runs: Run(n, value) repeats, Seq(a, b) is DISKa..DISKb.
struct MapBuilder {
    std::vector<Phy> v;
    // Each step appends and returns the builder itself, so a chain reads in index order. It ends
    // in .v, which is copied out before the temporary builder is destroyed.
    MapBuilder &Run(int n, Phy p) {
        v.insert(v.end(), n, p);
        return *this;
    }
    // Both ends are included: Seq(1, 12) adds twelve entries. A first above last adds none.
    MapBuilder &Seq(int first, int last) {
        for (int d = first; d <= last; ++d) v.push_back(D(d));
        return *this;
    }
    MapBuilder &List(std::initializer_list<Phy> l) {
        v.insert(v.end(), l);
        return *this;
    }
};

// The rows fill these fields by position and many neighbours are plain ints, so a swapped pair
// would still compile. phys, arrayDevs and widePorts are also the lengths of the three arrays
// built for the model. They must be above zero, since NewArray gives null for an empty array and
// that is then reported as a memory failure.
struct Row {
    QVEL_SAS_EXPANDER_MODEL_ID id;
    const char *name;
    int phys, fans, fanModules;
    QVEL_SAS_ENC_FAN_CTRL fanCtrl;
    int psus;
    QVEL_SAS_ENC_POWER_CTRL powerCtrl;
    int diskMax, widePorts, internal, arrayDevs, cache;
    unsigned long fw;
};

constexpr QVEL_SAS_ENC_FAN_CTRL kFanNone = QVEL_SAS_ENC_FAN_CTRL_NONE;
constexpr QVEL_SAS_ENC_FAN_CTRL kFanSes = QVEL_SAS_ENC_FAN_CTRL_SES;
constexpr QVEL_SAS_ENC_POWER_CTRL kPwrNone = QVEL_SAS_ENC_POWER_CTRL_NONE;
constexpr QVEL_SAS_ENC_POWER_CTRL kPwrOnOff = QVEL_SAS_ENC_POWER_CTRL_ON_OFF;

// A new model needs a row here and matching lengths in the three map functions below. In the
// KT52740qep row, 28 is the length of its phy map, 2 that of its port types and 12 that of its
// array device map, which holds the 10 disks and the 2 caches.
const Row kRows[] = {
    {QVEL_EXPANDER_ID_KT52740qep, "Quarvell-KT52740qe+", 28, 0, 0, kFanNone, 0, kPwrNone, 10, 2, 1, 12, 2, 0},
    {QVEL_EXPANDER_ID_VB4850sas, "Quarvell-VB4850sas", 28, 4, 0, kFanSes, 2, kPwrNone, 12, 4, 0, 12, 0, 0},
    {QVEL_EXPANDER_ID_VBM4852sas, "Quarvell-VBM4852sas", 28, 8, 4, kFanSes, 2, kPwrOnOff, 12, 2, 0, 12, 0, 0},
    {QVEL_EXPANDER_ID_KT63925qep, "Quarvell-KT63925qe+", 28, 0, 0, kFanNone, 0, kPwrNone, 12, 2, 1, 12, 0, 0},
    {QVEL_EXPANDER_ID_KT63925Mqep, "Quarvell-KT63925Mqe+", 28, 0, 0, kFanNone, 0, kPwrNone, 12, 2, 1, 12, 0, 0},
    {QVEL_EXPANDER_ID_VB4853sas, "Quarvell-VB4853sas", 28, 4, 0, kFanSes, 2, kPwrOnOff, 12, 4, 0, 12, 0, 0},
    {QVEL_EXPANDER_ID_KTM63925qep, "Quarvell-KTM63925qe+", 28, 0, 0, kFanNone, 0, kPwrNone, 12, 2, 1, 12, 0, 0},
    {QVEL_EXPANDER_ID_VB4854sas, "Quarvell-VB4854sas", 36, 8, 4, kFanSes, 2, kPwrNone, 12, 2, 0, 12, 0, 0x209},
    {QVEL_EXPANDER_ID_VB7054sas, "Quarvell-VB7054sas", 36, 8, 4, kFanSes, 2, kPwrNone, 24, 2, 0, 24, 0, 0x209},
    {QVEL_EXPANDER_ID_VBM4856sas, "Quarvell-VBM4856sas", 36, 8, 4, kFanSes, 2, kPwrNone, 12, 2, 0, 12, 0, 0},
    {QVEL_EXPANDER_ID_GC5197_SLAVE1, "TEB 34H-8R95: Edge-L", 28, 0, 0, kFanNone, 0, kPwrNone, 20, 1, 1, 20, 0, 0},
    {QVEL_EXPANDER_ID_GC5197_SLAVE2, "TEB 34H-8R95: Edge-C", 28, 0, 0, kFanNone, 0, kPwrNone, 20, 1, 1, 20, 0, 0},
    {QVEL_EXPANDER_ID_GC5197_SLAVE3, "TEB 34H-8R95: Edge-R", 28, 0, 0, kFanNone, 0, kPwrNone, 20, 1, 1, 20, 0, 0},
    {QVEL_EXPANDER_ID_ZJ7058, kZJ7058Name, 36, 4, 0, kFanSes, 2, kPwrNone, 24, 2, 0, 24, 0, kZJ7058Fw},
};

// The pointer refers to the static table, so it stays valid and is never freed.
const Row *FindRow(QVEL_SAS_EXPANDER_MODEL_ID id) {
    for (const Row &r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}

// The 12 disks behind phys 24-35 of the 36-phy expansion units.
constexpr std::initializer_list<Phy> kVB4854Back = {D(10), D(5), D(9), D(1), D(11), D(4),
                                                    D(8),  D(12), D(6), D(2), D(7), D(3)};

// The runs are five disks long and start 15 apart, which leaves room for the other two slaves.
// With a = 6 the disks are 6-10, 21-25, 36-40 and 51-55; the starts 1, 6 and 11 together cover
// disks 1 to 60 once each.
std::vector<Phy> GC5197SlaveMap(int a) {  // a: first disk of the slave's first run
    return MapBuilder{}.Seq(a, a + 4).Seq(a + 15, a + 19).Seq(a + 30, a + 34).Seq(a + 45, a + 49)
        .Run(4, TO_MASTER).Run(4, NONE).v;
}

// The index in the result is the phy number, so the order of the runs matters. The length has to
// equal the row's phys: NewArray pads a shorter map with zeros and cuts a longer one.
std::vector<Phy> PhyMap(QVEL_SAS_EXPANDER_MODEL_ID id) {
    switch (id) {
    case QVEL_EXPANDER_ID_KT52740qep:
        // Phys 0-7 are the host port, 8-15 the two wide ports and 16-27 the disks, with the caches
        // in between at phys 19 and 23.
        return MapBuilder{}.Run(8, HOST).Run(4, WP1).Run(4, WP2)
            .List({D(1), D(2), D(3), CACHE1, D(4), D(5), D(6), CACHE2, D(7), D(8), D(9), D(10)}).v;
    case QVEL_EXPANDER_ID_KT63925qep:
    case QVEL_EXPANDER_ID_KT63925Mqep:
    case QVEL_EXPANDER_ID_KTM63925qep:
        // Wide port 2 takes phys 8-11 and wide port 1 phys 12-15, the reverse of KT52740qep.
        return MapBuilder{}.Run(8, HOST).Run(4, WP2).Run(4, WP1).Seq(1, 12).v;
    case QVEL_EXPANDER_ID_VB4850sas:
    case QVEL_EXPANDER_ID_VB4853sas:
        return MapBuilder{}.Run(4, WP1).Run(4, WP2).Run(4, WP3).Run(4, WP4).Seq(1, 12).v;
    case QVEL_EXPANDER_ID_VBM4852sas:
        return MapBuilder{}.Run(4, WP1).Run(4, WP2).Seq(1, 12).Run(8, NONE).v;
    case QVEL_EXPANDER_ID_VB4854sas:
    case QVEL_EXPANDER_ID_VBM4856sas:
        return MapBuilder{}.Run(16, NONE).Run(4, WP1).Run(4, WP2).List(kVB4854Back).v;
    case QVEL_EXPANDER_ID_VB7054sas:
        // Phys 0-11 hold disks 13-24, and phys 24-35 hold disks 1-12 in the order shared with the
        // 12-disk units. Disk 14 is thus on phy 0 and disk 10 on phy 24.
        return MapBuilder{}
            .List({D(14), D(13), D(15), D(17), D(16), D(18), D(19), D(20), D(21), D(22), D(23), D(24)})
            .Run(4, NONE).Run(4, WP1).Run(4, WP2).List(kVB4854Back).v;
    case QVEL_EXPANDER_ID_ZJ7058:
        return MapBuilder{}
            .List({D(15), D(16), D(14), D(13), D(19), D(20), D(18), D(17), D(23), D(24), D(22), D(21)})
            .Run(4, WP1).Run(4, WP2).Run(4, NONE)
            .List({D(3), D(4), D(2), D(1), D(11), D(12), D(10), D(9), D(7), D(8), D(6), D(5)}).v;
    case QVEL_EXPANDER_ID_GC5197_SLAVE1: return GC5197SlaveMap(1);
    case QVEL_EXPANDER_ID_GC5197_SLAVE2: return GC5197SlaveMap(6);
    case QVEL_EXPANDER_ID_GC5197_SLAVE3: return GC5197SlaveMap(11);
    // The caller refuses an id without a row before it gets here. An id with a row but no case
    // would end up with a phy map of zeros.
    default: return {};
    }
}

// The index here is the array device element, not the phy. On VB7054sas element 0 is disk 1, which
// PhyMap places on phy 27.
std::vector<Phy> ArrayDevMap(QVEL_SAS_EXPANDER_MODEL_ID id) {
    switch (id) {
    case QVEL_EXPANDER_ID_KT52740qep:
        return {D(1), D(2), D(3), CACHE1, D(4), D(5), D(6), CACHE2, D(7), D(8), D(9), D(10)};
    case QVEL_EXPANDER_ID_VB7054sas:
    case QVEL_EXPANDER_ID_ZJ7058:
        return MapBuilder{}.Seq(1, 24).v;
    case QVEL_EXPANDER_ID_GC5197_SLAVE1:
    case QVEL_EXPANDER_ID_GC5197_SLAVE2:
    case QVEL_EXPANDER_ID_GC5197_SLAVE3:
        // 20 elements; the last eight stand for no disk (0)
        return MapBuilder{}.Seq(1, 12).Run(8, static_cast<Phy>(0)).v;
    default:
        return MapBuilder{}.Seq(1, 12).v;  // ids 2 to 8 and 10
    }
}

// One entry for each wide port of the row: one for the slaves, four for VB4850sas and VB4853sas,
// two for the others.
std::vector<Port> PortTypes(QVEL_SAS_EXPANDER_MODEL_ID id) {
    switch (id) {
    case QVEL_EXPANDER_ID_KT52740qep:
    case QVEL_EXPANDER_ID_KT63925qep:
    case QVEL_EXPANDER_ID_KT63925Mqep:
    case QVEL_EXPANDER_ID_KTM63925qep: return {DOWN, DOWN};
    case QVEL_EXPANDER_ID_VB4850sas:
    case QVEL_EXPANDER_ID_VB4853sas: return {UP, UP, DOWN, DOWN};
    case QVEL_EXPANDER_ID_GC5197_SLAVE1:
    case QVEL_EXPANDER_ID_GC5197_SLAVE2:
    case QVEL_EXPANDER_ID_GC5197_SLAVE3: return {INTERNAL};
    default: return {UP, DOWN};
    }
}

// A zeroed array of `count` entries holding `values` (cut to the count).
template <typename T>
T *NewArray(int count, const std::vector<T> &values) {
    if (count <= 0) return nullptr;
    // calloc matches the std::free of the error path and leaves zeros after the copied values when
    // there are fewer than count.
    T *a = static_cast<T *>(std::calloc(static_cast<size_t>(count), sizeof(T)));
    if (a == nullptr) return nullptr;
    size_t n = values.size() < static_cast<size_t>(count) ? values.size() : static_cast<size_t>(count);
    std::memcpy(a, values.data(), n * sizeof(T));
    return a;
}

}  // namespace

// On success the caller owns the record and its three arrays, while szModelName points to a string
// constant that must not be freed. On failure *ppSpec is set to null, except when ppSpec itself is
// null.
extern "C" int QVELEnclosureExpanderSpecGet(QVEL_SAS_EXPANDER_MODEL_ID modelId, sas_expander_module_t **ppSpec) {
    if (ppSpec == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    auto *spec = static_cast<sas_expander_module_t *>(std::calloc(1, sizeof(sas_expander_module_t)));
    if (spec == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        *ppSpec = nullptr;
        return -1;
    }
    const Row *row = FindRow(modelId);
    if (row == nullptr) {
        std::free(spec);
        *ppSpec = nullptr;
        return -1;
    }
    spec->phyNumber = row->phys;
    spec->fanNumber = row->fans;
    spec->fanModuleNumber = row->fanModules;
    spec->fanCtrl = row->fanCtrl;
    spec->powerNumber = row->psus;
    spec->powerCtrl = row->powerCtrl;
    spec->diskMax = row->diskMax;
    spec->widePortNumber = row->widePorts;
    spec->modelID = row->id;
    spec->szModelName = row->name;
    spec->isInternal = row->internal;
    spec->arrayDeviceNumber = row->arrayDevs;
    spec->cacheMax = row->cache;
    spec->fwVersion = row->fw;
    // Building the vectors can throw, and the exception must not leave a function with C linkage.
    try {
        spec->modelPhyMap = NewArray(row->phys, PhyMap(modelId));
        spec->arrayDevMap = NewArray(row->arrayDevs, ArrayDevMap(modelId));
        spec->encPortType = NewArray(row->widePorts, PortTypes(modelId));
    } catch (const std::bad_alloc &) {
        // handled below with the arrays still null
    }
    // Arrays finished before a failure are still set in the record, and the others are null
    // because the record was zeroed. std::free accepts null, so one path releases any mix.
    if (spec->modelPhyMap == nullptr || spec->arrayDevMap == nullptr || spec->encPortType == nullptr) {
        // as the record's own allocation failure: nothing stays allocated
        std::free(spec->modelPhyMap);
        std::free(spec->arrayDevMap);
        std::free(spec->encPortType);
        std::free(spec);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        *ppSpec = nullptr;
        return -1;
    }
    *ppSpec = spec;
    return 0;
}
