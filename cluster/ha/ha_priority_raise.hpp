// Raise of the caller's CPU, I/O and OOM priority for the length of one
// library call, for the storage web-API workers only; restored on scope exit.
#pragma once
#include <climits>

#include "qvel/ha.h"

namespace qvel_ha {

class PriorityRaise {
public:
    PriorityRaise() {
        if (HACheckIfChangePriority() &&
            HAGetPriority(&saved_.nice, &saved_.ioprio, &saved_.oomScoreAdj, &saved_.oomAdj)) {
            HASetPriority(-15, 0x2000, -900, -13);
            raised_ = true;
        }
    }
    ~PriorityRaise() {
        if (raised_) HASetPriority(saved_.nice, saved_.ioprio, saved_.oomScoreAdj, saved_.oomAdj);
    }
    PriorityRaise(const PriorityRaise &) = delete;
    PriorityRaise &operator=(const PriorityRaise &) = delete;

private:
    HA_PRIORITY saved_{0, 0, INT_MIN, INT_MIN};
    bool raised_ = false;
};

}  // namespace qvel_ha
