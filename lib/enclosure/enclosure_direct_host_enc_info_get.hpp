// The disk and port steps of the pseudo enclosure, shared with their public
// entries; their log lines belong to enclosure_direct_host_enc_info_get.
#pragma once
#include "qvel/enclosure.h"

namespace qvel::enclosure {
int HbaDiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady);
int HbaDiskStatusGet(ENCLOSURE_INFO *pEnc, int hostId, QVEL_SAS_HBA_MODEL_ID modelId);
int HbaPhyRemoteAddrGet(int hostId, int phy, unsigned long long *pAddress, int *pUsage, char *szExpanderName);
}  // namespace qvel::enclosure
