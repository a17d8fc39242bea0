// The pre-check's world in the appliance sandbox: a patch beside the program
// with its texts file, the running system's records, the two-node HA flags,
// the virtual-machine cluster's tool and the volumes.
#pragma once
#include <sys/mount.h>

#include <map>
#include <string>

#include "support/sandbox.hpp"

namespace precheck_test {
inline const std::string kPatchDir = "/volume1/upd@te";
inline const std::string kProgram = kPatchDir + "/updater";
inline const std::string kTextsFile = kPatchDir + "/texts/enu/strings";
inline const std::string kResult = "/tmp/customized_reason";
constexpr char kCccTool[] = "/var/packages/Virtualization/target/bin/qvelccctool";
constexpr char kPkgTool[] = "/usr/qvel/bin/qvelpkg";

// Every text the pre-check reads, each recognisable; templates keep "%s".
inline std::map<std::string, std::string> DefaultTexts() {
    return {
        {"vmm_incompatible_upgrade_suggest", "Stop the virtual machines first."},
        {"not_enough_version", "Install %s before this patch."},
        {"full_volume_desc", "A volume is full."},
        {"ldap_with_qha_desc", "Stop the LDAP server."},
        {"not_supported_pkg_for_qha", "Remove %s first."},
        {"block_new_nxm_dr_desc", "Disaster recovery runs."},
        {"incompatible_desc", "Incompatible:"},
        {"never_support_desc", "No longer supported:"},
        {"update_to_office3", "Update Office."},
        {"update_to_office3_and_replace_cloud", "Update Office and replace the sync."},
        {"vmm_will_enter_incompatible_after_update_desc", "The cluster will be incompatible."},
        {"exp_fw_need_update_softcheck_desc", "Enclosure firmware will be updated."},
        {"must_read_description_short", "Read this first."},
    };
}

inline void WriteTexts(const std::map<std::string, std::string> &texts, const std::string &file = kTextsFile) {
    sandbox::MakeDirs(file.substr(0, file.rfind('/')));
    std::string body;
    for (const auto &[key, value] : texts) body += key + "=\"" + value + "\"\n";
    sandbox::WriteFile(file, body);
}

inline void WriteSystem(const std::string &major, const std::string &minor, const std::string &build) {
    sandbox::MakeDirs("/etc.defaults");
    sandbox::WriteFile("/etc.defaults/VERSION", "majorversion=\"" + major + "\"\nminorversion=\"" + minor +
                                                    "\"\nbuildphase=\"1\"\nproductversion=\"" + major + "." + minor +
                                                    "\"\nbuildnumber=\"" + build + "\"\n");
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_model\"\n");
}

inline void WritePatch(const std::string &packageKB = "1") {
    sandbox::MakeDirs(kPatchDir);
    sandbox::WriteFile(kPatchDir + "/VERSION",
                       "unique=\"qvel_x86_model\"\nmajorversion=\"7\"\nminorversion=\"1\"\nbuildphase=\"1\"\n"
                       "productversion=\"7.1\"\nbuildnumber=\"25000\"\nextractsize=\"1000\"\n"
                       "packageextractsize=\"" + packageKB + "\"\nindexdbextractsize=\"1\"\n"
                       "qvelhdpackimgextractsize=\"1\"\n");
}

// A system that passes every blocking check, with its patch and texts.
inline void Standard() {
    sandbox::MakeDirs("/initrd");
    WriteSystem("7", "0", "24000");
    WritePatch();
    WriteTexts(DefaultTexts());
}

inline void HaActive() {
    sandbox::WriteFile("/tmp/.ha.running", "");
    sandbox::WriteFile("/tmp/ha_role_active", "");
}
inline void HaPassive() { sandbox::WriteFile("/tmp/.ha.running", ""); }

// The virtual-machine cluster runs, the new version is incompatible, and its
// tool answers the member count and the guests' state with these codes.
inline void Cluster(int size, int allStopped) {
    sandbox::MakeDirs("/usr/qvel/etc/ccc");
    sandbox::WriteFile("/usr/qvel/etc/ccc/cccinfo.conf", "runccc=\"yes\"\n");
    sandbox::WriteFile("/tmp/.ccc.force.incompatible.upgrade", "");
    sandbox::InstallFake(kCccTool, {sandbox::FakeAnswer().WithScript(
                                       "case \"$1\" in --cluster-size) exit " + std::to_string(size) +
                                       ";; *) exit " + std::to_string(allStopped) + ";; esac")});
}

inline void EnablePackage(const std::string &id) {
    sandbox::MakeDirs("/var/packages/" + id);
    sandbox::WriteFile("/var/packages/" + id + "/enabled", "");
}

// An internal volume with a tmpfs of this many KB, listed in the volume table.
inline void Volume(int n, const std::string &sizeKB) {
    const std::string point = "/volume" + std::to_string(n);
    sandbox::MakeDirs(point);
    sandbox::Mount("tmpfs", point, "tmpfs", 0, "size=" + sizeKB + "k");
    sandbox::MakeDirs("/run/qvelstorage");
    sandbox::AppendFile("/run/qvelstorage/volumetab",
                        "/dev/md" + std::to_string(n) + " " + point + " normal none loc-internal cnr-internal\n");
}

// A LUN configuration with one section, on a file system of its own so the
// volume's free space stays as it was made.
inline void LunConf(const std::string &volume, const std::string &dir = "@iSCSITrg") {
    const std::string at = volume + "/" + dir;
    sandbox::MakeDirs(at);
    sandbox::Mount("tmpfs", at, "tmpfs", 0, "size=64k");
    sandbox::WriteFile(at + "/iscsi_lun.conf", "[lun1]\nname=\"disk\"\n");
}

inline std::string Blocked(const std::string &reason) { return "can_continue=no\nreason=" + reason + "\n"; }
inline std::string Allowed(const std::string &reason, const std::string &note = "Read this first.") {
    return "leading_note=" + note + "\ncan_continue=yes\nreason=" + reason + "\n";
}
inline std::string ResultFile() { return sandbox::ReadFileIfExists(kResult).value_or("<none>"); }
}  // namespace precheck_test
