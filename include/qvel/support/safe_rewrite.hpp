// Replacing a file so that readers see either the old or the new content:
// the new content goes to "<path>.XXXXXX" in the same directory, is flushed,
// synced, given the owner and mode, and renamed over the path. Whatever step
// fails, the temporary file is removed and the file stays as it was.
#pragma once
#include <cstdio>
#include <memory>
#include <sys/types.h>
#include <type_traits>
#include <utility>

#include "qvel/error.h"

namespace qvel {

// What the body that writes the new content reports.
enum class RewriteBody {
    kCommit,      // content complete: replace the file
    kDiscard,     // leave the file as it is (not a failure)
    kReadError,   // reading the old content stopped early
    kWriteError,  // a write to the temporary stream failed (errno is kept)
    kFailed,      // the body failed and recorded its own reason
};

// Where the rewrite stopped.
enum class RewriteStep {
    kDone,         // the file was replaced
    kDiscarded,    // the body chose not to replace it
    kStat,         // fstat of the old file
    kIsDirectory,  // the path names a directory
    kTempCreate,   // the temporary path was too long or mkstemp failed
    kTempStream,   // no stream could be opened on the temporary file
    kRead,         // the body met a read error
    kWrite,        // a write, flush, fsync, fchown, fchmod or close failed
    kBody,         // the body failed with a reason of its own
    kRename,       // the final rename failed
};

struct RewriteResult {
    RewriteStep step = RewriteStep::kDone;
    int error = 0;  // errno of the failed step, 0 when none applies
    bool ok() const { return step == RewriteStep::kDone; }
    bool failed() const { return step != RewriteStep::kDone && step != RewriteStep::kDiscarded; }
};

// Owner and mode of a file that does not exist yet.
struct RewriteOwner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

namespace detail {
using RewriteBodyFn = RewriteBody (*)(void *ctx, FILE *out);
RewriteResult SafeRewriteImpl(const char *path, FILE *original, const RewriteOwner *fresh,
                              RewriteBodyFn fn, void *ctx);
template <typename Body>
void *BodyAddress(Body &body) {
    return const_cast<void *>(static_cast<const void *>(std::addressof(body)));
}
template <typename Body>
RewriteBody CallBody(void *ctx, FILE *out) {
    return (*static_cast<std::remove_reference_t<Body> *>(ctx))(out);
}
}  // namespace detail

// Rewrites path, whose current content is open for reading as `original`;
// the new file keeps the owner, group and mode (& 07777) of `original`.
// body(FILE *out) writes the new content and says how it ended. An exception
// from the body removes the temporary file and propagates.
template <typename Body>
RewriteResult SafeRewrite(const char *path, FILE *original, Body &&body) {
    return detail::SafeRewriteImpl(path, original, nullptr, &detail::CallBody<Body>,
                                   detail::BodyAddress(body));
}

// Writes path as a new file with the given owner and mode, through the same
// temporary file and rename.
template <typename Body>
RewriteResult SafeRewrite(const char *path, const RewriteOwner &fresh, Body &&body) {
    return detail::SafeRewriteImpl(path, nullptr, &fresh, &detail::CallBody<Body>,
                                   detail::BodyAddress(body));
}

// The usual last-error codes of a failed rewrite: stat -> ERR_STAT_FAILED,
// directory or temporary file -> ERR_OPEN_FAILED, write steps ->
// ERR_WRITE_FAILED (ERR_NOT_ENOUGH_QUOTA on EDQUOT when quotaCode is set),
// read -> readCode, rename -> ERR_RENAME_FAILED. ERR_SUCCESS for kDone,
// kDiscarded and kBody (the body recorded its own).
QVELERR RewriteErrorCode(const RewriteResult &r, QVELERR readCode = ERR_WRITE_FAILED,
                         bool quotaCode = false);

}  // namespace qvel
