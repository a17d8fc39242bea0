// A fake SAS transport tree in sysfs, for tests of the enclosure library.
//
// Real directories go under "<root>/sys/devices/..." and the class entries
// ("/sys/class/sas_host", "scsi_host", "sas_expander", "sas_device", "sas_phy",
// "/sys/block") are relative symlinks into them, laid out as the Linux SAS
// transport class does. Globs over the class entries, ".." steps behind a
// symlink and realpath therefore behave as on a real server:
//
//   host0/                                   (SysfsHost::dir)
//     scsi_host/host0/{host_sas_address,board_name}  <- /sys/class/scsi_host/host0
//     sas_host/host0/device -> ../..                 <- /sys/class/sas_host/host0
//     phy-0:K/port -> ../port-0:P
//     port-0:P/phy-0:K -> ../phy-0:K         (one link per phy of the port)
//     port-0:P/expander-0:E/                 (SysfsExpander::dir)
//       sas_expander/expander-0:E/{vendor_id,product_id,product_rev}
//       sas_device/expander-0:E/sas_address
//       phy-0:E:K, port-0:E:P/...            (as the host's)
//       port-0:E:P/end_device-0:E:P/target0:0:T/0:0:T:0/   (enclosure services)
//         enclosure/0:0:T:0/device -> ../..
//         scsi_generic/sgN/dev               ("major:minor")
//     port-0:P/end_device-0:P/target0:0:T/0:0:T:0/         (a disk, SysfsDisk::scsi_dir)
//       sas_address, block:sasN -> block/sasN, block/sasN/device -> ../..
//                                            <- /sys/block/sasN
//
// The enclosure services device of an expander sits on one virtual phy after
// its real ones (phy index = ExpanderOptions::phys). Every helper throws
// std::runtime_error when the file system refuses; tests that use the real
// "/sys" run in the appliance sandbox (its /sys is an empty tmpfs).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sandbox {

struct SysfsHost {
    int number = 0;
    std::string name;         // "host0"
    std::string dir;          // device directory
    std::string scsi_host_dir;  // dir/scsi_host/hostN (host_sas_address, board_name)
};

struct SysfsExpander {
    int host = 0;
    int number = 0;
    std::string name;          // "expander-0:1"
    std::string dir;           // device directory
    std::string class_dir;     // dir/sas_expander/<name> (vendor_id, product_id, product_rev)
    std::string sas_device_dir;  // dir/sas_device/<name> (sas_address)
    std::string ses_dir;       // scsi device of the enclosure services device, "" without one
    std::string sg_name;       // "sg3", "" without one
    std::string sg_dir;        // ses_dir/scsi_generic/<sg_name> (dev)
};

struct SysfsDisk {
    int number = 0;
    std::string name;       // "sas12"
    std::string scsi_dir;   // scsi device directory (sas_address, block:<name>)
    std::string block_dir;  // scsi_dir/block/<name>
    std::string end_device;  // "end_device-0:0:3"
};

struct ExpanderOptions {
    uint64_t sas_address = 0;
    std::string vendor_id = "QVEL";
    std::string product_id = "VB4854sas";
    std::string product_rev = "0100";
    int phys = 36;     // real phys phy-H:E:0 .. phys-1
    bool ses = true;   // an enclosure services device with an sg node
    int sg = -1;       // sg number; -1 takes the next free one
    int sg_major = 21;  // "dev" is "<sg_major>:<sg number>"
};

class SysfsTree {
public:
    // root "" builds under the real "/sys" (sandbox only); another root (a
    // scratch directory) builds "<root>/sys/...".
    explicit SysfsTree(std::string root = "");

    // SAS host "host<number>" with phys phy-N:0 .. phys-1.
    SysfsHost AddHost(int number, uint64_t sas_address, const std::string &board_name, int phys = 8);

    // An expander attached through `phys` of the host or of a (master)
    // expander: one port holds them all (a wide port when several).
    SysfsExpander AddExpander(const SysfsHost &host, const std::vector<int> &phys, const ExpanderOptions &opts);
    SysfsExpander AddExpander(const SysfsExpander &parent, const std::vector<int> &phys,
                              const ExpanderOptions &opts);

    // Disk "sas<disk_number>" with its SAS address, on one phy.
    SysfsDisk AddDisk(const SysfsHost &host, int phy, int disk_number, uint64_t sas_address);
    SysfsDisk AddDisk(const SysfsExpander &expander, int phy, int disk_number, uint64_t sas_address);

    // Writes `text` as it stands (no newline added) to an attribute file;
    // parents are created. RemoveAttr deletes it (missing is fine).
    void SetAttr(const std::string &path, std::string_view text);
    void RemoveAttr(const std::string &path);

    // "<root>/sys" and the like: the prefix of every path of this tree.
    std::string Path(const std::string &abs) const { return root_ + abs; }
    // The sysfs text of a SAS address: "0x5000c50000000001\n".
    static std::string AddressText(uint64_t address);

private:
    struct Parent {
        std::string dir;
        std::string phy_prefix;   // "phy-0:" or "phy-0:1:"
        std::string port_prefix;  // "port-0:" or "port-0:1:"
        std::string end_prefix;   // "end_device-0:" or "end_device-0:1:"
        int host = 0;
        std::string key;
    };
    Parent HostParent(const SysfsHost &h) const;
    Parent ExpanderParent(const SysfsExpander &e) const;
    std::string MakePort(const Parent &p, const std::vector<int> &phys, std::string *port_name);
    SysfsExpander AddExpanderAt(const Parent &p, const std::vector<int> &phys, const ExpanderOptions &opts);
    SysfsDisk AddDiskAt(const Parent &p, int phy, int disk_number, uint64_t sas_address);
    // end_device + target + scsi device below a port; returns the scsi device dir.
    std::string MakeEndDevice(const Parent &p, const std::string &port_dir, const std::string &port_name,
                              uint64_t sas_address, std::string *end_name);
    void MakeDir(const std::string &path);
    void Link(const std::string &target, const std::string &link);  // relative symlink
    void MakePhys(const std::string &dir, const std::string &prefix, int from, int to);

    std::string root_;
    std::map<std::string, int> next_port_;  // per parent device
    std::map<int, int> next_expander_;  // per host
    std::map<int, int> next_target_;    // per host
    std::map<int, std::string> host_dirs_;
    int next_sg_ = 0;
};

}  // namespace sandbox
