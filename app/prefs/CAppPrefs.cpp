#include "app/prefs/CAppPrefs.h"

#include "app/prefs/UPasswordCodec.h"
#include "platform/cf/PList.h"
#include "platform/paths/KPaths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kPrefsFileName = "Kavanti.plist";
constexpr const char* kDefaultsFileName = "DefaultPref.plist";
constexpr unsigned kPrefsMode = 0600; // the file holds the account password

void LoadString(const PDictionary& d, const char* key, Str255& field)
{
    if (const auto* s = d.GetAs<PString>(key)) field = Str255FromPString(*s);
}

void LoadInt(const PDictionary& d, const char* key, int32_t& field)
{
    int32_t v;
    if (const auto* n = d.GetAs<PNumber>(key); n && n->GetInt32(v)) field = v;
}

// Minutes within [low, high]; a value of another type or outside the range leaves the field.
void LoadMinutes(const PDictionary& d, const char* key, int32_t low, int32_t high, int32_t& field)
{
    int32_t v = 0;
    LoadInt(d, key, v);
    if (v >= low && v <= high) field = v;
}

// Booleans as property lists keep them; a number 0/1 written by hand is taken too.
bool ReadBool(const PValue* v, bool& out)
{
    if (const auto* b = PValue::As<PBoolean>(v)) { out = b->Value(); return true; }
    if (const auto* n = PValue::As<PNumber>(v)) { out = n->Int64() != 0; return true; }
    return false;
}

void SetString(PDictionary& d, const char* key, const Str255& value)
{
    if (auto s = PStringFromStr255(value)) d.Set(key, s);
}

// Moves an unusable preferences file aside without replacing an earlier one, so whatever it
// held can still be recovered by hand. A link is moved itself, never its target. The new path, or
// "" when it could not be moved.
std::string MoveAside(const std::string& path)
{
    std::string target = path + ".unreadable";
    struct stat st {};
    for (int i = 1; lstat(target.c_str(), &st) == 0 && i < 1000; ++i)
        target = path + ".unreadable." + std::to_string(i);
    return rename(path.c_str(), target.c_str()) == 0 ? target : std::string();
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a write of the preferences file lands: through a link, at its target, so that the link
// stays; but only at a regular file, or one not made yet: never beside a device or a FIFO
// a link points to. Otherwise, and for a chain that cannot be followed, the link is written over.
std::string WriteTarget(const std::string& path)
{
    std::string target;
    if (KPaths::ResolveLinks(path, target) != 0) return path;
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return path;
    return target;
}

// Read errors that mean "this is no file to read" rather than "this file cannot be read now".
bool IsNotAFileError(int e) { return e == EINVAL || e == EISDIR || e == ENXIO || e == ELOOP; }

} // namespace

OSStatus CAppPrefs::Fail(OSStatus status, const std::string& file, int error, bool defaults)
{
    mFailure.file = file;
    mFailure.folder = FolderOf(file);
    mFailure.error = error;
    mFailure.defaults = defaults;
    return status;
}

OSStatus CAppPrefs::GetPreferencesURL(std::string& path)
{
    const std::string folder = KPaths::PreferencesFolder();
    if (folder.empty()) return kStatusFileNotFound;
    path = folder + "/" + kPrefsFileName;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return kStatusFileNotFound;
    return kStatusOK;
}

OSStatus CAppPrefs::GetDefaultPrefURL(std::string& path)
{
    const std::string res = KPaths::ResourcesFolder();
    if (res.empty()) return kStatusFileNotFound;
    path = res + "/" + kDefaultsFileName;
    return kStatusOK;
}

OSStatus CAppPrefs::CopyDefaultPrefFileTo(const std::string& prefsPath, Failure* failure)
{
    auto fail = [&](OSStatus status, const std::string& file, int error, bool defaults) {
        if (failure) *failure = Failure{FolderOf(file), file, error, defaults};
        return status;
    };
    std::string defaults;
    if (GetDefaultPrefURL(defaults) != kStatusOK) return fail(kStatusFileNotFound, kDefaultsFileName, ENOENT, true);
    const std::string target = WriteTarget(prefsPath);
    if (const int e = KPaths::MakeFolders(FolderOf(target), 0700)) return fail(kStatusFileAccess, target, e, false);

    // Through a temporary file, so an interrupted copy never leaves half a file behind; a read
    // error is a failed copy, not a shorter file.
    std::string bytes;
    if (const int e = ReadWholeFile(defaults, bytes, kMaxFileSize)) return fail(kStatusFileAccess, defaults, e, true);
    if (const int e = KPaths::WriteFileAtomically(target, bytes, kPrefsMode))
        return fail(kStatusFileAccess, target, e, false);
    return kStatusOK;
}

OSStatus CAppPrefs::GetPreferencesDict(const std::string& path, PRef<PDictionary>& dict, int& error)
{
    dict.reset();
    std::string bytes;
    error = ReadWholeFile(path, bytes, kMaxFileSize);
    if (error) return error == ENOENT ? kStatusFileNotFound : kStatusFileAccess;
    dict = PRefCast<PDictionary>(PListCreateFromData(bytes, true));
    return kStatusOK;
}

OSStatus CAppPrefs::LoadPreferences()
{
    mFailure = {};
    mSetAside = {};
    std::string path;
    OSStatus err = GetPreferencesURL(path);
    if (err != kStatusOK) {
        if (path.empty()) return Fail(err, KPaths::PreferencesFolder() + "/" + kPrefsFileName, ENOENT);
        struct stat st {};
        // A chain of links that never ends is no file either; a dangling link gets the defaults
        // at its target, like any save through it.
        if (stat(path.c_str(), &st) != 0 && errno == ELOOP) {
            SetAsideAndLoadDefaults(path, SetAsideReason::NotAFile);
            return kStatusOK;
        }
        err = CopyDefaultPrefFileTo(path, &mFailure);
        if (err != kStatusOK) return err;
        err = GetPreferencesURL(path);
        if (err != kStatusOK) return Fail(err, path, ENOENT);
    }

    // A FIFO, a device or a socket in the file's place would block the read or never end it,
    // and a huge file is no preferences file: neither is opened for reading.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            SetAsideAndLoadDefaults(path, SetAsideReason::NotAFile);
            return kStatusOK;
        }
        if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
            SetAsideAndLoadDefaults(path, SetAsideReason::TooLarge);
            return kStatusOK;
        }
    }

    PRef<PDictionary> dict;
    int error = 0;
    err = GetPreferencesDict(path, dict, error);
    // Replaced between the look and the read: judged by what was read.
    if (error == EFBIG || IsNotAFileError(error)) {
        SetAsideAndLoadDefaults(path, error == EFBIG ? SetAsideReason::TooLarge : SetAsideReason::NotAFile);
        return kStatusOK;
    }
    // A regular file that cannot be read (permissions, I/O): the caller stops with its alert.
    if (err != kStatusOK) return Fail(err, WriteTarget(path), error);
    if (!dict) {
        // Later saves must have a file to work on, or every change the user makes from now on
        // would be lost.
        SetAsideAndLoadDefaults(path, SetAsideReason::NotAPropertyList);
        return kStatusOK;
    }
    LoadAll(*dict);
    return kStatusOK;
}

void CAppPrefs::SetAsideAndLoadDefaults(const std::string& path, SetAsideReason reason)
{
    mSetAside.reason = reason;
    mSetAside.file = path;
    mSetAside.movedTo = MoveAside(path);
    // A copy that fails leaves the run on the defaults all the same; its saves then say why.
    CopyDefaultPrefFileTo(path);
    std::string defaults;
    PRef<PDictionary> dict;
    int error = 0;
    if (GetDefaultPrefURL(defaults) == kStatusOK && GetPreferencesDict(defaults, dict, error) == kStatusOK && dict)
        LoadAll(*dict);
}

void CAppPrefs::LoadAll(const PDictionary& dict)
{
    LoadConnectionSetting(dict);
    LoadApplicationSetting(dict);
    LoadAuthorInformation(dict);
}

void CAppPrefs::LoadConnectionSetting(const PDictionary& d)
{
    LoadString(d, "AccessPoint", mAccessPoint);
    LoadString(d, "UserName", mUserName);
    if (const auto* data = d.GetAs<PData>("Password")) {
        PRef<PString> pw;
        if (UPasswordCodec::CopyDecodePassword(data, pw) == kStatusOK) mPassword = Str255FromPString(*pw);
    }
    LoadInt(d, "LinkMode", mLinkMode);
}

void CAppPrefs::LoadApplicationSetting(const PDictionary& d)
{
    LoadInt(d, "Proxy", mWebProxy);
    LoadInt(d, "Service", mService);
    if (const auto* arr = d.GetAs<PArray>("ApplicationSetting")) {
        const size_t n = std::min<size_t>(arr->Count(), kAppSetCount);
        for (size_t i = 0; i < n; ++i) {
            bool b;
            if (ReadBool(arr->At(i), b)) mAppSet[i] = b;
        }
    }
    bool b;
    if (ReadBool(d.Get("ShowTrayIcon"), b)) mShowTrayIcon = b;
    if (ReadBool(d.Get("ReconnectAfterWake"), b)) mReconnectAfterWake = b;
    if (ReadBool(d.Get("QuitAsk"), b)) mQuitAsk = b;
    if (ReadBool(d.Get("QuitKeepsLink"), b)) mQuitKeepsLink = b;
    if (ReadBool(d.Get("IdleHangUp"), b)) mIdleHangUp = b;
    LoadMinutes(d, "IdleMinutes", kIdleMinutesMin, kIdleMinutesMax, mIdleMinutes);
    if (ReadBool(d.Get("RemainingWarn"), b)) mRemainingWarn = b;
    if (ReadBool(d.Get("RemainingCutOff"), b)) mRemainingCutOff = b;
    LoadMinutes(d, "RemainingWarnMinutes", kRemainingMinutesMin, kRemainingMinutesMax, mWarnMinutes);
    LoadMinutes(d, "RemainingCutOffMinutes", kRemainingMinutesMin, kRemainingMinutesMax, mCutOffMinutes);
}

void CAppPrefs::LoadAuthorInformation(const PDictionary& d)
{
    LoadString(d, "Author", mAuthor);
    LoadString(d, "HTTPAddress", mHTTPAddress);
    LoadString(d, "MailAddress", mMailAddress);
    LoadInt(d, "WindowTop", mWindowTop);
    LoadInt(d, "WindowLeft", mWindowLeft);
    bool b;
    if (ReadBool(d.Get("CCLOption"), b)) mCCLOption = b;
    LoadString(d, "LimitTimeURL", mLimitTimeURL);
    LoadString(d, "LimitTime", mLimitTime);
    if (const auto* at = d.GetAs<PNumber>("LimitTimeAt"); at && at->Int64() > 0) mLimitTimeAt = at->Int64();
}

OSStatus CAppPrefs::SavePreferences(int16_t section)
{
    mFailure = {};
    std::string path;
    OSStatus err = GetPreferencesURL(path);
    if (err != kStatusOK) {
        if (path.empty()) return Fail(err, KPaths::PreferencesFolder() + "/" + kPrefsFileName, ENOENT);
        struct stat st {};
        const int e = stat(path.c_str(), &st) != 0 ? errno : ENOENT;
        return Fail(err, WriteTarget(path), e);
    }
    // Written where a link points, so the link stays; read from the same file.
    const std::string target = WriteTarget(path);
    PRef<PDictionary> dict;
    int error = 0;
    err = GetPreferencesDict(target, dict, error);
    if (err != kStatusOK) return Fail(err, target, error);
    if (!dict) return Fail(kStatusFileNotFound, target, 0);

    switch (section) {
    case kSectionConnection: SaveConnectionSetting(*dict); break;
    case kSectionAccelerator:
    case kSectionOptions: SaveApplicationSetting(*dict, section); break;
    case kSectionWindow: SaveAuthorInformation(*dict); break;
    default: break;
    }

    std::string xml;
    if (!PListCreateXMLData(*dict, xml)) return Fail(kStatusFileAccess, target, EINVAL);
    if (const int e = KPaths::WriteFileAtomically(target, xml, kPrefsMode)) return Fail(kStatusFileAccess, target, e);
    return kStatusOK;
}

void CAppPrefs::SaveConnectionSetting(PDictionary& d) const
{
    SetString(d, "AccessPoint", mAccessPoint);
    SetString(d, "UserName", mUserName);
    if (auto pw = PStringFromStr255(mPassword)) {
        PRef<PData> data;
        if (UPasswordCodec::CopyEncodePassword(pw.get(), data) == kStatusOK) d.Set("Password", data);
    }
    d.Set("LinkMode", PNumber::Create(mLinkMode));
}

void CAppPrefs::SaveApplicationSetting(PDictionary& d, int16_t section) const
{
    if (section == kSectionAccelerator) {
        d.Set("Proxy", PNumber::Create(mWebProxy));
        return;
    }
    // Our own keys are written whether or not the file had them: they have no array to lengthen.
    d.Set("ShowTrayIcon", PBoolean::Create(mShowTrayIcon));
    d.Set("ReconnectAfterWake", PBoolean::Create(mReconnectAfterWake));
    d.Set("QuitAsk", PBoolean::Create(mQuitAsk));
    d.Set("QuitKeepsLink", PBoolean::Create(mQuitKeepsLink));
    d.Set("IdleHangUp", PBoolean::Create(mIdleHangUp));
    d.Set("IdleMinutes", PNumber::Create(mIdleMinutes));
    d.Set("RemainingWarn", PBoolean::Create(mRemainingWarn));
    d.Set("RemainingWarnMinutes", PNumber::Create(mWarnMinutes));
    d.Set("RemainingCutOff", PBoolean::Create(mRemainingCutOff));
    d.Set("RemainingCutOffMinutes", PNumber::Create(mCutOffMinutes));
    const auto* arr = d.GetAs<PArray>("ApplicationSetting");
    if (!arr) return; // a missing array is not created
    auto copy = arr->MutableCopy();
    const size_t n = std::min<size_t>(copy->Count(), kAppSetCount);
    for (size_t i = 0; i < n; ++i) copy->Set(i, PBoolean::Create(mAppSet[i]));
    d.Set("ApplicationSetting", copy);
}

void CAppPrefs::SaveAuthorInformation(PDictionary& d) const
{
    d.Set("WindowTop", PNumber::Create(mWindowTop));
    d.Set("WindowLeft", PNumber::Create(mWindowLeft));
    d.Set("CCLOption", PBoolean::Create(mCCLOption));
    SetString(d, "LimitTime", mLimitTime);
    if (mLimitTimeAt > 0) d.Set("LimitTimeAt", PNumber::Create(mLimitTimeAt));
}

void CAppPrefs::SetIdleMinutes(int32_t minutes)
{
    mIdleMinutes = std::clamp(minutes, kIdleMinutesMin, kIdleMinutesMax);
}

void CAppPrefs::SetWarnMinutes(int32_t minutes)
{
    mWarnMinutes = std::clamp(minutes, kRemainingMinutesMin, kRemainingMinutesMax);
}

void CAppPrefs::SetCutOffMinutes(int32_t minutes)
{
    mCutOffMinutes = std::clamp(minutes, kRemainingMinutesMin, kRemainingMinutesMax);
}

bool CAppPrefs::GetAppSet(int16_t index) const
{
    return index >= 0 && index < kAppSetCount && mAppSet[index];
}

void CAppPrefs::SetAppSet(int16_t index, bool value)
{
    if (index >= 0 && index < kAppSetCount) mAppSet[index] = value;
}

void CAppPrefs::GetWindowPosition(Point16& p) const
{
    p.v = static_cast<int16_t>(mWindowTop);
    p.h = static_cast<int16_t>(mWindowLeft);
}

void CAppPrefs::SetWindowPosition(Point16 p)
{
    mWindowTop = p.v;
    mWindowLeft = p.h;
}
