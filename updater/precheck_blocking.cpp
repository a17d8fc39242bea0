// The pre-check's blocking checks, in their order: the first that fires
// writes its reason with "can_continue" "no" and ends the pre-check.
#include <sys/stat.h>

#include <new>
#include <string>

#include "analysis_internal.hpp"
#include "precheck_internal.hpp"
#include "qvel/ccc.h"
#include "qvel/conf.h"
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/fs.h"
#include "qvel/ha.h"
#include "qvel/proc.h"
#include "qvel/service.h"
#include "qvel/support/flag_file.hpp"
#include "qvel/support/log.hpp"
#include "qvel/szlist.h"
#include "updater/analysis.h"

namespace updt::precheck {
namespace {
// Only more than this passes outright; a volume with exactly this much free is still searched for
// LUNs.
constexpr unsigned long long kLunFreeFloor = 104857600;  // 100 MB
// The last build that is refused: 7320 is blocked and 7321 passes.
constexpr int kLastTooOldBuild = 7320;
constexpr int kLastLdapConflictBuild = 15016;
constexpr const char *kPackageTool = "/usr/qvel/bin/qvelpkg";
constexpr const char *kSkipDrCheck = "/tmp/.skip_dr_upgrade_check";
constexpr const char *kHaUnsupportedPackages[] = {"TorvaLinde"};

// What one check found: nothing, a reason to block, or a failure to run.
struct Check {
    Verdict verdict = Verdict::kPass;
    std::string reason;
};
Check Pass() { return {}; }
Check Block(std::string reason) { return {Verdict::kBlocked, std::move(reason)}; }
// Carries no reason, because RunBlockingChecks writes a result only for a blocked check.
Check Fail() { return {Verdict::kFailed, {}}; }

// Blocks only on the two results it knows. Any other code is logged and lets the upgrade go on.
Check VirtualMachineCluster(const Texts &texts) {
    if (!CCCIsRunning()) return Pass();
    const int result = CCCHostUpgradePreHardCheck();
    if (result == CCC_CHECK_PASS) return Pass();
    if (result == CCC_CHECK_UNHEALTHY || result == CCC_CHECK_VM_RUNNING) {
        QLOG_ERR("vmm related check fail %d.", result);
        return Block(texts.Get("vmm_incompatible_upgrade_suggest", kReasonMax));
    }
    QLOG_ERR("Unknown error %d when precheck", result);
    return Pass();
}

// Judges the running system, read from "/", and not the patch. If its version cannot be read the
// check fails instead of passing, since nothing is then known about the build.
Check Version(const Texts &texts) {
    SYS_VERSION_INFO sys{};
    int code = 0;
    if (UPDTGetSysVersion("/", &sys, &code) != 0) {
        QLOG_ERR("Failed to get system info, errorNum = %d", code);
        QLOG_ERR("Failed to parse version to update");
        return Fail();
    }
    if (sys.buildnumber > kLastTooOldBuild) return Pass();
    QLOG_ERR("orgNXMVersion=%d", sys.majorMinor);
    // Names the intermediate version to install first; it goes both into the template and into the
    // fallback sentence.
    std::string first = std::string(sys.szOsName) + " " + analysis::IntermediateVersion(sys);
    Cut(first, 127);
    std::string reason = FillTemplate(texts.Get("not_enough_version", kShortText), first, kReasonMax);
    // Without its text the system must still not be reported as fit for
    // this patch.
    if (reason.empty()) reason = "Please upgrade to " + first + " first.";
    QLOG_ERR("Version not enough");
    return Block(std::move(reason));
}

// True when the file exists and has at least one section; a missing file or a negative count means
// no LUNs. The list is freed before the result is tested, as only the count matters. A failed
// allocation is thrown, and FullVolumeWithLuns turns it into a failed check.
bool HasLunSection(const std::string &conf) {
    if (!QLIBCFileExist(conf.c_str())) return false;
    PQLIBSZLIST list = QLIBCSzListAlloc(1024);
    if (list == nullptr) throw std::bad_alloc();
    const int n = QLIBCFileEnumSection(conf.c_str(), &list);
    QLIBCSzListFree(list);
    return n > 0;
}

// Looks for a volume that is short of space and also holds LUN configuration; either condition
// alone is harmless. The first such volume ends the search, so the reason names just one.
Check FullVolumeWithLuns(const Texts &texts) {
    constexpr const char *kClosing = "Failed to pass free volume space hard check for iSCSI LUN updater.";
    PVOLUME_INFO volumes = QVELVolumeMountVolAllEnum(FALSE, QVEL_VOLUME_LOC_INTERNAL | QVEL_VOLUME_LOC_EUNIT, 0);
    Check found = Pass();
    try {
        // Leaving the loop by break or through the handler below leads to the same single release
        // of the volume list.
        for (const VOLUME_INFO *v = volumes; v != nullptr; v = v->pNext) {
            // Asked through Probes() so that tests can supply the free space.
            if (Probes().availBytes(v->szMountPath) > kLunFreeFloor) continue;
            const std::string root = v->szMountPath;
            // The configuration may lie in either of two places, and one with a section is enough.
            if (!HasLunSection(root + "/@iSCSITrg/iscsi_lun.conf") && !HasLunSection(root + "/@iSCSI/LUN/iscsi_lun.conf"))
                continue;
            QLOG_ERR("Out of free space for iSCSI LUN updater. root path: %s", root.c_str());
            std::string path = root;
            // Shortens only the path shown to the user; the lookups above used the full one.
            Cut(path, 31);
            found = Block(texts.Get("full_volume_desc", kShortText) + "<br>[" + path + "]");
            QLOG_ERR("%s", kClosing);
            break;
        }
    } catch (const std::bad_alloc &) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        QLOG_ERR_LAST("Failed to allocate memory for list. ");
        QLOG_ERR("%s", kClosing);
        found = Fail();
    }
    QVELVolumeInfoListFree(volumes);
    return found;
}

// Blocks when three things hold together: high availability is running, the build is 15016 or
// older, and the LDAP server is enabled. The cheap HA test comes first, so other systems never
// read the version here.
Check LdapServerWithHa(const Texts &texts) {
    constexpr const char *kClosing = "Failed to check ldap server enable state.";
    // Only 1 counts as running; any other return value passes the check.
    if (HAIsRunning() != 1) return Pass();
    SYS_VERSION_INFO sys{};
    int code = 0;
    if (UPDTGetSysVersion("/", &sys, &code) != 0) {
        QLOG_ERR("Failed to get system info, errorNum = %d", code);
        QLOG_ERR("%s", kClosing);
        return Fail();
    }
    if (sys.buildnumber > kLastLdapConflictBuild || !QVELServiceIsEnabled("ldap-server")) return Pass();
    QLOG_ERR("%s", kClosing);
    return Block(texts.Get("ldap_with_qha_desc", kShortText) + "<br>");
}

Check PackagesUnsupportedWithHa(const Texts &texts) {
    if (HAIsRunning() != 1) return Pass();
    std::string packages;
    for (const char *id : kHaUnsupportedPackages) {
        // Exit code 0 is taken to mean that the package is installed; every other result skips the
        // id.
        if (QLIBCExecl(kPackageTool, "version", id) != 0) continue;
        if (!packages.empty()) packages += ", ";
        packages += id;
    }
    // Bounds the joined list before it goes into the template, whose result is cut again.
    Cut(packages, kShortText);
    if (packages.empty()) return Pass();
    QLOG_ERR("Failed to check if any conflict pkg exists.");
    return Block(FillTemplate(texts.Get("not_supported_pkg_for_qha", kShortText), packages, kShortText));
}

Check DisasterRecovery(const Texts &texts) {
    // A skip flag counts only when root made it: anyone can create files in /tmp.
    if (!QLIBCConfSystemDrRunning() || qvel::RootFlagPresent(kSkipDrCheck)) return Pass();
    QLOG_ERR("Failed to upgrade due to some reason in VexoDR.");
    // If the text is missing, the reason is just the line break, but the verdict still blocks.
    return Block(texts.Get("block_new_nxm_dr_desc", kShortText) + "<br>");
}
}  // namespace

// Runs the checks one after another and stops at the first that does not pass, so the user sees
// one reason at a time. After a failed check no result is written here; the caller learns of it
// only from the verdict.
Verdict RunBlockingChecks(const Texts &texts) {
    using CheckFn = Check (*)(const Texts &);
    constexpr CheckFn kChecks[] = {VirtualMachineCluster, Version,   FullVolumeWithLuns, LdapServerWithHa,
                                   PackagesUnsupportedWithHa, DisasterRecovery};
    for (CheckFn check : kChecks) {
        Check c = check(texts);
        if (c.verdict == Verdict::kPass) continue;
        // Only the reason is moved out, so the verdict can still be returned below.
        if (c.verdict == Verdict::kBlocked) WriteResult(Result{true, std::move(c.reason), {}});
        return c.verdict;
    }
    return Verdict::kPass;
}
}  // namespace updt::precheck
