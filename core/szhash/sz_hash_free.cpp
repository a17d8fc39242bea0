/*
 * One free releases everything, because slots and strings lie in the hash's own block.
 */
#include <cstdlib>

#include "qvel/szhash.h"

extern "C" void QLIBCSzHashFree(PQLIBSZHASH pHash) { std::free(pHash); }
