/* Client side of the two-node high-availability package: logger, running and
 * role tests, and the small string and process helpers of the library. */
#ifndef QVEL_HA_H
#define QVEL_HA_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the system log (no ident, LOG_PID|LOG_CONS, LOG_USER) and writes the
 * formatted text at the priority; reopens on every call. */
void HALog(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* 1 when HA runs on this node, else 0. Leaves "/tmp/.ha.not.running" behind
 * when it decides HA is off, and answers 0 while that file stays. */
int HAIsRunning(void);

/* 1 when HA runs and this node holds the active role, else 0. */
int HAIsRoleActive(void);

/* 1 when the pid in "/var/run/corosync.pid" is alive, else 0. */
int HAIsCorosyncAlive(void);

/* snprintf that fails (-1) when the text needs size bytes or more; the buffer
 * then holds the truncated text. Else the length written. */
int HASnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}  /* extern "C" */

#include <string>

/* The text formatted into a 4,096-byte buffer: at most 4,095 characters. */
std::string HAStringPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* 0 with the value; 1 when the variable is unset (value empty); -1 when the
 * name is empty or the value is 4,096 bytes or longer. */
int HAGetEnvString(const std::string &name, std::string &value);

/* true with the target of "/proc/<pid>/exe"; false when readlink fails or the
 * target fills 1,024 bytes (path then empty). */
bool HAGetExePath(pid_t pid, std::string &path);
#endif

#endif /* QVEL_HA_H */
