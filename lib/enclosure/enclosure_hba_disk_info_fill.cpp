#include "enclosure_direct_host_enc_info_get.hpp"

extern "C" int QVELEnclosureHBADiskInfoFill(ENCLOSURE_LIST *pList, int *pNotAllReady) {
    return qvel::enclosure::HbaDiskInfoFill(pList, pNotAllReady);
}
