// The pre-check's enclosure firmware warning: on a model with SAS support,
// the enclosures whose expander firmware the upgrade will update.
#include "precheck_internal.hpp"

namespace updt::precheck {
std::string EnclosureFirmwareWarning(const Texts &) {
    // The need-update list is wired in with the enclosure library.
    return {};
}
}  // namespace updt::precheck
