// Network-interface information of the controller pair: the manager's lists
// of local interface names, static addresses and link speeds of both sides,
// joined with the configuration's monitored list into one fixed structure.
#include <cstdio>
#include <cstring>
#include <memory>

#include "qvel/str.h"
#include "qvel/szlist.h"

#define DCHA_SRC "dcha_core"
#include "dcha_internal.hpp"

namespace {
// One limit serves the names, ports and bonds tables, so the range checks below depend on all
// three having this many entries.
constexpr int kEntries = DCHA_IF_ENTRIES;
constexpr int kListBytes = 1024;
constexpr int kNamesKey = 6;
constexpr int kSpeedKey = 11;
constexpr int kStaticKey = 25;

struct ListFree {
    void operator()(QLIBSZLIST *l) const { QLIBCSzListFree(l); }
};
using List = std::unique_ptr<QLIBSZLIST, ListFree>;

// The list's block may move while it grows; the holder follows it.
int Split(List &list, const char *text, const char *sep) {
    // Ownership is given up before the split, because a moved block would leave the holder with a
    // stale pointer to free. The list must already be allocated. Its old items are dropped first,
    // so one list can be reused for each bond.
    PQLIBSZLIST raw = list.release();
    QLIBCSzListReset(raw);
    const int n = QLIBCStrSep(text, sep, &raw);
    list.reset(raw);
    return n;
}

int Count(const List &l) { return l->nItem; }
// Null for an index outside the list lets callers tell a short list from a "no" entry.
const char *Item(const List &l, int i) { return i >= 0 && i < l->nItem ? QLIBCSzListGet(l.get(), i) : nullptr; }
bool IsYes(const List &l, int i) {
    const char *v = Item(l, i);
    return v != nullptr && std::strcmp(v, "yes") == 0;
}

// A bond's lowest speed over its members; unknown (-1) values never count.
void Lower(int32_t &lowest, int32_t speed) {
    // Starting from -1, the speeds 1000, -1 and 100 give 1000, 1000 and 100.
    if (speed == -1) return;
    if (lowest == -1 || speed < lowest) lowest = speed;
}

// After zeroing, -1 is set where 0 would be a valid number or speed, so an entry that is never
// filled remains recognisable.
void Init(DCHA_CONF_IF_INFO *info) {
    std::memset(info, 0, sizeof *info);
    for (DCHA_IF_PORT &p : info->ports) p = {-1, -1, 0, 0, 0, -1, -1};
    for (DCHA_IF_BOND &b : info->bonds) b = {-1, -1, -1, -1, 0, 0};
    for (DCHA_IF_NAME &n : info->names) n.number = -1;
}

// The structure holds ports 0 to 7 (entries 1 to 8) and bonds 0 to 8; a name
// outside that range is refused rather than written past the tables.
bool PortFits(int index) { return index >= 0 && index + 1 < kEntries; }
bool BondFits(int index) { return index >= 0 && index < kEntries; }

// Allocated once by DCHAGetConfIfInfo and passed along. The last two are scratch lists, refilled
// for each bond.
struct Lists {
    List monitored, statics, names, local, remote, members, memberSpeeds;
};

int ReadSpeeds(List &list, DCHA_NODE node) {
    char buf[72] = {};
    const int r = DCHAGetHAStatus(node, kSpeedKey, buf, sizeof buf);
    if (r < 0) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "Get ha status if speed failed.");
        return -1;
    }
    // Having no speed record is not an error: the list stays empty and the speeds keep their -1.
    // Only a failed read or split ends the call.
    if (r == 0) {
        QLIBCSzListReset(list.get());
        return 0;
    }
    if (Split(list, buf, ",") <= 0) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to strsep");
        return -1;
    }
    return 0;
}

// The lists are indexed in different ways. Names and static flags go by position i in the names
// list; local speeds by i + 1, because their item 0 is the heartbeat link; monitored flags and
// remote speeds by port entry e, which is the port's own number plus 1.
int Fill(DCHA_CONF_IF_INFO *info, Lists &l, bool useMonitored) {
    char monitored[306] = {}, statics[306] = {}, names[306] = {};
    if (useMonitored && DCHAGetHAConf(DCHA_NODE_HA, DCHA_CONF_MONITOR_IF, monitored, sizeof monitored) != 1) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to read monitor if");
        return -1;
    }
    if (DCHAGetHAStatus(DCHA_NODE_LOCAL, kNamesKey, names, sizeof names) != 1) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to read ha.status for if name");
        return -1;
    }
    if (DCHAGetHAStatus(DCHA_NODE_LOCAL, kStaticKey, statics, sizeof statics) != 1) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to read ha.status for is static ip");
        return -1;
    }
    if ((useMonitored && Split(l.monitored, monitored, ",") <= 0) || Split(l.statics, statics, ",") <= 0 ||
        Split(l.names, names, ",") <= 0) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to strsep");
        return -1;
    }
    // Guards info->names[i] in the loop below, which has no bound of its own.
    if (Count(l.names) > kEntries) {
        DCHA_ERR_AS("DCHAGetConfIfInfo", "input size not enought %d < %d", kEntries, Count(l.names));
        return -1;
    }
    if (ReadSpeeds(l.local, DCHA_NODE_LOCAL) != 0 || ReadSpeeds(l.remote, DCHA_NODE_REMOTE) != 0) return -1;

    // Nothing is written to the caller's structure before this point. A failure inside the loop
    // leaves it partly filled, so its content counts only when 0 is returned.
    Init(info);
    for (int i = 0; i < Count(l.names); ++i) {
        const char *item = Item(l.names, i);
        DCHA_IF_NAME &name = info->names[i];
        if (DCHAValidateIFPrefix(item, 0, 1)) {
            // A bond item carries its name first and its ports after it: "bond0:eth1:eth2" splits
            // into three items, of which two are members.
            if (Split(l.members, item, ":") <= 0) {
                DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to strsep: %s", item);
                return -1;
            }
            // An empty speed list is accepted and the members keep -1, but a list that exists and
            // has no item for this bond is an error. In the bond's own item, position j matches
            // member j, and position 0 belongs to the bond.
            if (Count(l.local) > 0) {
                const char *speeds = Item(l.local, i + 1);
                if (speeds == nullptr || Split(l.memberSpeeds, speeds, ":") <= 0) {
                    DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to strsep: %s", speeds != nullptr ? speeds : "");
                    return -1;
                }
            } else {
                QLIBCSzListReset(l.memberSpeeds.get());
            }
            const char *bondName = Item(l.members, 0);
            int b = -1;
            if (DCHAParseIFIndex(bondName, &b, 0, 1) != 0) {
                DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to sscanf(%s)", bondName);
                return -1;
            }
            if (!BondFits(b)) {
                DCHA_ERR_AS("DCHAGetConfIfInfo", "Interface index out of range: %s", bondName);
                return -1;
            }
            DCHA_IF_BOND &bond = info->bonds[b];
            name.isBond = 1;
            name.number = b;
            bond.number = b;
            bond.members = Count(l.members) - 1;
            // A static list that is too short is only logged, and the flag stays 0. The flag is
            // kept on the bond, not on its ports.
            if (Item(l.statics, i) != nullptr) {
                if (IsYes(l.statics, i)) bond.staticIp = 1;
            } else {
                DCHA_ERR_AS("DCHAGetConfIfInfo", "Static ip array not enought for read conf if info");
            }
            // This is the highest bond number plus 1, not the number of bonds found: bond2 alone
            // gives 3, with entries 0 and 1 left at their initial values.
            if (info->bondCount < b + 1) info->bondCount = b + 1;
            for (int j = 1; j <= bond.members; ++j) {
                const char *member = Item(l.members, j);
                int p = -1;
                if (DCHAParseIFIndex(member, &p, 1, 0) != 0) {
                    DCHA_ERR_AS("DCHAGetConfIfInfo", "Failed to sscanf(%s) idx:%d", member, j);
                    return -1;
                }
                if (!PortFits(p)) {
                    DCHA_ERR_AS("DCHAGetConfIfInfo", "Interface index out of range: %s", member);
                    return -1;
                }
                // Entry 0 is kept for the heartbeat link, so eth0 goes to entry 1 and eth2 to
                // entry 3.
                const int e = p + 1;
                DCHA_IF_PORT &port = info->ports[e];
                port.present = 1;
                port.number = e;
                port.bond = b;
                if (useMonitored) {
                    if (Item(l.monitored, e) == nullptr) {
                        DCHA_ERR_AS("DCHAGetConfIfInfo", "Get eth:%d more than monitor list (%s)", p, member);
                        return -1;
                    }
                    // One monitored member is enough to mark the bond and its name. A later member
                    // without "yes" clears only its own port.
                    if (IsYes(l.monitored, e)) {
                        port.monitored = 1;
                        bond.monitored = 1;
                        name.monitored = 1;
                    } else {
                        port.monitored = 0;
                    }
                }
                // Holds the highest entry for now; the increment after the loop turns it into a
                // count that includes entry 0. With eth0 and eth2 it goes from 3 to 4, covering
                // the unused entry 2.
                if (info->portCount < e) info->portCount = e;
                if (const char *v = Item(l.memberSpeeds, j)) {
                    port.localSpeed = qvel_dcha::ToInt(v);
                    Lower(bond.lowestLocalSpeed, port.localSpeed);
                }
                if (const char *v = Item(l.remote, e)) {
                    port.remoteSpeed = qvel_dcha::ToInt(v);
                    Lower(bond.lowestRemoteSpeed, port.remoteSpeed);
                }
            }
            std::snprintf(name.szName, sizeof name.szName, "%s", bondName);
        } else {
            char portName[16];
            // The copy limits the name to 15 characters, and both the parsing and the stored name
            // use this shortened text.
            std::snprintf(portName, sizeof portName, "%s", item);
            int p = -1;
            if (DCHAParseIFIndex(portName, &p, 1, 0) != 0) {
                DCHA_NOTICE_AS("DCHAGetConfIfInfo", "Failed to sscanf(%s)", portName);
                return -1;
            }
            if (!PortFits(p)) {
                DCHA_ERR_AS("DCHAGetConfIfInfo", "Interface index out of range: %s", portName);
                return -1;
            }
            const int e = p + 1;
            DCHA_IF_PORT &port = info->ports[e];
            name.isBond = 0;
            name.number = e;
            if (useMonitored) {
                if (Item(l.monitored, e) == nullptr) {
                    DCHA_ERR_AS("DCHAGetConfIfInfo", "Get eth:%d more than monitor list (%s)", p, portName);
                    return -1;
                }
                if (IsYes(l.monitored, e)) {
                    port.monitored = 1;
                    name.monitored = 1;
                } else {
                    port.monitored = 0;
                }
            }
            port.present = 1;
            port.number = e;
            // -1 marks a port outside any bond, since 0 is a valid bond number.
            port.bond = -1;
            if (Item(l.statics, i) != nullptr) {
                if (IsYes(l.statics, i)) port.staticIp = 1;
            } else {
                DCHA_ERR_AS("DCHAGetConfIfInfo", "Static ip array not enought for read conf if info, %d %d",
                            Count(l.statics), i);
            }
            if (info->portCount < e) info->portCount = e;
            // With the names "eth0,eth2", eth2 has i = 1 and e = 3, so its local speed is item 2
            // and its remote speed item 3. A missing item leaves -1.
            if (const char *v = Item(l.local, i + 1)) port.localSpeed = qvel_dcha::ToInt(v);
            if (const char *v = Item(l.remote, e)) port.remoteSpeed = qvel_dcha::ToInt(v);
            std::snprintf(name.szName, sizeof name.szName, "%s", portName);
        }
        ++info->nameCount;
    }
    // The heartbeat link does not come from the names loop, so its entry is filled here from item
    // 0 of each list. A missing monitored item counts as 0 here instead of failing.
    DCHA_IF_PORT &hb = info->ports[0];
    hb.number = 0;
    hb.bond = -1;
    if (const char *v = Item(l.local, 0)) hb.localSpeed = qvel_dcha::ToInt(v);
    if (const char *v = Item(l.remote, 0)) hb.remoteSpeed = qvel_dcha::ToInt(v);
    if (useMonitored) hb.monitored = IsYes(l.monitored, 0) ? 1 : 0;
    ++info->portCount;
    return 0;
}
}  // namespace

extern "C" int DCHAGetConfIfInfo(DCHA_CONF_IF_INFO *info) {
    const DCHA_ROLE role = DCHAGetLocalRole();
    if (info == nullptr) {
        DCHA_ERR("Bad paramter");
        return -1;
    }
    Lists l;
    for (List *list : {&l.monitored, &l.statics, &l.names, &l.local, &l.remote, &l.members, &l.memberSpeeds}) {
        // Each list must exist before Fill runs, because Split and Count dereference it unchecked.
        // When one allocation fails, the holders free those already made.
        list->reset(QLIBCSzListAlloc(kListBytes));
        if (!*list) {
            DCHA_ERR("Failed to alloc memory");
            return -1;
        }
    }
    // The junior and the unknown role have no monitored interfaces yet.
    const bool useMonitored = role != DCHA_ROLE_UNKNOWN && role != DCHA_ROLE_JUNIOR;
    return Fill(info, l, useMonitored);
}

extern "C" BOOL DCHAIsHeartbeatLinkNormal(void) {
    DCHA_CONF_IF_INFO info;
    if (DCHAGetConfIfInfo(&info) != 0) {
        DCHA_NOTICE("Failed to read netInfo");
        return FALSE;
    }
    // The speed stays -1 when the manager has recorded none, so an unknown speed is reported as a
    // link that is not normal, just like a failed read.
    return info.ports[0].localSpeed != -1 ? TRUE : FALSE;
}
