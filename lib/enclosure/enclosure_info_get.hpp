// The disk-slot step of the expander enclosure fill, shared with its public
// entry EnclosureDiskStatusGet; its log lines belong to enclosure_info_get.
#pragma once
#include "qvel/enclosure.h"

namespace qvel::enclosure {
int ExpanderDiskStatusGet(ENCLOSURE_INFO *pEnc, EXPANDER_INFO_LIST *pExpander, SMP_PHY_INFO_LIST *pPhyList);
}  // namespace qvel::enclosure
