// The pre-check's texts, templates and result file.
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "precheck_internal.hpp"
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/fs.h"
#include "qvel/support/log.hpp"
#include "qvel/support/safe_rewrite.hpp"

namespace updt::precheck {
namespace {
// Bytes the UTF-8 sequence led by this byte announces; 0 for a continuation
// byte, 1 for ASCII and for bytes that lead nothing.
size_t Utf8Length(unsigned char c) {
    if ((c & 0xC0) == 0x80) return 0;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

void Cut(std::string &text, size_t max) {
    if (text.size() <= max) return;
    // A sequence split by the cut has its lead at most 3 bytes back; only
    // such a sequence is dropped. Text that is not UTF-8 is cut as bytes.
    for (size_t back = 1; back <= 3 && back <= max; ++back) {
        const size_t len = Utf8Length(static_cast<unsigned char>(text[max - back]));
        if (len == 0) continue;
        if (len > back) max -= back;
        break;
    }
    text.resize(max);
}

std::string FillTemplate(const std::string &tmpl, const std::string &value, size_t max) {
    std::string out = tmpl;
    // Plain replacement rather than printf formatting, so a stray '%' in a translated text does no
    // harm. The search runs once, so a "%s" inside value is not expanded. A template without "%s"
    // is returned without the value.
    const size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, value);
    Cut(out, max);
    return out;
}

// One bad character rejects the whole name instead of being dropped: "en/us" gives "enu", not
// "enus". Null and empty input give the default without a log line.
std::string SafeLanguage(const char *language) {
    if (language == nullptr || language[0] == '\0') return kDefaultLanguage;
    for (const char *p = language; *p != '\0'; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) {
            QLOG_ERR("Invalid language [%s], using %s", language, kDefaultLanguage);
            return kDefaultLanguage;
        }
    }
    return language;
}

// "/a/b/updater" gives "/a/b" and "updater" gives ".".
std::string ProgramDir(const char *programPath) {
    const std::string path = programPath != nullptr ? programPath : "";
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/updater" the cut would leave an empty string, so the root is returned explicitly.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Texts::Get(const char *key, size_t max) const {
    // The call without a buffer asks for the length; the second one fetches the value into a
    // buffer with one more byte for the terminator. A length of zero or less is treated like a
    // missing key.
    const int need = QLIBCFileGetKeyValue(path_.c_str(), key, nullptr, 0, 0);
    if (need > 0) {
        std::vector<char> buf(static_cast<size_t>(need) + 1);
        if (QLIBCFileGetKeyValue(path_.c_str(), key, buf.data(), static_cast<int>(buf.size()), 0) > 0) {
            std::string text(buf.data());
            Cut(text, max);
            return text;
        }
    }
    QLOG_ERR_LAST("Failed to find key ");
    return {};
}

// Builds the whole content in memory first, so the file is written by a single fwrite whose short
// count marks the rewrite as failed. The caller is not told of a failure.
void WriteResult(const Result &result) {
    std::string content;
    auto add = [&content](const char *key, const std::string &value) {
        content += key;
        content += '=';
        content += value;
        content += '\n';
    };
    if (result.blocking) {
        add("can_continue", "no");
    } else {
        // Written even when the note is empty, so a result that does not block has all three keys.
        add("leading_note", result.leadingNote);
        add("can_continue", "yes");
    }
    add("reason", result.reason);

    // /tmp is world-writable: the file is always made anew and renamed into
    // place, so whatever was planted at the name is replaced, never written.
    const qvel::RewriteOwner owner{geteuid(), getegid(), 0644};
    const qvel::RewriteResult r = qvel::SafeRewrite(kResultFile, owner, [&content](FILE *out) {
        return std::fwrite(content.data(), 1, content.size(), out) == content.size()
                   ? qvel::RewriteBody::kCommit
                   : qvel::RewriteBody::kWriteError;
    });
    if (!r.ok()) {
        QLIBC_ERR(qvel::RewriteErrorCode(r));
        QLOG_ERR_LAST("Failed to set key value ");
    }
}

Probe &Probes() {
    // One shared instance handed out by reference, so a function that a test puts in stays in use
    // for later calls.
    static Probe probe{QVELFSGetFSAvailSize};
    return probe;
}
}  // namespace updt::precheck
