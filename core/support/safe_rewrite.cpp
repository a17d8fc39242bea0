/*
 * Replaces a file by letting a callback write a temporary file beside it, which is renamed over
 * the path once it is synced and has its owner and mode. Someone opening the path thus finds
 * either the old content or the complete new one. A failure reports the step it happened in, and
 * once the temporary file exists a guard deletes it on failure. RewriteErrorCode maps that result
 * to a library error.
 */
#include "qvel/support/safe_rewrite.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qvel/support/raii.hpp"

namespace qvel {
namespace {
constexpr size_t kMaxTempPath = 4095;

// Removes the temporary file on every way out except a completed rename.
class TempPathGuard {
public:
    // Keeps the pointer and not a copy, so the path buffer must outlive the guard.
    explicit TempPathGuard(const char *path) : path_(path) {}
    TempPathGuard(const TempPathGuard &) = delete;
    TempPathGuard &operator=(const TempPathGuard &) = delete;
    ~TempPathGuard() {
        if (path_ != nullptr) ::unlink(path_);
    }
    // Called after the rename, when the temporary name no longer belongs to this rewrite and must
    // not be unlinked.
    void release() { path_ = nullptr; }

private:
    const char *path_;
};

RewriteResult Failed(RewriteStep step, int error) { return RewriteResult{step, error}; }
}  // namespace

namespace detail {
RewriteResult SafeRewriteImpl(const char *path, FILE *original, const RewriteOwner *fresh,
                              RewriteBodyFn fn, void *ctx) {
    if (path == nullptr || fn == nullptr || (original == nullptr && fresh == nullptr))
        return Failed(RewriteStep::kTempCreate, EINVAL);

    RewriteOwner owner{};
    if (original != nullptr) {
        struct stat st {};
        // Asks the open stream and not the path, so owner and mode come from the file being read
        // even if the path now names another.
        if (::fstat(::fileno(original), &st) != 0) return Failed(RewriteStep::kStat, errno);
        if (S_ISDIR(st.st_mode)) return Failed(RewriteStep::kIsDirectory, EISDIR);
        owner = RewriteOwner{st.st_uid, st.st_gid, st.st_mode};
    } else {
        owner = *fresh;
    }

    char tmp[kMaxTempPath + 1];
    // The temporary file shares the target's directory because rename cannot move a file between
    // file systems.
    int n = std::snprintf(tmp, sizeof tmp, "%s.XXXXXX", path);
    if (n < 0 || static_cast<size_t>(n) > kMaxTempPath) return Failed(RewriteStep::kTempCreate, ENAMETOOLONG);
    // Close-on-exec: the system spawns children while files are open.
    int fd = ::mkostemp(tmp, O_CLOEXEC);
    if (fd < 0) return Failed(RewriteStep::kTempCreate, errno);
    TempPathGuard guard(tmp);
    UniqueFile out(::fdopen(fd, "w"));
    if (!out) {
        // A failed fdopen leaves the descriptor with this function. errno is saved first, since
        // close may change it.
        int e = errno;
        ::close(fd);
        return Failed(RewriteStep::kTempStream, e);
    }

    // Cleared so that a value found after the callback dates from its run; a write error that left
    // 0 is reported as EIO.
    errno = 0;
    RewriteBody how = fn(ctx, out.get());
    int e = errno;
    switch (how) {
    case RewriteBody::kDiscard: return RewriteResult{RewriteStep::kDiscarded, 0};
    case RewriteBody::kReadError: return Failed(RewriteStep::kRead, e);
    case RewriteBody::kWriteError: return Failed(RewriteStep::kWrite, e != 0 ? e : EIO);
    case RewriteBody::kFailed: return Failed(RewriteStep::kBody, 0);
    case RewriteBody::kCommit: break;
    }

    // A write the body did not check: its errno is the best account of it.
    if (std::ferror(out.get())) return Failed(RewriteStep::kWrite, e != 0 ? e : EIO);
    if (std::fflush(out.get()) != 0) return Failed(RewriteStep::kWrite, errno);
    // fsync reaches only data the kernel already has, so the stream is flushed first. Both come
    // before the rename, or a crash could leave the path naming incomplete content.
    if (::fsync(fd) != 0) return Failed(RewriteStep::kWrite, errno);
    // Owner before mode: a change of owner may clear the set-id bits.
    if (::fchown(fd, owner.uid, owner.gid) != 0) return Failed(RewriteStep::kWrite, errno);
    // The mask drops the file type that st_mode carries: 0100644 becomes 0644.
    if (::fchmod(fd, owner.mode & 07777) != 0) return Failed(RewriteStep::kWrite, errno);
    // Closed before the rename because a write error may show up only here, while the old file is
    // still in place.
    if (!out.close()) return Failed(RewriteStep::kWrite, errno);
    if (::rename(tmp, path) != 0) return Failed(RewriteStep::kRename, errno);
    guard.release();
    return RewriteResult{};
}
}  // namespace detail

QVELERR RewriteErrorCode(const RewriteResult &r, QVELERR readCode, bool quotaCode) {
    switch (r.step) {
    case RewriteStep::kDone:
    case RewriteStep::kDiscarded:
    // A failed body also gives ERR_SUCCESS, so a caller that must tell it from a finished rewrite
    // has to look at r.step.
    case RewriteStep::kBody: return ERR_SUCCESS;
    case RewriteStep::kStat: return ERR_STAT_FAILED;
    case RewriteStep::kIsDirectory:
    case RewriteStep::kTempCreate:
    case RewriteStep::kTempStream: return ERR_OPEN_FAILED;
    case RewriteStep::kRead: return readCode;
    case RewriteStep::kWrite: return quotaCode && r.error == EDQUOT ? ERR_NOT_ENOUGH_QUOTA : ERR_WRITE_FAILED;
    case RewriteStep::kRename: return ERR_RENAME_FAILED;
    }
    return ERR_WRITE_FAILED;
}
}  // namespace qvel
