#include "enclosure/disk_enclosure/snap_shot.hpp"
#include "qvel/error.h"

// The number kept with a record of a snapshot list; other records have none.
extern "C" int QVELEnclosureSerializedIdGet(ENCLOSURE_INFO *pEnc, int *pId) {
    if (pEnc == nullptr || pId == nullptr || !qvel::enclosure::snapshot::NumberOf(pEnc, pId)) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return 0;
}
