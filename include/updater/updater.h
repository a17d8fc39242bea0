/* The updater's run state, stages, exit codes and the small helpers that
 * every step of a run uses. */
#ifndef UPDATER_UPDATER_H
#define UPDATER_UPDATER_H

#include "qvel/types.h"
#include "updater/analysis.h"
#include "updater/patch_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Progress stage letters; every progress record and failure record carries one. */
typedef enum {
    UPDT_STAGE_ANALYZE = 'A',
    UPDT_STAGE_FLASH = 'P',
    UPDT_STAGE_COPY = 'C',
    UPDT_STAGE_FINISHED = 'R',
    UPDT_STAGE_FINISHED_S = 'S', /* finished, option -s */
} UPDT_STAGE;

/* Exit codes of updater. -1 reaches the shell as 255. */
typedef enum {
    UPDT_EXIT_BAD_OPTION = -1,      /* bad option, -d outside a network install, -a failed */
    UPDT_EXIT_SUCCESS = 0,
    UPDT_EXIT_OPEN_CWD = 1,         /* the working directory cannot be opened */
    UPDT_EXIT_RESTORE_CWD = 2,      /* the start directory cannot be restored at the end */
    UPDT_EXIT_CHDIR = 3,            /* the patch directory cannot be entered */
    UPDT_EXIT_MOUNT_ROOT = 5,       /* the disks' system partition cannot be mounted */
    UPDT_EXIT_SYS_VERSION = 6,      /* the system's version record is unreadable */
    UPDT_EXIT_PATCH_VERSION = 7,    /* the patch's VERSION is unreadable */
    UPDT_EXIT_SYS_UNIQUE = 8,       /* the system's "unique" is unreadable */
    UPDT_EXIT_PATCH_UNIQUE = 9,     /* the patch's "unique" is unreadable */
    UPDT_EXIT_NOT_NEWER = 10,       /* the patch's build is not newer */
    UPDT_EXIT_UNIQUE_DIFFERS = 12,  /* the model identity differs */
    UPDT_EXIT_MAJOR_TOO_OLD = 13,   /* a major version is below 2 */
    UPDT_EXIT_BACKUP = 15,          /* the boot images could not be backed up */
    UPDT_EXIT_NO_SPACE = 16,        /* no room, or the boot images could not be installed */
    UPDT_EXIT_PATCH_SET = 19,       /* boot-loader check or a required boot file */
    UPDT_EXIT_SYSTEM_TOO_OLD = 20,  /* install an intermediate version first */
    UPDT_EXIT_FLASH = 21,           /* boot partition, verification, factory partition, BIOS */
    UPDT_EXIT_STAGING = 26,         /* staging of the patch on the volume */
    UPDT_EXIT_CCC_REFUSED = 56,     /* cluster gate: prepare result 2 */
    UPDT_EXIT_CCC_FAILED = 57,      /* cluster gate: any other prepare result */
    UPDT_EXIT_CCC_REFUSED_3 = 58,   /* cluster gate: prepare result 3 */
    UPDT_EXIT_RECOVERY_COPY = 61,   /* recovery-patch copy on a dual-controller model */
    UPDT_EXIT_PRECHECK = 62,        /* -p: something to tell */
    UPDT_EXIT_ENCLOSURE_FW = 66,    /* enclosure firmware stage */
} UPDT_EXIT_CODE;

#define UPDT_VOLUME_PATH_SIZE 32
#define UPDT_PATCH_DIR_SIZE 256
#define UPDT_LANGUAGE_SIZE 8
#define UPDT_PROGRAM_PATH_SIZE 1024

#define UPDT_BACKUP_FOLDER "qvelb@ckup"

/* Process-wide run state. */
extern char gszVolumePath[UPDT_VOLUME_PATH_SIZE];   /* "/volume1"; -v, -d, -r; "/tmp" for -g on eMMC */
extern char gszPatchDir[UPDT_PATCH_DIR_SIZE];       /* absolute once the run changed into it */
extern char gszLanguage[UPDT_LANGUAGE_SIZE];        /* "enu"; -l */
extern char gszProgramPath[UPDT_PROGRAM_PATH_SIZE]; /* argv[0], kept by -p */
extern int gIsGroupUpdate;                          /* -g */
extern int gIsEmmcBoot;                             /* "support_emmc_boot" is "yes" */
extern int gIsNetworkInstall;                       /* "/initrd" was absent at start */
extern PATCH_INFO gBootPatchTable[UPDT_PATCH_TABLE_ROWS];
extern int gBootPatchCount;
extern PATCH_INFO gEmmcPatchTable[UPDT_PATCH_TABLE_ROWS];
extern int gEmmcPatchCount;

/* State of one run of the full upgrade, owned by main and handed to the
 * stages. A stage that ends the run returns the exit code and leaves in
 * `stage` the letter of the failure record; a failure that rolls back
 * (the codes marked so: verification after five rounds, factory partition,
 * first-partition refresh, BIOS, 26, 61, 66) also sets `failRollsBack`. */
typedef struct {
    /* options */
    int optDiskCheck;     /* -d */
    int optVerifyRecover; /* -a */
    int optPreCheck;      /* -p */
    int optRecoverCopy;   /* -i */
    int optSmallUpdate;   /* -r */
    int optSilentFinish;  /* -s */
    int optDecompress;    /* -x */
    int optHookPre;       /* -k pre */
    int optHookPost;      /* -k post */
    char szRootMount[32]; /* -a root mount point */

    const char *programPath; /* argv[0] as started */
    int hasBootPartitions;   /* QVELBootInstallFlagSupported at start */

    PATCH_VERSION_INFO patchInfo; /* filled by the analysis, read by the staging */

    int startDirFd;     /* descriptor of the directory to return to; -1 none */
    UPDT_STAGE stage;   /* current stage letter */
    int rollback;       /* rollback switch: on from the end of the flash stage */
    int failRollsBack;  /* the failure in hand is one that rolls back */
} UPDT_RUN_STATE;

/* Runs the line through the shell: 0 when it exited with 0, else -1 (logged);
 * a null line is -1 without a log line. */
int UPDTExecute(const char *cmd);
/* Unmounts the path ("-f" in a network install, "-R" otherwise); returns the
 * exit code of umount. The path is quoted for the shell. */
int UPDTUnmount(const char *path);
/* Mounts the device at "/tmpRoot"; 0, or the non-zero exit code of the tool. */
int UPDTMountRootPartition(const char *devPath);
/* TRUE on the maker's EFI platform (by DMI product name). */
BOOL UPDTIsEfiPlatform(void);
/* The cluster gate's prepare result as an exit code: 0, 56, 57 or 58. */
int UPDTCccAnalyze(void);

/* Steps 1 and 2 of the full upgrade, shared with the flash stage, which
 * repeats them. UPDTOpenStartDir keeps a descriptor of the working directory
 * in run->startDirFd (closing an earlier one): 0, or exit code 1 (logged).
 * UPDTEnterPatchDir changes into the patch directory derived from the program
 * path and stores its absolute path in gszPatchDir: 0, or exit code 3. */
int UPDTOpenStartDir(UPDT_RUN_STATE *run);
int UPDTEnterPatchDir(UPDT_RUN_STATE *run);

/* The whole program: parses argv, runs one mode, returns the exit code. */
int UPDTMain(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_UPDATER_H */
