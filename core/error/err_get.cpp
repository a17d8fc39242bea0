/*
 * Gives the calling thread's code, ERR_SUCCESS until one is set.
 */
#include "error_record.hpp"

extern "C" int QLIBCErrGet(void) { return qvel::detail::ThreadErrorRecord().code; }
