/* Named lock files: advisory flock locks on one file per shared resource
 * under "/run/qvelsdk/lock/". A mask names the resources (row bits) and, in
 * its low four bits, the flock operation (LOCK_SH 1, LOCK_EX 2, LOCK_NB 4).
 * Each thread keeps its own table, so nested lock calls of one thread are
 * counted instead of deadlocking. Lock files are opened close-on-exec. */
#ifndef QVEL_LOCK_H
#define QVEL_LOCK_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QLIBC_LOCK_DIR "/run/qvelsdk/lock/"

/* Row bits, in table order. */
#define QLIBC_LOCK_QVELINFO 0x800
#define QLIBC_LOCK_PW 0x10
#define QLIBC_LOCK_GR 0x20
#define QLIBC_LOCK_RC 0x80
#define QLIBC_LOCK_HOST 0x100
#define QLIBC_LOCK_SMB 0x40
#define QLIBC_LOCK_EXPORTS 0x200
#define QLIBC_LOCK_NW 0x400
#define QLIBC_LOCK_APPLE 0x1000
#define QLIBC_LOCK_SNMP 0x2000
#define QLIBC_LOCK_WIN 0x4000
#define QLIBC_LOCK_TAPEBKP 0x8000
#define QLIBC_LOCK_CONNECT 0x10000
#define QLIBC_LOCK_USBIDMAP 0x20000
#define QLIBC_LOCK_DUSERUID 0x40000
#define QLIBC_LOCK_DUSERGID 0x80000
#define QLIBC_LOCK_FSTAB 0x100000
#define QLIBC_LOCK_HOTSWAP 0x200000
#define QLIBC_LOCK_SPACE 0x400000
#define QLIBC_LOCK_TTYS1 0x800000
#define QLIBC_LOCK_SRVMGR 0x1000000
#define QLIBC_LOCK_QVELMOUNT 0x2000000
#define QLIBC_LOCK_LUNBKPTASK 0x4000000
#define QLIBC_LOCK_LUNBKP_ENV 0x8000000
#define QLIBC_LOCK_PKG 0x10000000
#define QLIBC_LOCK_FTP_CURRLOG 0x20000000
#define QLIBC_LOCK_SSHD_REFERNCE 0x40000000
#define QLIBC_LOCK_SFTP_CURRLOG ((int)0x80000000u)
/* The flock operation bits of a mask. */
#define QLIBC_LOCK_OP_MASK 0xF

#define FILE_LOCK_ROWS 28

/* One named lock file of the calling thread. */
typedef struct {
    FILE *pFile;          /* open stream while held, else null */
    const char *szPath;   /* the lock file */
    uint32_t bit;         /* the row's bit; 0 in the end row */
    int refCount;         /* lock calls of this thread that hold the row */
    int lockOp;           /* flock operation the row was locked with */
} FILE_LOCK_ENTRY;

/* 28 rows in fixed order, then an end row whose bit is 0. */
typedef struct {
    FILE_LOCK_ENTRY rows[FILE_LOCK_ROWS + 1];
} FILE_LOCK_TABLE;

/* Takes every row of the mask, retrying 50 ms apart for up to timeout
 * seconds (0: one try, -1: forever). 0, or -1 (ERR_LOCK_FAILED, or the error
 * of the lock-file check); a failed call leaves the table as it was. */
int QLIBCFileLock(int mask, int timeout);
/* Releases one hold of every row of the mask (low four bits ignored); rows
 * not held are ignored. 0, or -1 when releasing or closing failed. */
int QLIBCFileUnlock(int mask);
/* Creates every missing lock file (mode 0444); the directory must exist. */
int QLIBCFileLockCheckDir(void);
/* The calling thread's table. */
FILE_LOCK_TABLE *QLIBIFileLockTableGet(void);
/* Closes every open row (without unlocking) and zeroes its count. */
int QLIBIFileLockTableCloseAll(void);
/* Fork child handler: the child holds none of its parent's rows. */
void QLIBIFileLockTableForkChild(void);
/* Runs before main: registers QLIBIFileLockTableForkChild with pthread_atfork. */
void QLIBIFileLockForkHandlerInit(void);

#ifdef __cplusplus
}
#endif

#endif
