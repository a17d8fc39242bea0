// Fixtures of the flash-stage tests: an old boot set on the sandbox's second
// boot partition, a patch with a new set and its manifest, the system's
// version records, and pass-through fakes of the standard tools so that one
// chosen call can fail.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "fakes/cksum_o3/cksum_fixture.hpp"
#include "support/sandbox.hpp"

namespace flash_test {
using Files = std::map<std::string, std::string>;
// The cksum stand-in at /usr/bin/cksum, and one manifest entry for the file
// at `path`, listed under `name`.
using cksum_fake::InstallCksum;
using cksum_fake::ManifestLine;

inline constexpr const char *kVolume = "/volume1";
inline constexpr const char *kPatch = "/volume1/upd@te";
inline constexpr const char *kProgram = "/volume1/upd@te/updater";
inline constexpr const char *kBackup = "/volume1/qvelb@ckup";
inline constexpr const char *kMount = "/tmp/bootmnt";

// Deterministic bytes of a given length, different per seed.
std::string Bytes(size_t n, unsigned seed);

// Keeps the real /usr/bin/<tool> as /run/real/<tool> (once) and returns that path.
std::string KeepReal(const std::string &tool);
// An answer of a fake that runs the real tool with the call's arguments.
sandbox::FakeAnswer PassThrough(const std::string &tool);
// A fake /usr/bin/<tool> that passes every call through except the ones
// listed (1-based), which exit with `code` without doing anything.
void FailCalls(const std::string &tool, const std::vector<int> &calls, int code = 1);

// Manifest text of a directory for the given names, in order.
std::string Manifest(const std::string &dir, const std::vector<std::string> &names);

// The boot set on the partition before the run (partition names), with a
// manifest that verifies, a stray network-tool archive and files that the
// patch's removal rows take away.
Files OldBootSet();
// OldBootSet without the stray archive: what a rollback must give back.
Files OldBootSetRestored();
// The patch's boot files (patch names).
Files PatchBootFiles();
// The partition after a good install: the patch's set under partition names
// and the manifest made of the patch's lines for them.
Files NewBootSet();
// The lines of the patch's manifest that name these files, in this order.
std::string PatchManifestLines(const std::vector<std::string> &names);

void PutOldBootSet();
// System records of "/" (build 7321, RAID model) and a patch of build 7400
// in kPatch with PatchBootFiles, "VERSION", "updater", "hda1.tgz" and the
// manifest "checksum.qvel" (lines for every boot file plus the removal rows).
void WriteSystemRecords();
void WritePatch();

// The partition's manifest check, on a private mount of the device.
bool Verifies(const std::string &device);
}  // namespace flash_test
