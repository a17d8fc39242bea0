// Whole "updater -k pre" / "-k post" runs in the appliance sandbox, with the
// pair's tools, the web-API tool and the cluster gate's programs as fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_support.hpp"
#include "support/sandbox.hpp"

namespace {
using sandbox::FakeAnswer;
using updt_test::RunUpdater;

constexpr char kBuiltInTool[] = "/usr/qvel/qvelha/sbin/qvelha";
constexpr char kPackagedTool[] = "/var/packages/Fenwaro/target/sbin/qvelha";
constexpr char kRsync[] = "/usr/bin/rsync";
// The two message tools have separate paths, so a test can tell the handler hook's message from
// the KPTI request.
constexpr char kBuiltInCrmNode[] = "/bin/crm_node";
constexpr char kKptiCrmNode[] = "/usr/bin/crm_node";
constexpr char kWebApi[] = "/usr/qvel/bin/qvelwebapi";
constexpr char kHandler[] = "/tmp/ha/handle_ais.sh";
constexpr char kPrepare[] = "/usr/qvel/bin/qvelcccupgradeprepare";

// The handler picks its branch by the first eight characters of the message file, which is why
// STRUCT is padded with two blanks. The hooks insert new branches in front of these two, so the
// tests look for their position relative to them.
constexpr char kHandlerText[] =
    "#!/bin/sh\n"
    "case \"$(head -c 8 \"$1\")\" in\n"
    "  \"P_CHKREQ\")\n"
    "    echo old\n"
    "    ;;\n"
    "  \"STRUCT  \")\n"
    "    echo struct\n"
    "    ;;\n"
    "esac\n";

// A file with its parent directories.
void Put(const std::string &path, std::string_view content, mode_t mode = 0644) {
    const std::string parent = path.substr(0, path.rfind('/'));
    if (!parent.empty()) sandbox::MakeDirs(parent);
    sandbox::WriteFile(path, content, mode);
}

// An HA tool that answers by its option.
void InstallHaTool(const char *path, const std::string &status, const std::string &drbdip = "169.254.1.2\n") {
    // The status line carries a second word, so the hook has to take only the first one: "healthy
    // extra" counts as healthy. The address goes through printf, so an escape such as \n in it
    // becomes a real line break.
    sandbox::InstallFake(path, {FakeAnswer().WithScript("case \"$1\" in\n"
                                                        "--status) echo '" + status + " extra' ;;\n"
                                                        "--remote-name) echo 'node-b' ;;\n"
                                                        "--remote-drbdip) printf '" + drbdip + "' ;;\n"
                                                        "--local-name) echo 'node-a' ;;\n"
                                                        "esac")});
}

// Runs the real updater program as a child process with the hooks' outside tools replaced by
// fakes. A test first picks the node's role with HaActive() or HaPassive(), adds the records that
// switch a hook on, installs the fakes and then calls Pre() or Post(). The result is judged by the
// exit status, the log and the recorded tool calls.
class HookRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/initrd");  // an installed system: -k runs only there
        Put("/etc.defaults/VERSION", "buildnumber=\"24000\"\n");
        sandbox::MakeDirs("/tmp/ha");
        sandbox::MakeDirs("/var/lib/ha");
        sandbox::InstallFake("/bin/cp");  // the disk-information copy
        // The web API fails unless a test installs a better answer.
        sandbox::InstallFake(kWebApi, {FakeAnswer(1)});
    }
    // The active role takes both marker files. HaPassive() writes only the first, and the missing
    // role file is what makes the node passive.
    static void HaActive() {
        Put("/tmp/.ha.running", "");
        Put("/tmp/ha_role_active", "");
    }
    static void HaPassive() { Put("/tmp/.ha.running", ""); }
    static void CccRunning() { Put("/usr/qvel/etc/ccc/cccinfo.conf", "runccc=\"yes\"\n"); }
    static void Kpti(bool supported) {
        Put("/etc.defaults/qvelinfo.conf",
                           std::string("support_spectre_meltdown_mitigation=\"") + (supported ? "yes" : "no") + "\"\n");
    }
    // Returns the exit status of the process, so a hook failure shows up as a value such as 56 or
    // 255.
    static int Pre() { return RunUpdater({"-k", "pre"}).status; }
    static int Post() { return RunUpdater({"-k", "post"}).status; }
};

// With no HA, no cluster and no KPTI record, both directions pass and log no complaint about
// missing tools.
TEST_F(HookRun, NothingToPrepareGivesZero) {
    EXPECT_EQ(Pre(), 0);
    EXPECT_EQ(Post(), 0);
    EXPECT_FALSE(sandbox::SyslogContains("not available"));
}

TEST_F(HookRun, PassiveNodeSkipsVirtualizationPrepare) {
    CccRunning();
    HaPassive();
    sandbox::InstallFake(kPrepare, {FakeAnswer(2)});
    EXPECT_EQ(Pre(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Passvie node for QHA, skip virtualization analyze"));
    // The fake would have refused with 2, so a status of 0 together with no call shows that the
    // step was skipped and not that its failure was ignored.
    EXPECT_EQ(sandbox::FakeCallCount(kPrepare), 0);
}

TEST_F(HookRun, RefusedPrepareStopsTheWalk) {
    CccRunning();
    HaActive();
    // The marker is present, yet a prepare tool that answers 2 still ends the run with 56.
    Put("/tmp/.ccc.force.incompatible.upgrade", "");
    sandbox::InstallFake(kPrepare, {FakeAnswer(2)});
    InstallHaTool(kBuiltInTool, "healthy");
    EXPECT_EQ(Pre(), 56);
    EXPECT_EQ(sandbox::FakeCallCount(kPrepare), 1);
    EXPECT_EQ(sandbox::FakeCallCount(kBuiltInTool), 0);  // later rows did not run
    EXPECT_EQ(sandbox::FakeCallCount("/bin/cp"), 0);
    EXPECT_TRUE(sandbox::SyslogContains("upgrade flow is interruptted by hard type pre-hook, err=56"));
}

TEST_F(HookRun, BuiltInPairGetsWatchBranchAndMessage) {
    HaActive();
    Put(kHandler, kHandlerText, 0755);
    InstallHaTool(kBuiltInTool, "healthy");
    sandbox::InstallFake(kRsync);
    sandbox::InstallFake(kBuiltInCrmNode);
    EXPECT_EQ(Pre(), 0);

    const std::string text = sandbox::ReadFile(kHandler);
    ASSERT_NE(text.find("\"UPDT_PRE\")"), std::string::npos) << text;
    // A shell case takes the first pattern that matches, so the new branch has to stand among the
    // existing ones; here it goes in front of STRUCT.
    EXPECT_LT(text.find("\"UPDT_PRE\")"), text.find("\"STRUCT  \")"));
    // With -n the shell only parses the script, which proves that the inserted text left it well
    // formed without running it.
    EXPECT_EQ(sandbox::RunShell(std::string("/bin/sh -n ") + kHandler).status, 0);

    auto rsync = sandbox::FakeCalls(kRsync);
    ASSERT_EQ(rsync.size(), 1u);
    // The patched handler goes to the address that the HA tool reported, over the rsync daemon
    // protocol with a password file.
    EXPECT_EQ(rsync[0].Args(), (std::vector<std::string>{"--port=874", "-ltsRcp",
                                                         "--password-file=/usr/qvel/qvelha/etc/confsync/rsync.pw",
                                                         kHandler, "root@169.254.1.2::qvelha_root"}));
    auto msg = sandbox::FakeCalls(kBuiltInCrmNode);
    ASSERT_EQ(msg.size(), 1u);
    // UPDT_PRE is exactly eight characters long, so the partner's handler can match it with its
    // eight-character prefix.
    EXPECT_EQ(msg[0].Args(), (std::vector<std::string>{"--node=node-b", "--mesg=UPDT_PRE"}));
    EXPECT_EQ(sandbox::FakeCalls("/bin/cp").at(0).Args(),
              (std::vector<std::string>{"/tmp/ha/info_hd.remote", "/var/lib/ha/info_hd.remote"}));
}

// The message makes sense only to a partner that already has the new branch, so a failed copy has
// to end the hook before anything is sent.
TEST_F(HookRun, FailedRsyncSendsNoMessage) {
    HaActive();
    Put(kHandler, kHandlerText, 0755);
    InstallHaTool(kBuiltInTool, "healthy");
    sandbox::InstallFake(kRsync, {FakeAnswer(12)});
    sandbox::InstallFake(kBuiltInCrmNode);
    EXPECT_EQ(Pre(), 255);
    EXPECT_EQ(sandbox::FakeCallCount(kBuiltInCrmNode), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to sync the updated handle ais file to remote"));
}

TEST_F(HookRun, UnhealthyPairLeavesHandlerAlone) {
    for (const char *tool : {kBuiltInTool, kPackagedTool}) {
        HaActive();
        // The INFO record decides which of the two tools is asked. It is removed first, so the
        // built-in round does not depend on what was there before.
        sandbox::RemoveAll("/var/packages/Fenwaro/INFO");
        if (tool == kPackagedTool) Put("/var/packages/Fenwaro/INFO", "package=\"Fenwaro\"\n");
        Put(kHandler, kHandlerText, 0755);
        InstallHaTool(tool, "degraded");
        sandbox::InstallFake(kRsync);
        EXPECT_EQ(Pre(), 0) << tool;
        // The health check comes before any change, so the handler must be the same byte for byte
        // and no copy may be tried.
        EXPECT_EQ(sandbox::ReadFile(kHandler), kHandlerText) << tool;
        EXPECT_EQ(sandbox::FakeCallCount(kRsync), 0) << tool;
        EXPECT_TRUE(sandbox::SyslogContains("HA is not healthy(degraded), skip run pre hook")) << tool;
    }
}

TEST_F(HookRun, PackagedPairGetsPatchCheckBranchWithoutMessage) {
    HaActive();
    Put("/var/packages/Fenwaro/INFO", "package=\"Fenwaro\"\n");
    Put(kHandler, kHandlerText, 0755);
    InstallHaTool(kPackagedTool, "healthy");
    sandbox::InstallFake(kRsync);
    sandbox::InstallFake(kBuiltInCrmNode);
    EXPECT_EQ(Pre(), 0);
    const std::string text = sandbox::ReadFile(kHandler);
    ASSERT_NE(text.find("'P_CHKREQ')"), std::string::npos) << text;
    // The inserted pattern has single quotes and the existing one double quotes, which lets the
    // test tell them apart. The new one must come first, because the shell would otherwise keep
    // taking the old branch for the same message.
    EXPECT_LT(text.find("'P_CHKREQ')"), text.find("\"P_CHKREQ\")"));
    EXPECT_EQ(sandbox::FakeCalls(kRsync).at(0).Args().at(2),
              "--password-file=/var/packages/Fenwaro/etc/confsync/rsync.pw");
    // The packaged variant only installs its branch; the pair is not told about the update by a
    // message.
    EXPECT_EQ(sandbox::FakeCallCount(kBuiltInCrmNode), 0);
}

TEST_F(HookRun, MissingRemoteAddressFails) {
    HaActive();
    Put(kHandler, kHandlerText, 0755);
    // The escape makes the fake print an empty line, so the tool succeeds but delivers no address.
    InstallHaTool(kBuiltInTool, "healthy", "\\n");
    sandbox::InstallFake(kRsync);
    EXPECT_EQ(Pre(), 255);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get remote drbd ip"));
    // The address is needed before the handler is changed, so this failure must leave the file as
    // it was.
    EXPECT_EQ(sandbox::ReadFile(kHandler), kHandlerText);
}

// ---- KPTI ----

// A partner that answers the relayed request with `answer` in the file named
// by the requester's id (characters 9..16 of the message).
void PartnerAnswers(const std::string &answer) {
    // The message is the fourth argument, after --node, the name and --mesg. The script cuts out
    // the eight-character id, drops its padding blanks and writes the answer where the requester
    // is waiting for it.
    sandbox::InstallFake(kKptiCrmNode,
                         {FakeAnswer().WithScript("pid=$(printf '%s' \"$4\" | cut -c9-16 | tr -d ' ')\n"
                                                  "printf '%s' '" + answer + "' > /tmp/ha/ha.webapi.return.$pid")});
}

class KptiRun : public HookRun {
protected:
    void SetUp() override {
        // The base setup installs a failing web API, so it must run before the working answer
        // below replaces it.
        HookRun::SetUp();
        HaActive();
        Kpti(true);
        InstallHaTool(kBuiltInTool, "degraded");  // the handler hooks stand aside
        sandbox::InstallFake(kWebApi,
                             {FakeAnswer(0, "{\"data\":{\"enable_spectre_meltdown_mitigation\":true},\"success\":true}")});
    }
};

TEST_F(KptiRun, PartnerConfirms) {
    PartnerAnswers("{\"success\":true}");
    EXPECT_EQ(Pre(), 0);
    auto calls = sandbox::FakeCalls(kKptiCrmNode);
    ASSERT_EQ(calls.size(), 1u);
    auto args = calls[0].Args();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "--node");
    EXPECT_EQ(args[1], "node-b");
    EXPECT_EQ(args[2], "--mesg");
    EXPECT_EQ(args[3].substr(0, 8), "API_REQ ");
    // The text starts at offset 16, after eight characters of tag and eight of id. It repeats the
    // local setting, so true in the web API's answer becomes true in the request.
    EXPECT_EQ(args[3].substr(16), "--exec api=QVEL.Core.Hardware.SpectreMeltdown method=set version=1 "
                                  "enable_spectre_meltdown_mitigation=true");
    // The local value is read through the web API first and only then sent to the partner.
    EXPECT_EQ(sandbox::FakeCalls(kWebApi).at(0).Args(),
              (std::vector<std::string>{"--exec", "api=QVEL.Core.Hardware.SpectreMeltdown", "method=get", "version=1"}));
    EXPECT_TRUE(sandbox::SyslogContains("KPTI setting: enabled"));
    EXPECT_TRUE(sandbox::SyslogContains("Succeeded in synchronizing KPTI setting"));
}

TEST_F(KptiRun, RefusedOrGarbledAnswerFails) {
    // The last answer holds the word true as a string; only a JSON boolean counts as success.
    for (const char *answer : {"{\"success\":false}", "not json", "{\"success\":\"true\"}"}) {
        sandbox::ClearSyslog();
        PartnerAnswers(answer);
        EXPECT_EQ(Pre(), 255) << answer;
        EXPECT_TRUE(sandbox::SyslogContains("WebAPI failure: /tmp/ha/ha.webapi.return.")) << answer;
        EXPECT_TRUE(sandbox::SyslogContains("Failed to set remote KPTI")) << answer;
    }
}

TEST_F(KptiRun, NoAnswerWaitsTenSecondsThenFails) {
    sandbox::InstallFake(kKptiCrmNode);
    sandbox::ClearSleeps();
    EXPECT_EQ(Pre(), 255);
    EXPECT_TRUE(sandbox::SyslogContains("No response: /tmp/ha/ha.webapi.return."));
    // Counts the sleeps of about a quarter second and leaves other sleeps out. The margins avoid
    // comparing floating-point numbers exactly; 41 waits of 0.25 seconds make 10.25 seconds.
    int quarter = 0;
    for (double s : sandbox::SleepSeconds()) quarter += s > 0.24 && s < 0.26;
    EXPECT_EQ(quarter, 41);
}

// The linked file holds a good answer, so a reader that followed the link would succeed. The
// status 255 shows that the link itself is refused.
TEST_F(KptiRun, AnswerThroughALinkIsNotRead) {
    Put("/run/forged", "{\"success\":true}");
    sandbox::InstallFake(kKptiCrmNode,
                         {FakeAnswer().WithScript("pid=$(printf '%s' \"$4\" | cut -c9-16 | tr -d ' ')\n"
                                                  "ln -s /run/forged /tmp/ha/ha.webapi.return.$pid")});
    EXPECT_EQ(Pre(), 255);
    EXPECT_TRUE(sandbox::SyslogContains("Can't open remote response file"));
}

TEST_F(KptiRun, GateByBuildAndModel) {
    PartnerAnswers("{\"success\":true}");
    // Build 25000 still asks the web API and 25001 does not, so the limit is inclusive. A missing
    // version record counts as a build that asks, and a model without support never does.
    struct Case {
        const char *version;  // "" removes the version record
        bool supported;
        bool asksWebApi;
    } cases[] = {
        {"buildnumber=\"25000\"\n", true, true},
        {"buildnumber=\"25001\"\n", true, false},
        {"", true, true},
        {"buildnumber=\"24000\"\n", false, false},
    };
    for (const auto &c : cases) {
        if (*c.version) Put("/etc.defaults/VERSION", c.version);
        else sandbox::RemoveAll("/etc.defaults/VERSION");
        Kpti(c.supported);
        // Installing the fake again also starts a new call log, so each row can expect exactly 1
        // or 0 calls.
        sandbox::InstallFake(kWebApi,
                             {FakeAnswer(0, "{\"data\":{\"enable_spectre_meltdown_mitigation\":false}}")});
        EXPECT_EQ(Pre(), 0) << c.version;
        EXPECT_EQ(sandbox::FakeCallCount(kWebApi), c.asksWebApi ? 1 : 0) << c.version;
    }
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get buildnum from /etc.defaults/VERSION"));
    EXPECT_TRUE(sandbox::SyslogContains("Do not support KPTI"));
}

TEST_F(KptiRun, BadLocalAnswerFails) {
    // The setting is the string "yes" and not a boolean, so it is rejected as a local failure and
    // the partner must not receive a request built from it.
    sandbox::InstallFake(kWebApi, {FakeAnswer(0, "{\"data\":{\"enable_spectre_meltdown_mitigation\":\"yes\"}}")});
    sandbox::InstallFake(kKptiCrmNode);
    EXPECT_EQ(Pre(), 255);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to check KPTI resposne"));
    EXPECT_TRUE(sandbox::SyslogContains("Failed to get local KPTI setting"));
    EXPECT_EQ(sandbox::FakeCallCount(kKptiCrmNode), 0);
}

// ---- post ----

TEST_F(HookRun, FailedRollbackStillExitsZero) {
    CccRunning();  // no cluster tool: the rollback fails
    // Failures of the post hooks are only logged and do not reach the exit status, whereas the
    // same 255 from a pre hook would.
    EXPECT_EQ(Post(), 0);
    EXPECT_TRUE(sandbox::SyslogContains("Failed to rollback upgrade prepare, ret: -1"));
    EXPECT_TRUE(sandbox::SyslogContains("post-hook of version 0 failed, err=255"));
}

}  // namespace

// ---- the partner's side: the inserted branches at work ----

// The handler as the partner runs it, with its logger and a final wait so the
// background branch has finished when the run returns.
constexpr char kPartnerHandler[] =
    "#!/bin/sh\n"
    "qvelha_log() { echo \"$*\" >> /run/ha.log; }\n"
    "case \"$(head -c 8 \"$1\")\" in\n"
    "  \"P_CHKREQ\")\n"
    "    echo old >> /run/ha.log\n"
    "    ;;\n"
    "  \"STRUCT  \")\n"
    "    echo struct >> /run/ha.log\n"
    "    ;;\n"
    "esac\n"
    "wait\n";

// Tests the inserted shell code by running it. PatchHandler() lets a real pre run edit the
// handler, and Deliver() then plays the partner that receives a message, so the branch under test
// is the one the updater really wrote.
class PartnerBranch : public HookRun {
protected:
    // Runs -k pre on this node's side to patch the handler, then keeps it.
    void PatchHandler(bool packaged) {
        // The pair must be active and healthy, since the hook leaves the handler alone otherwise.
        HaActive();
        if (packaged) Put("/var/packages/Fenwaro/INFO", "package=\"Fenwaro\"\n");
        // Has to be in place before Pre(), which edits this file.
        Put(kHandler, kPartnerHandler, 0755);
        InstallHaTool(packaged ? kPackagedTool : kBuiltInTool, "healthy");
        sandbox::InstallFake(kRsync);
        sandbox::InstallFake(kBuiltInCrmNode);
        // A fatal assertion in a helper leaves only the helper; the calling test goes on and fails
        // at its own checks.
        ASSERT_EQ(Pre(), 0);
        InstallHaTool(packaged ? kPackagedTool : kBuiltInTool, "healthy");  // fresh call log
    }
    static sandbox::RunResult Deliver(const std::string &message) {
        // The handler does not get the message itself as its argument but the name of a file
        // holding it.
        Put("/tmp/ha/msg.in", message);
        return sandbox::RunProcess({"/bin/sh", kHandler, "/tmp/ha/msg.in"},
                                   sandbox::RunOptions().Env("HA_PREFIX=/usr/qvel/qvelha"));
    }
};

// One answer of the packaged pair's patch check. The result is the code sent back to the
// requester: 0 for allowed, 1 for refused by the web API, 2 for too little volume space and 3 when
// the patch tool rejects the file.
struct PatchCheckCase {
    const char *name;
    const char *productVersion;
    const char *status;  // web-API answer
    int checkExit;       // qvelupgrade --check-pat
    const char *result;
    const char *size;    // in /tmp/server.pat.size while the web API runs
};

// gtest finds this overload through the type and prints the case name in place of a byte dump.
void PrintTo(const PatchCheckCase &c, std::ostream *os) { *os << c.name; }

class PatchCheckBranch : public PartnerBranch, public ::testing::WithParamInterface<PatchCheckCase> {};

TEST_P(PatchCheckBranch, AnswersTheRequester) {
    const auto &c = GetParam();
    PatchHandler(true);
    const std::string patch = "/volume1/my patch;x.pat";  // a blank and a ';' stay one word
    Put(patch, std::string(1000, 'p'));
    sandbox::InstallFake("/usr/qvel/bin/qvelgetkeyvalue", {FakeAnswer(0, std::string(c.productVersion) + "\n")});
    // The size file exists only while the web API runs, so the fake copies it during the call for
    // the check below.
    sandbox::InstallFake(kWebApi, {FakeAnswer(0, c.status).WithScript("cat /tmp/server.pat.size > /run/size.seen")});
    sandbox::InstallFake("/usr/qvel/sbin/qvelupgrade", {FakeAnswer(c.checkExit, "tool says no\n")});
    // The answer file is gone once sent: keep a copy of what was sent.
    sandbox::InstallFake("/usr/local/bin/crm_node",
                         {FakeAnswer().WithScript("cat \"${2#--mesg=-fIlE-:}\" > /run/answer.sent")});
    sandbox::Symlink("/run/victim", "/tmp/server.pat.size");  // a planted link is not written through

    // The id is padded to eight characters, so the path starts at character 17: P_CHKREQ takes 1
    // to 8 and four blanks with 4242 take 9 to 16.
    const auto run = Deliver("P_CHKREQ    4242" + patch);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(sandbox::Exists("/run/answer.sent"))
        << run.err << sandbox::ReadFileIfExists("/run/ha.log").value_or("")
        << sandbox::FakeCallCount("/usr/local/bin/crm_node") << sandbox::FakeCallCount(kWebApi)
        << sandbox::FakeCallCount("/usr/qvel/sbin/qvelupgrade") << sandbox::FakeCallCount(kPackagedTool)
        << sandbox::FakeCallCount("/usr/qvel/bin/qvelgetkeyvalue");

    EXPECT_EQ(sandbox::ReadFile("/run/size.seen"), std::string(c.size) + "\n");
    EXPECT_FALSE(sandbox::Exists("/run/victim"));
    EXPECT_FALSE(sandbox::Exists("/tmp/server.pat.size"));
    // The answer repeats the requester's id without its padding, followed by the result code with
    // no line break at the end.
    EXPECT_EQ(sandbox::ReadFile("/run/answer.sent"), std::string("P_CHKRES\n4242\n") + c.result);
    auto sent = sandbox::FakeCalls("/usr/local/bin/crm_node");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Args().at(0), "--node=node-b");
    // The file name ends in a part that varies, so only the beginning is compared; rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(sent[0].Args().at(1).rfind("--mesg=-fIlE-:/tmp/ha/.ha.patch.check.", 0), 0u);
    EXPECT_FALSE(sandbox::Exists("/tmp/ha/msg.in"));
    // The received patch is kept only when the check allows it; every other result removes it.
    EXPECT_EQ(sandbox::Exists(patch), std::string(c.result) == "0");
    const std::string log = sandbox::ReadFile("/run/ha.log");
    EXPECT_NE(log.find("[check patch_new]"), std::string::npos);
    EXPECT_EQ(log.find("old"), std::string::npos);  // the new branch took the message
    if (std::string(c.result) != "0") {
        EXPECT_NE(log.find("check-pat failed: qvelupgrade --check-pat fail"), std::string::npos) << log;
    }
    // The patch tool is asked only if the web API has allowed the upgrade, so the refused rows may
    // have no call at all and the first entry must not be read for them.
    if (c.checkExit == 0 && sandbox::FakeCallCount("/usr/qvel/sbin/qvelupgrade") > 0) {
        EXPECT_EQ(sandbox::FakeCalls("/usr/qvel/sbin/qvelupgrade")[0].Args(),
                  (std::vector<std::string>{"--check-pat", patch}));
    }
}

// The patch is 1000 bytes long. Product version 6.2.2 reports this size, while 7.0 reports half of
// it, 500. In the last row the web API allows the upgrade and the patch tool's exit code 1 alone
// turns the result into 3.
INSTANTIATE_TEST_SUITE_P(
    Results, PatchCheckBranch,
    ::testing::Values(
        PatchCheckCase{"allowed", "6.2.2", "{\"data\":{\"allow_upgrade\":true}}", 0, "0", "1000"},
        PatchCheckCase{"halved", "7.0", "{\"data\":{\"allow_upgrade\":true}}", 0, "0", "500"},
        PatchCheckCase{"refused", "6.2.2", "{\"data\":{\"allow_upgrade\":false}}", 0, "1", "1000"},
        PatchCheckCase{"space", "6.2.2", "{\"data\":{\"allow_upgrade\":false},\"error\":\"no enough volume space\"}", 0,
                       "2", "1000"},
        PatchCheckCase{"badpatch", "6.2.2", "{\"data\":{\"allow_upgrade\":true}}", 1, "3", "1000"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PartnerBranch, WatchClearsBusyFlagFromStandbyUntilOnline) {
    PatchHandler(false);
    Put("/upd@te.pat", "");
    Put("/tmp/ha/ha_remote_busy", "");
    // The first "online" must not end the watch, because the node has not yet been in standby. The
    // second answer starts the wait for its return, the third names only node-ab, and the fourth
    // finally lists node-a.
    sandbox::InstallFake("/bin/crm", {FakeAnswer(0, "Node node-a: online\n"),
                                      FakeAnswer(0, "Node node-a: standby\n"),
                                      FakeAnswer(0, "Online: [ node-ab ]\n"),
                                      FakeAnswer(0, "Online: [ node-a ]\n")});
    sandbox::ClearSleeps();
    const auto run = Deliver("UPDT_PRE");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sandbox::FakeCallCount("/bin/crm"), 4);  // a longer name is not this node
    EXPECT_FALSE(sandbox::Exists("/tmp/ha/ha_remote_busy"));
    // One sleep follows the first answer, and the third and fourth answers cost ten passes each: 1
    // + 10 + 10 = 21.
    EXPECT_EQ(sandbox::Sleeps().size(), 21u);  // one while waiting, then twice ten passes
    for (const auto &call : sandbox::FakeCalls("/bin/crm")) EXPECT_EQ(call.Args(), (std::vector<std::string>{"status"}));
}
