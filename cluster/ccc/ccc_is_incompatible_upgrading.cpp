/*
 * Reports whether the kIncompatibleUpgrading marker is present, testing it under a
 * CriticalSection.
 */
#include "ccc_internal.hpp"

BOOL CCCIsIncompatibleUpgrading(void) {
    qvel_ccc::CriticalSection raised;
    return qvel_ccc::Present(qvel_ccc::kIncompatibleUpgrading) ? TRUE : FALSE;
}
