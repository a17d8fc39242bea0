/*
 * Holds the built-in wiring table of the supported host adapters and hands out heap copies of its
 * rows. A lookup by model id allocates a spec, copies the phy map into a second block and fills in
 * the counts and names. The caller owns the result and returns it through
 * QVELEnclosureHostSpecFree. On failure the output pointer is null, provided the caller passed
 * one.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qvel/enclosure.h"
#include "qvel/error.h"

namespace {

using Phy = QVEL_SAS_PHY_TYPE;
constexpr Phy NONE = QVEL_SAS_PHY_DISK_NONE;
constexpr Phy WP1 = QVEL_SAS_PHY_WIDE_PORT1;
constexpr Phy HOST = QVEL_SAS_PHY_HOSTPORT;
constexpr Phy SLAVE = QVEL_SAS_PHY_TO_SLAVE;
// Enumerator of disk n, counted from 1: D(1) is 7 and D(24) is 30. The disk values of the enum
// must stay consecutive and start at 7 for this cast to hold.
constexpr Phy D(int n) { return static_cast<Phy>(6 + n); }

constexpr int kMaxPhys = 24;
// Phy map of fixed capacity, so that a row can hold it by value. The index is the phy number, and
// only the first n entries count; the rest stay zero.
struct Map {
    int n = 0;
    Phy v[kMaxPhys] = {};
    // Joins the parts in order, so a part's place decides its phy numbers: {kNone4, kWide4} leaves
    // phys 0 to 3 unused and puts wide port 1 on phys 4 to 7. The parts together must not exceed
    // kMaxPhys entries.
    constexpr Map(std::initializer_list<std::initializer_list<Phy>> parts) {
        for (auto part : parts)
            for (Phy p : part) v[n++] = p;
    }
};
constexpr std::initializer_list<Phy> kNone4 = {NONE, NONE, NONE, NONE};
constexpr std::initializer_list<Phy> kWide4 = {WP1, WP1, WP1, WP1};
constexpr std::initializer_list<Phy> kHost4 = {HOST, HOST, HOST, HOST};
constexpr std::initializer_list<Phy> kSlave4 = {SLAVE, SLAVE, SLAVE, SLAVE};

// Read by position: phy 0 leads to disk 7, phy 1 to disk 11, phys 8 to 11 form wide port 1, and
// phy 12 continues with disk 8.
constexpr std::initializer_list<Phy> kMapA = {D(7), D(11), D(2), D(6), D(10), D(9), D(1), D(5),
                                              WP1,  WP1,   WP1,  WP1,  D(8),  D(12), D(4), D(3)};
constexpr std::initializer_list<Phy> kMapB = {D(8), D(7), D(6), D(5), D(12), D(11), D(10), D(9),
                                              WP1,  WP1,  WP1,  WP1,  D(4),  D(3),  D(2),  D(1)};
constexpr std::initializer_list<Phy> kMapC = {D(19), D(20), D(18), D(17), D(23), D(24), D(22), D(21),
                                              NONE,  NONE,  NONE,  NONE,  D(15), D(16), D(14), D(13)};
constexpr std::initializer_list<Phy> kMapD = {D(7), D(8), D(6), D(5), D(11), D(12), D(10), D(9),
                                              WP1,  WP1,  WP1,  WP1,  D(3),  D(4),  D(2),  D(1)};

struct Row {
    QVEL_SAS_HBA_MODEL_ID id;
    const char *name;
    const char *fw;
    // widePorts counts ports, not phys: the four WP1 entries of a map make one wide port.
    int disks, widePorts, diskMax;
    Map map;
};

// Ids must be unique, since the lookup stops at the first row that matches. Models with the same
// wiring share a map but keep their own row.
const Row kRows[] = {
    {QVEL_LN7938_SAS3008_1, "HBX4716-2k_1", "12.00.00.00", 8, 0, 8,
     Map{{D(17), D(18), D(19), D(20), D(21), D(22), D(23), D(24)}}},
    {QVEL_LN7938_SAS3008_2, "HBX4716-2k_2", "12.00.00.00", 8, 0, 8,
     Map{{D(1), D(2), D(3), D(4), D(5), D(6), D(7), D(8)}}},
    {QVEL_LN7938_SAS3008_3, "HBX4716-2k_3", "12.00.00.00", 8, 0, 8,
     Map{{D(9), D(10), D(11), D(12), D(13), D(14), D(15), D(16)}}},
    {QVEL_LN7938_SAS3008E, "HBX4716-2w_0", "12.00.00.00", 0, 1, 0, Map{{kNone4, kWide4}}},
    {QVEL_KT63928qep_SAS3216, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, Map{{kMapA}}},
    {QVEL_VEMLOK_SAS3224, "QVEL7486-28i2e", "14.00.01.00", 16, 1, 16, Map{{kMapB, kNone4, kHost4}}},
    {QVEL_PW7185m_SAS3224, "QVEL7486-28i2e", "15.00.03.00", 12, 1, 12,
     Map{{kMapB, {D(16), D(15), D(14), D(13)}, kNone4}}},
    {QVEL_PW7185m_SAS3216, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, Map{{kMapB}}},
    {QVEL_LN5638_SAS3216_1, "QVEL7480-20i2e_1", "15.00.03.00", 12, 0, 12, Map{{kMapC}}},
    {QVEL_LN5638_SAS3216_2, "QVEL7480-20i2e_2", "15.00.03.00", 12, 1, 12, Map{{kMapD}}},
    {QVEL_PW7192_SAS3216, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, Map{{kMapA}}},
    {QVEL_PW7195_SAS3216, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, Map{{kMapA}}},
    {QVEL_LN7292_SAS3216_1, "QVEL7480-20i2e_1", "15.00.03.00", 12, 0, 12, Map{{kMapC}}},
    {QVEL_LN7292_SAS3216_2, "QVEL7480-20i2e_2", "15.00.03.00", 12, 1, 12, Map{{kMapD}}},
    {QVEL_LN7295_SAS3216_1, "QVEL7480-20i2e_1", "15.00.03.00", 12, 0, 12, Map{{kMapC}}},
    {QVEL_LN7295_SAS3216_2, "QVEL7480-20i2e_2", "15.00.03.00", 12, 1, 12, Map{{kMapD}}},
    {QVEL_GC5197_SAS3216, "QVEL7480-20i2e", "15.00.03.00", 12, 1, 12, Map{{kSlave4, kSlave4, kWide4, kSlave4}}},
};

}  // namespace

extern "C" int QVELEnclosureHostSpecGet(QVEL_SAS_HBA_MODEL_ID modelId, sas_hba_module_t **ppSpec) {
    if (ppSpec == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    auto *spec = static_cast<sas_hba_module_t *>(std::calloc(1, sizeof(sas_hba_module_t)));
    if (spec == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        *ppSpec = nullptr;
        return -1;
    }
    for (const Row &r : kRows) {
        if (r.id != modelId) continue;
        // The map gets its own block of exactly n entries because QVELEnclosureHostSpecFree frees
        // it separately from the spec.
        spec->phyMap = static_cast<Phy *>(std::calloc(static_cast<size_t>(r.map.n), sizeof(Phy)));
        if (spec->phyMap == nullptr) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            std::free(spec);
            *ppSpec = nullptr;
            return -1;
        }
        std::memcpy(spec->phyMap, r.map.v, static_cast<size_t>(r.map.n) * sizeof(Phy));
        spec->phyNumber = r.map.n;
        spec->diskNumber = r.disks;
        spec->widePortNumber = r.widePorts;
        spec->diskMax = r.diskMax;
        spec->HBAModelID = r.id;
        // Both strings point at literals in the table, which is why they are neither copied here
        // nor freed with the spec.
        spec->szModelName = r.name;
        spec->szFwVersion = r.fw;
        *ppSpec = spec;
        return 0;
    }
    std::free(spec);  // no row: the caller logs
    *ppSpec = nullptr;
    return -1;
}
