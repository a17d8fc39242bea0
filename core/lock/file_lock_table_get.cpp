/*
 * Gives each thread its own table of lock rows, copied from one constant table. A row ties a lock
 * bit to a file path and carries the open stream, the number of holds and the flock operation in
 * force. The lock functions walk the rows in the order written here and stop at the row whose bit
 * is 0, so a new row belongs before that one. Because holds are counted per thread, a lock must be
 * given back by the thread that took it.
 */
#include "qvel/lock.h"

namespace {
// The directory and the name are joined as adjacent string literals. Every row starts closed, with
// no holds and no operation.
#define QLIBC_LOCK_ROW(name, bit) {nullptr, QLIBC_LOCK_DIR name, static_cast<uint32_t>(bit), 0, 0}
constexpr FILE_LOCK_TABLE kInitialTable = {{
    QLIBC_LOCK_ROW("lock_qvelinfo", QLIBC_LOCK_QVELINFO),
    QLIBC_LOCK_ROW("lock_pw", QLIBC_LOCK_PW),
    QLIBC_LOCK_ROW("lock_gr", QLIBC_LOCK_GR),
    QLIBC_LOCK_ROW("lock_rc", QLIBC_LOCK_RC),
    QLIBC_LOCK_ROW("lock_host", QLIBC_LOCK_HOST),
    QLIBC_LOCK_ROW("lock_smb", QLIBC_LOCK_SMB),
    QLIBC_LOCK_ROW("lock_exports", QLIBC_LOCK_EXPORTS),
    QLIBC_LOCK_ROW("lock_nw", QLIBC_LOCK_NW),
    QLIBC_LOCK_ROW("lock_apple", QLIBC_LOCK_APPLE),
    QLIBC_LOCK_ROW("lock_snmp", QLIBC_LOCK_SNMP),
    QLIBC_LOCK_ROW("lock_win", QLIBC_LOCK_WIN),
    QLIBC_LOCK_ROW("lock_tapebkp", QLIBC_LOCK_TAPEBKP),
    QLIBC_LOCK_ROW("lock_connect", QLIBC_LOCK_CONNECT),
    QLIBC_LOCK_ROW("lock_usbidmap", QLIBC_LOCK_USBIDMAP),
    QLIBC_LOCK_ROW("lock_duseruid", QLIBC_LOCK_DUSERUID),
    QLIBC_LOCK_ROW("lock_dusergid", QLIBC_LOCK_DUSERGID),
    QLIBC_LOCK_ROW("lock_fstab", QLIBC_LOCK_FSTAB),
    QLIBC_LOCK_ROW("lock_hotswap", QLIBC_LOCK_HOTSWAP),
    QLIBC_LOCK_ROW("lock_space", QLIBC_LOCK_SPACE),
    QLIBC_LOCK_ROW("lock_ttys1", QLIBC_LOCK_TTYS1),
    QLIBC_LOCK_ROW("lock_srvmgr", QLIBC_LOCK_SRVMGR),
    QLIBC_LOCK_ROW("lock_qvelmount", QLIBC_LOCK_QVELMOUNT),
    QLIBC_LOCK_ROW("lock_lunbkptask", QLIBC_LOCK_LUNBKPTASK),
    QLIBC_LOCK_ROW("lock_lunbkp_env", QLIBC_LOCK_LUNBKP_ENV),
    QLIBC_LOCK_ROW("lock_pkg", QLIBC_LOCK_PKG),
    QLIBC_LOCK_ROW("lock_ftp_currlog", QLIBC_LOCK_FTP_CURRLOG),
    QLIBC_LOCK_ROW("lock_sshd_refernce", QLIBC_LOCK_SSHD_REFERNCE),
    QLIBC_LOCK_ROW("lock_sftp_currlog", QLIBC_LOCK_SFTP_CURRLOG),
    {nullptr, nullptr, 0, 0, 0},
}};
#undef QLIBC_LOCK_ROW

// The table's users all come through here, so referencing the registration
// keeps its object file in a static link (unreferenced archive members are
// dropped, and with them their static initialisers).
[[gnu::used]] void (*const volatile keepForkHandler)(void) = &QLIBIFileLockForkHandlerInit;
}  // namespace

extern "C" FILE_LOCK_TABLE *QLIBIFileLockTableGet(void) {
    // A flock belongs to one opening of a file. Threads with tables of their own open the lock
    // files separately, so they exclude each other just as two processes do.
    thread_local FILE_LOCK_TABLE table = kInitialTable;
    return &table;
}
