/*
 * Scans the device registry for Ethernet interfaces and for modem and RS-232 serial ports, and
 * builds a sorted array of port dictionaries. NetSCCreatePortArray runs three registry matches
 * through AddMatchingDevicesToArray. Each match uses a per-kind proc that fills DeviceName,
 * Hardware, Type and a first SortOrder. For each filled dictionary, CopyUserVisiblePortName picks
 * a name template by device kind. This step may change SortOrder and add placeholder values to the
 * same dictionary, then substitutes them into the template to set UserDefinedName. The result is
 * stable-sorted by SortOrder, then by name.
 */
#include "NetSCF/NetSCFPortScanner.h"

#include "NetSCF/NetSCFAccess.h"
#include "NetSCF/NetSCFValue.h"
#include "platform/cf/PText.h"
#include "platform/shell/KSay.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace {

// A failure of the scanner's own (a missing name, a template that cannot be made).
constexpr OSStatus kScannerFailed = -1;

// Process-wide flag so the missing-hook note is logged at most once; exchange makes the test and
// the set a single step.
std::atomic<bool> gCallbackMessageShown{false};

void SetString(PDictionary& d, const char* key, std::string_view value)
{
    d.Set(key, PStr(value));
}

// False when the number cannot be stored; callers turn that into kStatusValueNotMade.
bool SetNumber(PDictionary& d, const char* key, int32_t value)
{
    auto k = PStr(key);
    return CFXDictionarySetNumber(d, *k, value) == kStatusOK;
}

const PString* StringProperty(const PDictionary& props, std::string_view key)
{
    return props.GetAs<PString>(key);
}

bool HasPrefix(const PString* s, std::string_view prefix)
{
    // Null counts as no match. A string shorter than the prefix compares unequal rather than
    // reading past its end.
    return s && s->UTF8().compare(0, prefix.size(), prefix) == 0;
}

std::string Lowercase(const std::string& s)
{
    // Only ASCII A to Z are changed, and other bytes are kept as they are: "Serial-A" gives
    // "serial-a".
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

PRef<PDictionary> MatchingClass(const char* providerClass, const char* clientType)
{
    PRef<PDictionary> d;
    // Returns an empty reference when the dictionary cannot be made, which
    // AddMatchingDevicesToArray reports as kStatusValueNotMade.
    if (CFXDictionaryCreateMutable(d) != kStatusOK) return d;
    // With a client type, matches by provider class and serial client type; without one, by match
    // class alone.
    if (clientType) {
        SetString(*d, "IOProviderClass", providerClass);
        SetString(*d, "IOSerialBSDClientType", clientType);
    } else {
        SetString(*d, "IOMatchClass", providerClass);
    }
    return d;
}

} // namespace

bool CFEqualString(const PString* a, const PString* b)
{
    // Equal when both are present and either the same object or the same UTF-8 text; two nulls are
    // unequal.
    if (!a || !b) return false;
    return a == b || a->UTF8() == b->UTF8();
}

PRef<PString> CreateStringFromData(const PData* data)
{
    if (!data) return {};
    const auto& bytes = data->Bytes();
    size_t n = bytes.size();
    while (n > 0 && bytes[n - 1] == 0) --n;
    return PStringCreateWithBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), n),
                                  PEncoding::MacRoman);
}

PRef<PString> CreateMACFromData(const PData* data)
{
    // Only exactly six bytes become a MAC string; any other length, or a formatting failure,
    // yields none.
    if (!data || data->Length() != 6) return {};
    PRef<PString> s;
    if (NetSCFCreateStringWithMacAddress(data->Bytes().data(), s) != kStatusOK) return {};
    return s;
}

int32_t SortOrder(const PDictionary& portDict)
{
    // A missing SortOrder, or one that is not an int32, sorts as 100, after each value the scanner
    // sets itself (0 to 9).
    int32_t v = 100;
    if (const PNumber* n = portDict.GetAs<PNumber>("SortOrder")) {
        if (!n->GetInt32(v)) v = 100;
    }
    return v;
}

// Three-way comparison: SortOrder ascending, then UserDefinedName compared bytewise, with a
// missing name counting as empty. Example: SortOrder 5 comes before 9, and two ports with 4 order
// "Modem Port" before "Printer Port".
int PortSorter(const PDictionary& lhs, const PDictionary& rhs)
{
    const int32_t a = SortOrder(lhs), b = SortOrder(rhs);
    if (a != b) return a < b ? -1 : 1;
    const PString* na = lhs.GetAs<PString>("UserDefinedName");
    const PString* nb = rhs.GetAs<PString>("UserDefinedName");
    const std::string sa = na ? na->UTF8() : std::string();
    const std::string sb = nb ? nb->UTF8() : std::string();
    return sa.compare(sb) < 0 ? -1 : (sa == sb ? 0 : 1);
}

OSStatus EthernetDeviceToDictProc(void*, const KPorts::Device& device, PDictionary& portDict)
{
    OSStatus err = kStatusOK;
    if (!SetNumber(portDict, "SortOrder", 9)) return kStatusValueNotMade;
    auto bsdName = PRefCast<PString>(device.CopyProperty("BSD Name"));
    // A missing BSD name is recorded as an error, but Hardware and Type are still filled and only
    // the MAC lookup is skipped. The error ends the whole scan in AddMatchingDevicesToArray.
    if (!bsdName) err = kScannerFailed;
    else portDict.Set("DeviceName", bsdName);
    SetString(portDict, "Hardware", "Ethernet");
    SetString(portDict, "Type", "Ethernet");
    if (err == kStatusOK) {
        if (auto controller = device.Parent()) {
            // The MAC address is read from the interface's parent. One that is missing or has the
            // wrong length is left out without an error.
            auto mac = CreateMACFromData(PValue::As<PData>(controller->CopyProperty("IOMACAddress").get()));
            if (mac) portDict.Set("MACAddress", mac);
        }
    }
    return err;
}

OSStatus ModemOrSerialDeviceToDictProc(void*, const KPorts::Device& device, PDictionary& portDict)
{
    auto props = device.CopyProperties();
    if (!props) return kStatusValueNotMade;
    const PString* baseName = StringProperty(*props, "IOTTYBaseName");
    // A port with no TTY base name, or the "irda" one, returns OK with an empty dictionary, which
    // AddMatchingDevicesToArray then skips.
    if (!baseName || baseName->UTF8() == "irda") return kStatusOK; // not listed
    if (!SetNumber(portDict, "SortOrder", 4)) return kStatusValueNotMade;
    if (auto dev = props->GetRef("IOTTYDevice")) portDict.Set("DeviceName", dev);
    SetString(portDict, "Hardware", "Modem");
    SetString(portDict, "Type", "PPP");
    SetString(portDict, "SubType", "PPPSerial");
    if (HasPrefix(baseName, "IrDA-IrCOMM")) {
        // IrCOMM ports take SortOrder 3 instead of 4, so they sort ahead of other serial ports
        // with the same name rules.
        if (!SetNumber(portDict, "SortOrder", 3)) return kStatusValueNotMade;
        SetString(portDict, "HardwareVariant", "IrDA-IrCOMM");
    }
    return kStatusOK;
}

// Picks a template by the first rule that matches, each setting its own SortOrder. The built-in
// name gives 5, the IOClass driver match 7, a provider named "radio" 8 and a PCI provider 6.
// Otherwise the generic adaptor template is used and the Ethernet proc's 9 stays.
OSStatus CopyUserVisibleNameForEthernetPort(const KPorts::Device& interface, PDictionary& interfaceInfo,
                                            PRef<PString>& nameTemplate)
{
    NetSCAssert(nameTemplate.empty());
    nameTemplate = nullptr;
    const KPorts::DeviceRef controller = interface.Parent();
    const KPorts::DeviceRef provider = controller ? controller->Parent() : nullptr;
    // Both the controller and its provider are required, even for an interface the built-in rule
    // would have matched.
    if (!controller || !provider) return kStatusFileNotFound;
    const PRef<PDictionary> controllerProps = controller->CopyProperties();
    if (!controllerProps) return kStatusValueNotMade;
    auto bsdName = PRefCast<PString>(interface.CopyProperty("BSD Name"));
    if (!bsdName) return kScannerFailed;

    // Linux calls the built-in interface eth0 or eno*, not en0.
    if (bsdName->UTF8() == "en0" || KPorts::IsBuiltInInterfaceName(bsdName->UTF8())) {
        if (!SetNumber(interfaceInfo, "SortOrder", 5)) return kStatusValueNotMade;
        nameTemplate = PStr("Built-in Ethernet");
        return kStatusOK;
    }
    const PString* ioClass = controllerProps->GetAs<PString>("IOClass");
    if (ioClass && ioClass->UTF8() == "AirPortDriver") {
        SetString(interfaceInfo, "Hardware", "AirPort");
        if (!SetNumber(interfaceInfo, "SortOrder", 7)) return kStatusValueNotMade;
        nameTemplate = PStr("AirPort");
        return kStatusOK;
    }
    const PRef<PDictionary> providerProps = provider->CopyProperties();
    if (!providerProps) return kStatusValueNotMade;
    auto providerName = CreateStringFromData(providerProps->GetAs<PData>("name"));
    if (!providerName) return kScannerFailed;
    if (providerName->UTF8() == "radio") {
        if (!SetNumber(interfaceInfo, "SortOrder", 8)) return kStatusValueNotMade;
        nameTemplate = PStr("Wireless Network Adaptor");
        return kStatusOK;
    }
    const PString* providerClass = controllerProps->GetAs<PString>("IOProviderClass");
    if (providerClass && providerClass->UTF8() == KPorts::kClassPCIDevice) {
        if (!SetNumber(interfaceInfo, "SortOrder", 6)) return kStatusValueNotMade;
        std::string slot = "unknown";
        // The slot name loses its "SLOT-" prefix, so "SLOT-3" gives "3"; a missing slot name gives
        // "unknown".
        if (auto s = CreateStringFromData(providerProps->GetAs<PData>("AAPL,slot-name"))) {
            slot = s->UTF8();
            if (slot.compare(0, 5, "SLOT-") == 0) slot.erase(0, 5);
        }
        SetString(interfaceInfo, "AAPL,slot-name", slot);
        int32_t index = 0;
        const PNumber* childIndex = providerProps->GetAs<PNumber>("IOChildIndex");
        if (childIndex && childIndex->GetInt32(index)) {
            std::string text = "unknown";
            // The port number is read again from the provider itself and shown one-based:
            // IOChildIndex 0 gives "1". If this second read fails, "unknown" is shown.
            auto again = PRefCast<PNumber>(provider->CopyProperty("IOChildIndex"));
            if (again && again->GetInt32(index)) text = std::to_string(static_cast<long>(index) + 1);
            SetString(interfaceInfo, "IOChildIndex", text);
            nameTemplate = PStr("PCI Ethernet Slot %2$@, Port %3$@");
        } else {
            nameTemplate = PStr("PCI Ethernet Slot %2$@");
        }
        return kStatusOK;
    }
    // Only this fallback stores the BSD name for the %1$@ placeholder.
    interfaceInfo.Set("BSD Name", bsdName);
    nameTemplate = PStr("Ethernet Adaptor (%1$@)");
    return kStatusOK;
}

OSStatus CopyUserVisibleNameForModemOrSerialPort(const KPorts::Device& interface, PDictionary& interfaceInfo,
                                                 PRef<PString>& nameTemplate)
{
    NetSCAssert(nameTemplate.empty());
    nameTemplate = nullptr;
    auto clientType = PRefCast<PString>(interface.CopyProperty("IOSerialBSDClientType"));
    if (!clientType) return kScannerFailed;
    const bool isModem = clientType->UTF8() == KPorts::kModemSerialStream;
    // Modem-stream clients get SortOrder 2 here; the internal-modem and USB-modem rules below
    // lower it further.
    if (isModem && !SetNumber(interfaceInfo, "SortOrder", 2)) return kStatusValueNotMade;
    auto baseName = PRefCast<PString>(interface.CopyProperty("IOTTYBaseName"));
    if (!baseName) return kScannerFailed;
    const std::string& base = baseName->UTF8();

    // A base name of "modem" is the internal modem only on a modem-stream client, with SortOrder
    // 0; on any other client type it is the modem port.
    if (isModem && base == "modem") {
        if (!SetNumber(interfaceInfo, "SortOrder", 0)) return kStatusValueNotMade;
        nameTemplate = PStr("Internal Modem");
    } else if (base == "modem") {
        nameTemplate = PStr("Modem Port");
    } else if (base == "printer") {
        nameTemplate = PStr("Printer Port");
    } else if (base == "modem-printer") {
        nameTemplate = PStr("Modem/Printer Port");
    } else if (base == "usbmodem") {
        if (!SetNumber(interfaceInfo, "SortOrder", 1)) return kStatusValueNotMade;
        PRef<PString> product;
        if (auto parent = interface.Parent()) product = PRefCast<PString>(parent->CopyProperty("Product Name"));
        // Uses the parent's product name when present, else the generic USB modem name.
        nameTemplate = product ? product : PStr("USB Modem");
    } else if (base == "IrDA-IrCOMM") {
        nameTemplate = PStr("IrDA Modem Port");
    } else {
        // An unrecognized base name is stored lowercased, or as "unknown" when empty, for the %4$@
        // template: "Serial-A" gives "serial-a-port".
        SetString(interfaceInfo, "IOTTYBaseName", base.empty() ? std::string("unknown") : Lowercase(base));
        nameTemplate = PStr("%4$@-port");
    }
    return nameTemplate ? kStatusOK : kStatusValueNotMade;
}

// Each placeholder is replaced at its first occurrence only, by the string stored under its key. A
// placeholder whose value is missing stays in the name. Example: "PCI Ethernet Slot %2$@, Port
// %3$@" with slot "3" and index "1" gives "PCI Ethernet Slot 3, Port 1".
OSStatus SubstituteKeywordsInUserVisibleName(const KPorts::Device&, const PDictionary& interfaceInfo,
                                             const PString& nameTemplate, PRef<PString>& userVisibleName)
{
    NetSCAssert(userVisibleName.empty());
    userVisibleName = nullptr;
    struct Placeholder {
        const char* text;
        const char* key;
    };
    static const Placeholder kPlaceholders[] = {
        {"%1$@", "BSD Name"}, {"%2$@", "AAPL,slot-name"}, {"%3$@", "IOChildIndex"}, {"%4$@", "IOTTYBaseName"}};
    std::string name = nameTemplate.UTF8();
    for (const auto& p : kPlaceholders) {
        const auto pos = name.find(p.text);
        if (pos == std::string::npos) continue;
        const PString* value = interfaceInfo.GetAs<PString>(p.key);
        NetSCAssert(value != nullptr);
        if (!value) continue;
        name.replace(pos, std::char_traits<char>::length(p.text), value->UTF8());
    }
    userVisibleName = PStr(name);
    return userVisibleName ? kStatusOK : kScannerFailed;
}

OSStatus CopyUserVisiblePortName(const KPorts::Device& interface, PDictionary& interfaceInfo,
                                 PRef<PString>& userVisibleName)
{
    NetSCAssert(userVisibleName.empty());
    userVisibleName = nullptr;
    OSStatus err = kStatusOK;
    PRef<PString> nameTemplate;
    // Ethernet is tested first. An interface of neither class is named by its BSD name alone,
    // passed through as the template.
    if (interface.ConformsTo(KPorts::kClassEthernetInterface)) {
        err = CopyUserVisibleNameForEthernetPort(interface, interfaceInfo, nameTemplate);
    } else if (interface.ConformsTo(KPorts::kClassSerialBSDClient)) {
        err = CopyUserVisibleNameForModemOrSerialPort(interface, interfaceInfo, nameTemplate);
    } else {
        nameTemplate = PRefCast<PString>(interface.CopyProperty("BSD Name"));
        if (!nameTemplate) err = kScannerFailed;
    }

    // There is no port-name hook on this system; say so once, as the scanner always has.
    if (!gCallbackMessageShown.exchange(true))
        KLog::LibraryNote("NetSCFPortScanner: You should install a port name callback.");

    PRef<PString> name;
    if (err == kStatusOK) {
        name = nameTemplate; // values are immutable: sharing is the copy
        if (!name) err = kScannerFailed;
    }
    if (err == kStatusOK) err = SubstituteKeywordsInUserVisibleName(interface, interfaceInfo, *name, userVisibleName);
    return err;
}

// Returns the status of the first failing device and stops there; devices already appended stay in
// result. A failed registry match returns its status with no device visited. Dictionaries the proc
// leaves empty are skipped without naming.
OSStatus AddMatchingDevicesToArray(PRef<PDictionary> deviceMatchDict, NetSCDeviceToDictProc deviceToDict,
                                   void* context, PArray& result)
{
    if (!deviceMatchDict) return kStatusValueNotMade;
    std::vector<KPorts::DeviceRef> devices;
    OSStatus err = KPorts::CopyMatchingDevices(*deviceMatchDict, devices);
    for (const auto& device : devices) {
        if (err != kStatusOK) break;
        PRef<PDictionary> portDict;
        err = CFXDictionaryCreateMutable(portDict);
        if (err == kStatusOK) err = deviceToDict(context, *device, *portDict);
        if (err == kStatusOK && portDict->Count() > 0) {
            PRef<PString> name;
            err = CopyUserVisiblePortName(*device, *portDict, name);
            if (err == kStatusOK) {
                portDict->Set("UserDefinedName", name);
                if (!result.Append(portDict)) err = kStatusValueNotMade;
            }
        }
    }
    return err;
}

OSStatus NetSCCreatePortArray(PRef<PArray>& portArray)
{
    NetSCAssert(portArray.empty());
    portArray = nullptr;
    // Builds into a local array and hands it out only on full success, so a failing scan leaves
    // portArray empty.
    PRef<PArray> array;
    OSStatus err = CFXArrayCreateMutable(array);
    // The registry needs no master port here: the ports reader answers directly.
    if (err == kStatusOK)
        err = AddMatchingDevicesToArray(MatchingClass(KPorts::kClassEthernetInterface, nullptr),
                                        EthernetDeviceToDictProc, nullptr, *array);
    if (err == kStatusOK)
        err = AddMatchingDevicesToArray(MatchingClass(KPorts::kClassSerialBSDClient, KPorts::kModemSerialStream),
                                        ModemOrSerialDeviceToDictProc, nullptr, *array);
    if (err == kStatusOK)
        err = AddMatchingDevicesToArray(MatchingClass(KPorts::kClassSerialBSDClient, KPorts::kRS232SerialStream),
                                        ModemOrSerialDeviceToDictProc, nullptr, *array);
    if (err == kStatusOK) {
        std::vector<PRef<PValue>> items = array->Items();
        // stable_sort keeps registry order among ports that compare equal. An item that is not a
        // dictionary compares as not less than any other.
        std::stable_sort(items.begin(), items.end(), [](const PRef<PValue>& a, const PRef<PValue>& b) {
            const PDictionary* da = PValue::As<PDictionary>(a.get());
            const PDictionary* db = PValue::As<PDictionary>(b.get());
            return da && db && PortSorter(*da, *db) < 0;
        });
        array->RemoveAll();
        for (auto& v : items) array->Append(v);
        portArray = array;
    }
    NetSCAssert((err == kStatusOK) == !portArray.empty());
    return err;
}
