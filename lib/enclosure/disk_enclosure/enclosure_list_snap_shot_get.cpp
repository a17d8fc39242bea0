#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "enclosure/disk_enclosure/snap_shot.hpp"
#include "enclosure/owned.hpp"
#include "qvel/error.h"
#include "qvel/support/log.hpp"

namespace snapshot = qvel::enclosure::snapshot;

namespace {
struct Entry {
    unsigned long long unique = 0;
    int number = 0;
    int internal = 0;
    int modelId = 0;
    std::vector<int> disks, caches;
    std::string model;
};

// Reads one line of the file, field by field, exactly as the writer puts it.
class Cursor {
public:
    explicit Cursor(std::string_view line) : s_(line) {}
    bool Literal(std::string_view text) {
        if (s_.substr(0, text.size()) != text) return false;
        s_.remove_prefix(text.size());
        return true;
    }
    bool Hex(unsigned long long *v) {
        size_t n = 0;
        unsigned long long value = 0;
        for (; n < s_.size() && n < 16; ++n) {
            const char c = s_[n];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) break;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        if (n == 0) return false;
        s_.remove_prefix(n);
        *v = value;
        return true;
    }
    bool Int(int *v, long long min, long long max) {
        size_t n = 0;
        long long value = 0;
        for (; n < s_.size() && n < 10 && s_[n] >= '0' && s_[n] <= '9'; ++n) value = value * 10 + (s_[n] - '0');
        if (n == 0 || value < min || value > max) return false;
        s_.remove_prefix(n);
        *v = static_cast<int>(value);
        return true;
    }
    // "" or "d,d,...": disk numbers, 0 for an empty slot.
    bool Ids(std::vector<int> *out, int max) {
        if (s_.empty() || s_[0] == ' ') return true;
        for (;;) {
            int id = 0;
            if (static_cast<int>(out->size()) == max || !Int(&id, 0, INT_MAX)) return false;
            out->push_back(id);
            if (!Literal(",")) return true;
        }
    }
    std::string_view Rest() { return std::exchange(s_, std::string_view{}); }

private:
    std::string_view s_;
};

const char *ParseLine(std::string_view line, Entry *e) {
    Cursor c(line);
    if (!c.Literal("enclosure=") || !c.Hex(&e->unique) || e->unique == 0) return "bad enclosure id";
    if (!c.Literal(" number=") || !c.Int(&e->number, 0, snapshot::kMaxEnclosures - 1)) return "bad number";
    if (!c.Literal(" internal=") || !c.Int(&e->internal, 0, 1)) return "bad internal flag";
    if (!c.Literal(" model_id=") || !c.Int(&e->modelId, 1, QVEL_SAS_MODEL_ID_MAX - 1)) return "bad model id";
    if (!c.Literal(" disks=") || !c.Ids(&e->disks, snapshot::kMaxDisks)) return "bad disk slots";
    if (!c.Literal(" caches=") || !c.Ids(&e->caches, snapshot::kMaxCaches)) return "bad cache slots";
    if (!c.Literal(" model=")) return "no model";
    const std::string_view model = c.Rest();
    if (model.empty() || model.size() >= sizeof(ENCLOSURE_INFO::szEnclosureName)) return "bad model length";
    for (char ch : model)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return "bad model character";
    e->model = std::string(model);
    return nullptr;
}

// The entries of the whole file; null, or the reason and the line it was found at.
const char *Parse(std::string_view text, std::vector<Entry> *entries, int *lineNo) {
    *lineNo = 0;
    if (text.empty() || text.back() != '\n') return "no end of line at the end";
    std::set<unsigned long long> uniques;
    std::set<int> numbers;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol + 1);
        if (++*lineNo == 1) {
            if (line != snapshot::kHeader) return "no snapshot header";
            continue;
        }
        if (static_cast<int>(entries->size()) == snapshot::kMaxEnclosures) return "too many enclosures";
        Entry e;
        if (const char *why = ParseLine(line, &e)) return why;
        if (!uniques.insert(e.unique).second) return "enclosure listed twice";
        if (!numbers.insert(e.number).second) return "number given twice";
        entries->push_back(std::move(e));
    }
    if (entries->empty()) return "no enclosure";
    return nullptr;
}

int *CopyIds(const std::vector<int> &ids, bool *ok) {
    if (ids.empty()) return nullptr;
    auto *out = static_cast<int *>(std::calloc(ids.size(), sizeof(int)));
    if (out == nullptr) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(out, ids.data(), ids.size() * sizeof(int));
    return out;
}

// The list of the entries, in file order; null when memory runs out.
ENCLOSURE_LIST *Build(const std::vector<Entry> &entries) {
    qvel::enclosure::EnclosureList head;
    ENCLOSURE_LIST **tail = head.address();
    for (const Entry &e : entries) {
        auto *node = static_cast<ENCLOSURE_LIST *>(std::calloc(1, sizeof(ENCLOSURE_LIST)));
        if (node == nullptr) return nullptr;
        *tail = node;
        tail = &node->pNext;
        auto *enc = static_cast<ENCLOSURE_INFO *>(std::calloc(1, sizeof(ENCLOSURE_INFO)));
        if (enc == nullptr) return nullptr;
        node->pEnclosure = enc;
        enc->isInternal = e.internal;
        enc->modelID = static_cast<QVEL_SAS_ENC_MODEL_ID>(e.modelId);
        enc->enclosureUnique = e.unique;
        std::memcpy(enc->szEnclosureName, e.model.c_str(), e.model.size() + 1);
        bool ok = true;
        enc->diskId = CopyIds(e.disks, &ok);
        enc->diskMax = static_cast<int>(e.disks.size());
        enc->cacheId = CopyIds(e.caches, &ok);
        enc->cacheMax = static_cast<int>(e.caches.size());
        if (!ok) return nullptr;
    }
    return head.release();
}
}  // namespace

// The enclosure list as the snapshot file keeps it: the records carry the
// unique id, model, internal flag and disk and cache slots (nothing else of a
// live record), and each its number for QVELEnclosureSerializedIdGet.
extern "C" int QVELEnclosureListSnapShotGet(ENCLOSURE_LIST **ppList) {
    if (ppList == nullptr) {
        QLIBC_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    *ppList = nullptr;
    ENCLOSURE_LIST *list = nullptr;
    try {
        std::string text;
        if (snapshot::Read(&text) != 0) return -1;
        std::vector<Entry> entries;
        int lineNo = 0;
        if (const char *why = Parse(text, &entries, &lineNo)) {
            QLIBC_ERR(ERR_FORMAT_ERROR);
            QLOG_ERR("Damaged snapshot %s, line %d: %s", QVEL_ENC_LIST_SNAPSHOT, lineNo, why);
            return -1;
        }
        list = Build(entries);
        if (list == nullptr) {
            QLIBC_ERR(ERR_OUT_OF_MEMORY);
            return -1;
        }
        ENCLOSURE_LIST *node = list;
        for (const Entry &e : entries) {
            snapshot::Remember(node->pEnclosure, e.number);
            node = node->pNext;
        }
    } catch (const std::bad_alloc &) {
        QVELEnclosureListSnapShotFree(list);
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
    *ppList = list;
    return 0;
}
