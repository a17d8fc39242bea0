#include "enclosure_direct_host_enc_info_get.hpp"

extern "C" int HostDiskStatusGet(ENCLOSURE_INFO *pEnc, int hostId, QVEL_SAS_HBA_MODEL_ID modelId) {
    return qvel::enclosure::HbaDiskStatusGet(pEnc, hostId, modelId);
}
