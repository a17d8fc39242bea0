#include "enclosure/disk_enclosure/snap_shot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "firmware/image_io.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/raii.hpp"
#include "qvel/support/safe_rewrite.hpp"

namespace qvel::enclosure::snapshot {
namespace {
void AppendIds(std::string &out, const int *ids, int count) {
    for (int i = 0; ids != nullptr && i < count; ++i) {
        if (i > 0) out += ',';
        out += std::to_string(ids[i]);
    }
}

// The snapshot text of a chain, or false when an enclosure does not fit the
// bounds the reader holds the file to.
bool Format(const std::vector<Numbered> &chain, std::string *text) {
    if (chain.empty() || chain.size() > static_cast<size_t>(kMaxEnclosures)) return false;
    std::string out = std::string(kHeader) + "\n";
    for (const Numbered &n : chain) {
        const ENCLOSURE_INFO *e = n.enc;
        const size_t nameLen = strnlen(e->szEnclosureName, sizeof e->szEnclosureName);
        if (nameLen == 0 || nameLen == sizeof e->szEnclosureName || std::strchr(e->szEnclosureName, '\n') ||
            e->diskMax < 0 || e->diskMax > kMaxDisks || e->cacheMax < 0 || e->cacheMax > kMaxCaches ||
            e->enclosureUnique == 0)
            return false;
        char head[160];
        std::snprintf(head, sizeof head, "enclosure=%llx number=%d internal=%d model_id=%d disks=",
                      e->enclosureUnique, n.number, e->isInternal ? 1 : 0, static_cast<int>(e->modelID));
        out += head;
        AppendIds(out, e->diskId, e->diskMax);
        out += " caches=";
        AppendIds(out, e->cacheId, e->cacheMax);
        out += " model=";
        out += e->szEnclosureName;
        out += '\n';
    }
    if (out.size() > kMaxFileBytes) return false;
    *text = std::move(out);
    return true;
}

struct Registry {
    std::mutex lock;
    std::map<const ENCLOSURE_INFO *, int> numbers;
};
Registry &Records() {
    static Registry registry;
    return registry;
}
}  // namespace

std::vector<Numbered> ChainNumbers(ENCLOSURE_LIST *pList) {
    std::vector<Numbered> chain;
    if (pList == nullptr) return chain;
    size_t nodes = 0;
    for (ENCLOSURE_LIST *p = pList; p != nullptr; p = p->pNext) ++nodes;
    // A cabling loop would lead the walk round for ever: no chain is longer
    // than the list.
    int position = 0;
    for (ENCLOSURE_LIST *cur = QVELEnclosureListHeadGet(pList, FALSE); cur != nullptr && chain.size() < nodes;
         cur = QVELEnclosureListNextGet(pList, cur), ++position) {
        if (cur->pEnclosure == nullptr) break;
        chain.push_back(Numbered{cur->pEnclosure, position});
    }
    return chain;
}

namespace {
static_assert(kMaxFileBytes == 65536, "the lines below name the bound");

// The file's content, or the error and (where worth a line) why not; records
// and logs nothing, so that the writer can compare quietly.
struct Loaded {
    QVELERR error = ERR_SUCCESS;
    const char *why = nullptr;
};

Loaded Load(std::string *content) {
    UniqueFd fd(::open(QVEL_ENC_LIST_SNAPSHOT, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return {ERR_FILE_NOT_FOUND};
        if (errno == ELOOP) return {ERR_FORMAT_ERROR, "is a symbolic link, not a snapshot"};
        return {ERR_OPEN_FAILED};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {ERR_STAT_FAILED};
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFileBytes)
        return {ERR_FORMAT_ERROR, "is no regular file of at most 65536 bytes"};
    // One byte past the bound tells a file that grew after fstat.
    std::string text(kMaxFileBytes + 1, '\0');
    const ssize_t n = ReadUpTo(fd.get(), text.data(), text.size());
    if (n < 0) return {ERR_READ_FAILED};
    if (static_cast<size_t>(n) > kMaxFileBytes) return {ERR_FORMAT_ERROR, "is larger than 65536 bytes"};
    text.resize(static_cast<size_t>(n));
    *content = std::move(text);
    return {};
}
}  // namespace

int Read(std::string *content) {
    const Loaded r = Load(content);
    if (r.error == ERR_SUCCESS) return 0;
    QLIBC_ERR(r.error);
    if (r.why != nullptr) QLOG_ERR("%s %s", QVEL_ENC_LIST_SNAPSHOT, r.why);
    return -1;
}

int Save(const std::vector<Numbered> &chain) {
    std::string text;
    if (!Format(chain, &text)) {
        QLIBC_ERR(ERR_FORMAT_ERROR);
        QLOG_ERR("The enclosure chain does not fit a snapshot, %zu enclosures", chain.size());
        return -1;
    }
    std::string old;
    // Spares the flash a rewrite on every lookup; a file that cannot be read
    // is simply written anew.
    if (Load(&old).error == ERR_SUCCESS && old == text) return 0;
    if (QVELEnclosureRunQvelsasFolderCreate() != 0) {
        QLIBC_ERR(ERR_MKDIR_FAILED);
        return -1;
    }
    const RewriteResult r =
        SafeRewrite(QVEL_ENC_LIST_SNAPSHOT, RewriteOwner{::getuid(), ::getgid(), 0644}, [&text](FILE *out) {
            return std::fwrite(text.data(), 1, text.size(), out) == text.size() ? RewriteBody::kCommit
                                                                                : RewriteBody::kWriteError;
        });
    if (!r.ok()) {
        QLIBC_ERR(RewriteErrorCode(r));
        errno = r.error;
        QLOG_ERR("Fail to write %s. err=%m", QVEL_ENC_LIST_SNAPSHOT);
        return -1;
    }
    return 0;
}

void Remember(const ENCLOSURE_INFO *pEnc, int number) {
    Registry &r = Records();
    std::lock_guard<std::mutex> hold(r.lock);
    r.numbers[pEnc] = number;
}

void Forget(const ENCLOSURE_INFO *pEnc) {
    Registry &r = Records();
    std::lock_guard<std::mutex> hold(r.lock);
    r.numbers.erase(pEnc);
}

bool NumberOf(const ENCLOSURE_INFO *pEnc, int *pNumber) {
    Registry &r = Records();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.numbers.find(pEnc);
    if (it == r.numbers.end()) return false;
    *pNumber = it->second;
    return true;
}

}  // namespace qvel::enclosure::snapshot
