/*
 * Reads the machine's serial ports and network interfaces from sysfs and offers them as registry
 * devices and as a flat port list. ListSerialPorts lists class/tty in natural order, stamps each
 * entry with lstat and stat, and reads afresh only entries whose stamp differs from the
 * process-wide cache, walking up from the resolved device folder to tell PC Card and USB modems
 * from plain ports. The cache sits behind a mutex, is replaced whole at the end of each walk, and
 * ForgetSerialPort drops entries so the next walk rereads them. Network interfaces are read afresh
 * on every call.
 */
#include "platform/ports/KPorts.h"

#include "platform/paths/KPaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace KPorts {

namespace {


std::string BaseName(const std::string& path)
{
    // With no slash the whole path comes back; "/sys/bus/usb" gives "usb", and a path ending in
    // '/' gives "".
    const auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ParentOf(const std::string& path)
{
    const auto pos = path.find_last_of('/');
    // "/devices" and a name with no slash both give "/", so a walk up always ends at the root.
    if (pos == std::string::npos || pos == 0) return "/";
    return path.substr(0, pos);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    // lstat does not follow the last link, so a link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> Resolve(const std::string& path)
{
    char buf[PATH_MAX];
    // realpath follows every link and fails when any part is missing, as with the absent `device`
    // link of a virtual console.
    if (!realpath(path.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

// The target of a symbolic link, as written; "" when it is not one.
std::string LinkTarget(const std::string& path)
{
    char buf[PATH_MAX];
    // readlink does not add a terminator, so the string is built from the returned length; an
    // error (-1) and an empty target both give "".
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// A sysfs attribute: its first line, without the newline. nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    // An empty file sets only failbit, not badbit, so it gives "" rather than nullopt; getline has
    // already dropped '\n', so the loop mainly strips a trailing '\r'.
    if (in.bad()) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

bool EndsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names in the order people expect: digit runs compare by value (ttyS10 after ttyS9).
bool NaturalLess(const std::string& a, const std::string& b)
{
    // Digit runs are compared by length and then by text, never converted, so long runs cannot
    // overflow: "ttyS9" against "ttyS10" compares "9" with "10", length 1 < 2, so ttyS9 comes
    // first.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
        const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            std::string_view ra(a.data() + i, ie - i), rb(b.data() + j, je - j);
            while (ra.size() > 1 && ra[0] == '0') ra.remove_prefix(1);
            while (rb.size() > 1 && rb[0] == '0') rb.remove_prefix(1);
            // With leading zeros stripped, a longer run is the larger number and runs of equal
            // length compare as text in numeric order; "01" and "1" count as equal and the scan
            // goes on.
            if (ra.size() != rb.size()) return ra.size() < rb.size();
            if (ra != rb) return ra < rb;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // Whatever is left unscanned decides next, shorter first; the final plain comparison separates
    // names equal in value, such as "tty01" and "tty1" ("tty01" first), so the order is total.
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;
}

// Entry names of a folder, "." and ".." left out, in natural order.
OSStatus ListFolder(const std::string& path, std::vector<std::string>& names)
{
    DIR* d = opendir(path.c_str());
    if (!d) return StatusFromErrno(errno);
    // readdir returns null both at the end and on error; only a changed errno tells them apart, so
    // it is cleared first.
    errno = 0;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    const int err = errno;
    closedir(d);
    if (err) return StatusFromErrno(err);
    // readdir order depends on the filesystem, so the names are sorted after reading.
    std::sort(names.begin(), names.end(), NaturalLess);
    return kStatusOK;
}

// "aa:bb:cc:dd:ee:ff" into its bytes; nullopt when a field is not hexadecimal.
std::optional<std::vector<uint8_t>> ParseHardwareAddress(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // Empty text gives an empty vector, not nullopt.
    if (text.empty()) return bytes;
    std::stringstream ss(text);
    std::string field;
    while (std::getline(ss, field, ':')) {
        // Fields may hold one or two hex digits: "a:bb" gives {0x0a, 0xbb}; a doubled or leading
        // colon makes an empty field and gives nullopt.
        if (field.empty() || field.size() > 2) return std::nullopt;
        for (char c : field)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(std::strtoul(field.c_str(), nullptr, 16)));
    }
    return bytes;
}

std::string KeepLettersAndDigits(const std::string& s)
{
    std::string r;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) r += c;
    return r;
}

std::string WithoutTrailingDigits(const std::string& s)
{
    size_t n = s.size();
    while (n > 0 && std::isdigit(static_cast<unsigned char>(s[n - 1]))) --n;
    return s.substr(0, n);
}

// The folder where the walk up from a device stops: sysfs's own devices folder.
std::string DevicesTop()
{
    // Resolved because device folders are reached through realpath, and ReadSerialPort's prefix
    // test needs both paths in the same form.
    const std::string top = KPaths::SysfsRoot() + "/devices";
    if (auto r = Resolve(top)) return *r;
    return top;
}

SerialPortInfo ReadSerialPort(const std::string& name, const std::string& deviceFolder, const std::string& top)
{
    SerialPortInfo p;
    p.ttyName = name;
    p.path = KPaths::DevicePath(name);
    p.baseName = WithoutTrailingDigits(name);
    p.deviceName = name;

    // Stops at the first pcmcia device or USB device with a product file; with neither, e.g. ttyS0
    // on the platform bus, the port stays plain: base "ttyS", device "ttyS0", not a modem.
    std::string dir = deviceFolder;
    // USB interfaces sit on the usb bus too; only the USB device above them has a product file.
    while (dir.size() > top.size() && dir.compare(0, top.size(), top) == 0) {
        // A missing subsystem link gives "" and the folder is passed over.
        const std::string subsystem = BaseName(LinkTarget(dir + "/subsystem"));
        if (EndsWith(subsystem, "pcmcia")) {
            p.baseName = "pccard-modem";
            p.deviceName = "pccard-modem";
            p.isModem = true;
            break;
        }
        if (EndsWith(subsystem, "usb")) {
            if (auto product = ReadAttribute(dir + "/product")) {
                p.baseName = "usbmodem";
                // A product "Slipper" gives the device name "usbmodemSlipper", which
                // PortIsCardPort looks for.
                p.deviceName = "usbmodem" + KeepLettersAndDigits(*product);
                p.productName = *product;
                p.isModem = true;
                break;
            }
        }
        dir = ParentOf(dir);
    }
    return p;
}

NetInterfaceInfo ReadNetInterface(const std::string& name, const std::string& ifFolder,
                                  const std::string& deviceFolder)
{
    NetInterfaceInfo n;
    n.name = name;
    // An unreadable address file leaves hardwareAddress unset; an unparseable one sets it to
    // nullopt as well.
    if (auto addr = ReadAttribute(ifFolder + "/address")) n.hardwareAddress = ParseHardwareAddress(*addr);
    n.airPort = IsDirectory(ifFolder + "/wireless") || Exists(ifFolder + "/phy80211");
    {
        // A missing uevent file fails to open, the loop reads nothing and radio stays false.
        std::ifstream in(ifFolder + "/uevent");
        std::string line;
        while (std::getline(in, line))
            if (line == "DEVTYPE=wwan") n.radio = true;
    }
    n.deviceFolderName = BaseName(deviceFolder);
    n.driverName = BaseName(LinkTarget(deviceFolder + "/driver"));
    n.pci = EndsWith(BaseName(LinkTarget(deviceFolder + "/subsystem")), "pci");
    if (n.pci) {
        // A PCI address is domain:bus:slot.function; slots are named without the function.
        const std::string& address = n.deviceFolderName;
        // "0000:02:00.1" gives the slot address "0000:02:00" and the function text "1".
        const auto dot = address.find_last_of('.');
        const std::string slotAddress = dot == std::string::npos ? address : address.substr(0, dot);
        std::vector<std::string> slots;
        if (ListFolder(KPaths::SysfsRoot() + "/bus/pci/slots", slots) == kStatusOK) {
            for (const auto& s : slots) {
                auto a = ReadAttribute(KPaths::SysfsRoot() + "/bus/pci/slots/" + s + "/address");
                if (a && *a == slotAddress) {
                    n.slotName = s;
                    break;
                }
            }
        }
        if (dot != std::string::npos) {
            std::vector<std::string> siblings;
            int functions = 0;
            // Counts entries in the parent folder beginning with the slot address and a dot;
            // "0000:02:00.0" and "0000:02:00.1" make two functions.
            if (ListFolder(ParentOf(deviceFolder), siblings) == kStatusOK) {
                for (const auto& s : siblings)
                    if (s.size() > slotAddress.size() && s.compare(0, slotAddress.size() + 1, slotAddress + ".") == 0)
                        ++functions;
            }
            char* end = nullptr;
            const long fn = std::strtol(address.c_str() + dot + 1, &end, 16);
            // childIndex is set only when the slot has more than one function and the text after
            // the dot is all hex.
            if (functions > 1 && end && *end == '\0') n.childIndex = static_cast<int32_t>(fn);
        }
    }
    return n;
}

// The string's bytes without a terminator.
PRef<PData> DataOf(std::string_view s) { return PData::Create(s.data(), s.size()); }

// What the last walk read of each class/tty entry, so that the next walk reads again only the
// entries that changed: a real machine lists some 68 ttys, nearly all virtual consoles without a
// device, and resolving each one's `device` link cost hundreds of readlinks per walk.
//
// An entry is the same as long as its link in class/tty and the folder it points to are: a tty
// that goes and comes back gets a new link (a new inode and ctime), and a `device` link made or
// removed inside the folder changes the folder's times.
struct EntryStamp {
    bool target = false; // the link's folder exists
    uint64_t linkInode = 0;
    int64_t linkCtimeNs = 0;
    uint64_t dirDevice = 0;
    uint64_t dirInode = 0;
    int64_t dirMtimeNs = 0;
    int64_t dirCtimeNs = 0;
    bool operator==(const EntryStamp&) const = default;
};

// Seconds times 10^9 plus nanoseconds, so two stamps compare as one number.
int64_t Nanos(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool StampEntry(const std::string& entry, EntryStamp& s)
{
    struct stat st {};
    // lstat describes the class/tty link itself; failure means the entry vanished since the
    // listing.
    if (::lstat(entry.c_str(), &st) != 0) return false;
    // Reset so fields from an earlier stamp never survive a failing stat below.
    s = EntryStamp{};
    s.linkInode = st.st_ino;
    s.linkCtimeNs = Nanos(st.st_ctim);
    // stat follows the link to the tty's folder; on failure target stays false and the folder
    // fields stay zero.
    if (::stat(entry.c_str(), &st) == 0) {
        s.target = true;
        s.dirDevice = st.st_dev;
        s.dirInode = st.st_ino;
        s.dirMtimeNs = Nanos(st.st_mtim);
        s.dirCtimeNs = Nanos(st.st_ctim);
    }
    return true;
}

struct CachedEntry {
    EntryStamp stamp;
    std::optional<SerialPortInfo> port; // none: no device link (a virtual terminal)
};

struct SerialCache {
    std::mutex lock;
    std::string classDir; // the folder the entries were read from (the sandbox may move it)
    std::map<std::string, CachedEntry> entries;
    uint64_t reads = 0; // entries read afresh, for tests and benchmarks
};

SerialCache& Cache()
{
    // Initialised once, on first use; every walk in the process shares it.
    static SerialCache cache;
    return cache;
}

} // namespace

OSStatus ListSerialPorts(std::vector<SerialPortInfo>& out)
{
    out.clear();
    // Rebuilt on each call because the sysfs root can move, which the classDir check below turns
    // into an empty cache.
    const std::string classDir = KPaths::SysfsRoot() + "/class/tty";
    std::vector<std::string> names;
    const OSStatus st = ListFolder(classDir, names);
    SerialCache& cache = Cache();
    // The listing runs unlocked; comparing and replacing the cache happen under the lock.
    std::lock_guard guard(cache.lock);
    if (cache.classDir != classDir) {
        cache.entries.clear();
        cache.classDir = classDir;
    }
    // The cache is emptied so that a folder coming back is read entirely afresh.
    if (st == kStatusFileNotFound) {
        cache.entries.clear();
        return kStatusOK; // no serial ports at all
    }
    // Other listing errors return with the cache left as it was.
    if (st != kStatusOK) return st;

    std::optional<std::string> top; // resolved once, and only when an entry must be read
    std::map<std::string, CachedEntry> seen;
    for (const auto& name : names) {
        const std::string entry = classDir + "/" + name;
        EntryStamp stamp;
        if (!StampEntry(entry, stamp)) continue; // gone since the folder was listed
        auto it = cache.entries.find(name);
        // A new name or any changed stamp field means a fresh read, counted even when the entry
        // has no device.
        if (it == cache.entries.end() || !(it->second.stamp == stamp)) {
            CachedEntry fresh{stamp, std::nullopt};
            if (auto device = Resolve(entry + "/device")) { // virtual terminals have no device
                // Resolved at most once per walk, and not at all when every entry is unchanged.
                if (!top) top = DevicesTop();
                fresh.port = ReadSerialPort(name, *device, *top);
            }
            ++cache.reads;
            it = seen.emplace(name, std::move(fresh)).first;
        } else {
            // Moving out of the old map is harmless: it is replaced whole below.
            it = seen.emplace(name, std::move(it->second)).first;
        }
        // Ports come out in the natural order of the listing.
        if (it->second.port) out.push_back(*it->second.port);
    }
    // Entries no longer listed are dropped with the old map.
    cache.entries = std::move(seen);
    return kStatusOK;
}

void ForgetSerialPort(std::string_view ttyName)
{
    SerialCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    // An empty name clears the whole cache.
    if (ttyName.empty()) cache.entries.clear();
    else cache.entries.erase(std::string(ttyName));
}

uint64_t SerialEntryReads()
{
    SerialCache& cache = Cache();
    std::lock_guard guard(cache.lock);
    return cache.reads;
}

OSStatus ListNetInterfaces(std::vector<NetInterfaceInfo>& out)
{
    out.clear();
    const std::string classDir = KPaths::SysfsRoot() + "/class/net";
    std::vector<std::string> names;
    const OSStatus st = ListFolder(classDir, names);
    if (st == kStatusFileNotFound) return kStatusOK;
    if (st != kStatusOK) return st;
    for (const auto& name : names) {
        const std::string ifFolder = classDir + "/" + name;
        auto device = Resolve(ifFolder + "/device");
        // Entries without a device link are left out.
        if (!device) continue; // loopback, bridges and other software interfaces
        out.push_back(ReadNetInterface(name, ifFolder, *device));
    }
    return kStatusOK;
}

bool IsBuiltInInterfaceName(std::string_view name)
{
    // "eno1" matches and "en0" does not; substr on a shorter name just yields fewer characters.
    return name == "eth0" || name.substr(0, 3) == "eno";
}

// ---- registry ----

Device::Device(std::vector<std::string> classes, PRef<PDictionary> properties, DeviceRef parent)
    : mClasses(std::move(classes)), mProperties(std::move(properties)), mParent(std::move(parent))
{
    // A null dictionary is replaced by an empty one, so property lookups always have a dictionary
    // to use.
    if (!mProperties) mProperties = PDictionary::CreateMutable();
}

bool Device::ConformsTo(std::string_view className) const
{
    return std::find(mClasses.begin(), mClasses.end(), className) != mClasses.end();
}

PRef<PValue> Device::CopyProperty(std::string_view key) const { return mProperties->GetRef(key); }

PRef<PDictionary> Device::CopyProperties() const { return mProperties->ImmutableCopy(); }

DeviceRef MakeEthernetInterfaceDevice(const NetInterfaceInfo& info)
{
    // The provider: the bus device the controller sits on.
    auto provider = PDictionary::CreateMutable();
    // The provider is named "radio" for a wwan interface, otherwise by its device folder, e.g.
    // "0000:02:00.0".
    provider->Set("name", DataOf(info.radio ? "radio" : info.deviceFolderName));
    if (info.pci) {
        if (info.slotName) provider->Set("AAPL,slot-name", DataOf(*info.slotName));
        if (info.childIndex) provider->Set("IOChildIndex", PNum(*info.childIndex));
    }
    // The interface returned below is the bottom of a three-level chain: its parent is the
    // controller, whose parent is this provider.
    auto providerDev = std::make_shared<const Device>(
        info.pci ? std::vector<std::string>{kClassPCIDevice} : std::vector<std::string>{"IOService"},
        provider, nullptr);

    // The controller: the driver, with the hardware address.
    auto controller = PDictionary::CreateMutable();
    // Wireless interfaces get "AirPortDriver"; others get the driver's name, e.g. "e1000e", or the
    // generic controller class when there is no driver link.
    controller->Set("IOClass", PStr(info.airPort ? "AirPortDriver"
                                                 : (info.driverName.empty() ? kClassEthernetController
                                                                            : info.driverName)));
    controller->Set("IOProviderClass", PStr(info.pci ? kClassPCIDevice : "IOService"));
    if (info.hardwareAddress) controller->Set("IOMACAddress", PData::Create(*info.hardwareAddress));
    auto controllerDev = std::make_shared<const Device>(
        std::vector<std::string>{kClassEthernetController}, controller, providerDev);

    auto iface = PDictionary::CreateMutable();
    iface->Set("BSD Name", PStr(info.name));
    return std::make_shared<const Device>(std::vector<std::string>{kClassEthernetInterface, "IONetworkInterface"},
                                          iface, controllerDev);
}

DeviceRef MakeSerialClientDevice(const SerialPortInfo& info)
{
    auto parent = PDictionary::CreateMutable();
    if (info.productName) {
        // The product name is set only when PStr yields a value.
        if (auto s = PStr(*info.productName)) parent->Set("Product Name", s);
    }
    auto parentDev = std::make_shared<const Device>(std::vector<std::string>{"IOService"}, parent, nullptr);

    auto props = PDictionary::CreateMutable();
    props->Set("IOTTYBaseName", PStr(info.baseName));
    props->Set("IOTTYDevice", PStr(info.deviceName));
    props->Set("IOSerialBSDClientType", PStr(info.isModem ? kModemSerialStream : kRS232SerialStream));
    // Callout and dial-in name the same /dev path.
    props->Set("IOCalloutDevice", PStr(info.path));
    props->Set("IODialinDevice", PStr(info.path));
    return std::make_shared<const Device>(std::vector<std::string>{kClassSerialBSDClient}, props, parentDev);
}

OSStatus CopyMatchingDevices(const PDictionary& match, std::vector<DeviceRef>& out)
{
    out.clear();
    // IOProviderClass wins when both keys are present; with neither the call fails with
    // kStatusBadParam.
    const PString* cls = match.GetAs<PString>("IOProviderClass");
    if (!cls) cls = match.GetAs<PString>("IOMatchClass");
    if (!cls) return kStatusBadParam;

    std::vector<DeviceRef> candidates;
    // Only these two exact class names produce candidates; any other name, such as
    // "IONetworkInterface", gives no devices and kStatusOK.
    if (cls->UTF8() == kClassEthernetInterface) {
        std::vector<NetInterfaceInfo> ifs;
        // A read error is returned with out left empty.
        if (OSStatus st = ListNetInterfaces(ifs)) return st;
        for (const auto& i : ifs) candidates.push_back(MakeEthernetInterfaceDevice(i));
    } else if (cls->UTF8() == kClassSerialBSDClient) {
        std::vector<SerialPortInfo> ports;
        if (OSStatus st = ListSerialPorts(ports)) return st;
        for (const auto& p : ports) candidates.push_back(MakeSerialClientDevice(p));
    }
    for (auto& d : candidates) {
        bool ok = true;
        // Each further key must be a property of the device itself, not of a parent, and equal:
        // {"IOProviderClass": "IOSerialBSDClient", "IOTTYBaseName": "usbmodem"} keeps only USB
        // modem ports.
        for (const auto& [key, value] : match.Entries()) {
            if (key == "IOProviderClass" || key == "IOMatchClass") continue;
            auto v = d->CopyProperty(key);
            if (!v || !v->Equals(*value)) {
                ok = false;
                break;
            }
        }
        if (ok) out.push_back(std::move(d));
    }
    return kStatusOK;
}

// ---- port list ----

OSStatus ListPorts(std::vector<PortRecord>& out)
{
    out.clear();
    std::vector<SerialPortInfo> ports;
    if (OSStatus st = ListSerialPorts(ports)) return st;
    for (const auto& p : ports) {
        PortRecord r;
        r.portName = p.path;
        r.moduleName = p.deviceName;
        r.deviceType = kDeviceTypeSerial;
        // Always clear, so no listed port counts as an alias.
        r.infoFlags = 0;
        out.push_back(std::move(r));
    }
    return kStatusOK;
}

bool PortIsCardPort(const PortRecord& port)
{
    if (port.deviceType != kDeviceTypeSerial) return false;
    if (port.infoFlags & kPortIsAlias) return false;
    // A substring test: the name may hold the text anywhere.
    if (port.moduleName.find(kCardPcCardModuleName) != std::string::npos) return true;
    for (const char* product : kCardUsbProducts)
        if (port.moduleName.find(std::string("usbmodem") + product) != std::string::npos) return true;
    return false;
}

std::string ModemManagerIgnoreRule()
{
    std::string rule =
        "# Kavanti: ModemManager leaves the PHS data cards Kavanti dials alone, so it never opens\n"
        "# their port before pppd does. Made from the port reader's table of USB cards; PC Card\n"
        "# serial ports are outside ModemManager's default filter. Check a card with\n"
        "#   udevadm info /dev/ttyUSB0 | grep ID_MM_DEVICE_IGNORE\n"
        "ACTION!=\"add|change|move|bind\", GOTO=\"kavanti_end\"\n";
    // The trailing '*' matches every product beginning with the table's text; the GOTO before
    // skips events whose action is not in the list, such as removals.
    for (const char* product : kCardUsbProducts)
        rule += std::string("SUBSYSTEMS==\"usb\", ATTRS{product}==\"") + product +
                "*\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
    rule += "LABEL=\"kavanti_end\"\n";
    return rule;
}

bool FindCardPort(PortRecord& out)
{
    std::vector<PortRecord> ports;
    // A failed listing is treated as no card.
    if (ListPorts(ports) != kStatusOK) return false;
    for (const auto& p : ports) {
        if (PortIsCardPort(p)) {
            out = p;
            return true;
        }
    }
    return false;
}

} // namespace KPorts
