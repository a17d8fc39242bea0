// The pre-check's enclosure firmware warning: on a model with SAS support,
// the enclosures whose expander firmware the upgrade will update.
#include "precheck_internal.hpp"
#include "qvel/conf.h"
#include "qvel/enclosure_fw.h"
#include "qvel/support/log.hpp"

namespace updt::precheck {
std::string EnclosureFirmwareWarning(const Texts &texts) {
    if (!QLIBCConfSupportSas()) return {};
    ENC_FW_UPDATE_INFO *list = nullptr;
    if (QVELEnclosureFirmNeedUpdateListGet(&list) != 0) {
        QLOG_ERR("Failed to get list of enclosure needed to be update");
        return {};
    }
    const bool needed = list != nullptr;
    QVELEnclosureFWUpdateInfoFree(list);
    if (!needed) return {};
    return texts.Get("exp_fw_need_update_softcheck_desc", kLongText) + "<br>";
}
}  // namespace updt::precheck
