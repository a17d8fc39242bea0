/*
 * Sets up a throwaway appliance inside the sandbox, writes a made-up upgrade patch into it, runs
 * the patch's updater as a child process and reads back what the run left on disk. MakeServer
 * comes first: it installs the checksum tool that ManifestLine runs and sets up the data volume on
 * which MakePatch puts the patch by default. Generated file bodies depend on size and seed alone,
 * so equal arguments give equal content and whole Files maps can be compared. The scratch paths
 * under /run and the progress path are fixed, so two of these calls must not overlap in one
 * sandbox. Failures detected here are thrown as std::runtime_error with a "fixture:" prefix.
 */
#include "sample_system.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "qvel/cksum.h"
#include "qvel/support/shell.hpp"
#include "support/sandbox.hpp"
#include "support/update_log.hpp"

namespace sample {
namespace {
constexpr const char *kProgress = "/tmp/update.progress";
constexpr const char *kScratch = "/run/sample-scratch";
constexpr const char *kMd0Mount = "/run/sample-md0";

// Deterministic bytes that xz cannot shrink, different per seed.
std::string Bytes(size_t n, uint64_t seed) {
    std::string s(n, '\0');
    // The state must not be zero, since the shifts and xors below would then yield zeros forever;
    // adding 1 keeps seed 0 usable.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&s[i], &x, 8);
    }
    // The tail reuses the last state, one byte at a time from the low end: with n = 10, bytes 8
    // and 9 take bits 0-7 and 8-15.
    for (; i < n; ++i) s[i] = static_cast<char>(x >> (8 * (i % 8)));
    return s;
}

void Put(const std::string &path, std::string_view content, mode_t mode = 0644) {
    size_t slash = path.rfind('/');
    // A path directly under the root, such as "/file", has its slash at 0 and needs no directory;
    // cutting there would give an empty name.
    if (slash != std::string::npos && slash > 0) sandbox::MakeDirs(path.substr(0, slash));
    sandbox::WriteFile(path, content, mode);
}

void Shell(const std::string &cmd) {
    auto r = sandbox::RunShell(cmd);
    if (r.status != 0) throw std::runtime_error("fixture: " + cmd + ": " + r.err);
}

// Values are not escaped, so they must hold no double quote or newline. The pair {"a", "1"}
// becomes the line a="1".
std::string KeyValues(const std::vector<std::pair<std::string, std::string>> &pairs) {
    std::string text;
    for (auto &[k, v] : pairs) text += k + "=\"" + v + "\"\n";
    return text;
}

// A manifest of files given by content, computed on scratch copies.
std::string ManifestOf(const Files &files) {
    sandbox::RemoveAll(kScratch);
    std::string text;
    for (auto &[name, content] : files) {
        // The files must exist on disk because ManifestLine measures them by path; the line itself
        // carries the bare name, not the scratch path.
        Put(std::string(kScratch) + "/" + name, content);
        text += ManifestLine(std::string(kScratch) + "/" + name, name);
    }
    return text;
}

// Rounds up, so a partly filled kilobyte counts: 0 gives 0, 1 and 1024 give 1, 1025 gives 2.
int64_t KB(uint64_t bytes) { return static_cast<int64_t>((bytes + 1023) / 1024); }

// Only the product version and build number follow the spec; major, minor and phase are constants,
// so a spec with another product needs them changed here too.
std::string OldSystemVersion(const ServerSpec &s) {
    return KeyValues({{"majorversion", "6"}, {"minorversion", "2"}, {"buildphase", "3"},
                      {"productversion", s.product}, {"buildnumber", s.build}});
}
}  // namespace

std::string ManifestLine(const std::string &path, const std::string &name) {
    auto r = sandbox::RunProcess({QVEL_CKSUM_TOOL, "-o", "3", path});
    if (r.status != 0) throw std::runtime_error("fixture: cksum of " + path);
    std::string crc, size;
    // Only the first two fields of the tool's output are used; whatever follows them is ignored.
    std::istringstream(r.out) >> crc >> size;
    int64_t pos = -1, sum = 0, len = 0;
    if (QVELCksumFileSample(path.c_str(), &pos, &sum, &len) != 0) throw std::runtime_error("fixture: sample " + path);
    // The fourth field is where the sample ends, not where it starts: pos 4096 with len 1024 is
    // written as 5120.
    return crc + " " + size + " " + name + " " + std::to_string(pos + len) + " " + std::to_string(sum) + "\n";
}

std::string LinesNaming(const std::string &manifest, const std::string &name) {
    auto lower = [](std::string s) {
        // tolower is undefined for negative values, which a plain char may hold, hence the cast
        // through unsigned char.
        for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The match is a substring of the whole line, so "rd.gz" also finds "old/rd.gz", and an empty
    // name selects each line.
    std::string out, key = lower(name);
    std::istringstream in(manifest);
    for (std::string line; std::getline(in, line);)
        if (lower(line).find(key) != std::string::npos) out += line + "\n";
    return out;
}

Server MakeServer(const ServerSpec &spec) {
    // This check has to stay ahead of the writes below, which replace system paths such as
    // /etc.defaults and /usr/sbin.
    if (!sandbox::Inside()) throw std::runtime_error("fixture: not inside the appliance sandbox");
    sandbox::WriteFile(QVEL_CKSUM_TOOL, sandbox::ReadFile(CKSUM_STANDIN), 0755);
    sandbox::MakeDirs("/initrd");
    Put("/etc.defaults/VERSION", OldSystemVersion(spec));
    std::vector<std::pair<std::string, std::string>> info = {{"unique", spec.model.unique}, {"supportraid", "yes"}};
    // A feature the model lacks is left out of the file altogether instead of being written as
    // "no".
    if (spec.model.dualHead) info.push_back({"support_dual_head", "yes"});
    if (spec.model.sas) info.push_back({"supportsas", "yes"});
    if (spec.model.dockelle) info.push_back({"dockelle", "yes"});
    Put("/etc.defaults/qvelinfo.conf", KeyValues(info));
    Put("/sys/class/dmi/id/product_name", spec.model.efi ? "Zoduziv\n" : "QX-880\n");
    if (spec.biosTools) {
        struct utsname u {};
        ::uname(&u);
        sandbox::MakeDirs(std::string("/lib/modules/") + u.release);
        sandbox::InstallFake("/usr/sbin/insmod");
        sandbox::InstallFake("/usr/sbin/rmmod");
    }

    Server server;
    // The disks' system partition (a RAID model's /dev/md0) with the
    // recovery copy of the system in place.
    sandbox::MakeLoopVolume(spec.systemMiB << 20, "ext4", kMd0Mount, "/dev/md0");
    const std::string old = std::string(kMd0Mount) + "/.qvel/patch/";
    // Sizes and seeds match those of the second boot partition below, so both hold the same kernel
    // and ramdisk bytes.
    server.recovery = {{"zImage", Bytes(600 << 10, 1)}, {"rd.gz", Bytes(900 << 10, 2)},
                       {"VERSION", OldSystemVersion(spec)}};
    // The right side of an assignment is evaluated first since C++17, so the manifest is computed
    // before operator[] adds its own entry and does not list itself.
    server.recovery["checksum.qvel"] = ManifestOf(server.recovery);
    for (auto &[name, content] : server.recovery) Put(old + name, content);
    Put(std::string(kMd0Mount) + "/etc.defaults/VERSION", OldSystemVersion(spec));
    // Filling comes after the files are in place. dd is expected to stop with an error when space
    // runs out, so this uses RunShell and ignores the status, where Shell would throw.
    if (spec.systemPartitionFull)
        sandbox::RunShell(qvel::ShellFormat("dd if=/dev/zero of=%s bs=1M 2>/dev/null", std::string(kMd0Mount) + "/filler"));
    // RecoveryCopy later mounts the same device at the same place, so it must be free again.
    sandbox::Unmount(kMd0Mount);

    sandbox::MakeLoopVolume(spec.volumeMiB << 20, "ext4", spec.volume);

    Files boot2 = {{"zImage", Bytes(600 << 10, 1)}, {"rd.gz", Bytes(900 << 10, 2)},
                   {"grub_cksum.qvel", "grub checksum of build " + spec.build + "\n"}};
    boot2["checksum.qvel"] = ManifestOf(boot2);
    // Added after the manifest was computed, so this file lies on the partition without being
    // listed.
    boot2["i211Tools.tgz"] = "network tools an older system left";
    sandbox::FormatBootPartition(sandbox::kBoot2);
    sandbox::PutBootFiles(sandbox::kBoot2, boot2);

    Files loader = {{"QvelBootLoader.efi", Bytes(96 << 10, 3)}};
    // The loader's manifest sits beside it in EFI/boot and names it without a directory.
    Files boot1 = {{kLoader, loader["QvelBootLoader.efi"]},
                   {"EFI/boot/checksum.qvel", ManifestOf(loader)},
                   {"GRUB_VER", "GRUB_VERSION=2\n"},
                   {"zImage", boot2["zImage"]},
                   {"rd.gz", boot2["rd.gz"]}};
    sandbox::FormatBootPartition(sandbox::kBoot1);
    sandbox::PutBootFiles(sandbox::kBoot1, boot1);

    // Read back from the partitions instead of copying the maps above, so a comparison after the
    // run uses data gathered the same way.
    server.boot2 = sandbox::BootFiles(sandbox::kBoot2);
    server.boot1 = sandbox::BootFiles(sandbox::kBoot1);
    return server;
}

Patch MakePatch(const ServerSpec &server, const PatchSpec &spec) {
    Patch patch;
    patch.dir = spec.dir.empty() ? server.volume + "/upd@te" : spec.dir;
    patch.program = patch.dir + "/updater";
    // Whatever is in the directory is deleted, including a directory chosen through spec.dir.
    sandbox::RemoveAll(patch.dir);
    sandbox::MakeDirs(patch.dir);
    Files &f = patch.files;
    // Sizes and seeds differ from the server's files (1500 KiB against 600 KiB for zImage), so old
    // and new content can be told apart.
    f["zImage"] = Bytes(1500 << 10, 101);
    f["rd.gz"] = Bytes(3 << 20, 102);
    f["grub_cksum.qvel"] = "grub checksum of build " + spec.build + "\n";
    f["QvelBootLoader.efi"] = Bytes(128 << 10, 103);
    f["GRUB_VER"] = "GRUB_VERSION=3\n";
    f["packages/base.spk"] = Bytes(200 << 10, 104);
    f["packages/media.spk"] = Bytes(150 << 10, 105);
    f["indexdb.txz"] = Bytes(100 << 10, 106);
    f["qvelhdpack_img.txz"] = Bytes(120 << 10, 107);
    f["sas_fw_upgrade_tool/run"] = "#!/bin/sh\necho sas tool\n";
    if (spec.noFlashUpdate) f["noflashupdate"] = "";
    if (spec.bios) {
        f["bios.ROM"] = Bytes(1 << 20, 108);
        f["platform.ini"] = "[Platform]\nName=QX880\n";
        f["isfl_drv_x64.ko"] = Bytes(20 << 10, 109);
        f["lfdd_drv.ko"] = Bytes(20 << 10, 110);
    }
    // Files added to the map after this loop must be written to disk by their own step, as the
    // steps below do.
    for (auto &[name, content] : f) Put(patch.dir + "/" + name, content, name == "sas_fw_upgrade_tool/run" ? 0755 : 0644);
    if (spec.bios) {
        sandbox::InstallFake(patch.dir + "/H2OFFT-Lx64", {sandbox::FakeAnswer(spec.biosToolExit)});
        f["H2OFFT-Lx64"] = sandbox::ReadFile(patch.dir + "/H2OFFT-Lx64");
    }
    // Without an updater, patch.program names a file that does not exist, and RunUpdater would
    // report status 127.
    if (!spec.updater.empty()) {
        f["updater"] = sandbox::ReadFile(spec.updater);
        Put(patch.program, f["updater"], 0755);
    }

    // The root archive: an xz-compressed tar of the new root tree.
    const std::string root = "/run/sample-root";
    sandbox::RemoveAll(root);
    Put(root + "/etc.defaults/VERSION", KeyValues({{"buildnumber", spec.build}, {"productversion", spec.product}}));
    Put(root + "/usr/lib/payload.bin", Bytes(spec.rootPayloadBytes, 111));
    // Archiving and compressing are separate steps because the plain tar is kept as patch.tar. The
    // && chain makes a failure in one step reach Shell, which throws.
    Shell(qvel::ShellFormat("tar -C %s -cf /run/sample-root.tar . && xz -0 -T0 -c /run/sample-root.tar > %s && "
                            "rm -rf %s",
                            root, patch.dir + "/hda1.tgz", root));
    patch.tar = sandbox::ReadFile("/run/sample-root.tar");
    sandbox::RemoveAll("/run/sample-root.tar");
    f["hda1.tgz"] = sandbox::ReadFile(patch.dir + "/hda1.tgz");

    int64_t packages = KB(f["packages/base.spk"].size()) + KB(f["packages/media.spk"].size());
    // Written after the files whose sizes it states. A packageKB of 0 is taken literally; only
    // negative values select the measured sum, here 200 + 150 = 350.
    Put(patch.dir + "/VERSION",
        KeyValues({{"unique", spec.unique.empty() ? server.model.unique : spec.unique},
                   {"majorversion", "6"},
                   {"minorversion", "3"},
                   {"buildphase", "1"},
                   {"productversion", spec.product},
                   {"buildnumber", spec.build},
                   {"extractsize", std::to_string(KB(patch.tar.size()))},
                   {"packageextractsize", std::to_string(spec.packageKB >= 0 ? spec.packageKB : packages)},
                   {"indexdbextractsize", std::to_string(KB(f["indexdb.txz"].size()))},
                   {"qvelhdpackimgextractsize", std::to_string(KB(f["qvelhdpack_img.txz"].size()))}}));
    f["VERSION"] = sandbox::ReadFile(patch.dir + "/VERSION");

    // The manifest comes last because it covers each entry of the map, VERSION included. It does
    // not list itself, and patch.files has no entry for it.
    for (auto &[name, content] : f) patch.manifest += ManifestLine(patch.dir + "/" + name, name);
    Put(patch.dir + "/checksum.qvel", patch.manifest);
    return patch;
}

Files Tree(const std::string &dir) {
    Files files;
    auto r = sandbox::RunShell(qvel::ShellFormat("cd %s && find . -type f | sed 's|^\\./||' | sort", dir));
    // A directory that cannot be entered gives an empty map, just like one without files.
    if (r.status != 0) return files;
    std::istringstream names(r.out);
    for (std::string n; std::getline(names, n);) files[n] = sandbox::ReadFile(dir + "/" + n);
    return files;
}

Files RecoveryCopy() {
    sandbox::MakeDirs(kMd0Mount);
    sandbox::Mount("/dev/md0", kMd0Mount, "ext4");
    Files copy = Tree(std::string(kMd0Mount) + "/.qvel/patch");
    sandbox::Unmount(kMd0Mount);
    return copy;
}

bool Verifies(const std::string &dir) { return QVELCksumCheckDir(dir.c_str()) == 0; }

std::string ToString(const std::vector<Record> &records) {
    std::string s;
    for (auto &r : records) s += (s.empty() ? "" : " ") + std::string(1, r.stage) + ":" + std::to_string(r.value);
    return s;
}

namespace {
// Splits "%c:%d:      " records off the front of the stream.
void TakeRecords(std::string &buf, std::vector<Record> &out, void (*onRecord)(const Record &, double),
                 std::chrono::steady_clock::time_point start) {
    // Takes whole records and leaves an unfinished one for the next call: "A:10:   A:2" yields
    // A:10 and keeps "A:2", whose value may still gain digits.
    for (;;) {
        size_t p = buf.find_first_not_of(' ');
        if (p == std::string::npos) {
            buf.clear();
            return;
        }
        buf.erase(0, p);
        // Searching from index 2 skips the colon after the stage letter. In "A:45:" it finds index
        // 4, so the value is the two characters from index 2.
        size_t second = buf.find(':', 2);
        if (buf.size() < 4 || buf[1] != ':' || second == std::string::npos) return;
        Record r{buf[0], std::stoi(buf.substr(2, second - 2))};
        buf.erase(0, second + 1);
        out.push_back(r);
        if (onRecord)
            onRecord(r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
}  // namespace

RunResult RunUpdater(const std::string &program, const std::vector<std::string> &args, bool watchProgress,
                     void (*onRecord)(const Record &, double)) {
    RunResult result;
    int reader = -1, keeper = -1;
    if (watchProgress) {
        ::unlink(kProgress);
        if (::mkfifo(kProgress, 0644) != 0) throw std::runtime_error("fixture: mkfifo");
        // The order matters: a non-blocking open for writing fails with ENXIO while a FIFO has no
        // reader. O_CLOEXEC keeps both descriptors out of the updater.
        reader = ::open(kProgress, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A writer of our own, so that the reader waits instead of seeing
        // the end whenever the updater has closed the file.
        keeper = ::open(kProgress, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0 || keeper < 0) throw std::runtime_error("fixture: open fifo");
    }
    const std::string outPath = "/run/sample-updater.out", errPath = "/run/sample-updater.err";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    // These pointers refer into argv, which must not change from here on. Building the list before
    // the fork spares the child allocations, which are unsafe after forking a threaded process.
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread watcher;
    if (watchProgress) {
        watcher = std::thread([&] {
            std::string buf;
            char chunk[512];
            for (;;) {
                // The 50 ms limit lets the loop notice the end of the run even when nothing is
                // written.
                struct pollfd p {reader, POLLIN, 0};
                ::poll(&p, 1, 50);
                // Once the updater has been reaped, one more drain sees all.
                bool last = done.load();
                ssize_t n;
                while ((n = ::read(reader, chunk, sizeof chunk)) > 0) buf.append(chunk, static_cast<size_t>(n));
                // Runs on the watcher thread, and so does onRecord; the main thread must not touch
                // result.progress before the join.
                TakeRecords(buf, result.progress, onRecord, start);
                if (last) break;
            }
        });
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir("/") != 0) _exit(126);
        ::execv(program.c_str(), cargv.data());
        // _exit skips the exit handlers and stdio buffers inherited from the parent. Status 127
        // means exec failed, 126 above that the setup did.
        _exit(127);
    }
    int status = 0;
    bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    // Set even when the fork failed, since otherwise the join would wait forever. The descriptors
    // may be closed only after the watcher has stopped using them.
    done = true;
    if (watcher.joinable()) watcher.join();
    if (watchProgress) {
        ::close(keeper);
        ::close(reader);
        ::unlink(kProgress);
    }
    // Thrown only now, because destroying a joinable thread during unwinding would terminate the
    // process.
    if (!waited) throw std::runtime_error("fixture: could not run " + program);
    // An updater killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = sandbox::ReadFile(outPath);
    result.err = sandbox::ReadFile(errPath);
    return result;
}

std::vector<std::string> UpdateLogTexts() { return sandbox::UpdateLogTexts(); }
}  // namespace sample
