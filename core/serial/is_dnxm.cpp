#include "qvel/serial.h"

// This system never runs as a virtual instance.
extern "C" BOOL QVELIsDnxm(void) { return FALSE; }
