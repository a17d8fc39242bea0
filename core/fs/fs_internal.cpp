/*
 * Classifies mounted file systems and walks the mount table. Kind tries the mount's type name and
 * falls back to the statfs magic number, each looked up in a constant table. ForEachMount feeds
 * table entries to a callback, which gets borrowed strings and decides whether the walk goes on.
 */
#include "fs_internal.hpp"

#include <cstring>
#include <mntent.h>

#include "qvel/fs.h"

namespace qvel::fs {
namespace {
struct NameKind {
    std::string_view name;
    int kind;
};
// Names that must win over the magic number. A mount of type "ext4" with magic 0xEF53 is settled
// here as QVEL_FS_EXT4, while type "ext3" has no row and gets QVEL_FS_EXT3 from the other table.
constexpr NameKind kByName[] = {
    {"ext4", QVEL_FS_EXT4},
    {"fuseblk.ntfs", QVEL_FS_NTFS},
    {"fuse.ntfs", QVEL_FS_NTFS},
    {"fuse.glusterfs", QVEL_FS_GLUSTERFS},
    {"fuse.gvfsd-fuse", QVEL_FS_GVFS},
    {"fuse.qvelhbkpvfs", QVEL_FS_HBKPVFS},
    {"fuse.qveldedup-fused", QVEL_FS_DEDUP},
};

struct MagicKind {
    unsigned long magic;
    int kind;
};
// Several magic numbers may share one kind. A number without a row gives -1, and FSInfoGetAll then
// leaves the mount out.
constexpr MagicKind kByMagic[] = {
    {0x4D44, QVEL_FS_FAT},         {0xEF53, QVEL_FS_EXT3},      {0x01021994, QVEL_FS_EXT3},
    {0x9123683E, QVEL_FS_BTRFS},   {0x5346544E, QVEL_FS_NTFS},  {0xFE534D42, QVEL_FS_CIFS},
    {0xFF534D42, QVEL_FS_CIFS},    {0x482B, QVEL_FS_HFSPLUS},   {0x9660, QVEL_FS_ISO9660},
    {0x15013346, QVEL_FS_UDF},     {0x24051905, QVEL_FS_UBIFS}, {0x61756673, QVEL_FS_AUFS},
    {0x6969, QVEL_FS_NFS},         {0x2011BAB0, QVEL_FS_EXFAT},
};
}  // namespace

int KindByTypeName(std::string_view type) {
    for (const NameKind &row : kByName)
        if (row.name == type) return row.kind;
    return -1;
}

int KindByMagic(unsigned long magic) {
    // statfs reports the magic in a signed word on some ABIs: compare 32 bits.
    magic &= 0xFFFFFFFFUL;
    for (const MagicKind &row : kByMagic)
        if (row.magic == magic) return row.kind;
    return -1;
}

int Kind(std::string_view type, unsigned long magic) {
    int kind = KindByTypeName(type);
    return kind >= 0 ? kind : KindByMagic(magic);
}

int ReadOnlyState(std::string_view options) {
    if (options.starts_with("ro") || options.find("corrupt") != std::string_view::npos) return QVEL_FS_RO;
    return QVEL_FS_RW;
}

void ForEachMount(FILE *fp, const std::function<bool(const MountEntry &)> &fn) {
    struct mntent ent;
    // The strings handed to fn point into this buffer and last only until the next read, so a
    // callback that keeps them must copy them.
    char buf[4096];
    while (getmntent_r(fp, &ent, buf, sizeof(buf)) != nullptr) {
        if (std::strcmp(ent.mnt_type, "aufs") == 0) continue;
        if (!fn(MountEntry{ent.mnt_fsname, ent.mnt_dir, ent.mnt_type, ent.mnt_opts})) break;
    }
}
}  // namespace qvel::fs
