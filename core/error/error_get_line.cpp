/*
 * Gives 0 until this thread records a line.
 */
#include "error_record.hpp"

extern "C" int QLIBCErrorGetLine(void) { return qvel::detail::ThreadErrorRecord().line; }
