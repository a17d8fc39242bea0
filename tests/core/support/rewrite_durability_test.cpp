// Every writer on the shared safe rewrite, on a disk whose syncs fail: the
// write is reported as failed, the old file stays byte for byte and no
// temporary file is left beside it.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvel/dcha.h"
#include "qvel/error.h"
#include "qvel/file.h"
#include "qvel/ha.h"
#include "qvel/service.h"
#include "qvel/szhash.h"
#include "support/sandbox.hpp"

namespace {
constexpr char kKv[] = "/tmp/rw/kv.conf";
constexpr char kSections[] = "/tmp/rw/sections.conf";
constexpr char kServiceCfg[] = "/usr/qvel/etc/qvelservice.override/smbd.cfg";
constexpr char kHaConf[] = "/usr/qvel/etc/packages/Fenwaro/ha.conf";
constexpr char kHaCache[] = "/tmp/.ha.conf";
constexpr char kHaStatus[] = "/tmp/.ha.status";
constexpr char kDchaStatus[] = "/tmp/dcha/ha.status";
constexpr char kDchaConf[] = "/usr/qvel/etc/qveldcha/ha.conf";

// The file's directory holds nothing named after it but the file itself.
std::vector<std::string> Leftovers(const std::string &path) {
    std::string dir = path.substr(0, path.rfind('/'));
    // For /tmp/rw/kv.conf this looks in /tmp/rw for names that begin with "kv.conf.". The added
    // dot keeps the file itself out of the result. A directory that cannot be opened gives an
    // empty list.
    std::string base = path.substr(path.rfind('/') + 1) + ".";
    std::vector<std::string> found;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (std::strncmp(e->d_name, base.c_str(), base.size()) == 0) found.push_back(e->d_name);
        ::closedir(d);
    }
    return found;
}

// The caller owns the returned hash and must free it with QLIBCSzHashFree.
PQLIBSZHASH Hash(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    PQLIBSZHASH h = QLIBCSzHashAlloc(1024);
    for (auto &[k, v] : pairs) QLIBCSzHashSetValue(&h, k, v);
    return h;
}

// One row drives both tests below: result, error and log describe the run with failing syncs,
// while the success test uses only name, path, content and write. The path must be the file that
// write changes, since the tests prepare and compare that one.
struct Writer {
    const char *name;
    const char *path;     // the file it rewrites
    const char *content;  // what the file holds before
    // A plain function pointer cannot carry captured values, so each lambda builds its arguments
    // and frees them itself.
    int (*write)();
    int result;           // its specified failure
    QVELERR error;        // last error after it (ERR_SUCCESS: not checked)
    const char *log;      // its failure line (null: none specified)
};

// Each call must change the content given beside it, because the success test requires the file to
// differ afterwards. A new row whose call writes the values already present would fail there.
const Writer kWriters[] = {
    {"QLIBCFileSetKeyValue", kKv, "a=\"1\"\nb=\"2\"\n",
     [] { return QLIBCFileSetKeyValue(kKv, "a", "9", "%s=\"%s\"\n"); }, -1, ERR_WRITE_FAILED, nullptr},
    {"QLIBCFileSetKeys", kKv, "a=\"1\"\nb=\"2\"\n",
     [] {
         PQLIBSZHASH set = Hash({{"a", "9"}, {"c", "3"}});
         int r = QLIBCFileSetKeys(kKv, set, nullptr, "%s=\"%s\"\n");
         QLIBCSzHashFree(set);
         return r;
     },
     -1, ERR_WRITE_FAILED, nullptr},
    {"QLIBCFileRemoveKey", kKv, "a=\"1\"\nb=\"2\"\n", [] { return QLIBCFileRemoveKey(kKv, "a"); }, -1,
     ERR_WRITE_FAILED, nullptr},
    {"QLIBCFileReplaceSubStr", kKv, "a=\"1\"\nb=\"2\"\n", [] { return QLIBCFileReplaceSubStr(kKv, "1", "9"); }, -1,
     ERR_WRITE_FAILED, nullptr},
    {"QLIBCFileSetSection", kSections, "[global]\nx=1\n[share]\npath=/v\n",
     [] {
         PQLIBSZHASH h = Hash({{"path", "/w"}});
         int r = QLIBCFileSetSection(kSections, "share", nullptr, h, "%s=%s\n");
         QLIBCSzHashFree(h);
         return r;
     },
     -1, ERR_WRITE_FAILED, nullptr},
    {"QLIBCFileModifySection (drop)", kSections, "[global]\nx=1\n[share]\npath=/v\n",
     [] { return QLIBCFileModifySection(kSections, "share", nullptr, nullptr, 0, "%s=%s\n"); }, -1,
     ERR_WRITE_FAILED, nullptr},
    {"QVELServiceCfgRootObjectSet", kServiceCfg, "{ \"old\": 1 }\n",
     [] {
         json_object *o = json_object_new_object();
         // The added number now belongs to o, so the single json_object_put below releases both.
         // The object stays with this lambda after the call, which is why it is released on
         // failure too.
         json_object_object_add(o, "new", json_object_new_int(2));
         int r = QVELServiceCfgRootObjectSet("smbd", o, QVEL_SERVICE_CFG_OVERRIDE);
         json_object_put(o);
         return r;
     },
     -1, ERR_WRITE_FAILED, "Failed to write [/usr/qvel/etc/qvelservice.override/smbd.cfg]"},
    {"HAConfSet", kHaConf, "host0=\"alpha\"\nhost1=\"beta\"\n", [] { return HAConfSet(7, 0, "gamma"); }, -1,
     ERR_WRITE_FAILED, "Failed to set key: host0"},
    {"HAConfSave", kHaConf, "host0=\"alpha\"\nhost1=\"beta\"\n",
     [] {
         HA_CONF_RECORD rec;
         // Zeroing first gives the rest of the record a defined content; only host0 is then
         // filled.
         std::memset(&rec, 0, sizeof rec);
         std::strcpy(rec.host0, "gamma");
         return HAConfSave(&rec);
     },
     -1, ERR_WRITE_FAILED, "Failed to set keys to ha.conf"},
    {"HAConfSaveAndDropCache", kHaConf, "host0=\"alpha\"\nhost1=\"beta\"\n",
     [] {
         PQLIBSZHASH h = QLIBCSzHashAlloc(1024);
         HAConfPutHashValue(&h, 7, "gamma", 0);
         int r = HAConfSaveAndDropCache(h);
         QLIBCSzHashFree(h);
         return r;
     },
     -1, ERR_WRITE_FAILED, "Failed to set keys to ha.conf"},
    {"HAConfReset", kHaConf, "host0=\"alpha\"\nhost1=\"beta\"\n", [] { return HAConfReset(); }, -1,
     ERR_WRITE_FAILED, "Failed to set keys to ha.conf"},
    {"HASetBindingProgress", kHaStatus, "BINDING=\"10\"\n", [] { return HASetBindingProgress(50); }, -1,
     ERR_WRITE_FAILED, "Failed to set binding progress"},
    {"DCHASetHAStatus", kDchaStatus, "local_role=\"1\"\nlocal_host_ifname=\"eth0\"\n",
     [] { return DCHASetHAStatus(2, 6, "eth1"); }, -1, ERR_WRITE_FAILED,
     "Failed to set value of key (key:local_host_ifname, value:eth1)"},
    {"DCHARemoveHAStatus", kDchaStatus, "local_role=\"1\"\nlocal_host_ifname=\"eth0\"\n",
     [] { return DCHARemoveHAStatus(2, 6); }, -1, ERR_WRITE_FAILED, "Failed to remove key, key:local_host_ifname"},
    {"DCHASetSyncHAStatus", kDchaStatus, "local_role=\"1\"\nremote_host_dcha_IP=\"169.254.1.1\"\n",
     [] {
         DCHA_SYNC_STATUS s;
         std::memset(&s, 0, sizeof s);
         std::strcpy(s.szDchaIp, "169.254.1.2");
         return DCHASetSyncHAStatus(4, &s);
     },
     -1, ERR_WRITE_FAILED, "Failed to get ha status"},
    {"DCHASetHAConf", kDchaConf, "monitor_if=\"eth0\"\n", [] { return DCHASetHAConf(1, 1, "eth1"); }, -1,
     ERR_WRITE_FAILED,
     "Failed to set value of key (path:/usr/qvel/etc/qveldcha/ha.conf, key:monitor_if, value:eth1)"},
};

// The writers work on fixed system paths, so these tests must run inside the sandbox, and SetUp
// checks that before it creates anything.
class RewriteDurability : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        for (const char *dir : {"/tmp/rw", "/usr/qvel/etc/qvelservice.d", "/usr/qvel/etc/qvelservice.override",
                                "/usr/qvel/etc/packages/Fenwaro", "/tmp/dcha", "/usr/qvel/etc/qveldcha"})
            sandbox::MakeDirs(dir);
        // The dual-controller writers run on the active controller.
        sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "support_dual_head=\"yes\"\n");
    }
    // Runs even when a test stops early, so failing syncs do not carry over into the next test.
    void TearDown() override { sandbox::FailSyncs(false); }
};

TEST_F(RewriteDurability, AFailedSyncKeepsTheOldFile) {
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        sandbox::FailSyncs(false);
        sandbox::WriteFile(w.path, w.content);
        // The status rows carry local_role in the file they rewrite, but this row's own file does
        // not hold it, so the status file is laid down separately.
        if (std::strcmp(w.path, kDchaConf) == 0) sandbox::WriteFile(kDchaStatus, "local_role=\"1\"\n");
        // Drops the cache left by an earlier row, so that each writer starts from the file just
        // written.
        sandbox::RemoveAll(kHaCache);
        // Three rows expect the same line about ha.conf, so an entry left by one of them could
        // otherwise satisfy the next.
        sandbox::ClearSyslog();
        QLIBC_ERR(ERR_SUCCESS);
        // Syncs fail only around the call itself. The files above are written while syncs work,
        // and the switch goes back before the results are read.
        sandbox::FailSyncs(true);
        EXPECT_EQ(w.write(), w.result);
        if (w.error != ERR_SUCCESS) {
            EXPECT_EQ(QLIBCErrGet(), w.error);
        }
        if (w.log != nullptr) {
            EXPECT_TRUE(sandbox::SyslogContains(w.log)) << w.log;
        }
        sandbox::FailSyncs(false);
        // The comparison covers the whole text, so a partial update fails as well as a complete
        // one.
        EXPECT_EQ(sandbox::ReadFile(w.path), w.content);
        EXPECT_EQ(Leftovers(w.path), std::vector<std::string>{});
    }
}

// The same writers succeed once the disk syncs again: the failures above
// come from the sync, not from the set-up.
TEST_F(RewriteDurability, TheSameWritersSucceedWhenSyncsWork) {
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        sandbox::WriteFile(w.path, w.content);
        if (std::strcmp(w.path, kDchaConf) == 0) sandbox::WriteFile(kDchaStatus, "local_role=\"1\"\n");
        sandbox::RemoveAll(kHaCache);
        // The table gives only the failure result, so here any value that is not negative counts
        // as success.
        EXPECT_GE(w.write(), 0);
        // A writer that reports success without writing anything would be caught here.
        EXPECT_NE(sandbox::ReadFile(w.path), w.content);
        EXPECT_EQ(Leftovers(w.path), std::vector<std::string>{});
    }
}
}  // namespace
