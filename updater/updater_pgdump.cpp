// UPDTDumpPostgreSQL: systems of build 5873 and older dump their databases
// before the next boot installs the new system.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/fresh_file.hpp"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "updater/closing.h"

namespace {
constexpr const char *kScript = "/tmp/.@DDPGDUMP.sh";
constexpr long kLastBuildToDump = 5873;

// Every line ends with a blank before its line feed.
constexpr char kScriptText[] =
    "#!/bin/sh \n"
    "_PGDATA=/var/services/pgsql \n"
    "PGDATA=\"`/usr/bin/readlink ${_PGDATA}`\" \n"
    "if [ -f /usr/qvel/etc.defaults/rc.sysv/S20pgsql.sh ]; then \n"
    "\tPGSQL_SCRIPT=\"/usr/qvel/etc.defaults/rc.sysv/S20pgsql.sh\" \n"
    "else \n"
    "\tPGSQL_SCRIPT=\"/usr/qvel/etc.defaults/rc.sysv/pgsql.sh\" \n"
    "fi \n"
    "${PGSQL_SCRIPT} start \n"
    "/usr/bin/pg_dumpall -U postgres --disable-triggers -f ${PGDATA}/pgsql-32bit.sql > "
    "${PGDATA}/pg_upgrade_dump.log 2>&1 \n"
    "${PGSQL_SCRIPT} stop \n";
static_assert(sizeof kScriptText - 1 == 431, "the dump script is 431 bytes");

void RemoveScript() { (void)unlink(kScript); }

// The script lies in world-writable /tmp and runs as root: whatever stood at
// its path (a planted link above all) goes, and the script is created anew
// and exclusively, executable by root only, before its text is written.
bool CreateScript() {
    if (!qvel::CreateFreshFile(kScript, 0700)) return false;
    qvel::UniqueFd fd(open(kScript, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;
    const char *p = kScriptText;
    size_t left = sizeof kScriptText - 1;
    while (left > 0) {
        ssize_t n = write(fd.get(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return fd.close();
}
}  // namespace

extern "C" void UPDTDumpPostgreSQL(void) {
    char build[256] = "";
    if (QLIBCFileGetKeyValue("/etc.defaults/VERSION", "buildnumber", build, sizeof build, 0) <= 0) {
        QLOG_ERR("Failed to get build number");
        RemoveScript();
        QLOG_ERR("Failed to dump pgsql database.");
        return;
    }
    if (std::strtol(build, nullptr, 10) > kLastBuildToDump) {
        RemoveScript();
        return;
    }
    bool failed = false;
    if (!CreateScript()) {
        QLOG_ERR("failed to create script for upgrading PostgreSQL [%m]");
        failed = true;
    } else if (!QLIBCFileExist(kScript) || QLIBCExecl("/bin/sh", kScript) != 0) {
        QLOG_ERR_LAST("failed to dump database");
        failed = true;
    }
    RemoveScript();
    if (failed) QLOG_ERR("Failed to dump pgsql database.");
}
