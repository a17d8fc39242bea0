// The calling thread's last-error record, shared by the error functions.
#pragma once
#include "qvel/error.h"

namespace qvel::detail {
struct LastErrorRecord {
    int code = ERR_SUCCESS;
    const char *file = nullptr;
    int line = 0;
};
LastErrorRecord &ThreadErrorRecord();
}  // namespace qvel::detail
