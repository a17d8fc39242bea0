// Interface names of the manager: ports "eth<n>" and "ovs_eth<n>", bonds
// "bond<n>" and "ovs_bond<n>".
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
constexpr const char *kPortPrefixes[] = {"eth", "ovs_eth"};
constexpr const char *kBondPrefixes[] = {"bond", "ovs_bond"};

bool StartsWith(const char *name, const char *prefix) { return std::strncmp(name, prefix, std::strlen(prefix)) == 0; }

// "<prefix>%d" as sscanf reads it, but a number outside int does not match
// (sscanf leaves that undefined).
bool ScanIndex(const char *name, const char *prefix, int *out) {
    if (!StartsWith(name, prefix)) return false;
    const char *start = name + std::strlen(prefix);
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}
}  // namespace

extern "C" int DCHAParseIFIndex(const char *name, int *index, int ports, int bonds) {
    if (name == nullptr || index == nullptr) {
        DCHA_ERR("Error parameter");
        return -1;
    }
    if (!ports && !bonds) {
        DCHA_ERR("Nothing to check");
        return -1;
    }
    int result = -1;
    // A leading match is enough: "eth1.20" (a VLAN) is port 1.
    auto scan = [&](const char *const (&prefixes)[2]) {
        for (const char *p : prefixes) {
            int v = 0;
            if (ScanIndex(name, p, &v)) {
                *index = v;
                result = 0;
            }
        }
    };
    if (ports) scan(kPortPrefixes);
    if (bonds) scan(kBondPrefixes);
    return result;
}

extern "C" BOOL DCHAValidateIFPrefix(const char *name, int ports, int bonds) {
    if (name == nullptr) {
        DCHA_ERR("Error parameter");
        return FALSE;
    }
    if (!ports && !bonds) {
        DCHA_ERR("Nothing to validate");
        return FALSE;
    }
    if (ports)
        for (const char *p : kPortPrefixes)
            if (StartsWith(name, p)) return TRUE;
    if (bonds)
        for (const char *p : kBondPrefixes)
            if (StartsWith(name, p)) return TRUE;
    return FALSE;
}
