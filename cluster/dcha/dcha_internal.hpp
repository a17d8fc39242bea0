// Shared pieces of the dual-controller client: the log-line shape
// "[DCHA-<level>] <source>:<line>(<function>): " and small file helpers.
// Each source defines DCHA_SRC (the logical source name: "dcha_core",
// "dcha_status", "dcha_filelock" or "dcha_conf") before including this.
#pragma once
#include <syslog.h>

#include "qvel/dcha.h"

#define DCHA_LOG_AS(prio, word, fn, fmt, ...) \
    DCHALog((prio), "[DCHA-%s] %s:%d(%s): " fmt, (word), DCHA_SRC, __LINE__, (fn) __VA_OPT__(, ) __VA_ARGS__)
#define DCHA_ERR_AS(fn, fmt, ...) DCHA_LOG_AS(LOG_ERR, "ERROR", fn, fmt __VA_OPT__(, ) __VA_ARGS__)
#define DCHA_NOTICE_AS(fn, fmt, ...) DCHA_LOG_AS(LOG_NOTICE, "NOTICE", fn, fmt __VA_OPT__(, ) __VA_ARGS__)
#define DCHA_ERR(fmt, ...) DCHA_ERR_AS(__func__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define DCHA_NOTICE(fmt, ...) DCHA_NOTICE_AS(__func__, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace qvel_dcha {
// Format of every line this library writes into a key/value file.
inline constexpr char kQuotedFormat[] = "%s=\"%s\"\n";

// "/tmp/dcha" is a directory of its own (not a link): the manager runs.
bool ManagerDirPresent();

// False (ERR_OPEN_FAILED recorded, errno ELOOP) when path is a symbolic link:
// files under /tmp/dcha decide what root does and are never followed.
bool NotALink(const char *path);

// Key/value read and write of a file under /tmp/dcha, refusing a link;
// results as QLIBCFileGetKeyValue / QLIBCFileSetKeyValue / QLIBCFileRemoveKey.
int GetKey(const char *path, const char *key, char *buf, int size);
int SetKey(const char *path, const char *key, const char *value);
int RemoveKey(const char *path, const char *key);
// "yes" in any case; FALSE when absent, unreadable or a link.
BOOL KeyIsYes(const char *path, const char *key);

// Decimal value of a text, 0 when it has no leading number (atoi semantics
// without the undefined overflow).
int ToInt(const char *text);
}  // namespace qvel_dcha

namespace qvel_dcha {
// Opens a lock file as "w+" does (created, emptied) but never through a
// symbolic link and not inherited by programs we start; null with errno set.
FILE *OpenLockStream(const char *path);
// One non-blocking exclusive flock attempt on the stream.
bool TryLock(FILE *fp);
}  // namespace qvel_dcha
