/*
 * Builds device directories, attribute files and class symlinks on disk so that code walking sysfs
 * sees hosts, expanders and disks. A host comes first; its returned struct, or that of an
 * expander, is then passed in to hang further devices below it. Both kinds are reduced to a Parent
 * holding a directory and name prefixes, so one set of helpers serves either: MakePort claims
 * phys, then an expander or an end device goes into the new port. Counters in the object number
 * ports, expanders, targets and sg nodes, so names depend on the order of the calls.
 */
#include "support/sysfs_tree.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace sandbox {

namespace {

[[noreturn]] void Fail(const std::string &what, const std::error_code &ec) {
    throw std::runtime_error("sysfs tree: " + what + ": " + ec.message());
}

std::string Num(int n) { return std::to_string(n); }

}  // namespace

// Trailing slashes go because Path() appends strings that start with one. A root of "/" thus
// becomes "" and means the real /sys. The class directories are made up front, so listing one
// works before it has entries.
SysfsTree::SysfsTree(std::string root) : root_(std::move(root)) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    for (const char *d : {"/sys/devices", "/sys/class/sas_host", "/sys/class/scsi_host", "/sys/class/sas_expander",
                          "/sys/class/sas_device", "/sys/class/sas_phy", "/sys/class/sas_port", "/sys/block"})
        MakeDir(Path(d));
}

// Zero-padded to 16 digits, so address 0x1 gives "0x0000000000000001" and a newline.
std::string SysfsTree::AddressText(uint64_t address) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016llx\n", static_cast<unsigned long long>(address));
    return buf;
}

void SysfsTree::MakeDir(const std::string &path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) Fail("mkdir " + path, ec);
}

// The relative path is worked out from the text of both paths, so the target need not exist yet.
// For target host0 and link host0/scsi_host/host0/device it is "../..", counted from the directory
// that holds the link.
void SysfsTree::Link(const std::string &target, const std::string &link) {
    fs::path l(link);
    MakeDir(l.parent_path());
    fs::path rel = fs::path(target).lexically_relative(l.parent_path());
    std::error_code ec;
    // create_symlink fails on an existing name, so an old link goes first. The next call
    // overwrites ec, so if this removal fails, the error shows up there.
    fs::remove(l, ec);
    fs::create_symlink(rel, l, ec);
    if (ec) Fail("symlink " + link + " -> " + rel.string(), ec);
}

void SysfsTree::SetAttr(const std::string &path, std::string_view text) {
    MakeDir(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the check below also catches write errors that only appear
    // then.
    out.close();
    if (!out) throw std::runtime_error("sysfs tree: cannot write " + path);
}

void SysfsTree::RemoveAttr(const std::string &path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) Fail("remove " + path, ec);
}

// Covers from up to but not including to. The phys start without a "port" link, which is how
// MakePort recognises a free one.
void SysfsTree::MakePhys(const std::string &dir, const std::string &prefix, int from, int to) {
    for (int k = from; k < to; ++k) {
        std::string name = prefix + Num(k);
        std::string phy = dir + "/" + name;
        MakeDir(phy + "/sas_phy/" + name);
        Link(phy, phy + "/sas_phy/" + name + "/device");
        Link(phy + "/sas_phy/" + name, Path("/sys/class/sas_phy/" + name));
    }
}

SysfsHost SysfsTree::AddHost(int number, uint64_t sas_address, const std::string &board_name, int phys) {
    SysfsHost h;
    h.number = number;
    h.name = "host" + Num(number);
    char pci[96];
    // Host 0 lands under 0000:00:01.0/0000:01:00.0 and host 15 under 0000:00:10.0/0000:10:00.0, as
    // the numbers are hexadecimal. The mask keeps them to two digits.
    std::snprintf(pci, sizeof pci, "/sys/devices/pci0000:00/0000:00:%02x.0/0000:%02x:00.0/", (number + 1) & 0xff,
                  (number + 1) & 0xff);
    h.dir = Path(pci + h.name);
    h.scsi_host_dir = h.dir + "/scsi_host/" + h.name;
    MakeDir(h.scsi_host_dir);
    Link(h.dir, h.scsi_host_dir + "/device");
    SetAttr(h.scsi_host_dir + "/host_sas_address", AddressText(sas_address));
    SetAttr(h.scsi_host_dir + "/board_name", board_name + "\n");
    Link(h.scsi_host_dir, Path("/sys/class/scsi_host/" + h.name));
    std::string sas_host = h.dir + "/sas_host/" + h.name;
    MakeDir(sas_host);
    Link(h.dir, sas_host + "/device");
    Link(sas_host, Path("/sys/class/sas_host/" + h.name));
    MakePhys(h.dir, "phy-" + Num(number) + ":", 0, phys);
    host_dirs_[number] = h.dir;
    return h;
}

// The device directory doubles as the key of the port counter, so each host and each expander
// numbers its ports from 0.
SysfsTree::Parent SysfsTree::HostParent(const SysfsHost &h) const {
    std::string id = Num(h.number) + ":";
    return Parent{h.dir, "phy-" + id, "port-" + id, "end_device-" + id, h.number, h.dir};
}

SysfsTree::Parent SysfsTree::ExpanderParent(const SysfsExpander &e) const {
    std::string id = Num(e.host) + ":" + Num(e.number) + ":";
    return Parent{e.dir, "phy-" + id, "port-" + id, "end_device-" + id, e.host, e.dir};
}

// Ports are numbered in order of creation, independent of the phy numbers they hold. The number is
// used up even if a phy is refused below.
std::string SysfsTree::MakePort(const Parent &p, const std::vector<int> &phys, std::string *port_name) {
    if (phys.empty()) throw std::runtime_error("sysfs tree: a port needs at least one phy");
    int n = next_port_[p.key]++;
    *port_name = p.port_prefix + Num(n);
    std::string port = p.dir + "/" + *port_name;
    MakeDir(port + "/sas_port/" + *port_name);
    Link(port, port + "/sas_port/" + *port_name + "/device");
    Link(port + "/sas_port/" + *port_name, Path("/sys/class/sas_port/" + *port_name));
    for (int k : phys) {
        std::string phy = p.dir + "/" + p.phy_prefix + Num(k);
        // This check must precede the links, because Link creates missing parent directories and
        // would invent the phy. The "port" link tested next marks a phy as taken, so listing one
        // twice in phys also throws.
        if (!fs::is_directory(phy)) throw std::runtime_error("sysfs tree: no phy " + phy);
        if (fs::is_symlink(phy + "/port")) throw std::runtime_error("sysfs tree: phy in use " + phy);
        Link(phy, port + "/" + p.phy_prefix + Num(k));
        Link(port, phy + "/port");
    }
    return port;
}

SysfsExpander SysfsTree::AddExpander(const SysfsHost &host, const std::vector<int> &phys,
                                     const ExpanderOptions &opts) {
    return AddExpanderAt(HostParent(host), phys, opts);
}

SysfsExpander SysfsTree::AddExpander(const SysfsExpander &parent, const std::vector<int> &phys,
                                     const ExpanderOptions &opts) {
    return AddExpanderAt(ExpanderParent(parent), phys, opts);
}

SysfsExpander SysfsTree::AddExpanderAt(const Parent &p, const std::vector<int> &phys, const ExpanderOptions &opts) {
    std::string port_name;
    std::string port = MakePort(p, phys, &port_name);
    SysfsExpander e;
    e.host = p.host;
    // Counted per host, not per parent: an expander added below expander-0:0 becomes expander-0:1
    // if it is the host's second.
    e.number = next_expander_[p.host]++;
    e.name = "expander-" + Num(e.host) + ":" + Num(e.number);
    e.dir = port + "/" + e.name;
    e.class_dir = e.dir + "/sas_expander/" + e.name;
    e.sas_device_dir = e.dir + "/sas_device/" + e.name;
    MakeDir(e.class_dir);
    Link(e.dir, e.class_dir + "/device");
    SetAttr(e.class_dir + "/vendor_id", opts.vendor_id + "\n");
    SetAttr(e.class_dir + "/product_id", opts.product_id + "\n");
    SetAttr(e.class_dir + "/product_rev", opts.product_rev + "\n");
    Link(e.class_dir, Path("/sys/class/sas_expander/" + e.name));
    MakeDir(e.sas_device_dir);
    Link(e.dir, e.sas_device_dir + "/device");
    SetAttr(e.sas_device_dir + "/sas_address", AddressText(opts.sas_address));
    Link(e.sas_device_dir, Path("/sys/class/sas_device/" + e.name));
    // ExpanderParent copies dir, host and number, so they must be filled in by now.
    Parent self = ExpanderParent(e);
    // With 36 real phys and enclosure services, phys 0 to 36 are made and number 36 carries the
    // services device. That device takes the expander's port 0, so the first disk added later gets
    // port 1.
    MakePhys(e.dir, self.phy_prefix, 0, opts.phys + (opts.ses ? 1 : 0));
    if (opts.ses) {
        std::string ses_port_name;
        std::string ses_port = MakePort(self, {opts.phys}, &ses_port_name);
        std::string end;
        e.ses_dir = MakeEndDevice(self, ses_port, ses_port_name, opts.sas_address, &end);
        std::string encl = e.ses_dir + "/enclosure/" + fs::path(e.ses_dir).filename().string();
        MakeDir(encl);
        Link(e.ses_dir, encl + "/device");
        int sg = opts.sg >= 0 ? opts.sg : next_sg_;
        // Keeps automatic numbers above every explicit one so far: after sg 5 the next automatic
        // one is 6, while a later explicit 2 changes nothing.
        if (sg >= next_sg_) next_sg_ = sg + 1;
        e.sg_name = "sg" + Num(sg);
        e.sg_dir = e.ses_dir + "/scsi_generic/" + e.sg_name;
        MakeDir(e.sg_dir);
        Link(e.ses_dir, e.sg_dir + "/device");
        SetAttr(e.sg_dir + "/dev", Num(opts.sg_major) + ":" + Num(sg) + "\n");
    }
    return e;
}

// The end device takes over its port's number: "port-0:1:4" minus the prefix "port-0:1:" leaves
// "4", giving "end_device-0:1:4". Targets are counted per host instead, across all its expanders,
// disks and services devices, which keeps H:0:T:0 unique within the host.
std::string SysfsTree::MakeEndDevice(const Parent &p, const std::string &port_dir, const std::string &port_name,
                                     uint64_t sas_address, std::string *end_name) {
    // end_device-H:P under a host port, end_device-H:E:P under an expander port
    *end_name = p.end_prefix + port_name.substr(p.port_prefix.size());
    std::string end = port_dir + "/" + *end_name;
    std::string sas_dev = end + "/sas_device/" + *end_name;
    MakeDir(sas_dev);
    Link(end, sas_dev + "/device");
    SetAttr(sas_dev + "/sas_address", AddressText(sas_address));
    Link(sas_dev, Path("/sys/class/sas_device/" + *end_name));
    int t = next_target_[p.host]++;
    std::string target = end + "/target" + Num(p.host) + ":0:" + Num(t);
    std::string scsi = target + "/" + Num(p.host) + ":0:" + Num(t) + ":0";
    MakeDir(scsi);
    SetAttr(scsi + "/sas_address", AddressText(sas_address));
    return scsi;
}

SysfsDisk SysfsTree::AddDisk(const SysfsHost &host, int phy, int disk_number, uint64_t sas_address) {
    return AddDiskAt(HostParent(host), phy, disk_number, sas_address);
}

SysfsDisk SysfsTree::AddDisk(const SysfsExpander &expander, int phy, int disk_number, uint64_t sas_address) {
    return AddDiskAt(ExpanderParent(expander), phy, disk_number, sas_address);
}

// A disk takes a port of its own, so a phy already in use throws before any disk directory exists.
// The caller picks disk_number; reusing one points its /sys/block entry at the newer disk, since
// Link replaces links.
SysfsDisk SysfsTree::AddDiskAt(const Parent &p, int phy, int disk_number, uint64_t sas_address) {
    std::string port_name;
    std::string port = MakePort(p, {phy}, &port_name);
    SysfsDisk d;
    d.number = disk_number;
    d.name = "sas" + Num(disk_number);
    d.scsi_dir = MakeEndDevice(p, port, port_name, sas_address, &d.end_device);
    d.block_dir = d.scsi_dir + "/block/" + d.name;
    MakeDir(d.block_dir);
    Link(d.scsi_dir, d.block_dir + "/device");
    Link(d.block_dir, d.scsi_dir + "/block:" + d.name);
    Link(d.block_dir, Path("/sys/block/" + d.name));
    return d;
}

}  // namespace sandbox
