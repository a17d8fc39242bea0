// Shared pieces of the staging: the staged names, the decisions that depend
// only on numbers, the manifest of the staged archive and the state that lets
// a rollback put a moved archive back into the patch.
#pragma once
#include <cstdint>
#include <string>

#include "updater/analysis.h"

namespace updt::staging {
inline constexpr const char *kPatchArchive = "hda1.tgz";
inline constexpr const char *kTar = "QvelUpgrade.tar";
inline constexpr const char *kTarGz = "QvelUpgrade.tar.gz";
inline constexpr const char *kManifest = "checksum.qvel";
inline constexpr const char *kPackages = "packages";
inline constexpr const char *kStagedPackages = "QvelUpgradePackages";
inline constexpr const char *kIndexDb = "indexdb.txz";
inline constexpr const char *kStagedIndexDb = "QvelUpgradeIndexdb.txz";
inline constexpr const char *kImage = "qvelhdpack_img.txz";
inline constexpr const char *kStagedImage = "QvelUpgradeQvelhdpackImg.txz";
inline constexpr const char *kSasTool = "sas_fw_upgrade_tool";

// Room the volume keeps beyond the unpacked sizes, in KB.
inline constexpr int64_t kSpareKB = 10240;

std::string InPatch(const char *name);   // gszPatchDir + "/" + name
std::string OnVolume(const char *name);  // gszVolumePath + "/" + name

// Something (a link too) is at the path.
bool Exists(const std::string &path);

// The sum of the four extract sizes of the patch, in KB; a sum beyond the
// range of the type stays at its end instead of wrapping (the sizes come from
// the patch's own VERSION).
int64_t ExtractNeedKB(const PATCH_VERSION_INFO &info);

// Whether the volume takes the decompressed archive: free KB at least the
// sum of the extract sizes plus kSpareKB. A sum of 0 or less never does.
bool RoomToDecompress(int64_t needKB, uint64_t freeKB);

// Progress value while xz runs: (written KB * 100 / extract KB) * 0.7,
// truncated; -1 when the extract size gives no value.
int DecompressProgress(int64_t writtenKB, int64_t extractKB);

// The manifest line "<cksum line> <position plus size> <sum>\n"; empty when it
// would not fit into 255 characters.
std::string ManifestLine(const std::string &cksumLine, int64_t posPlusSize, int64_t sum);

// Writes "checksum.qvel" beside the archive (absolute path); true when the
// whole line reached the disk.
bool WriteArchiveManifest(const std::string &archive);

// Removes a tree with "/bin/rm -rf"; true when rm exited with 0.
bool RemoveTree(const std::string &path);

// Leftovers of an interrupted earlier staging on the volume, removed before a
// new one so that no move nests a new folder in an old one and no stale
// archive stands beside the new one.
void RemoveLeftovers();

// The archive of the patch was moved to the volume by this run; the removal
// of the staged files moves it back instead of deleting it.
void NoteArchiveMoved(bool moved);
bool ArchiveMoved();
}  // namespace updt::staging
