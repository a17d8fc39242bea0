// The one-line manifest "checksum.qvel" beside the staged archive, with which
// the next boot checks the archive: the cksum line of its base name, then the
// sample position plus size and the sample sum.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qvel/cksum.h"
#include "qvel/file.h"
#include "qvel/proc.h"
#include "qvel/support/log.hpp"
#include "qvel/support/safe_rewrite.hpp"
#include "staging_internal.hpp"
#include "updater/updater.h"

namespace updt::staging {
namespace {
constexpr size_t kPartMax = 255;

// Goes back to the noted directory on every way out: the run names patch
// files by bare names after the staging too.
class ReturnToDir {
public:
    explicit ReturnToDir(const char *dir) : dir_(dir) {}
    ReturnToDir(const ReturnToDir &) = delete;
    ReturnToDir &operator=(const ReturnToDir &) = delete;
    ~ReturnToDir() {
        if (armed_) (void)Return();
    }
    void Arm() { armed_ = true; }
    bool Return() {
        armed_ = false;
        if (chdir(dir_) == 0) return true;
        QLOG_ERR("Failed to chdir back to %s [%m]", dir_);
        return false;
    }

private:
    const char *dir_;
    bool armed_ = false;
};

struct PcloseStream {
    void operator()(FILE *fp) const { (void)QLIBCProcPclose(fp); }
};
using PipeStream = std::unique_ptr<FILE, PcloseStream>;

// The last line that "cksum -o 3 <name>" prints, without its line feed;
// false when the tool could not run, failed or printed nothing.
bool CksumLine(const std::string &name, std::string &line) {
    FILE *raw = QLIBCProcPopen(QVEL_CKSUM_TOOL, "r", "-o", "3", name.c_str(), nullptr);
    if (raw == nullptr) {
        QLOG_ERR("cksum popen failed!");
        return false;
    }
    PipeStream pipe(raw);
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    line.clear();
    bool any = false;
    while ((n = getline(&buf, &cap, pipe.get())) >= 0) {
        line.assign(buf, static_cast<size_t>(n));
        any = true;
    }
    std::free(buf);
    int status = QLIBCProcPclose(pipe.release());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // A line of a failed run would make a manifest that no boot can match.
    if (status != 0 || !any || line.empty()) {
        QLOG_ERR("cksum of %s failed, status %d", name.c_str(), status);
        return false;
    }
    return true;
}

bool WriteLine(const std::string &path, const std::string &text) {
    const qvel::RewriteOwner owner{geteuid(), getegid(), 0644};
    qvel::RewriteResult r = qvel::SafeRewrite(path.c_str(), owner, [&](FILE *out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size() ? qvel::RewriteBody::kCommit
                                                                              : qvel::RewriteBody::kWriteError;
    });
    if (r.ok()) return true;
    // Nothing of the line reached the disk intact; the old manifest (if any)
    // stays as it was.
    errno = r.error;
    if (r.step == qvel::RewriteStep::kTempCreate || r.step == qvel::RewriteStep::kTempStream)
        QLOG_ERR("Failed to open file %s", path.c_str());
    else
        QLOG_ERR("writing unequal bytes to file");
    return false;
}

bool WriteManifestIn(const std::string &archive) {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) {
        QLOG_ERR("Failed to getcwd [%m]");
        return false;
    }
    size_t slash = archive.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : archive.substr(0, slash));
    std::string base = slash == std::string::npos ? archive : archive.substr(slash + 1);
    if (dir.size() > kPartMax || base.size() > kPartMax) {
        errno = ENAMETOOLONG;
        QLOG_ERR("Failed to strdup [%m]");
        return false;
    }
    ReturnToDir back(cwd.get());
    if (chdir(dir.c_str()) != 0) {
        QLOG_ERR("Failed to chdir [%m]");
        return false;
    }
    back.Arm();
    if (!QLIBCFileExist(archive.c_str())) {
        QLOG_ERR("%s not exists!", archive.c_str());
        return false;
    }
    std::string cksum;
    if (!CksumLine(base, cksum)) return false;

    int64_t pos = -1, sum = 0, size = 0;
    if (QVELCksumFileSample(archive.c_str(), &pos, &sum, &size) != 0) {
        QLOG_ERR("Failed to calculate checksum of %s", archive.c_str());
        return false;
    }
    std::string path = dir + "/" + kManifest;
    std::string line = ManifestLine(cksum, pos + size, sum);
    if (path.size() > kPartMax || line.empty()) {
        QLOG_ERR("Failed to open file %s", path.c_str());
        return false;
    }
    if (!WriteLine(path, line)) return false;
    if (!back.Return()) return false;
    QLOG_ERR("checksum of %s is written", archive.c_str());
    return true;
}
}  // namespace

bool WriteArchiveManifest(const std::string &archive) {
    bool ok = false;
    try {
        ok = WriteManifestIn(archive);
    } catch (const std::bad_alloc &) {
        QLOG_ERR("Failed to strdup [%s]", std::strerror(ENOMEM));
    }
    if (!ok) QLOG_ERR("Failed to write checksum of %s under %s", archive.c_str(), gszVolumePath);
    return ok;
}
}  // namespace updt::staging
