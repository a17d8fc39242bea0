#include "enclosure/disk_enclosure/snap_shot.hpp"

extern "C" void QVELEnclosureListSnapShotFree(ENCLOSURE_LIST *pList) {
    for (ENCLOSURE_LIST *node = pList; node != nullptr; node = node->pNext)
        if (node->pEnclosure != nullptr) qvel::enclosure::snapshot::Forget(node->pEnclosure);
    QVELEnclosureListFree(pList);
}
