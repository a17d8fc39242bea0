/*
 * Gives a host's state words from the node status file as a bit mask. Each "name:words" line goes
 * into a table, and the host is looked up once the file is read. 0 covers an unknown host, an
 * unreadable file and a line without known words alike.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "ha_internal.hpp"
#include "ha_node_internal.hpp"
#include "qvel/support/raii.hpp"

namespace {

struct Word {
    const char *text;
    int bit;
};
constexpr Word kWords[] = {{"UNCLEAN", HA_CRM_UNCLEAN}, {"ONLINE", HA_CRM_ONLINE},
                           {"OFFLINE", HA_CRM_OFFLINE}, {"STANDBY", HA_CRM_STANDBY},
                           {"ONFAIL", HA_CRM_ONFAIL},   {"PENDING", HA_CRM_PENDING}};

// Looks for plain substrings, so several bits can be set: "UNCLEAN OFFLINE" gives two. OFFLINE
// does not contain ONLINE, so the one never sets the other's bit.
int Bits(const std::string &rest) {
    int bits = 0;
    for (const Word &w : kWords)
        if (rest.find(w.text) != std::string::npos) bits |= w.bit;
    return bits;
}

// Whole lines of any length; the status words may sit anywhere after the ':'.
bool ReadLine(FILE *fp, std::string &line) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    // A last line without a newline is still delivered.
    return !line.empty();
}

}  // namespace

HA_CRM_STATUS HAGetNodeCrmStatus(const char *host) {
    try {
        std::map<std::string, int> table;
        qvel::UniqueFile fp(std::fopen(qvel_ha::kNodeStatusFile, "re"));
        if (!fp) {
            HA_ERR("Failed to open %s: %m", qvel_ha::kNodeStatusFile);
        } else {
            std::string line;
            while (ReadLine(fp.get(), line)) {
                size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                // The name is not trimmed, and a later line for the same name replaces the earlier
                // one.
                table[line.substr(0, colon)] = Bits(line.substr(colon + 1));
            }
        }
        if (host == nullptr) {
            HA_BAD_ARG();
            return 0;
        }
        auto it = table.find(host);
        return it == table.end() ? 0 : it->second;
    } catch (const std::bad_alloc &) {
        HA_ERR("Out of memory");
        return 0;
    }
}
