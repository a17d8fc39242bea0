/*
 * Null until a file is recorded; the stored pointer is returned, not a copy.
 */
#include "error_record.hpp"

extern "C" const char *QLIBCErrorGetFile(void) { return qvel::detail::ThreadErrorRecord().file; }
