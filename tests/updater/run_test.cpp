// Whole runs of the updater binary in the appliance sandbox: options, modes,
// the frame of the full upgrade and its failure exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_support.hpp"
#include "support/lock_holder.hpp"
#include "support/sandbox.hpp"
#include "usage_expected.hpp"

namespace {
using updt_test::ProgressRecord;
using updt_test::RunUpdater;
using updt_test::UpdateLogTexts;
using updt_test::UpdaterOptions;
using Texts = std::vector<std::string>;

// A reference to the array instead of a pointer keeps its size, so sizeof kUsage - 1 is the text's
// length without the closing zero.
constexpr const auto &kUsage = updt_test::kUsageLines;

bool Logged(const std::string &text) { return sandbox::SyslogContains(text); }

// Messages from other sources than `file` (each message starts with its
// source file's name): empty when nothing but that file's code logged.
Texts LoggedBeyond(const std::string &file) {
    Texts out;
    for (const std::string &m : sandbox::SyslogMessages())
        if (m.rfind(file + ":", 0) != 0) out.push_back(m);
    return out;
}

// The record as a reader takes it: the letter, ':' and the number up to the
// second ':'; what lies behind is the tail of an earlier, longer record.
std::string RecordRead() {
    // A record "R:0:" followed by old blanks is read as "R:0". Without two colons the text comes
    // back whole, which also covers an absent file.
    std::string r = ProgressRecord();
    size_t second = r.find(':', r.find(':') + 1);
    return second == std::string::npos ? r : r.substr(0, second);
}

// Builds the answer list for a fake tool: a single answer with the given exit code and otherwise
// default fields.
std::vector<sandbox::FakeAnswer> ExitWith(int code) {
    sandbox::FakeAnswer answer;
    answer.exit_code = code;
    return {answer};
}

UpdaterOptions As(const std::string &argv0, bool ignoreSigchld = false) {
    UpdaterOptions o;
    o.argv0 = argv0;
    o.ignoreSigchld = ignoreSigchld;
    return o;
}

// Sets up an installed system with an empty patch directory. umount is replaced by a fake that
// succeeds, so its calls can be counted and no real file system is touched.
class UpdtRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox::Inside());
        sandbox::MakeDirs("/initrd"); // an installed system unless a test removes it
        sandbox::MakeDirs(kPatch);
        sandbox::InstallFake("/usr/bin/umount", ExitWith(0));
    }
    // Must be called before the updater is started, because the missing /initrd is what makes the
    // run a network install.
    static void NetworkInstall() { sandbox::RemoveAll("/initrd"); }
    static constexpr const char *kPatch = "/volume1/upd@te";
    static constexpr const char *kProgram = "/volume1/upd@te/updater";
};

TEST_F(UpdtRun, HelpPrintsBannerAndUsageExactly) {
    auto run = RunUpdater({"-h"});
    EXPECT_EQ(run.status, 0);
    // Guards the subtraction in the next line: the sizes are unsigned, and a shorter output would
    // wrap to a huge offset.
    ASSERT_GT(run.out.size(), sizeof kUsage - 1);
    // Only the end of the output is compared, since the banner's text is not fixed here. The
    // newline count then allows exactly one line before the nine of the usage.
    EXPECT_EQ(run.out.substr(run.out.size() - (sizeof kUsage - 1)), kUsage);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 10); // banner + 9 usage lines
    EXPECT_EQ(ProgressRecord(), "");
    EXPECT_TRUE(Logged("Start of the updater..."));
    EXPECT_EQ(UpdateLogTexts(), Texts{"Start of the update..."});
}

// An exit with -1 reaches the parent as 255, because only the low eight bits are kept. The reading
// stops at the first bad option, so the "-a" and "-b" behind one never act.
TEST_F(UpdtRun, OptionErrorsExitMinusOneWithRecordAMinus21) {
    struct Row {
        std::vector<std::string> args;
        const char *line;
    } rows[] = {
        {{"-z"}, "updater: invalid option [?]"},
        {{"-v"}, "updater: invalid option [?]"}, // -v as the last argument
        {{"-x", "-a"}, "updater: invalid option [?]"},
        {{"-k", "middle"}, "updater: invalid option for -k [pre/post]"},
        {{"-k", "bad", "-b", "/volume1"}, "updater: invalid option for -k [pre/post]"},
    };
    for (auto &row : rows) {
        // The record and the log outlive a run, so both are cleared to make every row produce its
        // own.
        sandbox::RemoveAll("/tmp/update.progress");
        sandbox::ClearSyslog();
        auto run = RunUpdater(row.args);
        EXPECT_EQ(run.status, 255) << row.args[0];
        EXPECT_EQ(ProgressRecord(), "A:-21:      ") << row.args[0];
        EXPECT_TRUE(Logged(row.line)) << row.args[0];
        EXPECT_EQ(LoggedBeyond("updater_main.cpp"), Texts{}) << row.args[0]; // nothing ran
    }
    // Option errors are not failures of an upgrade: no closing line in the log.
    for (auto &t : UpdateLogTexts()) EXPECT_EQ(t, "Start of the update...");
}

// The step of -b runs as soon as the option is read and ends the program. The pre-check of -p
// therefore never starts, and the invalid -z is not even noticed.
TEST_F(UpdtRun, BiosOptionActsWhileReadingSoLaterOptionsAreIgnored) {
    sandbox::MakeDirs("/volume1/bios");
    auto run = RunUpdater({"-b", "/volume1/bios", "-p", "-z"});
    // -1 of the BIOS step is 21, any other result 0.
    EXPECT_EQ(run.status, Logged("fail to upgrade BIOS") ? 21 : 0);
    EXPECT_FALSE(Logged("Failed to get strings!"));
    EXPECT_FALSE(Logged("invalid option"));
    EXPECT_EQ(ProgressRecord(), "");
    EXPECT_EQ(UpdateLogTexts(), Texts{"Start of the update..."});
}

TEST_F(UpdtRun, FactoryAndBiosDirectoriesThatCannotBeEnteredExitThree) {
    for (const char *opt : {"-f", "-b"}) {
        sandbox::ClearSyslog();
        auto run = RunUpdater({opt, "/volume1/missing"});
        // The directory is entered before any work, so a missing one ends the run with 3 and only
        // the main source file has logged.
        EXPECT_EQ(run.status, 3) << opt;
        EXPECT_TRUE(Logged("fail to chdir, errno = 2, No such file or directory")) << opt;
        EXPECT_EQ(LoggedBeyond("updater_main.cpp"), Texts{}) << opt; // nothing else ran
    }
}

// Each option selects a mode that replaces the full upgrade. A status of -1 in the table leaves
// the mode's own result unchecked, and what counts then is that neither closing message of an
// upgrade appears.
TEST_F(UpdtRun, ModesOfAnInstalledSystem) {
    struct Row {
        std::vector<std::string> args;
        int status; // -1: the mode's own result
        const char *line;
    } rows[] = {
        {{"-p"}, -1, nullptr},
        {{"-k", "pre"}, -1, nullptr},
        {{"-k", "post"}, -1, nullptr},
        {{"-a", "/tmpRoot"}, 255, "fail to verify recover patch at /tmpRoot/.qvel/patch"},
        {{"-d", "/volume1/upd@te"}, 255, "Bad parameters: is network install: 0"},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.args[0] + (row.args.size() > 1 ? " " + row.args[1] : ""));
        sandbox::ClearSyslog();
        auto run = RunUpdater(row.args, As(kProgram));
        if (row.status >= 0) {
            EXPECT_EQ(run.status, row.status);
        }
        if (row.line) {
            EXPECT_TRUE(Logged(row.line));
        }
        // The mode ran instead of the full upgrade.
        EXPECT_FALSE(Logged("Failed to accomplish the update"));
        EXPECT_FALSE(Logged("Congratulations"));
    }
    // The pre-check answers 0 or 62 only.
    auto pre = RunUpdater({"-p"}, As(kProgram));
    // The table above does not check the status of -p, so a separate run does.
    EXPECT_TRUE(pre.status == 0 || pre.status == 62) << pre.status;
    EXPECT_EQ(sandbox::FakeCallCount("/usr/bin/umount"), 0); // -d left the disks alone
    EXPECT_EQ(ProgressRecord(), "");
    for (auto &t : UpdateLogTexts()) EXPECT_EQ(t, "Start of the update...");
}

// The fake mount succeeds but puts nothing in /tmpRoot, so the check finds no system there and
// accepts the disk with 0. The argument lists pin one mount of the first partition and one forced
// unmount.
TEST_F(UpdtRun, DiskCheckInANetworkInstallAcceptsADiskWithoutSystem) {
    NetworkInstall();
    sandbox::InstallFake("/usr/bin/mount", ExitWith(0));
    auto run = RunUpdater({"-d", "/volume1/upd@te"});
    EXPECT_EQ(run.status, 0);
    auto mounts = sandbox::FakeCalls("/usr/bin/mount");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].Args(), (Texts{"/dev/sda1", "/tmpRoot"}));
    auto umounts = sandbox::FakeCalls("/usr/bin/umount");
    ASSERT_EQ(umounts.size(), 1u);
    EXPECT_EQ(umounts[0].Args(), (Texts{"-f", "/tmpRoot"}));
}

TEST_F(UpdtRun, DiskCheckWhoseMountFailsIsFiveAndStillUnmounts) {
    NetworkInstall();
    sandbox::InstallFake("/usr/bin/mount", ExitWith(32));
    auto run = RunUpdater({"-d", "/volume1/upd@te"});
    EXPECT_EQ(run.status, 5);
    EXPECT_TRUE(Logged("fail to mount root partition at /tmpRoot"));
    // The unmount is still tried after the failed mount, so the cleanup does not depend on how far
    // the check came.
    EXPECT_EQ(sandbox::FakeCallCount("/usr/bin/umount"), 1);
}

// Without /initrd the options -p and -k select nothing, and the run goes on as a full upgrade.
// Disabling NCQ comes before the patch directory is entered, so its message appears even though
// the run ends with 3.
TEST_F(UpdtRun, NetworkInstallRunsDisableNcqAndIgnoresPrecheckAndHooks) {
    NetworkInstall();
    const char *ncq = "/usr/qvel/etc/rc.d/J30DisableNCQ.sh";
    sandbox::InstallFake(ncq, ExitWith(0));
    for (auto args : {Texts{"-p"}, Texts{"-k", "pre"}}) {
        sandbox::ClearSyslog();
        // The missing directory stops the full upgrade early, at a known point with a known
        // status.
        sandbox::RemoveAll("/volume1/upd@te");
        auto run = RunUpdater(args, As(kProgram));
        // The full upgrade ran instead, and stopped where the patch directory is missing.
        EXPECT_EQ(run.status, 3) << args[0];
        EXPECT_TRUE(Logged("Disable NCQ done")) << args[0];
        EXPECT_FALSE(Logged("Failed to get strings!")) << args[0];
        EXPECT_FALSE(Logged("updater_hook.cpp:")) << args[0]; // the hook walker did not run
    }
    // One call for each of the two runs above.
    EXPECT_EQ(sandbox::FakeCallCount(ncq), 2);

    // Installing the fake again starts a new count, so the next check expects 1 and not 3. A
    // script that fails is still called, but the success message must be missing.
    sandbox::InstallFake(ncq, ExitWith(1));
    sandbox::ClearSyslog();
    RunUpdater({"-p"}, As(kProgram));
    EXPECT_EQ(sandbox::FakeCallCount(ncq), 1);
    EXPECT_FALSE(Logged("Disable NCQ done"));
}

// A caller that left SIGCHLD ignored would make the shell's children
// unwaitable: every status would be lost.
TEST_F(UpdtRun, SigchldIgnoredByTheCallerIsReset) {
    NetworkInstall();
    sandbox::InstallFake("/usr/qvel/etc/rc.d/J30DisableNCQ.sh", ExitWith(0));
    sandbox::InstallFake("/usr/bin/mount", ExitWith(0));
    auto run = RunUpdater({"-d", "/volume1/upd@te"}, As(UPDATER_BIN, true));
    EXPECT_EQ(run.status, 0);
    // These checks depend on the exit status of child processes. With SIGCHLD still ignored the
    // system discards that status, and commands that worked would look like failures.
    EXPECT_TRUE(Logged("Disable NCQ done"));
    EXPECT_FALSE(Logged("fail to make directory"));
    EXPECT_EQ(sandbox::FakeCallCount("/usr/bin/mount"), 1);
}

// The script exists and would succeed, so a count of 0 shows that an installed system does not
// call it.
TEST_F(UpdtRun, NoNcqScriptOnAnInstalledSystem) {
    const char *ncq = "/usr/qvel/etc/rc.d/J30DisableNCQ.sh";
    sandbox::InstallFake(ncq, ExitWith(0));
    RunUpdater({"-p"});
    EXPECT_EQ(sandbox::FakeCallCount(ncq), 0);
}

// Follows the failure exit from end to end: the status 3 appears as the exit code, negated in the
// record "A:-3", and again in the closing line of both logs.
TEST_F(UpdtRun, MissingPatchDirectoryEndsWithThreeAndTheClosingLog) {
    sandbox::RemoveAll(kPatch);
    auto run = RunUpdater({}, As(kProgram));
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(ProgressRecord(), "A:-3:      ");
    EXPECT_TRUE(Logged("fail to chdir, errno = 2, No such file or directory"));
    // The blank after "v." is an empty build number; the next test supplies one.
    EXPECT_TRUE(Logged("No need to reset reason for v. "));
    EXPECT_TRUE(Logged("Failed to accomplish the update! (errno = 3)"));
    EXPECT_EQ(UpdateLogTexts(), (Texts{"Start of the update...", "Failed to accomplish the update! (errno = 3)"}));
}

// The build number of the installed system decides whether the reset runs. The patch directory is
// removed only to reach the failure exit quickly.
TEST_F(UpdtRun, ResetReasonRunsOnBuild7135) {
    sandbox::WriteFile("/etc.defaults/VERSION", "buildnumber=\"7135\"\n");
    sandbox::RemoveAll(kPatch);
    RunUpdater({}, As(kProgram));
    EXPECT_TRUE(Logged("Start reset reason for v.7135 "));
    EXPECT_FALSE(Logged("No need to reset reason"));
}

// A patch that holds "noflashupdate" goes from the (skipped) analysis
// straight to the enclosure stage, whose failure rolls back.
class UpdtGroupRun : public UpdtRun {
protected:
    // The patch's manufacturing hook: records its arguments one per line.
    static void InstallManutil(const std::string &patch, int exitCode) {
        // The shell's printf repeats its format for each argument, giving one line per argument.
        // The file is appended to, so a second call adds to the first.
        sandbox::InstallScript(patch + "/updater_manutil",
                               "printf '%s\\n' \"$@\" >> /run/manutil.calls\nexit " + std::to_string(exitCode) + "\n");
    }
    // A run without flash stage either fails in a later stage that rolls back
    // (the enclosure firmware, 66, record A:-66) or succeeds (R:0).
    static void ExpectEndedAfterTheFlashStage(int status) {
        // Both endings are accepted, because the enclosure stage may or may not work in the
        // sandbox. The status, the record and the last log line must then agree with each other.
        if (status == 0) {
            EXPECT_EQ(RecordRead(), "R:0");
            EXPECT_EQ(UpdateLogTexts().back(),
                      "Congratulations!! The update has been completed!! Do configupdate when next bootup.");
        } else {
            EXPECT_EQ(status, 66);
            EXPECT_EQ(RecordRead(), "A:-66");
            EXPECT_EQ(UpdateLogTexts().back(), "Failed to accomplish the update! (errno = 66)");
        }
    }
    // Splits the recorded calls at the line ends. A missing file gives an empty list, so a hook
    // that never ran shows up as a mismatch. An argument that itself contained a line break would
    // count as two.
    static Texts ManutilArgs() {
        Texts args;
        std::string all = sandbox::ReadFileIfExists("/run/manutil.calls").value_or("");
        for (size_t pos = 0, nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1)
            args.push_back(all.substr(pos, nl - pos));
        return args;
    }
    // Prepares a patch that skips the flash stage and whose hook succeeds, plus a backup directory
    // with an old image. The tests later expect that directory to be gone, whichever way the run
    // ends.
    static void MakePatch(const std::string &volume) {
        std::string patch = volume + "/upd@te";
        sandbox::MakeDirs(patch);
        sandbox::WriteFile(patch + "/noflashupdate", "");
        InstallManutil(patch, 0);
        sandbox::MakeDirs(volume + "/qvelb@ckup");
        sandbox::WriteFile(volume + "/qvelb@ckup/zImage", "old");
    }
};

TEST_F(UpdtGroupRun, VolumePathsWithBlanksAndShellWordsAreOnePlainPath) {
    // The second name is a real nested directory: "v; touch ", then "tmp", then "x". If it reached
    // a shell unquoted, the part after the semicolon would run as a command and create /tmp/x.
    for (std::string volume : {"/volume 1", "/v; touch /tmp/x"}) {
        SCOPED_TRACE(volume);
        MakePatch(volume);
        sandbox::ClearSyslog();
        // Started through PATH: the patch directory is "upd@te" on the volume.
        auto run = RunUpdater({"-g", "-v", volume}, As("updater"));
        ExpectEndedAfterTheFlashStage(run.status);
        EXPECT_TRUE(Logged("==== Skip flash update ===="));
        // Exactly two entries show that neither path was split at its blanks.
        EXPECT_EQ(ManutilArgs(), (Texts{volume + "/upd@te", volume}));
        // The hook appends to this file, so the next volume would otherwise see the arguments of
        // this one too.
        sandbox::RemoveAll("/run/manutil.calls");
        EXPECT_FALSE(sandbox::Exists(volume + "/qvelb@ckup")); // removed by the failure or success exit
        EXPECT_FALSE(sandbox::Exists("/tmp/x"));
        EXPECT_FALSE(Logged("fail to rollback flash")); // no flash stage: nothing to restore
        EXPECT_FALSE(Logged("fail to remove"));
    }
}

// No -v is given, so the volume comes from the model's setting: with support_emmc_boot the patch
// and the backup are looked for under /tmp.
TEST_F(UpdtGroupRun, GroupUpdateOnAnEmmcModelWorksOnTmp) {
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "support_emmc_boot=\"yes\"\n");
    MakePatch("/tmp");
    auto run = RunUpdater({"-g"}, As("updater"));
    ExpectEndedAfterTheFlashStage(run.status);
    EXPECT_EQ(ManutilArgs(), (Texts{"/tmp/upd@te", "/tmp"}));
    EXPECT_FALSE(sandbox::Exists("/tmp/qvelb@ckup"));
}

// The small-update identity check (-r), also with -g.
class UpdtSmallUpdate : public UpdtRun {
protected:
    // Gives the installed system its identity. Its "unique" value, qvel_x86_zj1, is what the
    // patch's VERSION file is compared with.
    void SetUp() override {
        UpdtRun::SetUp();
        sandbox::WriteFile("/etc.defaults/VERSION",
                           "majorversion=\"6\"\nminorversion=\"2\"\nbuildnumber=\"25556\"\nbuildphase=\"0\"\n"
                           "productversion=\"6.2.4\"\n");
        sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "unique=\"qvel_x86_zj1\"\n");
    }
};

// Every mismatch ends with 12 and the record "A:-12", whether the model differs, the value is
// absent or the file is missing. An empty file is reported like a missing one, and adding -g does
// not bypass the check.
TEST_F(UpdtSmallUpdate, IdentityTable) {
    struct Row {
        const char *what;
        const char *version; // nullptr: no VERSION file
        std::vector<std::string> extra;
        int status;
        const char *line;
    } rows[] = {
        {"other model", "unique=\"qvel_x86_zj2\"\n", {}, 12, "Org Unique = [qvel_x86_zj1], New Unique=[qvel_x86_zj2]"},
        {"no VERSION", nullptr, {}, 12, "the file [/volume1/upd@te/VERSION] is not exist"},
        {"empty VERSION", "", {}, 12, "the file [/volume1/upd@te/VERSION] is not exist"},
        {"no unique", "buildnumber=\"1\"\n", {}, 12, "Fail to Read Patch Unique"},
        {"with -g too", "unique=\"qvel_x86_zj2\"\n", {"-g"}, 12, "Org Unique = [qvel_x86_zj1], New Unique=[qvel_x86_zj2]"},
        // The same model passes on to the later steps.
        {"same model", "unique=\"qvel_x86_zj1\"\n", {}, -1, nullptr},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.what);
        sandbox::ClearSyslog();
        // A null version must mean that no file is there, so the one written for the previous row
        // has to go first.
        sandbox::RemoveAll("/volume1/upd@te/VERSION");
        if (row.version) sandbox::WriteFile("/volume1/upd@te/VERSION", row.version);
        std::vector<std::string> args = row.extra;
        args.insert(args.end(), {"-r", "/volume1"});
        auto run = RunUpdater(args, As(kProgram));
        // The matching model proves only that the check was passed. How the run ends afterwards is
        // left open, as long as it is not with 12.
        if (row.status < 0) {
            EXPECT_NE(run.status, 12);
            EXPECT_FALSE(Logged("fail to analyze smallupdate Unique"));
            continue;
        }
        EXPECT_EQ(run.status, row.status);
        EXPECT_TRUE(Logged(row.line));
        EXPECT_TRUE(Logged("fail to analyze smallupdate Unique"));
        EXPECT_EQ(ProgressRecord(), "A:-12:      ");
    }
}

// The option error still ends with 255 while the lock is held. Only its record is lost, and the
// old "P:40" stays complete.
TEST_F(UpdtRun, ProgressLockHeldByAnotherProcessLosesTheRecordOnly) {
    sandbox::WriteFile("/tmp/update.progress", "P:40:      ");
    qvel::test::LockHolder holder("/tmp/update.progress");
    ASSERT_TRUE(holder.locked());
    sandbox::ClearSleeps();
    auto run = RunUpdater({"-z"});
    holder.Release();
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ProgressRecord(), "P:40:      ");
    auto sleeps = sandbox::Sleeps();
    // Parentheses make this a list of 20 equal entries: the writer waits 20 times between its
    // attempts and then gives up, so a held lock cannot block the updater for good.
    EXPECT_EQ(sleeps, Texts(20, "usleep 337"));
}

// A link in place of the progress file costs the record, but the exit status stays that of the
// option error and the link's target keeps its content.
TEST_F(UpdtRun, ProgressFileIsNeverWrittenThroughAPlantedLink) {
    sandbox::WriteFile("/etc/victim", "keep");
    sandbox::Symlink("/etc/victim", "/tmp/update.progress");
    auto run = RunUpdater({"-z"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(sandbox::ReadFile("/etc/victim"), "keep");
}
}  // namespace
