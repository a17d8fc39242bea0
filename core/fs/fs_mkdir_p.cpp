/*
 * Creates a directory and its missing parents, with optional control over owner, mode and the
 * replacement of entries that are in the way. The path is walked from left to right on a private
 * copy, which is cut after the current component and restored before the next. Each prefix is
 * examined, replaced if allowed, and created if absent. Existing directories keep their owner and
 * mode.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/error.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"

namespace {
// The umask belongs to the whole process, so it is cleared only when an exact mode is wanted. The
// destructor puts it back on every return path.
class UmaskGuard {
public:
    explicit UmaskGuard(bool active) : active_(active), old_(active ? umask(0) : 0) {}
    ~UmaskGuard() {
        if (active_) umask(old_);
    }
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
    bool active_;
    mode_t old_;
};

// A link to a directory is kept apart from a real one because passing through it turns off
// replacement for the rest of the walk.
enum class Kind { Missing, Directory, LinkToDirectory, Other };

// Any lstat failure counts as Missing; the mkdir that follows then reports the real error. A
// dangling link is Other, since the link itself exists.
Kind Examine(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return Kind::Missing;
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    if (S_ISLNK(st.st_mode) && stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return Kind::LinkToDirectory;
    return Kind::Other;
}

// Gives a directory this call made its owner, without following a link that
// may have replaced it meanwhile.
bool Chown(const char *path, uid_t uid, gid_t gid) {
    // The owner is changed through the descriptor, so the directory that was opened is the one
    // that changes even if the name is reused meanwhile.
    qvel::UniqueFd fd(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd && fchown(fd.get(), uid, gid) == 0;
}
}  // namespace

extern "C" int QVELFSMkdirP(const char *szPath, const char **ppszPos, BOOL bReplace, uid_t uid, gid_t gid,
                            mode_t mode) {
    if (szPath == nullptr) {
        QLOG_ERR("Invaild Argument (%s)=[%d]\n", "((void *)0) != szPath", 0);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    if (*szPath == '\0') {
        QLOG_ERR("Invaild Argument (%s)=[%d]\n", "0 != *szPath", 0);
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    std::string path;
    try {
        path = szPath;
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }

    // A mode of -1 means the usual 0777 under the caller's umask, for example 0755 with umask 022.
    // Other values are applied without the umask.
    const bool exactMode = mode != static_cast<mode_t>(-1);
    const mode_t createMode = exactMode ? mode : 0777;
    UmaskGuard umaskGuard(exactMode);

    // With both ids -1 ownership is left alone. If just one is given, the other becomes the
    // effective id of the process.
    const bool setOwner = !(uid == static_cast<uid_t>(-1) && gid == static_cast<gid_t>(-1));
    if (uid == static_cast<uid_t>(-1)) uid = geteuid();
    if (gid == static_cast<gid_t>(-1)) gid = getegid();

    // Once the walk went through a symbolic link, the place it works in is not
    // the one the path names: nothing is removed there.
    bool throughLink = false;
    size_t pos = 0;
    while (path[pos] == '/') ++pos;
    while (pos < path.size()) {
        // For "/a//b/" the prefixes are "/a" (pos 1, end 2) and "/a//b" (pos 4, end 5). The second
        // counts as last because only slashes follow. A path of slashes alone never enters the
        // loop and succeeds.
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        const char saved = path[end];
        path[end] = '\0';
        const char *prefix = path.c_str();

        auto fail = [&](int err, QVELERR code, int line) {
            // The position points into the caller's string, just after the component that failed,
            // and not into the local copy.
            if (ppszPos != nullptr) *ppszPos = szPath + end;
            errno = err;
            QLIBCErrSetEx(code, __FILE_NAME__, line);
            return -1;
        };

        Kind kind = Examine(prefix);
        if (kind == Kind::LinkToDirectory) throughLink = true;
        if (kind == Kind::Other) {
            if (!bReplace || throughLink) {
                if (last) return fail(EEXIST, ERR_FILE_EXISTS, __LINE__);
                return fail(ENOTDIR, ERR_DIRECTORY_NOT_EXISTS, __LINE__);
            }
            // The result needs no test: if the entry is still there, mkdir fails with EEXIST and
            // the second look finds no directory.
            unlink(prefix);  // the entry itself, a link included, never what it points to
            kind = Kind::Missing;
        }
        if (kind == Kind::Missing) {
            if (mkdir(prefix, createMode) != 0) {
                // Another process may create the same directory between the look and mkdir. That
                // counts as success, but its owner is not changed since this call did not make it.
                int err = errno;
                Kind now = Examine(prefix);
                if (err != EEXIST || (now != Kind::Directory && now != Kind::LinkToDirectory))
                    return fail(err, ERR_MKDIR_FAILED, __LINE__);
                if (now == Kind::LinkToDirectory) throughLink = true;
            } else if (setOwner && !Chown(prefix, uid, gid)) {
                return fail(errno, ERR_CHOWN_FAILED, __LINE__);
            }
        }

        path[end] = saved;
        pos = end;
        while (pos < path.size() && path[pos] == '/') ++pos;
    }
    // On success the position is the end of the caller's string.
    if (ppszPos != nullptr) *ppszPos = szPath + path.size();
    return 0;
}
