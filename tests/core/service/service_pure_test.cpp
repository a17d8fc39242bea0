// Service configurations without fixed paths: layer paths, validation of a
// file, merge, reading an array into a list, writing a file, the kind table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/service/service_test_util.hpp"
#include "qvel/error.h"
#include "qvel/service.h"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using svctest::Json;
using svctest::Parse;

namespace {
using qvel::test::TempDir;

// The directory iterator gives entries in no fixed order, so comparing this vector directly works
// only where a single entry is expected, as in the write tests below.
std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

// These are the rows a configuration can't do without: a string auto_start and an init_job_map
// holding a non-empty upstart array. The validation table also breaks them one by one.
const char *const kMinimal = R"({"auto_start":"yes","init_job_map":{"upstart":["job"]}})";
}  // namespace

// ---- layer paths -----------------------------------------------------------

TEST(ServiceCfgPath, LayersAndBadArguments) {
    // A matching path is compared as a whole string, so the buffer has to hold the longest path in
    // the table with its terminator.
    char buf[256];
    struct Case {
        int layer;
        const char *name;
        const char *path;  // null: failure with the code
        // Read only for rows whose path is null; the ERR_SUCCESS in the other rows is a filler.
        QVELERR code;
    } cases[] = {
        {0, "smb", "/usr/qvel/etc/qvelservice.d/smb.cfg", ERR_SUCCESS},
        {1, "smb", "/usr/qvel/etc/qvelservice.override/smb.cfg", ERR_SUCCESS},
        {2, "smb", "/run/qvelservice/service/smb.cfg", ERR_SUCCESS},
        {3, "smb", nullptr, ERR_BAD_PARAMETERS},
        {-1, "smb", nullptr, ERR_BAD_PARAMETERS},
        {0, nullptr, nullptr, ERR_BAD_PARAMETERS},
        {0, "../../../etc/passwd", nullptr, ERR_BAD_PARAMETERS},
    };
    for (const Case &c : cases) {
        // Building a std::string from a null pointer is undefined, so the row with a null name
        // needs the substitute text.
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " layer " + std::to_string(c.layer));
        // Clears the code left by the row before. Without it, the layer 3 failure would leave
        // ERR_BAD_PARAMETERS behind and the layer -1 row could pass without setting anything.
        QLIBCErrSetEx(ERR_SUCCESS, "", 0);
        int r = QVELServiceCfgConfigPathGet(c.layer, c.name, buf, sizeof buf);
        if (c.path != nullptr) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(buf, c.path);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(QLIBCErrGet(), c.code);
        }
    }
    // A null buffer with a size and a real buffer of size 0 are both bad parameters, not a result
    // that is too small.
    EXPECT_EQ(QVELServiceCfgConfigPathGet(0, "smb", nullptr, 10), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELServiceCfgConfigPathGet(0, "smb", buf, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST(ServiceCfgPath, PathThatDoesNotFitIsNotCut) {
    // The full path, /usr/qvel/etc/qvelservice.d/smb.cfg, has 35 characters and needs 36 bytes
    // with its terminator, so 20 bytes can't hold it.
    char buf[20];
    EXPECT_EQ(QVELServiceCfgConfigPathGet(0, "smb", buf, sizeof buf), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SIZE_TOO_SMALL);
    // The buffer starts uninitialised, so the empty string must have been put there by the failing
    // call. A caller that ignores the result finds no partial path.
    EXPECT_STREQ(buf, "");
}

// ---- validation ------------------------------------------------------------

TEST(ServiceCfgValidate, Table) {
    TempDir dir;
    // Optional members may be absent, but one that is present must have the right type, and the
    // arrays tried here may not be empty. An empty required_resource object passes, while an empty
    // volume array inside it fails. Unknown members are ignored at both levels.
    struct Case {
        const char *what;
        std::string content;
        bool valid;
    } cases[] = {
        {"minimal", kMinimal, true},
        {"every optional row", R"({"service_name":"s","user_controllable":"yes","support_one_click_enable":"no",
           "auto_start":"yes","required_resource":{"volume":["v"],"share":["s"],"custom":["c"]},
           "init_job_map":{"upstart":["u"],"sysv":["s"]},"required_qvelservice":["a"],
           "conflict_qvelservice":["b"],"firewall_section_map":["f"],"status_hook":"h","start_hook":"h",
           "stop_hook":"h","restart_hook":"h","reload_hook":"h","display_name":"d","skip_bootup_check":"no",
           "request_service":["r"],"set_start_on_bootup":"yes","set_stop_on_bootup":"no"})",
         true},
        {"empty required_resource", R"({"auto_start":"yes","required_resource":{},"init_job_map":{"upstart":["j"]}})",
         true},
        {"unknown members", R"({"auto_start":"yes","x":1,"init_job_map":{"upstart":["j"],"y":[]}})", true},
        {"no auto_start", R"({"init_job_map":{"upstart":["j"]}})", false},
        {"auto_start not a string", R"({"auto_start":true,"init_job_map":{"upstart":["j"]}})", false},
        {"auto_start null", R"({"auto_start":null,"init_job_map":{"upstart":["j"]}})", false},
        {"no init_job_map", R"({"auto_start":"yes"})", false},
        {"init_job_map a string", R"({"auto_start":"yes","init_job_map":"j"})", false},
        {"no upstart", R"({"auto_start":"yes","init_job_map":{"sysv":["s"]}})", false},
        {"empty upstart", R"({"auto_start":"yes","init_job_map":{"upstart":[]}})", false},
        {"upstart a string", R"({"auto_start":"yes","init_job_map":{"upstart":"j"}})", false},
        {"empty sysv", R"({"auto_start":"yes","init_job_map":{"upstart":["j"],"sysv":[]}})", false},
        {"required_resource a string",
         R"({"auto_start":"yes","required_resource":"v","init_job_map":{"upstart":["j"]}})", false},
        {"empty volume", R"({"auto_start":"yes","required_resource":{"volume":[]},"init_job_map":{"upstart":["j"]}})",
         false},
        {"display_name a number", R"({"auto_start":"yes","display_name":1,"init_job_map":{"upstart":["j"]}})",
         false},
        {"empty request_service", R"({"auto_start":"yes","init_job_map":{"upstart":["j"]},"request_service":[]})",
         false},
        {"root an array", R"([{"auto_start":"yes"}])", false},
        {"not JSON", R"({"auto_start":"yes",)", false},
        {"empty file", "", false},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The index gives each row its own file (s0.cfg, s1.cfg and so on), so no row can read
        // content written for another.
        std::string path = dir.Write("s" + std::to_string(i++) + ".cfg", c.content);
        QLIBCErrSetEx(ERR_SUCCESS, "", 0);
        int r = QVELServiceCfgValidate(path.c_str());
        if (c.valid) {
            EXPECT_EQ(r, 0);
        } else {
            EXPECT_EQ(r, -1);
            // Missing rows, wrong types, broken syntax and an empty file all share this one code;
            // the table does not tell them apart.
            EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
        }
    }
}

TEST(ServiceCfgValidate, UnreadableFilesAreNotFormatErrors) {
    TempDir dir;
    EXPECT_EQ(QVELServiceCfgValidate((dir.path() + "/missing.cfg").c_str()), -1);
    // A file that can't be read gets a code of its own, so a caller can tell it from one with bad
    // content. The listing tests in the sandbox file rely on the same distinction: malformed files
    // are moved and unreadable ones stay.
    EXPECT_EQ(QLIBCErrGet(), ERR_FILE_NOT_FOUND);
    // A directory opens but cannot be read.
    fs::create_directory(dir.path() + "/dir.cfg");
    // Using a directory makes the read fail even for root, whom file permission bits would not
    // stop.
    EXPECT_EQ(QVELServiceCfgValidate((dir.path() + "/dir.cfg").c_str()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SYS_UNKNOWN);
    EXPECT_EQ(QVELServiceCfgValidate(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// ---- merge -----------------------------------------------------------------

TEST(ServiceCfgMerge, TopLevelMembersReplacedWhole) {
    // The source is the first argument and the destination the second. Member b becomes {"x":5}
    // and loses y because members are not merged in depth; a and c stay, and d is added.
    Json dst = Parse(R"({"a":1,"b":{"x":1,"y":2},"c":[1]})");
    {
        Json src = Parse(R"({"b":{"x":5},"d":"n"})");
        QVELServiceCfgObjectMerge(src.get(), dst.get());
    }  // the merged values must outlive their source
    EXPECT_TRUE(svctest::SameJson(dst.get(), R"({"a":1,"b":{"x":5},"c":[1],"d":"n"})")) << svctest::Text(dst.get());
}

// The merge reports nothing back, so the only evidence is that both values are unchanged after all
// five calls.
TEST(ServiceCfgMerge, NothingUnlessBothAreObjects) {
    Json dst = Parse(R"({"a":1})");
    Json arr = Parse(R"([1])");
    QVELServiceCfgObjectMerge(arr.get(), dst.get());
    QVELServiceCfgObjectMerge(dst.get(), arr.get());
    QVELServiceCfgObjectMerge(nullptr, dst.get());
    QVELServiceCfgObjectMerge(dst.get(), nullptr);
    // Source and destination are the same object here, so the members being walked are also the
    // ones being replaced. The object must come out equal to what it was.
    QVELServiceCfgObjectMerge(dst.get(), dst.get());
    EXPECT_TRUE(svctest::SameJson(dst.get(), R"({"a":1})"));
    EXPECT_TRUE(svctest::SameJson(arr.get(), R"([1])"));
}

// ---- array into list -------------------------------------------------------

TEST(ServiceCfgListFromArray, AppendsNewStringsOnly) {
    Json obj = Parse(R"({"k":["a","b","a",1,null,"c"],"s":"x","o":{}})");
    svctest::List list = svctest::ListOf({"b"});
    // The call takes the address of the pointer and can hand back a different block when the list
    // grows. Ownership is therefore released before the call and taken back after it; otherwise
    // the owner could free a stale pointer.
    PQLIBSZLIST l = list.release();
    // Starting from b, the call appends a and c; the present b, the second a, the number and the
    // null are skipped. The 3 equals the list's length afterwards, not the two strings added.
    EXPECT_EQ(QVELServiceCfgListGetFromArray(obj.get(), "k", &l), 3);
    list.reset(l);
    EXPECT_EQ(svctest::Items(list.get()), (std::vector<std::string>{"b", "a", "c"}));

    // An absent key, a string and an object all count as no array: the result is 0 and the three
    // items already in the list stay.
    for (const char *key : {"missing", "s", "o"}) {
        SCOPED_TRACE(key);
        l = list.release();
        EXPECT_EQ(QVELServiceCfgListGetFromArray(obj.get(), key, &l), 0);
        list.reset(l);
        EXPECT_EQ(list->nItem, 3);
    }
    Json notObject = Parse(R"(["a"])");
    l = list.release();
    // A root that is not an object is treated like an absent key and gives 0, whereas a null root
    // on the next line is an error.
    EXPECT_EQ(QVELServiceCfgListGetFromArray(notObject.get(), "k", &l), 0);
    EXPECT_EQ(QVELServiceCfgListGetFromArray(nullptr, "k", &l), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELServiceCfgListGetFromArray(obj.get(), nullptr, &l), -1);
    EXPECT_EQ(QVELServiceCfgListGetFromArray(obj.get(), "k", nullptr), -1);
    list.reset(l);
    PQLIBSZLIST none = nullptr;
    // The function does not create a list: a valid address holding a null list is refused, so the
    // caller must allocate one first.
    EXPECT_EQ(QVELServiceCfgListGetFromArray(obj.get(), "k", &none), -1);
}

TEST(ServiceCfgListFromArray, GrowsTheList) {
    std::string many = "[";
    // The number at the end makes all 300 strings distinct, so dropping duplicates can't shorten
    // the list. Element 27, for example, is twenty letters b followed by 27, since 27 % 26 is 1.
    for (int i = 0; i < 300; ++i) many += (i ? ",\"" : "\"") + std::string(20, 'a' + i % 26) + std::to_string(i) + "\"";
    Json obj = Parse(R"({"k":)" + many + "]}");
    svctest::List list = svctest::Filled([&](PQLIBSZLIST *pl) { return QVELServiceCfgListGetFromArray(obj.get(), "k", pl); });
    EXPECT_EQ(list->nItem, 300);
    // 299 % 26 is 13, so the last item is twenty letters n followed by 299. Checking it shows that
    // content, and not just the count, survives the growth.
    EXPECT_EQ(svctest::Items(list.get())[299], std::string(20, 'a' + 299 % 26) + "299");
}

// ---- writing ---------------------------------------------------------------

TEST(ServiceCfgWrite, CreatesParentsAndWritesJsonWithMode0644) {
    TempDir dir;
    std::string path = dir.path() + "/a/b/x.cfg";
    Json obj = Parse(R"({"custom":["a","b"],"n":{"k":"v"}})");
    // Under this mask a plain open with 0644 would give 0600 and a mkdir with 0755 would give
    // 0700. The mode checks below therefore prove that the writer does not depend on the caller's
    // umask.
    mode_t old = umask(077);
    int r = QVELServiceCfgRootObjectWrite(path.c_str(), obj.get());
    // Restored before the first ASSERT, which returns from the test on failure and would leave the
    // strict mask in force for later tests.
    umask(old);
    ASSERT_EQ(r, 0);
    auto written = svctest::ParseFileIfAny(path);
    ASSERT_TRUE(written);
    EXPECT_TRUE(json_object_equal(written->get(), obj.get()));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so these must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(stat((dir.path() + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    // A rewrite replaces the content and leaves no temporary file.
    Json other = Parse(R"({})");
    // An empty object is still written out as {}; it does not remove the file.
    ASSERT_EQ(QVELServiceCfgRootObjectWrite(path.c_str(), other.get()), 0);
    written = svctest::ParseFileIfAny(path);
    ASSERT_TRUE(written);
    EXPECT_TRUE(svctest::SameJson(written->get(), "{}"));
    EXPECT_EQ(Names(dir.path() + "/a/b"), std::vector<std::string>{"x.cfg"});
}

TEST(ServiceCfgWrite, FailuresLeaveNoTemporaryFile) {
    TempDir dir;
    Json obj = Parse(R"({"a":"b"})");
    // The target is a directory: the rename fails.
    fs::create_directory(dir.path() + "/x.cfg");
    EXPECT_EQ(QVELServiceCfgRootObjectWrite((dir.path() + "/x.cfg").c_str(), obj.get()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_RENAME_FAILED);
    // The failure comes at the last step, after the new content has been prepared, so this listing
    // shows that the temporary file is cleaned up.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.cfg"});

    // A bare name without a directory part is refused as a bad parameter, just like a null path.
    EXPECT_EQ(QVELServiceCfgRootObjectWrite("x.cfg", obj.get()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELServiceCfgRootObjectWrite(nullptr, obj.get()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELServiceCfgRootObjectWrite((dir.path() + "/y.cfg").c_str(), nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_FALSE(fs::exists(dir.path() + "/y.cfg"));
}

// ---- kind table ------------------------------------------------------------

TEST(ServiceCfgKindTable, RowsInOrder) {
    // The defaulted comparison goes member by member, so any difference in kind, key, holder or
    // layer makes the tables unequal.
    struct Row {
        unsigned kind;
        std::string key, holder;
        int layer;
        bool operator==(const Row &) const = default;
    };
    std::vector<Row> rows;
    // The table has no count; a row with a null szKey ends it. A null szHolder means that the key
    // sits at the top level, and it is turned into an empty string for the comparison.
    for (const SERVICE_CFG_OBJECT *r = QVELServiceCfgObjectTableGet(); r->szKey != nullptr; ++r)
        rows.push_back({r->kind, r->szKey, r->szHolder ? r->szHolder : "", r->layer});
    // Each kind is a single bit, and the order is part of the check: custom, 0x080, stands third
    // and not by value. Layer 1 is the override and layer 2 the runtime file, so custom is the
    // only kind stored at runtime.
    std::vector<Row> want = {
        {0x001, "volume", "required_resource", 1},   {0x002, "share", "required_resource", 1},
        {0x080, "custom", "", 2},                    {0x004, "upstart", "init_job_map", 1},
        {0x008, "sysv", "init_job_map", 1},          {0x010, "required_qvelservice", "", 1},
        {0x020, "conflict_qvelservice", "", 1},      {0x040, "firewall_section_map", "", 1},
        {0x100, "request_service", "", 1},
    };
    EXPECT_TRUE(rows == want);
}
