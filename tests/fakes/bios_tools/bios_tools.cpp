/*
 * Builds shell-script fakes of the firmware and module tools and reads back what they were asked
 * to do. The AMI fake keeps its state as small files under /run/fake-bios: installing it writes
 * exit-code lists and report contents, the script advances a counter per kind of call and appends
 * to record files, and the readers parse those records afterwards. Installing the AMI tool again
 * wipes that state, so read the records first.
 */
#include "fakes/bios_tools/bios_tools.hpp"

#include <sstream>
#include <string>

#include "support/sandbox.hpp"

namespace fakes::bios {
namespace {
constexpr const char *kState = "/run/fake-bios";

std::string Lines(const std::vector<int> &codes) {
    std::string s;
    for (int c : codes) s += std::to_string(c) + "\n";
    return s.empty() ? "0\n" : s;
}

std::vector<std::string> FileLines(const std::string &path) {
    std::vector<std::string> out;
    auto text = sandbox::ReadFileIfExists(path);
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// One script for all calls: the kind of call picks its exit-code list and
// its counter; the answer is then printed (reports) or recorded (flash).
const char kAmiScript[] = R"(d=/run/fake-bios
if [ "$1" = /s ]; then kind=old; elif [ "$2" = /u ]; then kind=new; else kind=flash; fi
n=$(( $(cat $d/$kind.count 2>/dev/null || echo 0) + 1 ))
echo $n > $d/$kind.count
code=$(sed -n "${n}p" $d/$kind.exits)
[ -n "$code" ] || code=$(tail -n 1 $d/$kind.exits)
[ "$code" = 0 ] || exit "$code"
case $kind in
old) cat $d/system_report ;;
new) if [ -f $d/report_ids ]; then sed -n 's/^rom_id=/ROM File ROM ID=/p' "$1"; else echo "no id"; fi ;;
flash) sed -n 's/^rom_id=//p' "$1" >> $d/flashed
       readlink amifldrv_mod.o >> $d/driver_links ;;
esac
exit 0
)";
}  // namespace

std::string ImageWithRomId(int id) { return "rom_id=" + std::to_string(id) + "\n"; }

void InstallGetKeyValue() {
    sandbox::InstallFake(kGetKeyValue,
                         {sandbox::FakeAnswer(0).WithScript(R"(sed -n "s/^$2=//p" "$1" | head -n 1)")});
}

void InstallAmiTool(const std::string &path, const AmiTool &tool) {
    sandbox::RemoveAll(kState);
    sandbox::MakeDirs(kState);
    const std::string d = kState;
    sandbox::WriteFile(d + "/old.exits", Lines(tool.oldReportExits));
    sandbox::WriteFile(d + "/new.exits", Lines(tool.newReportExits));
    sandbox::WriteFile(d + "/flash.exits", Lines(tool.flashExits));
    // The script tests whether this file exists; the wipe above keeps one from an earlier install
    // from switching the ids on.
    if (tool.reportIds) sandbox::WriteFile(d + "/report_ids", "");
    sandbox::WriteFile(d + "/system_report",
                       tool.reportIds ? "System ROM ID=" + std::to_string(tool.systemRomId) + "\n" : "no id\n");
    sandbox::InstallFake(path, {sandbox::FakeAnswer(0).WithScript(kAmiScript)});
}

std::vector<int> FlashedRomIds() {
    std::vector<int> ids;
    // An image without a rom_id line adds no line when flashed, so it does not appear in this
    // list.
    for (const auto &line : FileLines(std::string(kState) + "/flashed")) ids.push_back(std::stoi(line));
    return ids;
}

std::vector<std::string> DriverLinksAtFlash() { return FileLines(std::string(kState) + "/driver_links"); }

std::vector<std::string> Runs(const std::string &path) {
    std::vector<std::string> runs;
    for (const auto &call : sandbox::FakeCalls(path)) {
        std::string text;
        for (const auto &arg : call.Args()) text += (text.empty() ? "" : " ") + arg;
        runs.push_back(text);
    }
    return runs;
}

void InstallInsydeTool(const std::string &path, int exitCode) {
    sandbox::InstallFake(path, {sandbox::FakeAnswer(exitCode)});
}

void InstallModuleTools(int insmodExit, int rmmodExit) {
    sandbox::InstallFake(kInsmod, {sandbox::FakeAnswer(insmodExit)});
    sandbox::InstallFake(kRmmod, {sandbox::FakeAnswer(rmmodExit)});
}
}  // namespace fakes::bios
