/*
 * Defines the global state of a run with its starting values: both patch tables begin empty, with
 * their row counts at 0.
 */
#include "updater/updater.h"

char gszVolumePath[UPDT_VOLUME_PATH_SIZE] = "/volume1";
char gszPatchDir[UPDT_PATCH_DIR_SIZE] = "";
char gszLanguage[UPDT_LANGUAGE_SIZE] = "enu";
char gszProgramPath[UPDT_PROGRAM_PATH_SIZE] = "";
int gIsGroupUpdate = 0;
int gIsEmmcBoot = 0;
int gIsNetworkInstall = 0;
PATCH_INFO gBootPatchTable[UPDT_PATCH_TABLE_ROWS] = {};
int gBootPatchCount = 0;
PATCH_INFO gEmmcPatchTable[UPDT_PATCH_TABLE_ROWS] = {};
int gEmmcPatchCount = 0;
