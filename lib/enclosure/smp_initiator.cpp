#include "smp_initiator.hpp"

#include <cerrno>

namespace qvel::enclosure {
// Not yet wired to the driver's pass-through.
int SmpInitiatorOpen(const char *, int, const char *, unsigned long long, SmpTarget *, int) {
    errno = ENOSYS;
    return -1;
}
int SmpSendRequest(const SmpTarget *, SmpRequest *, int) {
    errno = ENOSYS;
    return -1;
}
int SmpInitiatorClose(SmpTarget *) { return 0; }
}  // namespace qvel::enclosure
