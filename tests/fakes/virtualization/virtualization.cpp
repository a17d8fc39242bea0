/*
 * Installs fakes that answer by exit code and reads back what was run. Each exit code, or pseudo
 * code, becomes a small shell script given to the sandbox's fake installer, except that a tool
 * that cannot be run becomes a plain text file. Runs merges the recorded calls of all four paths
 * into one ordered list.
 */
#include "fakes/virtualization/virtualization.hpp"

#include <algorithm>
#include <string>

#include "support/sandbox.hpp"

namespace fakes::virt {
namespace {
std::string ExitSnippet(int code) {
    // $$ is the shell running the snippet, so that shell dies by the signal instead of returning a
    // code.
    if (code == kKilled) return "kill -9 $$";
    return "exit " + std::to_string(code);
}

void Install(const std::string &path, int code) {
    if (code == kNotExecutable) {
        // Whatever was at the path goes first, so the plain file does not inherit an earlier fake.
        sandbox::RemoveAll(path);
        sandbox::MakeDirs(path.substr(0, path.rfind('/')));
        sandbox::WriteFile(path, "not a program\n", 0644);
        return;
    }
    sandbox::InstallFake(path, {sandbox::FakeAnswer(0).WithScript(ExitSnippet(code))});
}
}  // namespace

void InstallClusterTool(const ClusterTool &a) {
    // One file serves all options, so only clusterSize is checked for kNotExecutable, and it then
    // applies to the whole tool.
    if (a.clusterSize == kNotExecutable) {
        Install(kClusterTool, kNotExecutable);
        return;
    }
    std::string script = "case \"$1\" in\n";
    script += "--cluster-size) " + ExitSnippet(a.clusterSize) + ";;\n";
    script += "--is-all-vm-stop-in-cluster) " + ExitSnippet(a.allVmStop) + ";;\n";
    script += "--nxm-upgrade-prepare) " + ExitSnippet(a.prepare) + ";;\n";
    script += "--nxm-upgrade-prepare-rollback) " + ExitSnippet(a.rollback) + ";;\n";
    // Reached only when no case arm matched, since each arm ends the shell itself.
    script += "esac\nexit 99\n";
    sandbox::InstallFake(kClusterTool, {sandbox::FakeAnswer(0).WithScript(script)});
}

void InstallGuestTool(int exitCode) { Install(kGuestTool, exitCode); }

void InstallPrepareProgram(const std::string &path, int exitCode) { Install(path, exitCode); }

void SetClusterActive(bool active) {
    sandbox::WriteFile(kCccInfo, active ? "runccc=\"yes\"\n" : "runccc=\"no\"\n");
}

std::vector<std::string> Runs() {
    struct Run {
        long seq;
        std::string text;
    };
    std::vector<Run> runs;
    const std::pair<const char *, const char *> tools[] = {
        {kClusterTool, "tool"}, {kGuestTool, "guest"}, {kPrepareFirst, "prepare1"}, {kPrepareSecond, "prepare2"}};
    for (const auto &[path, label] : tools) {
        for (const auto &c : sandbox::FakeCalls(path)) {
            std::string text = label;
            for (const auto &arg : c.Args()) text += " " + arg;
            runs.push_back({c.sequence, text});
        }
    }
    // The calls were gathered tool by tool, and the shared sequence number restores the order
    // across tools.
    std::sort(runs.begin(), runs.end(), [](const Run &x, const Run &y) { return x.seq < y.seq; });
    std::vector<std::string> out;
    for (auto &r : runs) out.push_back(std::move(r.text));
    return out;
}
}  // namespace fakes::virt
