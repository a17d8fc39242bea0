#include "enclosure_direct_host_enc_info_get.hpp"

extern "C" int HostPhyRemoteAddrGet(int hostId, int phy, unsigned long long *pAddress, int *pUsage,
                                    char *szExpanderName) {
    return qvel::enclosure::HbaPhyRemoteAddrGet(hostId, phy, pAddress, pUsage, szExpanderName);
}
