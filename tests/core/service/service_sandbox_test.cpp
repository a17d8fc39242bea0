// Service configurations at their fixed places: listing and repairing the
// default directory, the layers and their merge, run states, and reading and
// replacing the kinds' lists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/service/service_test_util.hpp"
#include "qvel/error.h"
#include "qvel/service.h"
#include "support/sandbox.hpp"

using svctest::Json;

namespace {
const std::string kDefaultDir = "/usr/qvel/etc/qvelservice.d";
const std::string kOverrideDir = "/usr/qvel/etc/qvelservice.override";
const std::string kRuntimeDir = "/run/qvelservice/service";
// Constants in one file are initialised from top to bottom, so this must stay below kDefaultDir,
// from which it is built.
const std::string kErrorDir = kDefaultDir + "/error";

// These three helpers build the paths of layers 0, 1 and 2, in that order; a later layer wins in
// the merge.
std::string DefaultPath(const std::string &s) { return kDefaultDir + "/" + s + ".cfg"; }
std::string OverridePath(const std::string &s) { return kOverrideDir + "/" + s + ".cfg"; }
std::string RuntimePath(const std::string &s) { return kRuntimeDir + "/" + s + ".cfg"; }

// A valid default configuration with extra top-level members.
std::string Valid(const std::string &extra = "") {
    // The argument is raw member text without braces or a leading comma. Passing "a":1 yields the
    // two required members, a comma, "a":1 and the closing brace of the root.
    return R"({"auto_start":"yes","init_job_map":{"upstart":["job"]})" + (extra.empty() ? "" : "," + extra) + "}";
}

// Every test starts with an empty default directory and no override directory. Default() relies on
// the directory made by SetUp, while Override() and Runtime() create theirs on demand, so a test
// can also run without those layers.
class ServiceSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: the next lines delete real system paths. A fatal failure here ends
        // SetUp, and googletest then skips the test body.
        ASSERT_TRUE(sandbox::Inside());
        sandbox::RemoveAll(kDefaultDir);
        sandbox::RemoveAll(kOverrideDir);
        sandbox::MakeDirs(kDefaultDir);
    }
    static void Default(const std::string &s, const std::string &json) { sandbox::WriteFile(DefaultPath(s), json); }
    static void Override(const std::string &s, const std::string &json) {
        sandbox::MakeDirs(kOverrideDir);
        sandbox::WriteFile(OverridePath(s), json);
    }
    static void Runtime(const std::string &s, const std::string &json) {
        sandbox::MakeDirs(kRuntimeDir);
        sandbox::WriteFile(RuntimePath(s), json);
    }
    static Json FileJson(const std::string &path) {
        auto j = svctest::ParseFileIfAny(path);
        // ASSERT macros need a function returning void, so a missing or unparsable file is
        // reported by an exception, which googletest counts as a test failure.
        if (!j) throw std::runtime_error("not a JSON file: " + path);
        return std::move(*j);
    }
};

// Directory order is not fixed, so listings are compared as sets.
std::set<std::string> AsSet(PQLIBSZLIST l) {
    auto v = svctest::Items(l);
    return {v.begin(), v.end()};
}

// Runs fn in a child without root's rights over files; its result.
int AsNobody(const std::function<int()> &fn) {
    // The change of user can't be undone, so it happens in a child. Changes to files remain
    // visible to the parent, but a failed expectation in the child would not be, which is why fn
    // has to report through its result.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because the process loses the right to change it once the user is
        // no longer root. Exit code 100 marks a failed switch, apart from fn's own 1.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(100);
        // Plain exit would run the exit handlers and static destructors inherited from the test
        // program in the child as well.
        _exit(fn() == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so 200 stands for that; callers accept only 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}
}  // namespace

// ---- listing ---------------------------------------------------------------

TEST_F(ServiceSandbox, EnumListsValidFilesAndMovesInvalidOnes) {
    Default("good", Valid());
    Default("other", Valid(R"("required_resource":{"volume":["v"]})"));
    Default("no_auto", R"({"init_job_map":{"upstart":["j"]}})");
    Default("no_upstart", R"({"auto_start":"yes","init_job_map":{"sysv":["s"]}})");
    Default("empty_upstart", R"({"auto_start":"yes","init_job_map":{"upstart":[]}})");
    Default("res_string", Valid(R"("required_resource":"v")"));
    Default("broken", "{\"auto_start\":");
    // None of these three is a regular file with a name ending in .cfg. The content x is not JSON,
    // so a listing that took notes.txt for a configuration would have moved it away.
    sandbox::WriteFile(kDefaultDir + "/notes.txt", "x");
    sandbox::WriteFile(kDefaultDir + "/cfg", "x");
    sandbox::MakeDirs(kDefaultDir + "/dir.cfg");

    // Starts at the opposite of the expected result, so the 0 must come from the call.
    int r = -1;
    auto paths = svctest::Filled([](PQLIBSZLIST *l) { return QVELServiceCfgEnum(l); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(AsSet(paths.get()), (std::set<std::string>{DefaultPath("good"), DefaultPath("other")}));
    // Each rejected file leaves the default directory and keeps its name under error, whether its
    // JSON is broken or merely lacks a required row.
    for (const char *bad : {"no_auto", "no_upstart", "empty_upstart", "res_string", "broken"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(sandbox::Exists(DefaultPath(bad)));
        EXPECT_TRUE(sandbox::Exists(kErrorDir + "/" + bad + ".cfg"));
    }
    EXPECT_TRUE(sandbox::Exists(kDefaultDir + "/notes.txt"));
    // Log messages are matched letter for letter, spelling included, so rewording one in the code
    // means changing it here too.
    EXPECT_TRUE(sandbox::SyslogContains("required key [auto_start] not exist"));
    EXPECT_TRUE(sandbox::SyslogContains("required key [upstart] not exist"));
    EXPECT_TRUE(sandbox::SyslogContains("[upstart] json array is empty"));
    EXPECT_TRUE(sandbox::SyslogContains("[required_resource] is not a json type object"));
    EXPECT_TRUE(sandbox::SyslogContains("is not a json format file."));
    EXPECT_TRUE(sandbox::SyslogContains("[" + DefaultPath("no_auto") + "] CheckFromat failed"));

    // The next listing finds the error directory already there and says so.
    Default("late", "[]");
    // Cleared so that the mkdir message checked below can come only from the second listing.
    sandbox::ClearSyslog();
    // This variant returns bare service names where QVELServiceCfgEnum returns full paths, but it
    // moves invalid files in the same way.
    auto names = svctest::Filled([](PQLIBSZLIST *l) { return QVELServiceEnum(l); }, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(AsSet(names.get()), (std::set<std::string>{"good", "other"}));
    EXPECT_TRUE(sandbox::Exists(kErrorDir + "/late.cfg"));
    // The failed mkdir is logged but does not fail the listing: the result is 0 and late.cfg is
    // still moved.
    EXPECT_TRUE(sandbox::SyslogContains("Failed to mkdir [" + kErrorDir + "]"));
}

TEST_F(ServiceSandbox, EnumWithoutDirectoryFails) {
    sandbox::RemoveAll(kDefaultDir);
    int r = 0;
    auto l = svctest::Filled([](PQLIBSZLIST *p) { return QVELServiceEnum(p); }, &r);
    EXPECT_EQ(r, -1);
    // Even a failed call leaves a usable, empty list behind.
    EXPECT_EQ(l->nItem, 0);
    EXPECT_EQ(QVELServiceEnum(nullptr), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(ServiceSandbox, EnumLeavesUnreadableFilesInPlace) {
    Default("good", Valid());
    Default("secret", Valid());
    // Root can read a file whatever its mode, so the listing has to run as another user for this
    // to matter.
    chmod(DefaultPath("secret").c_str(), 0);
    Default("bad", "[]");
    chmod(kDefaultDir.c_str(), 0777);  // a move would be allowed
    EXPECT_EQ(AsNobody([] {
                  auto l = svctest::Filled([](PQLIBSZLIST *p) { return QVELServiceEnum(p); });
                  return AsSet(l.get()) == std::set<std::string>{"good"} ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(sandbox::Exists(DefaultPath("secret")));
    EXPECT_FALSE(sandbox::Exists(kErrorDir + "/secret.cfg"));
    // Shows that this user was able to move files, so secret.cfg stayed by decision and not for
    // lack of rights.
    EXPECT_TRUE(sandbox::Exists(kErrorDir + "/bad.cfg"));
}

// ---- layers and merge ------------------------------------------------------

TEST_F(ServiceSandbox, LayersLoad) {
    // The default layer is required, so its absence gives null and an error. The upper layers are
    // optional, and a missing one loads as an empty object.
    Json none(QVELServiceCfgRootObjectGet("svc", 0));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_FILE_NOT_FOUND);
    EXPECT_TRUE(sandbox::SyslogContains("service config for service [svc] is not exist"));

    Default("svc", Valid());
    Json def(QVELServiceCfgRootObjectGet("svc", 0));
    EXPECT_TRUE(svctest::SameJson(def.get(), Valid()));
    Json missing(QVELServiceCfgRootObjectGet("svc", 1));
    EXPECT_TRUE(svctest::SameJson(missing.get(), "{}"));
    // Text that does not parse also loads as an empty object and the file is kept, unlike the
    // well-formed array below, which gives null and costs the file.
    Runtime("svc", "{oops");
    Json unparsable(QVELServiceCfgRootObjectGet("svc", 2));
    EXPECT_TRUE(svctest::SameJson(unparsable.get(), "{}"));
    EXPECT_TRUE(sandbox::Exists(RuntimePath("svc")));

    // JSON that is not an object is removed.
    Override("svc", R"(["a"])");
    Json arr(QVELServiceCfgRootObjectGet("svc", 1));
    EXPECT_EQ(arr, nullptr);
    EXPECT_FALSE(sandbox::Exists(OverridePath("svc")));
    EXPECT_TRUE(sandbox::SyslogContains("Incorrect object format on service [svc] type [1] config, remove file [" +
                                        OverridePath("svc") + "]"));

    Default("svc", R"({"init_job_map":{"upstart":["j"]}})");
    // Only the default layer has to contain the required rows; an override with a few members is
    // fine on its own.
    Json invalid(QVELServiceCfgRootObjectGet("svc", 0));
    EXPECT_EQ(invalid, nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to validate service file [" + DefaultPath("svc") + "]"));
}

TEST_F(ServiceSandbox, MergedViewReplacesWholeMembers) {
    Default("svc", Valid(R"("a":"d","b":{"x":1,"y":2},"c":"d")"));
    Override("svc", R"({"a":"o","b":{"x":3}})");
    Runtime("svc", R"({"a":"r","n":["r"]})");
    Json merged(QVELServiceCfgRootObjectMergedGet("svc"));
    // Member a comes from the runtime layer, the last one applied. Member b comes whole from the
    // override, so y is gone; c is left from the default and n is new.
    EXPECT_TRUE(svctest::SameJson(merged.get(), Valid(R"("a":"r","b":{"x":3},"c":"d","n":["r"])")))
        << svctest::Text(merged.get());

    // An unusable upper layer is left out.
    Override("svc", "not json");
    Runtime("svc", "[1]");
    merged.reset(QVELServiceCfgRootObjectMergedGet("svc"));
    EXPECT_TRUE(svctest::SameJson(merged.get(), Valid(R"("a":"d","b":{"x":1,"y":2},"c":"d")")));
}

// ---- string values and run states ------------------------------------------

TEST_F(ServiceSandbox, StringValues) {
    Default("svc", Valid(R"("name":"abcdefgh","num":5,"nested":{"k":"v"})"));
    char buf[5];
    // Five bytes hold four characters and the terminator, so abcdefgh is cut to abcd. Unlike the
    // path function, this one still succeeds: the 1 means found and is not a length.
    EXPECT_EQ(QVELServiceCfgStringValueGet("svc", "name", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "abcd");
    // The key k exists only inside nested. Only top-level members are searched, and 0 means absent
    // without an error.
    EXPECT_EQ(QVELServiceCfgStringValueGet("svc", "k", buf, sizeof buf), 0);
    // A key that is present but not a string is an error, unlike an absent one.
    EXPECT_EQ(QVELServiceCfgStringValueGet("svc", "num", buf, sizeof buf), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
    EXPECT_EQ(QVELServiceCfgStringValueGet("nosuch", "name", buf, sizeof buf), -1);
    EXPECT_EQ(QVELServiceCfgStringValueGet("svc", "name", buf, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELServiceCfgStringValueGet("svc", nullptr, buf, sizeof buf), -1);
}

TEST_F(ServiceSandbox, RunStates) {
    // An auto_start of yes gives 1, or 3 if pause is also yes; no gives 2 whatever pause says; and
    // pause as auto_start gives 3 directly. Both 1 and 3 count as enabled. Letter case does not
    // matter.
    struct Case {
        // The odd values fit a comparison limited to five characters: pauses agrees with pause
        // that far, while yesss differs from yes at the fourth character, where yes has already
        // ended.
        const char *autoStart;
        const char *pause;  // null: absent
        int result, runKey;
        BOOL enabled;
    } cases[] = {
        {"YES", "Yes", 0, 3, TRUE},  {"yes", nullptr, 0, 1, TRUE}, {"yes", "no", 0, 1, TRUE},
        {"No", "yes", 0, 2, FALSE},  {"pause", nullptr, 0, 3, TRUE},
        {"pauses", nullptr, 0, 3, TRUE},  // five characters count
        {"maybe", nullptr, -1, 0, FALSE}, {"yesss", nullptr, -1, 0, FALSE}, {"", nullptr, -1, 0, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.autoStart) + "/" + (c.pause ? c.pause : "-"));
        // The pause member is added only when the row has one, so an absent key and an explicit no
        // are tried separately.
        std::string json = std::string(R"({"auto_start":")") + c.autoStart + R"(","init_job_map":{"upstart":["j"]})" +
                           (c.pause ? std::string(R"(,"pause":")") + c.pause + "\"" : "") + "}";
        Default("svc", json);
        int runKey = 0;
        EXPECT_EQ(QVELServiceCfgServiceRunkeyGet("svc", &runKey), c.result);
        if (c.result == 0)
            EXPECT_EQ(runKey, c.runKey);
        else
            EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
        // Checked for the failing rows too: a state that can't be determined counts as not
        // enabled.
        EXPECT_EQ(QVELServiceIsEnabled("svc"), c.enabled);
    }
}

TEST_F(ServiceSandbox, RunStateFollowsTheOverride) {
    Default("svc", Valid());
    Override("svc", R"({"auto_start":"no"})");
    int runKey = 0;
    // The run state is taken from the merged layers: the override's single member changes yes to
    // no, and the rest still comes from the default.
    EXPECT_EQ(QVELServiceCfgServiceRunkeyGet("svc", &runKey), 0);
    EXPECT_EQ(runKey, 2);
    EXPECT_FALSE(QVELServiceIsEnabled("svc"));

    // Without a valid default there is no run state.
    Default("bad", R"({"init_job_map":{"upstart":["j"]}})");
    EXPECT_EQ(QVELServiceCfgServiceRunkeyGet("bad", &runKey), -1);
    EXPECT_FALSE(QVELServiceIsEnabled("bad"));
    EXPECT_EQ(QVELServiceCfgServiceRunkeyGet("svc", nullptr), -1);
}

TEST_F(ServiceSandbox, IsPackage) {
    Default("pkg", Valid(R"("is_package":"yes")"));
    // This comparison is exact, so Yes does not count here, although auto_start accepts any letter
    // case.
    Default("caps", Valid(R"("is_package":"Yes")"));
    Default("plain", Valid());
    Default("late", Valid(R"("is_package":"no")"));
    // The runtime layer wins over the no in the default, so a service can become a package without
    // its default file changing.
    Runtime("late", R"({"is_package":"yes"})");
    EXPECT_TRUE(QVELServiceIsPackage("pkg"));
    EXPECT_FALSE(QVELServiceIsPackage("caps"));
    EXPECT_FALSE(QVELServiceIsPackage("plain"));
    EXPECT_TRUE(QVELServiceIsPackage("late"));
    EXPECT_FALSE(QVELServiceIsPackage("nosuch"));
}

// ---- kinds' lists ----------------------------------------------------------

TEST_F(ServiceSandbox, ConfigInfoGet) {
    // The repeated a and the number 2 are there to be dropped when the arrays are read into lists.
    Default("svc", Valid(R"("required_qvelservice":["a","b","a"],"required_resource":{"volume":["v1"]},
                            "custom":["c1",2,"c2"])"));
    Override("svc", R"({"required_resource":{"volume":["v2","v3"]}})");
    auto get = [](unsigned kind, int *r) {
        // Returns the filled list and passes the call's own result out through r, so an empty list
        // can be told from a failure.
        return svctest::Filled([kind](PQLIBSZLIST *l) { return QVELServiceCfgConfigInfoGet("svc", kind, l); }, r);
    };
    int r = -1;
    // The temporary list lives until the end of the whole expression, so the raw pointer is valid
    // while Items reads it.
    EXPECT_EQ(svctest::Items(get(0x010, &r).get()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r, 0);
    // The override replaces required_resource as a whole, so v1 from the default does not appear
    // beside v2 and v3.
    EXPECT_EQ(svctest::Items(get(0x001, &r).get()), (std::vector<std::string>{"v2", "v3"}));
    EXPECT_EQ(svctest::Items(get(0x080, &r).get()), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_EQ(get(0x002, &r)->nItem, 0);  // key absent
    EXPECT_EQ(r, 0);
    EXPECT_EQ(get(0x008, &r)->nItem, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(get(0x100, &r)->nItem, 0);
    EXPECT_EQ(r, 0);
    // A call takes exactly one known kind: 0x003 combines volume and share, 0 names none, and
    // 0x200 is the next bit above the highest in the table.
    for (unsigned kind : {0x003u, 0u, 0x200u}) {
        get(kind, &r);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    }

    // The holder replaced by something that is not an object.
    Override("svc", R"({"required_resource":"v"})");
    get(0x001, &r);
    EXPECT_EQ(r, -1);
    // An absent key gives an empty list and success, but a holder of the wrong type is an error.
    EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
    svctest::Filled([&](PQLIBSZLIST *l) { return QVELServiceCfgConfigInfoGet("nosuch", 0x010, l); }, &r);
    EXPECT_EQ(r, -1);
}

TEST_F(ServiceSandbox, ConfigInfoSetCustomGoesToRuntime) {
    Default("svc", Valid());
    const std::string defaultBefore = sandbox::ReadFile(DefaultPath("svc"));
    // With the directory gone, the call has to create it before it can write the file.
    sandbox::RemoveAll(kRuntimeDir);
    auto two = svctest::ListOf({"nxm-upgrade", "other"});
    ASSERT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x080, two.get()), 0);
    // The runtime file gets only the member being set; nothing is copied in from the default.
    EXPECT_TRUE(svctest::SameJson(FileJson(RuntimePath("svc")).get(), R"({"custom":["nxm-upgrade","other"]})"));
    struct stat st {};
    ASSERT_EQ(stat(RuntimePath("svc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    Runtime("svc", R"({"custom":["x"],"keep":"me"})");
    auto empty = svctest::ListOf({});
    // An empty list removes the key instead of storing an empty array, and keep is left alone.
    // Storing [] would be different, since a member in an upper layer replaces the one below it.
    ASSERT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x080, empty.get()), 0);
    EXPECT_TRUE(svctest::SameJson(FileJson(RuntimePath("svc")).get(), R"({"keep":"me"})"));
    Runtime("svc", R"({"custom":["x"]})");
    // A null list removes the key like an empty one. The file stays behind as {} and is not
    // deleted.
    ASSERT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x080, nullptr), 0);
    EXPECT_TRUE(svctest::SameJson(FileJson(RuntimePath("svc")).get(), "{}"));

    // Compared byte for byte with the copy taken at the start, since setting a value must never
    // touch the default layer.
    EXPECT_EQ(sandbox::ReadFile(DefaultPath("svc")), defaultBefore);
    EXPECT_FALSE(sandbox::Exists(OverridePath("svc")));
}

TEST_F(ServiceSandbox, ConfigInfoSetIntoOverrideHolder) {
    Default("svc", Valid(R"("required_resource":{"volume":["v0"]})"));
    auto vols = svctest::ListOf({"/volume1", "/volume2"});
    ASSERT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x001, vols.get()), 0);
    // The holder is created in the override with the new volumes only; v0 stays in the default and
    // is hidden by the merge.
    EXPECT_TRUE(svctest::SameJson(FileJson(OverridePath("svc")).get(),
                                  R"({"required_resource":{"volume":["/volume1","/volume2"]}})"));
    auto merged = svctest::Filled([](PQLIBSZLIST *l) { return QVELServiceCfgConfigInfoGet("svc", 0x001, l); });
    EXPECT_EQ(svctest::Items(merged.get()), (std::vector<std::string>{"/volume1", "/volume2"}));

    // A holder that is not an object is replaced; other members stay.
    Override("svc", R"({"required_resource":"junk","auto_start":"no"})");
    auto shares = svctest::ListOf({"s"});
    // Replacing the string holder drops only junk; auto_start in the same file must survive.
    ASSERT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x002, shares.get()), 0);
    EXPECT_TRUE(svctest::SameJson(FileJson(OverridePath("svc")).get(),
                                  R"({"required_resource":{"share":["s"]},"auto_start":"no"})"));

    // Setting refuses a combination of kinds, as reading does, because each kind has a place of
    // its own.
    EXPECT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x003, shares.get()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(QVELServiceCfgConfigInfoSet(nullptr, 0x002, shares.get()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETERS);
}

TEST_F(ServiceSandbox, ConfigInfoSetKeepsALayerItCannotParse) {
    Default("svc", Valid());
    // The text stops before the value of other, so it can't be parsed, yet it still holds data
    // worth keeping.
    const std::string broken = "{\"custom\":[\"nxm-upgrade\"], \"other\": ";
    Runtime("svc", broken);
    auto list = svctest::ListOf({"a"});
    // Loading treats such a layer as an empty object. If setting did the same, it would write a
    // file holding only the new list and lose the old text, so it must fail here.
    EXPECT_EQ(QVELServiceCfgConfigInfoSet("svc", 0x080, list.get()), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_FORMAT_ERROR);
    EXPECT_EQ(sandbox::ReadFile(RuntimePath("svc")), broken);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get json object for set service config info"));
}

TEST_F(ServiceSandbox, ConfigInfoSetKeepsALayerItCannotRead) {
    Default("svc", Valid());
    Runtime("svc", R"({"custom":["a"],"other":"x"})");
    // Mode 0 blocks reading for the unprivileged child only; the parent, as root, can still read
    // the file for the final check.
    chmod(RuntimePath("svc").c_str(), 0);
    // Renaming over a file needs rights on its directory and not on the file, so only the failed
    // read can stop the call from replacing the content.
    chmod(kRuntimeDir.c_str(), 0777);  // a replacement would be allowed
    // The error code is compared inside the child, because the parent process can't see the error
    // state set there.
    EXPECT_EQ(AsNobody([] {
                  auto list = svctest::ListOf({"b"});
                  return QVELServiceCfgConfigInfoSet("svc", 0x080, list.get()) == -1 &&
                                 QLIBCErrGet() == ERR_READ_FAILED
                             ? 0
                             : 1;
              }),
              0);
    EXPECT_TRUE(svctest::SameJson(FileJson(RuntimePath("svc")).get(), R"({"custom":["a"],"other":"x"})"));
}
