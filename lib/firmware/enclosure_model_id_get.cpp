// Expander model ids from what an expander reports about itself. This file is
// one relocatable module of its own, so all four functions live here.
#include <cstdio>
#include <cstring>

#include "qvel/enclosure.h"
#include "qvel/support/log.hpp"

namespace {

constexpr const char kHwVersion[] = "/proc/sys/kernel/qvel_hw_version";

#if defined(QVEL_ENCLOSURE_OBJECT_MODULE) && QVEL_ENCLOSURE_OBJECT_MODULE
// The build flag decides which spelling is recognised. Neither is a prefix of the other, so one
// build does not match the other's string.
constexpr const char kZJ7058Model[] = "Quarvell-ZJ_70_58";
#else
constexpr const char kZJ7058Model[] = "Quarvell-ZJ7058";
#endif

// Ignores whatever follows the literal, so a model string with trailing text still matches.
bool Prefix(const char *s, const char *literal) { return std::strncmp(s, literal, std::strlen(literal)) == 0; }
// For literals that begin another model's string. With Prefix(), "Quarvell-VB9368sas_S1" would
// match the master's literal, and QVELAlExpanderModelIdGet() would never reach the slave table for
// it.
bool Exact(const char *s, const char *literal) { return std::strcmp(s, literal) == 0; }

// The expander's "vendor-product" string; false after logging.
bool ModelString(const char *name, char (&model)[64]) {
    // The parameter is a reference to the array, so sizeof gives 64 here; with a plain pointer it
    // would give the pointer's size.
    if (QVELEnclosureExpanderModelGet(name, model, sizeof model) != 0) {
        QLOG_ERR_LAST("QVELEnclosureExpanderModelGet() failed. expandername:%s ", name);
        return false;
    }
    return true;
}

}  // namespace

// Reads both the expander's string and the server's model before comparing anything. If either
// read fails the result is unknown, even for expanders whose id does not depend on the server.
extern "C" QVEL_SAS_EXPANDER_MODEL_ID QVELMasterExpanderModelIdGet(const char *szExpanderName) {
    if (szExpanderName == nullptr) {
        QLOG_ERR("Bad Parameter");
        return QVEL_EXPANDER_ID_UNKNOWN;
    }
    char model[64] = {};
    if (!ModelString(szExpanderName, model)) return QVEL_EXPANDER_ID_UNKNOWN;
    char hw[64] = {};
    if (QVELEnclosureFileContentGet(kHwVersion, hw, sizeof hw) != 0) {
        QLOG_ERR_LAST("QVELEnclosureFileContentGet() failed, path %s", kHwVersion);
        return QVEL_EXPANDER_ID_UNKNOWN;
    }
    char system[128] = {};
    // Puts the server model into the same form as the expander strings: "KT63925qe+" becomes
    // "Quarvell-KT63925qe+". The longest result, 9 + 63 characters and the terminator, fits the
    // buffer.
    std::snprintf(system, sizeof system, "%s-%s", "Quarvell", hw);

    if (Prefix(model, "Quarvell-KT52740qe+")) return QVEL_EXPANDER_ID_KT52740qep;
    if (Prefix(model, "Quarvell-KT63925qe+")) {
        // the same expander serves three servers; the server model tells them apart
        if (Prefix(system, "Quarvell-KT63925qe+")) return QVEL_EXPANDER_ID_KT63925qep;
        if (Prefix(system, "Quarvell-KT63925Mqe+")) return QVEL_EXPANDER_ID_KT63925Mqep;
        if (Prefix(system, "Quarvell-KTM63925qe+")) return QVEL_EXPANDER_ID_KTM63925qep;
        // In any other server this expander stays unknown; the later comparisons could not match
        // its string anyway.
        return QVEL_EXPANDER_ID_UNKNOWN;
    }
    if (Prefix(model, "Quarvell-VB4850sas")) return QVEL_EXPANDER_ID_VB4850sas;
    if (Prefix(model, "Quarvell-VBM4852sas")) return QVEL_EXPANDER_ID_VBM4852sas;
    // An expander that reports this name itself is identified without regard to the server, unlike
    // the shared one above.
    if (Prefix(model, "Quarvell-KT63925Mqe+")) return QVEL_EXPANDER_ID_KT63925Mqep;
    if (Prefix(model, "Quarvell-VB4853sas")) return QVEL_EXPANDER_ID_VB4853sas;
    if (Prefix(model, "Quarvell-KTM63925qe+")) return QVEL_EXPANDER_ID_KTM63925qep;
    if (Prefix(model, "Quarvell-VB4854sas")) return QVEL_EXPANDER_ID_VB4854sas;
    if (Prefix(model, "Quarvell-VB7054sas")) return QVEL_EXPANDER_ID_VB7054sas;
    if (Prefix(model, "Quarvell-VBM4856sas")) return QVEL_EXPANDER_ID_VBM4856sas;
    if (Exact(model, "Quarvell-VB9368sas")) return QVEL_EXPANDER_ID_VB9368sas;  // not its slaves
    if (Prefix(model, kZJ7058Model)) return QVEL_EXPANDER_ID_ZJ7058;
    return QVEL_EXPANDER_ID_UNKNOWN;
}

// Uses only the expander's own string, so it still works when the server model cannot be read.
extern "C" QVEL_SAS_EXPANDER_MODEL_ID QVELSlaveExpanderModelIdGet(const char *szExpanderName) {
    if (szExpanderName == nullptr) {
        QLOG_ERR("Bad Parameter");
        return QVEL_EXPANDER_ID_UNKNOWN;
    }
    char model[64] = {};
    if (!ModelString(szExpanderName, model)) return QVEL_EXPANDER_ID_UNKNOWN;
    if (Prefix(model, "Quarvell-GC8297_S1")) return QVEL_EXPANDER_ID_GC8297_SLAVE1;
    if (Prefix(model, "Quarvell-GC8297_S2")) return QVEL_EXPANDER_ID_GC8297_SLAVE2;
    if (Prefix(model, "Quarvell-GC8297_S3")) return QVEL_EXPANDER_ID_GC8297_SLAVE3;
    if (Exact(model, "Quarvell-VB9368sas_S1")) return QVEL_EXPANDER_ID_VB9368sas_SLAVE1;
    if (Exact(model, "Quarvell-VB9368sas_S2")) return QVEL_EXPANDER_ID_VB9368sas_SLAVE2;
    if (Exact(model, "Quarvell-VB9368sas_S3")) return QVEL_EXPANDER_ID_VB9368sas_SLAVE3;
    // These three differ only in the last letter, so the literals must keep it: L, C and R stand
    // for slaves 1, 2 and 3.
    if (Prefix(model, "TEB 34H-8R95: Edge-L")) return QVEL_EXPANDER_ID_GC5197_SLAVE1;
    if (Prefix(model, "TEB 34H-8R95: Edge-C")) return QVEL_EXPANDER_ID_GC5197_SLAVE2;
    if (Prefix(model, "TEB 34H-8R95: Edge-R")) return QVEL_EXPANDER_ID_GC5197_SLAVE3;
    return QVEL_EXPANDER_ID_UNKNOWN;
}

// Tries the master table, then the slave table. Unknown from the first covers read failures as
// well as no match, so the second attempt reads the expander's string again and may log the same
// failure twice. No string matches both tables, so the order does not change which id is found.
extern "C" QVEL_SAS_EXPANDER_MODEL_ID QVELAlExpanderModelIdGet(const char *szExpanderName) {
    if (szExpanderName == nullptr) {
        QLOG_ERR("Bad Parameter");
        return QVEL_EXPANDER_ID_UNKNOWN;
    }
    QVEL_SAS_EXPANDER_MODEL_ID id = QVELMasterExpanderModelIdGet(szExpanderName);
    return id != QVEL_EXPANDER_ID_UNKNOWN ? id : QVELSlaveExpanderModelIdGet(szExpanderName);
}

extern "C" QVEL_SAS_ENC_MODEL_ID QVELEnclosureModelIdFromExpanderIDGet(QVEL_SAS_EXPANDER_MODEL_ID expanderId) {
    int id = static_cast<int>(expanderId);
    // Expander ids 1 to 7 are taken over by number, so both enums must keep the same models at
    // these values; renumbering one would give wrong enclosures without a compile error. The KT
    // and KTM models, VB4850sas, VBM4852sas and VB4853sas have no case below and depend on this
    // range.
    if (id >= 1 && id <= 7) return static_cast<QVEL_SAS_ENC_MODEL_ID>(id);
    switch (expanderId) {
    case QVEL_EXPANDER_ID_VB4854sas: return QVEL_VB4854sas;
    case QVEL_EXPANDER_ID_VB7054sas: return QVEL_VB7054sas;
    case QVEL_EXPANDER_ID_VBM4856sas: return QVEL_VBM4856sas;
    // Several expanders sit in one enclosure, so all slave ids of a model lead to the same
    // enclosure id.
    case QVEL_EXPANDER_ID_GC5197_SLAVE1:
    case QVEL_EXPANDER_ID_GC5197_SLAVE2:
    case QVEL_EXPANDER_ID_GC5197_SLAVE3: return QVEL_GC5197;
    case QVEL_EXPANDER_ID_GC8297_SLAVE1:
    case QVEL_EXPANDER_ID_GC8297_SLAVE2:
    case QVEL_EXPANDER_ID_GC8297_SLAVE3: return QVEL_GC8297;
    case QVEL_EXPANDER_ID_VB9368sas:
    case QVEL_EXPANDER_ID_VB9368sas_SLAVE1:
    case QVEL_EXPANDER_ID_VB9368sas_SLAVE2:
    case QVEL_EXPANDER_ID_VB9368sas_SLAVE3: return QVEL_VB9368sas;
    case QVEL_EXPANDER_ID_ZJ7058: return QVEL_ZJ7058;
    // Also takes the unknown expander id, so a failed lookup can be passed straight in.
    default: return QVEL_SAS_MODEL_ID_UNKNOWN;
    }
}
