// UPDTBackupBootImages: the partition's present boot set into the volume's
// backup folder, which is emptied first so that a copy left by an earlier
// run can never be restored as if it were this run's. The one exception: a
// partition left mixed by a killed run keeps that run's good backup.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "boot_images_internal.hpp"
#include "failure_exit.hpp"
#include "qvel/cksum.h"
#include "qvel/error.h"
#include "qvel/support/log.hpp"
#include "qvel/support/shell.hpp"
#include "shell_status.hpp"
#include "updater/boot_image.h"

namespace {
// The names of the manifest's entry lines (third field), up to its trailer.
std::set<std::string> ManifestNames(const std::string &path) {
    std::set<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string crc, size, name;
        if (!(fields >> crc) || crc[0] == '#') break;
        if (fields >> size >> name) names.insert(name);
    }
    return names;
}

// The folder holds every required file of the table, each listed in a
// manifest that the folder matches: a whole set that a rollback can put back.
// A manifest cut short still verifies the lines it kept, so the listing counts.
bool HoldsVerifiedSet(const std::string &folder, const PATCH_INFO *table, int count) {
    const std::string manifest = folder + "/" + updt::boot::kManifest;
    if (!updt::boot::PathExists(manifest)) return false;
    const std::set<std::string> listed = ManifestNames(manifest);
    for (int i = 0; i < count; ++i)
        if (table[i].fneedupdate == 1 && table[i].blRequired && listed.count(table[i].part) == 0) return false;
    return QVELCksumCheckDir(folder.c_str()) == 0;
}

int Backup(const PATCH_INFO *table, int count) {
    const std::string folder = updt::BackupFolderPath();
    // A partition that does not match its own manifest is a set half
    // installed (or half restored) by a run that was killed; backing it up
    // would put the mixed set back on a rollback.
    if (QVELCksumCheckDir(updt::boot::kMountDir) != 0 && HoldsVerifiedSet(folder, table, count)) {
        QLOG_ERR("%s does not verify, keep the backup of an earlier run in %s", updt::boot::kMountDir,
                 folder.c_str());
        return 0;
    }
    std::string cmd = qvel::ShellFormat("/bin/rm -rf %s", folder);
    if (updt::RunShell(cmd.c_str()) != 0) {
        QLOG_ERR("fail to empty %s.", UPDT_BACKUP_FOLDER);
        QLIBC_ERR(ERR_REMOVE_FAILED);
        return -1;
    }
    cmd = qvel::ShellFormat("/bin/mkdir -p %s", folder);
    if (updt::RunShell(cmd.c_str()) != 0) {
        QLOG_ERR("fail to create %s.", UPDT_BACKUP_FOLDER);
        QLIBC_ERR(ERR_MKDIR_FAILED);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        const PATCH_INFO &row = table[i];
        if (row.fneedupdate != 1) continue;
        std::string source = updt::boot::OnPartition(row.part);
        // An optional file the partition does not hold yet has nothing to
        // keep; the restore removes what the install puts there.
        if (!row.blRequired && !updt::boot::PathExists(source)) continue;
        cmd = qvel::ShellFormat("/bin/cp -f %s %s", source, updt::boot::InBackup(row.part));
        if (updt::RunShell(cmd.c_str()) != 0) {
            QLOG_ERR("fail to backup images. %s", cmd.c_str());
            QLIBC_ERR(ERR_COPY_FAILED);
            return -1;
        }
    }
    return 0;
}
}  // namespace

extern "C" int UPDTBackupBootImages(PATCH_INFO *table, int count) {
    if (!updt::boot::ValidTable(table, count)) return -1;
    try {
        return Backup(table, count);
    } catch (...) {
        QLIBC_ERR(ERR_OUT_OF_MEMORY);
        return -1;
    }
}
