/*
 * Builds the file sets, patch and system records the flash tests start from and compare against.
 * File contents come from fixed seeds, so an expected set can be regenerated instead of being read
 * back, while manifests are made by writing the files to one scratch directory and asking for a
 * line per name. Order matters in one place: the expected new set takes its manifest from the
 * patch directory on disk, so the patch must be written first.
 */
#include "flash_fixture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "qvel/cksum.h"

namespace flash_test {
namespace {
const std::string kScratch = "/run/flash-fixture";

Files Sized(std::initializer_list<std::pair<const char *, size_t>> rows, unsigned seed) {
    Files files;
    // Each row takes the next seed, so files in one set differ in content as well as length: the
    // old set uses seeds 1 to 4, the patch 11 to 14.
    for (auto &[name, size] : rows) files[name] = Bytes(size, seed++);
    return files;
}

// The manifest lines of the given files (name -> content) in order.
std::string ManifestOf(const Files &files, const std::vector<std::string> &names) {
    // The directory is shared by all calls, so it is emptied first to keep files of an earlier set
    // out.
    sandbox::RemoveAll(kScratch);
    sandbox::MakeDirs(kScratch);
    for (auto &[name, content] : files) sandbox::WriteFile(kScratch + "/" + name, content);
    return Manifest(kScratch, names);
}

// The boot files of the patch under their partition names.
Files PatchSetByPartitionName() {
    Files patch = PatchBootFiles(), set;
    for (auto &[name, content] : patch) set[name == "vender" ? "vendor" : name] = content;
    return set;
}

const std::vector<std::string> kBootNames = {"zImage", "rd.gz", "vendor", "grub_cksum.qvel"};
}  // namespace

std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // Without the shifted term the pattern would repeat every 256 bytes. With seed 1, byte 0 is 17
    // and byte 256 is 19.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return s;
}

std::string KeepReal(const std::string &tool) {
    std::string real = "/run/real/" + tool;
    // The copy must be taken before a fake replaces the tool. Copying again later would store the
    // fake as the real tool, and a pass-through would then run itself.
    if (!sandbox::Exists(real)) {
        sandbox::MakeDirs("/run/real");
        sandbox::WriteFile(real, sandbox::ReadFile("/usr/bin/" + tool), 0755);
    }
    return real;
}

sandbox::FakeAnswer PassThrough(const std::string &tool) {
    return sandbox::FakeAnswer(0).WithScript("exec " + KeepReal(tool) + " \"$@\"");
}

void FailCalls(const std::string &tool, const std::vector<int> &calls, int code) {
    int last = 0;
    for (int c : calls) last = std::max(last, c);
    std::vector<sandbox::FakeAnswer> answers;
    // Goes one past the highest listed call, so the last answer is a pass-through: {1, 3} gives
    // fail, pass, fail, pass, and an empty list gives one pass. That also means KeepReal has run
    // before the fake is installed below.
    for (int n = 1; n <= last + 1; ++n) {
        bool fails = std::find(calls.begin(), calls.end(), n) != calls.end();
        answers.push_back(fails ? sandbox::FakeAnswer(code) : PassThrough(tool));
    }
    sandbox::InstallFake("/usr/bin/" + tool, answers);
}

std::string Manifest(const std::string &dir, const std::vector<std::string> &names) {
    std::string text;
    for (auto &name : names) text += ManifestLine(dir + "/" + name, name);
    return text;
}

Files OldBootSet() {
    // Sample positions are random: made once, so that every caller sees the same set.
    static const Files set = [] {
        Files s = Sized({{"zImage", 5000}, {"rd.gz", 9000}, {"vendor", 300}, {"grub_cksum.qvel", 64}}, 1);
        // Computed before the next three entries are added, so the manifest lists just the four
        // boot files.
        s["checksum.qvel"] = ManifestOf(s, kBootNames);
        s["hda1.tgz"] = "stale root archive";
        s["updater"] = "stale updater";
        s["i211Tools.tgz"] = "network tools";
        return s;
    }();
    return set;
}

Files OldBootSetRestored() {
    Files set = OldBootSet();
    // Erases from a copy; the manifest still fits because it has no line for this archive.
    set.erase("i211Tools.tgz");
    return set;
}

Files PatchBootFiles() {
    return Sized({{"zImage", 7000}, {"rd.gz", 12000}, {"vender", 420}, {"grub_cksum.qvel", 80}}, 11);
}

std::string PatchManifestLines(const std::vector<std::string> &names) {
    std::vector<std::string> all;
    std::istringstream lines(sandbox::ReadFile(std::string(kPatch) + "/checksum.qvel"));
    for (std::string line; std::getline(lines, line);) all.push_back(line + "\n");
    std::string manifest;
    // The outer loop sets the order. The spaces around the name keep it from matching inside a
    // longer one, and a name without a line adds nothing.
    for (auto &name : names)
        for (auto &line : all)
            if (line.find(" " + name + " ") != std::string::npos) manifest += line;
    return manifest;
}

Files NewBootSet() {
    Files set = PatchSetByPartitionName();
    // Only the patch's lines of installed files are taken over, in the table's order.
    set["checksum.qvel"] = PatchManifestLines(kBootNames);
    return set;
}

void PutOldBootSet() {
    // Formatting first matters because tests compare the partition's whole content with an
    // expected set.
    sandbox::FormatBootPartition(sandbox::kBoot2);
    sandbox::PutBootFiles(sandbox::kBoot2, OldBootSet());
}

void WriteSystemRecords() {
    sandbox::MakeDirs("/etc.defaults");
    sandbox::WriteFile("/etc.defaults/VERSION",
                       "majorversion=\"6\"\nminorversion=\"2\"\nbuildphase=\"3\"\nbuildnumber=\"7321\"\n"
                       "productversion=\"6.2\"\n");
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_model\"\nsupportraid=\"yes\"\n");
}

void WritePatch() {
    sandbox::MakeDirs(kPatch);
    std::string dir = kPatch;
    for (auto &[name, content] : PatchBootFiles()) sandbox::WriteFile(dir + "/" + name, content);
    // Has the same "unique" value as the system records but a higher build, 7400 against 7321. The
    // run test expects both versions in the update log, so change them together.
    sandbox::WriteFile(dir + "/VERSION",
                       "unique=\"qvel_x86_model\"\nmajorversion=\"6\"\nminorversion=\"3\"\nbuildphase=\"1\"\n"
                       "productversion=\"6.3\"\nbuildnumber=\"7400\"\nextractsize=\"1000\"\n"
                       "packageextractsize=\"2000\"\nindexdbextractsize=\"300\"\nqvelhdpackimgextractsize=\"400\"\n");
    sandbox::WriteFile(dir + "/updater", "#!/bin/sh\nexit 0\n", 0755);
    sandbox::WriteFile(dir + "/hda1.tgz", "root archive");
    // The patch's manifest names the partition's files; the patch's
    // "vender" is listed as "vendor".
    Files byPart = PatchSetByPartitionName();
    // Read back from disk so that these manifest lines describe the bytes just written.
    byPart["updater"] = sandbox::ReadFile(dir + "/updater");
    byPart["VERSION"] = sandbox::ReadFile(dir + "/VERSION");
    byPart["hda1.tgz"] = "root archive";
    sandbox::WriteFile(dir + "/checksum.qvel",
                       ManifestOf(byPart, {"zImage", "rd.gz", "vendor", "grub_cksum.qvel", "hda1.tgz", "updater",
                                           "VERSION"}));
}

bool Verifies(const std::string &device) {
    const std::string dir = "/run/verify-mnt";
    sandbox::MakeDirs(dir);
    sandbox::Mount(device, dir, "ext2");
    // The result is stored so that the unmount happens whether or not the check passes.
    bool ok = QVELCksumCheckDir(dir.c_str()) == 0;
    sandbox::Unmount(dir);
    return ok;
}
}  // namespace flash_test
