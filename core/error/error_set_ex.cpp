/*
 * Keeps one record per thread, so threads do not overwrite each other's errors. The file pointer
 * is stored as given, so its text must stay valid.
 */
#include "error_record.hpp"

namespace qvel::detail {
LastErrorRecord &ThreadErrorRecord() {
    thread_local LastErrorRecord record;
    return record;
}
}  // namespace qvel::detail

extern "C" void QLIBCErrSetEx(QVELERR code, const char *file, int line) {
    auto &r = qvel::detail::ThreadErrorRecord();
    r.code = code;
    r.file = file;
    r.line = line;
}
