/*
 * Writes a JSON object to a file as indented text, creating the file's directory first.
 * SafeRewrite calls the lambda to produce the content, and the lambda's result tells it whether to
 * commit. pObj remains the caller's.
 */
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "qvel/fs.h"
#include "qvel/support/safe_rewrite.hpp"
#include "service_internal.hpp"

extern "C" int QVELServiceCfgRootObjectWrite(const char *szPath, struct json_object *pObj) {
    QVEL_SVC_CHECK_ARG(nullptr != szPath, "((void *)0) != szPath", -1);
    QVEL_SVC_CHECK_ARG(NULL != pObj, "NULL != pObj", -1);
    std::string dir;
    try {
        const char *slash = std::strrchr(szPath, '/');
        if (slash == nullptr) {
            QLOG_ERR("faild to get dir path [%s]", szPath);
            QLIBC_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        // For a file directly under the root, such as "/a.cfg", the slash itself is the directory,
        // hence length 1 and not 0.
        dir.assign(szPath, slash == szPath ? 1 : static_cast<size_t>(slash - szPath));
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (QVELFSMkdirP(dir.c_str(), nullptr, TRUE, 0, 0, 0755) != 0 && errno != EEXIST) {
        // The error getters may change errno, so it is saved first and put back for the %m in the
        // log line.
        int e = errno;
        int code = QLIBCErrGet();
        const char *file = QLIBCErrorGetFile();
        int line = QLIBCErrorGetLine();
        errno = e;
        QLOG_ERR("QVELFSMkdirP(%s) failed. [0x%04X %s:%d] (%m)", dir.c_str(), code, file != nullptr ? file : "",
                 line);
        return -1;
    }

    // The temporary file gets its mode before the rename: readers never see
    // the new content with another mode.
    const qvel::RewriteOwner owner{::geteuid(), ::getegid(), 0644};
    qvel::RewriteResult r = qvel::SafeRewrite(szPath, owner, [pObj](FILE *out) {
        // The text belongs to pObj and stays valid until the object is serialized again or freed,
        // so it is not freed here.
        const char *text = json_object_to_json_string_ext(pObj, JSON_C_TO_STRING_PRETTY);
        if (text == nullptr) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            return qvel::RewriteBody::kFailed;
        }
        if (std::fputs(text, out) == EOF) return qvel::RewriteBody::kWriteError;
        return qvel::RewriteBody::kCommit;
    });
    if (r.ok()) return 0;
    QVELERR code = qvel::RewriteErrorCode(r);
    if (code != ERR_SUCCESS) {
        // The %m in the message prints errno, which later calls may have changed since the
        // failure.
        errno = r.error;
        QLOG_ERR("Failed to write [%s] errno=%d/%m", szPath, r.error);
        QLIBC_ERR(code);
    } else {
        // RewriteErrorCode has no code to give, so none is recorded and one set inside the lambda,
        // such as ERR_OUT_OF_MEMORY, is not overwritten.
        QLOG_ERR("Failed to write [%s]", szPath);
    }
    return -1;
}
