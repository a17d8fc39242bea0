/* Starting other programs: a fork whose child prepares itself by a bit set,
 * running a program and waiting for its exit code, pipes to a program's
 * output or input, pid-file helpers and retried fgets/write.
 *
 * Programs are always given by absolute path; nothing here searches PATH.
 * Failures return -1 or a null pointer after recording the last error
 * (qvel/error.h) unless stated otherwise. */
#ifndef QVEL_PROC_H
#define QVEL_PROC_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the child of QLIBCProcForkEx prepares itself; applied in the order
 * priority, environment, lock files, standard streams, descriptors, detach,
 * session, working directory. */
typedef unsigned int SPAWN_FLAGS;
#define SPAWN_STDIO_NULL 0x001u     /* "/dev/null" on descriptors 0, 1 and 2 */
#define SPAWN_CLOSE_LOCKS 0x002u    /* close the thread's named-lock files (qvel/lock.h) */
#define SPAWN_CLOSE_FDS 0x004u      /* as SPAWN_CLOSE_LOCKS, and close descriptors 3 and up */
#define SPAWN_ENV_PATH_ONLY 0x008u  /* environment cleared, PATH kept */
#define SPAWN_CHDIR_ROOT 0x010u     /* working directory "/" */
#define SPAWN_SETSID 0x020u         /* new session */
#define SPAWN_DETACH 0x040u         /* fork again; only the intermediate process is waited for */
#define SPAWN_PRIORITY_RESET 0x080u /* nice value 0 */
#define SPAWN_AS_OWNER 0x100u       /* QLIBCProcExecl only: run as the executable's owner */
/* The set of QLIBCExecl: STDIO_NULL, CLOSE_LOCKS, ENV_PATH_ONLY, CHDIR_ROOT,
 * SETSID, PRIORITY_RESET. */
#define SPAWN_DEFAULT 0xBBu

#if defined(__GNUC__)
#define QVEL_SENTINEL __attribute__((sentinel))
#else
#define QVEL_SENTINEL
#endif

/* Flushes all output streams and forks. Parent: the child's pid; with
 * SPAWN_DETACH 1 when the intermediate process ended with 0, else -1.
 * Child (grandchild with SPAWN_DETACH): 0, prepared by the flags; it must end
 * with _exit or exec. -1 (ERR_FORK_FAIL) when fork fails. */
pid_t QLIBCProcForkEx(SPAWN_FLAGS flags);

/* Runs szPath (argument 0) with the arguments up to a null pointer, prepared
 * by flags, and waits: the exit code 0..255 (255 when the program could not
 * be run), 0 when the child was reaped elsewhere (ECHILD), 0 with SPAWN_DETACH
 * once the intermediate process ended well; -1 (ERR_OP_FAILURE) when fork or
 * wait failed or the program was killed by a signal. */
int QLIBCProcExecl(const char *szPath, SPAWN_FLAGS flags, ...) QVEL_SENTINEL;

/* QLIBCProcExecl with SPAWN_DEFAULT and up to four arguments; the list ends at
 * the first null slot. */
#ifdef __cplusplus
int QLIBCExecl(const char *szPath, const char *szArg1 = nullptr, const char *szArg2 = nullptr,
               const char *szArg3 = nullptr, const char *szArg4 = nullptr);
#else
int QLIBCExecl(const char *szPath, const char *szArg1, const char *szArg2, const char *szArg3, const char *szArg4);
#endif

/* Runs szPath with the caller's vector (argument 0 included) and "/dev/null"
 * on 0, 1 and 2, environment and working directory inherited. bWait: the exit
 * code 0..255 (255: not runnable), -1 when killed by a signal or fork or wait
 * failed. No wait: the program runs detached, 0 once the intermediate process
 * ended well, -1 otherwise. Records only ERR_FORK_FAIL. */
int QLIBCProcExecv(const char *szPath, char *const argv[], BOOL bWait);

/* Plain fork; the child gets "/dev/null" on 0, 1 and 2. Parent: the pid;
 * child: 0; -1 when fork fails (logged, nothing recorded). */
pid_t QLIBCProcFork(void);

/* Pipe to the program's output (mode "r") or input ("w"). Further mode
 * letters: "e" keeps the caller's end close-on-exec, "B" sends standard
 * output and error into the pipe, "E" only standard error (of "B" and "E" the
 * later wins), "p" runs the program as the executable's owner. The program
 * runs with argument 0 szPath and the arguments up to a null pointer; it shows
 * exit code 127 when it cannot be run. Close the stream with QLIBCProcPclose. */
FILE *QLIBCProcPopen(const char *szPath, const char *szMode, ...) QVEL_SENTINEL;
/* QLIBCProcPopen with a null-terminated vector (argument 0 included). */
FILE *QLIBIProcPopenArgv(const char *szPath, const char *szMode, char *const argv[]);
/* Closes a stream of QLIBCProcPopen and waits for its program: the raw wait
 * status, 0 when it was reaped elsewhere, -1 (ERR_BAD_PARAMETERS for null,
 * ERR_CLOSE_FAILED for a stream that is not one of ours, or a failed wait). */
int QLIBCProcPclose(FILE *fp);

/* TRUE when signal 0 reaches pid, or fails only for lack of permission. */
BOOL QLIBCProcAlive(pid_t pid);
/* The pid scanned with "%u\n"; 0 when the file holds no number; -1 for a null
 * path or a file that cannot be opened. Nothing recorded. */
int QLIBCProcPidFileRead(const char *szPath);
/* Sends the signal to the pid of the file: 0, or -1 (ERR_BAD_PARAMETERS,
 * ERR_OPEN_FAILED for no pid of at least 1, ERR_SYS_UNKNOWN when kill fails). */
int QLIBCProcSignalByPidFile(const char *szPath, int sig);
/* TRUE when QLIBCProcSignalByPidFile with signal 0 succeeds. */
BOOL QLIBCProcAliveByPidFile(const char *szPath);
/* Writes the score (-1000..1000) to "/proc/self/oom_score_adj"; 0 or -1. */
int QLIBCProcSetOomScore(int score);

/* fgets and write, retried up to three times while interrupted (EINTR);
 * errno is left as it was on entry. */
char *QLIBCProcFgets(char *szBuf, int cbBuf, FILE *fp);
ssize_t QLIBCProcWrite(int fd, const void *pBuf, size_t cbBuf);

/* The spin lock of the list of open pipe streams. */
void QLIBIPopenListLock(void);
void QLIBIPopenListUnlock(void);
/* Runs before main: registers QLIBIPopenListUnlock as fork child handler. */
void QLIBIPopenForkHandlerInit(void);

#ifdef __cplusplus
}
#endif

#endif
