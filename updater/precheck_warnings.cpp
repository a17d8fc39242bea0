// The pre-check's warnings: each makes a part of the reason, joined in a
// fixed order; a warning that does not apply leaves its part empty.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "analysis_internal.hpp"
#include "precheck_internal.hpp"
#include "qvel/ccc.h"
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/str.h"
#include "qvel/support/log.hpp"
#include "qvel/szlist.h"
#include "updater/analysis.h"

namespace updt::precheck {
namespace {
// Longest joined item text in characters; Joined adds one byte to it for the terminator.
constexpr size_t kListText = 2047;

struct Package {
    const char *id;
    const char *name;
};
constexpr Package kIncompatible[] = {{"QuinaDrel", "QuinaDrel"}, {"vGrellan", "vGrellan"}};
constexpr Package kNeverSupported[] = {{"Plovmara", "Plovmara"},
                                       {"SkerriVon", "SkerriVon"},
                                       {"MorvaTel", "Morva Tel"},
                                       {"KestriVane", "Kestri Vane"},
                                       {"DrevaLonix", "Dreva Lonix"}};

constexpr const char *kOfficeInfo = "/var/packages/Spreadsheet/INFO";
constexpr const char *kFileSyncInfo = "/var/packages/TeraLune/INFO";

// Owns one list and frees it on every way out. Copying is deleted because two owners would free
// the same pointer. The allocation can fail and leave p null, so whoever creates one checks p
// before using it.
struct SzList {
    PQLIBSZLIST p = QLIBCSzListAlloc(512);
    SzList() = default;
    SzList(const SzList &) = delete;
    SzList &operator=(const SzList &) = delete;
    ~SzList() { QLIBCSzListFree(p); }
};

// stat follows links, so a link whose target is gone counts as missing.
bool PathExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The id forms the path and the name forms the shown text: {"MorvaTel", "Morva Tel"} tests
// /var/packages/MorvaTel/enabled and lists "Morva Tel".
template <size_t N>
void AddEnabledPackages(const Package (&table)[N], SzList &list) {
    for (const Package &pkg : table) {
        if (!PathExists(std::string("/var/packages/") + pkg.id + "/enabled")) continue;
        const std::string item = std::string("<li style=\"list-style-position: inside;\">") + pkg.name + "</li>";
        // A failed append is only logged: the warning then names fewer packages, but the pre-check
        // goes on. The list is handed over by the address of its pointer, so p must be read afresh
        // after a push.
        if (QLIBCSzListPush(&list.p, item.c_str()) < 0) QLOG_ERR("Failed to append %s to list", item.c_str());
    }
}

// The list items joined without a separator; false when they do not fit.
bool Joined(const SzList &list, std::string &out) {
    std::vector<char> buf(kListText + 1);
    if (QLIBCSzListDump2Str(list.p, "", buf.data(), static_cast<int>(buf.size())) < 0) return false;
    out = buf.data();
    return true;
}

// Both lists are read without a null check, so CollectWarnings must have checked their allocation
// first.
std::string PackagesPart(const Texts &texts, const SzList &incompatible, const SzList &neverSupported) {
    const bool hasIncompatible = incompatible.p->nItem > 0, hasNever = neverSupported.p->nItem > 0;
    if (!hasIncompatible && !hasNever) return {};
    const std::string incompatibleDesc = texts.Get("incompatible_desc", kShortText);
    const std::string neverDesc = texts.Get("never_support_desc", kShortText);
    std::string incompatibleItems, neverItems;
    // When the items cannot be joined, their string stays empty and the part still carries the
    // description, so the user is warned without the names.
    if (hasIncompatible && !Joined(incompatible, incompatibleItems))
        QLOG_ERR("Failed to dump incompatible list to string");
    if (hasNever && !Joined(neverSupported, neverItems)) QLOG_ERR("Failed to dump never_support list to string");
    std::string part;
    if (hasIncompatible) part += incompatibleDesc + incompatibleItems + "<br>";
    if (hasNever) part += neverDesc + neverItems + "<br>";
    Cut(part, kReasonMax);
    return part;
}

// W2: twice the packages must fit on an internal volume. -1 when the patch's
// record cannot be read.
int CheckPackageSizeFullVolume(const Texts &texts, const std::string &programDir, std::string &part) {
    PATCH_VERSION_INFO patch{};
    int code = 0;
    if (UPDTGetPatchVersion(programDir.c_str(), &patch, &code) != 0) {
        QLOG_ERR("Failed to get patch info, errorNum = %d", code);
        return -1;
    }
    // A failed space test is a warning, not an error: it fills the part and the function still
    // returns 0.
    if (analysis::PackageSpaceTest(patch, "CheckPackageSizeFullVolume", false) != 0)
        part = texts.Get("full_volume_desc", kShortText) + "<br>";
    return 0;
}

// Warns when the major version is 1 or 2. A version that cannot be read or split gives an empty
// part, so trouble here never stops the pre-check.
std::string OfficePart(const Texts &texts) {
    if (!PathExists(kOfficeInfo)) return {};
    char version[32] = "";
    if (QLIBCFileGetKeyValue(kOfficeInfo, "version", version, sizeof version, 0) <= 0) {
        QLOG_ERR_LAST("Failed to get Office version ");
        return {};
    }
    SzList tokens;
    if (tokens.p == nullptr) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        QLOG_ERR_LAST("Failed to allocate memory ");
        return {};
    }
    if (QLIBCStrTok(version, ".", &tokens.p) < 0) {
        QLOG_ERR_LAST("Failed to get Office token from %s. ", version);
        return {};
    }
    const char *first = QLIBCSzListGet(tokens.p, 0);
    if (first == nullptr) {
        QLOG_ERR("Failed to get Office version from %s", version);
        return {};
    }
    long major = 0;  // the number of its leading digits
    // Stopping once major exceeds 2 keeps a long run of digits from overflowing, since the value
    // cannot pass 29. A first token of "2" gives 2 and warns; "10" goes from 1 to 10 and does not.
    for (const char *p = first; *p >= '0' && *p <= '9' && major <= 2; ++p) major = major * 10 + (*p - '0');
    // Zero also covers a token that does not begin with a digit.
    if (major == 0 || major > 2) return {};
    const char *key = QLIBCFileExist(kFileSyncInfo) ? "update_to_office3_and_replace_cloud" : "update_to_office3";
    return texts.Get(key, kShortText) + "<br>";
}

std::string VirtualMachineClusterPart(const Texts &texts) {
    if (!CCCIsRunning()) return {};
    const int result = CCCHostUpgradePreSoftCheck();
    if (result == CCC_CHECK_WARN) return texts.Get("vmm_will_enter_incompatible_after_update_desc", kShortText) + "<br>";
    // Any result other than pass or warn is logged and adds no text, so a failing check does not
    // show up as a warning.
    if (result != CCC_CHECK_PASS) QLOG_ERR("VMM precheck softcheck error: [%d].", result);
    return {};
}
}  // namespace

int CollectWarnings(const Texts &texts, const std::string &programDir, std::string &reason) {
    SzList incompatible, neverSupported;
    if (incompatible.p == nullptr || neverSupported.p == nullptr) {
        QLOG_ERR("Failed to allocate list");
        return -1;
    }
    AddEnabledPackages(kIncompatible, incompatible);
    AddEnabledPackages(kNeverSupported, neverSupported);
    const std::string packages = PackagesPart(texts, incompatible, neverSupported);
    std::string space;
    // This return comes before reason is assigned, so on failure the caller's string keeps its old
    // content, even if package warnings were already found.
    if (CheckPackageSizeFullVolume(texts, programDir, space) != 0) return -1;
    const std::string office = OfficePart(texts);
    const std::string vmm = VirtualMachineClusterPart(texts);
    const std::string enclosure = EnclosureFirmwareWarning(texts);

    // Assigned, not appended: earlier content of reason is replaced. The enclosure text comes
    // first although it is collected last.
    reason = enclosure + packages + space + office + vmm;
    Cut(reason, kReasonMax);
    return 0;
}
}  // namespace updt::precheck
