/*
 * Writes the files that tell the updater which machine, system build and patch it has to deal
 * with, and prepares the partition that holds the old loader. Helpers share files: SetBuild and
 * SetSystemRecord both write VERSION, SetDualController and SetSystemRecord both write
 * qvelinfo.conf. Each writes the whole file, so the last call decides and the keys that only the
 * other one sets are gone.
 */
#include "fixture.hpp"

#include <sys/stat.h>

#include "support/sandbox.hpp"

namespace fbtest {
void SetEfiPlatform(bool efi) {
    sandbox::MakeDirs("/sys/class/dmi/id");
    sandbox::WriteFile("/sys/class/dmi/id/product_name", efi ? "Zoduziv\n" : "KT8075qe+\n");
}

void SetHwVersion(const std::string &line) { sandbox::SetKernelEntry("qvel_hw_version", line); }

void SetBuild(int buildnumber) {
    sandbox::WriteFile("/etc.defaults/VERSION", "buildnumber=\"" + std::to_string(buildnumber) + "\"\n");
}

void SetDualController(bool dual) {
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", std::string("support_dual_head=\"") + (dual ? "yes" : "no") +
                                                          "\"\nunique=\"quarvell_x86_kt8075qe+\"\n");
}

void SetSystemRecord(int buildnumber, const std::string &unique) {
    sandbox::WriteFile("/etc.defaults/VERSION", "majorversion=\"4\"\nminorversion=\"3\"\nbuildphase=\"0\"\n"
                                                "productversion=\"4.3\"\nbuildnumber=\"" +
                                                    std::to_string(buildnumber) + "\"\n");
    sandbox::WriteFile("/etc.defaults/qvelinfo.conf", "unique=\"" + unique + "\"\n");
}

void WriteFactoryPatch(const FactoryPatch &p) {
    const std::string dir = kPatch;
    sandbox::MakeDirs(dir);
    sandbox::WriteFile(dir + "/zImage", "kernel image\n");
    sandbox::WriteFile(dir + "/rd.gz", "ramdisk\n");
    std::string manifest = ManifestLine(dir + "/zImage", "zImage") + ManifestLine(dir + "/rd.gz", "rd.gz");
    if (p.withLoader) {
        sandbox::WriteFile(dir + "/" + p.loaderName, p.loader);
        std::string line = ManifestLine(dir + "/" + p.loaderName, p.loaderName);
        // Replaces only the text before the first space, so "987 12 stage2" would become "1 12
        // stage2": the entry still names the loader.
        if (p.badLoaderLine) line = "1 " + line.substr(line.find(' ') + 1);
        manifest += line;
    } else {
        // An earlier call in the same test may have left a loader here.
        sandbox::RemoveAll(dir + "/" + p.loaderName);
    }
    sandbox::WriteFile(dir + "/checksum.qvel", manifest);
    if (p.grubVer.empty())
        sandbox::RemoveAll(dir + "/GRUB_VER");
    else
        sandbox::WriteFile(dir + "/GRUB_VER", p.grubVer);
}

void WriteFactoryPartition(const std::map<std::string, std::string> &files) {
    // Formatting first drops the files of an earlier call; an empty map leaves a bare file system.
    sandbox::FormatBootPartition(sandbox::kBoot1);
    if (!files.empty()) sandbox::PutBootFiles(sandbox::kBoot1, files);
}
}  // namespace fbtest
