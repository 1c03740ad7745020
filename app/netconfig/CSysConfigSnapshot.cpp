#include "app/netconfig/CSysConfigSnapshot.h"

#include "app/netconfig/USysConfig.h"
#include "platform/cf/PText.h"
#include "platform/store/SCPreferences.h"

#include <string>

namespace {

constexpr size_t kTextBufferSize = 1024;
constexpr size_t kSetNameSize = 255;

// Text from the store as the system's C strings give it; nullptr (absent) when it does not
// fit a buffer of `bufferSize` bytes with its terminator.
const std::string* TextOf(const PValue* v, size_t bufferSize = kTextBufferSize)
{
    const PString* s = PValue::As<PString>(v);
    if (!s || s->UTF8().size() + 1 > bufferSize) return nullptr;
    return &s->UTF8();
}

bool Int32Of(const PValue* v, int32_t& out)
{
    if (const PNumber* n = PValue::As<PNumber>(v)) {
        if (!n->GetInt32(out)) out = static_cast<int32_t>(n->Int64());
        return true;
    }
    if (const PBoolean* b = PValue::As<PBoolean>(v)) {
        out = b->Value() ? 1 : 0;
        return true;
    }
    return false;
}

// The set ID at the end of "/Sets/{setID}".
std::string LastPathComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

const PDictionary* Child(const PDictionary* d, std::string_view key) { return d ? d->GetAs<PDictionary>(key) : nullptr; }

const PString* DeviceNameOf(const PDictionary* service)
{
    return Child(service, "Interface") ? Child(service, "Interface")->GetAs<PString>("DeviceName") : nullptr;
}

PRef<PString> StoreString(const char* cText)
{
    return cText ? PStringCreateWithBytes(cText, PEncoding::ASCII) : PRef<PString>();
}

} // namespace

CSysConfigSnapshot CSysConfigSnapshot::Take()
{
    CSysConfigSnapshot s;
    // A read connection: the store as last committed. No lock.
    SCPreferencesRef prefs = SCPreferencesCreate("Kavanti");
    if (!prefs) return s;
    s.mReadable = true;
    s.mCurrentSet = PRefCast<PString>(SCPreferencesGetValue(prefs.get(), "CurrentSet"));
    s.mSets = PRefCast<PDictionary>(SCPreferencesGetValue(prefs.get(), "Sets"));
    s.mServices = PRefCast<PDictionary>(SCPreferencesGetValue(prefs.get(), "NetworkServices"));
    return s;
}

void CSysConfigSnapshot::WalkCurrentServices(
    const std::function<bool(const PDictionary& service, const PString& deviceName)>& visit) const
{
    if (!mCurrentSet || !mSets || !mServices) return;
    const PDictionary* set = mSets->GetAs<PDictionary>(LastPathComponent(mCurrentSet->UTF8()));
    const PDictionary* ipv4 = Child(Child(Child(set, "Network"), "Global"), "IPv4");
    const PArray* order = ipv4 ? ipv4->GetAs<PArray>("ServiceOrder") : nullptr;
    if (!order) return;
    for (size_t i = 0; i < order->Count(); ++i) {
        const PString* id = order->AtAs<PString>(i);
        const PDictionary* service = id ? mServices->GetAs<PDictionary>(id->UTF8()) : nullptr;
        const PString* device = DeviceNameOf(service);
        if (!device) continue;
        if (!visit(*service, *device)) break;
    }
}

bool CSysConfigSnapshot::GetCurrentSetName(char* name) const
{
    if (!name || !mCurrentSet || !mSets) return false;
    const PDictionary* set = mSets->GetAs<PDictionary>(LastPathComponent(mCurrentSet->UTF8()));
    const std::string* text = TextOf(set ? set->Get("UserDefinedName") : nullptr, kSetNameSize);
    if (!text) return false;
    CopyCString(name, kSetNameSize, *text);
    return true;
}

bool CSysConfigSnapshot::GetServiceDict(const PString* bsdName, PRef<PDictionary>& serviceDict) const
{
    serviceDict = nullptr;
    if (!bsdName) return false;
    WalkCurrentServices([&](const PDictionary& service, const PString& device) {
        if (device.UTF8() != bsdName->UTF8()) return true;
        serviceDict = service.ImmutableCopy();
        return false;
    });
    return static_cast<bool>(serviceDict);
}

int16_t CSysConfigSnapshot::GetActiveServiceCount() const
{
    int16_t count = 0;
    WalkCurrentServices([&](const PDictionary& service, const PString&) {
        if (!service.Contains("__INACTIVE__")) ++count;
        return true;
    });
    return count;
}

bool CSysConfigSnapshot::ServiceIsActive(const PString* bsdName) const
{
    if (!bsdName) return false;
    bool active = false;
    WalkCurrentServices([&](const PDictionary& service, const PString& device) {
        if (device.UTF8() == bsdName->UTF8() && !service.Contains("__INACTIVE__")) active = true;
        return !active;
    });
    return active;
}

bool CSysConfigSnapshot::GetCurrentSetting(const PString* bsdName, SysConfigDataRec& data) const
{
    PRef<PDictionary> service;
    if (!GetServiceDict(bsdName, service)) return false;

    const PDictionary* modem = Child(service.get(), "Modem");
    const PDictionary* ppp = Child(service.get(), "PPP");
    const PDictionary* proxies = Child(service.get(), "Proxies");

    if (const std::string* t = TextOf(modem ? modem->Get("ConnectionScript") : nullptr)) data.cclFilePath.Assign(*t);
    if (const std::string* t = TextOf(ppp ? ppp->Get("CommRemoteAddress") : nullptr)) data.accessPoint.Assign(*t);
    if (const std::string* t = TextOf(ppp ? ppp->Get("AuthName") : nullptr)) data.userName.Assign(*t);
    if (const PData* encoded = ppp ? ppp->GetAs<PData>("AuthPassword") : nullptr) {
        PRef<PString> password;
        if (USysConfig::CopyDecodePassword(encoded, password) == kStatusOK && password) {
            if (const std::string* t = TextOf(password.get())) data.password.Assign(*t);
        }
    }
    int32_t enable = 0;
    if (proxies && Int32Of(proxies->Get("HTTPEnable"), enable)) {
        if (enable == 0) {
            data.proxyServer.Assign("NULL");
        } else {
            if (const std::string* t = TextOf(proxies->Get("HTTPProxy"))) data.proxyServer.Assign(*t);
            int32_t port = 0;
            if (Int32Of(proxies->Get("HTTPPort"), port)) data.proxyPort.Assign(std::to_string(port));
        }
    }
    return true;
}

bool CSysConfigSnapshot::FindLocation(const char* locationName, PRef<PDictionary>* setDict) const
{
    if (setDict) *setDict = nullptr;
    const PRef<PString> name = StoreString(locationName);
    if (!name || !mSets) return false;
    for (const auto& [id, value] : mSets->Entries()) {
        const PDictionary* set = PValue::As<PDictionary>(value.get());
        const PString* setName = set ? set->GetAs<PString>("UserDefinedName") : nullptr;
        if (setName && setName->UTF8() == name->UTF8()) {
            if (setDict) *setDict = set->ImmutableCopy();
            return true;
        }
    }
    return false;
}

bool CSysConfigSnapshot::FindDevice(const char* locationName, const char* bsdName) const
{
    if (!locationName || !bsdName) return false;
    const PRef<PString> device = StoreString(bsdName);
    PRef<PDictionary> set;
    if (!device || !FindLocation(locationName, &set)) return false;
    const PDictionary* links = Child(Child(set.get(), "Network"), "Service");
    if (!links || !mServices) return false;
    for (const auto& [id, link] : links->Entries()) {
        const PString* name = DeviceNameOf(mServices->GetAs<PDictionary>(id));
        if (name && name->UTF8() == device->UTF8()) return true;
    }
    return false;
}
