// Pieces of the factory-partition loader update: the loader layouts, the
// version rules, and the short mounts of the factory partition.
#pragma once
#include <optional>
#include <string_view>

namespace updt::factory {
inline constexpr const char *kMountDir = "/tmp/bootmnt";
inline constexpr const char *kVersionFile = "GRUB_VER";
inline constexpr const char *kVersionKey = "GRUB_VERSION";
inline constexpr const char *kManifest = "checksum.qvel";
inline constexpr const char *kSystemVersion = "/etc.defaults/VERSION";
inline constexpr const char *kOldModelLoader = "grub.oldmodel";
inline constexpr const char *kGrubLoader = "stage2";

// An unknown installed version never asks for an update, nor does an unknown
// patch version.
inline constexpr int kUnknownInstalled = 9999;
inline constexpr int kUnknownPatch = -1;

struct LoaderLayout {
    const char *dir;        // loader directory on the partition, with its '/'
    const char *patchFile;  // loader file in the patch directory
    int threshold;          // systems below this build always take the loader
    bool oldModel;          // patchFile is installed under the name "stage2"
};

// The platform's own layout (EFI or GRUB).
LoaderLayout PlatformLayout(bool efi);
// The two old models, told by the hardware version (a trailing line end of
// the kernel entry is not part of it).
bool IsOldModel(std::string_view hwVersion);
// Old models install "grub.oldmodel" as "stage2" and use their own threshold.
LoaderLayout OldModelLayout(LoaderLayout platform);

// A value made of decimal digits only (surrounding blanks allowed).
std::optional<long> ParseDecimal(std::string_view text);
// A loader version: 1 to 99, anything else is `unknown`.
int LoaderVersion(std::string_view text, int unknown);
// The update rule: an old system build, or a newer loader in the patch.
bool NeedsUpdate(long build, int threshold, int installed, int patch);

// The factory partition mounted under the boot lock for one step. Release()
// unmounts once; the destructor releases a mount that is still held.
class Boot1Mount {
public:
    Boot1Mount() = default;
    Boot1Mount(const Boot1Mount &) = delete;
    Boot1Mount &operator=(const Boot1Mount &) = delete;
    ~Boot1Mount();
    bool Mount();
    // 0, or the unmount's failure; 0 when nothing is mounted.
    int Release();

private:
    bool mounted_ = false;
};

bool FileExists(const char *path);
}  // namespace updt::factory
