/*
 * Answers 1 unconditionally, without probing the machine.
 */
#include "qvel/boot.h"

extern "C" int QVELBootInstallFlagSupported(void) { return 1; }
