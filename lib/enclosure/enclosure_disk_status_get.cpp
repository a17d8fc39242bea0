#include "enclosure_info_get.hpp"

extern "C" int EnclosureDiskStatusGet(ENCLOSURE_INFO *pEnc, EXPANDER_INFO_LIST *pExpander,
                                      SMP_PHY_INFO_LIST *pPhyList) {
    return qvel::enclosure::ExpanderDiskStatusGet(pEnc, pExpander, pPhyList);
}
