// Shared by the lock family: the flock operation bits of a mask.
#pragma once
#include <cstdint>

#include "qvel/lock.h"

namespace qvel::lock {
inline uint32_t RowBits(int mask) { return static_cast<uint32_t>(mask) & ~static_cast<uint32_t>(QLIBC_LOCK_OP_MASK); }
inline int Operation(int mask) { return mask & QLIBC_LOCK_OP_MASK; }
}  // namespace qvel::lock
