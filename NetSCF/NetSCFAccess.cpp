/*
 * Keeps the process-wide preferences connection as a nested open/close pair and builds the store
 * paths that the rest of the library reads and writes. NetSCOpen creates the connection at the
 * first level and can take the lock. NetSCClose drops a level; at the last one it commits,
 * applies, unlocks and releases, in that order. The five globals are the only shared state, and
 * CheckInvariants ties them together before each open and after each close. The path helpers
 * chain: CopyEntityPath resolves the service through CopyResolvedServicePath, which reads the
 * set's link and rests on CopySetPath and the CurrentSet key.
 */
#include "NetSCF/NetSCFAccess.h"

#include "platform/shell/KSay.h"

#include <cstdio>
#include <string>
#include <vector>

PRef<PString> gClientName;
SCPreferencesRef gPrefsRef;
int32_t gPrefsOpenCount = 0;
bool gPrefsLocked = false;
bool gPrefsDirty = false;

// Only reports and returns, so the program keeps running. For that reason, checks that must also
// hold in release builds are repeated as ordinary if statements after the assertion.
void NetSCAssertFailed(const char* condition, const char* file, int line)
{
    KLog::LibraryNote("NetSCAssert failure: %s (%s:%d)", condition, file, line);
}

namespace {

// The rules that tie the globals together: no connection, lock or pending commit while the count
// is zero, and a lock only while a connection exists. After the last NetSCClose, the count is 0,
// the ref is reset, and dirty and locked are false, which satisfies all four.
void CheckInvariants()
{
    NetSCAssert(gPrefsOpenCount >= 0);
    NetSCAssert(gPrefsOpenCount > 0 || !gPrefsRef);
    NetSCAssert(gPrefsOpenCount > 0 || (!gPrefsDirty && !gPrefsLocked));
    NetSCAssert(!gPrefsLocked || gPrefsRef);
}

// Returns kStatusValueNotMade when PStr yields nothing; out is then empty.
OSStatus MakeString(const std::string& text, PRef<PString>& out)
{
    out = PStr(text);
    return out ? kStatusOK : kStatusValueNotMade;
}

} // namespace

// The name is only read when NetSCOpen creates a connection, so a change made while one is open
// takes effect after the outermost close.
void NetSCSetClient(const PString* clientName)
{
    gClientName = PRef<PString>::Retain(const_cast<PString*>(clientName));
}

OSStatus NetSCOpen(bool lockThePrefs, bool waitForLock)
{
    // Waiting only has meaning together with locking; asking to wait without locking is a caller
    // error.
    NetSCAssert(lockThePrefs || !waitForLock);
    CheckInvariants();
    OSStatus status = kStatusOK;
    // Only the first level creates the connection, and nested opens reuse it. The client name is
    // read here, so NetSCSetClient must come before.
    if (gPrefsOpenCount == 0) {
        gPrefsRef = SCPreferencesCreate(gClientName ? std::string_view(gClientName->UTF8()) : "NetSCF");
        status = NetSCError(gPrefsRef.get());
    }
    // A nested open may upgrade an unlocked connection to a locked one; a lock already held is not
    // taken twice. A failed lock leaves gPrefsLocked false.
    if (status == kStatusOK && lockThePrefs && !gPrefsLocked) {
        status = NetSCErrorBoolean(SCPreferencesLock(gPrefsRef.get(), waitForLock));
        gPrefsLocked = (status == kStatusOK);
    }
    // Incremented even when creation or locking failed, so the caller still owes one NetSCClose.
    ++gPrefsOpenCount;
    return status;
}

void NetSCClose(OSStatus* err, bool commit)
{
    NetSCAssert(err != nullptr);
    NetSCAssert(gPrefsOpenCount > 0);
    OSStatus none = kStatusOK;
    // A null err is treated as success, so release builds still balance the count.
    if (!err) err = &none;
    // Only a level that asks to commit and has succeeded marks the connection dirty, and a later
    // failing level does not clear the mark. Example: an inner close commits with 0 and the outer
    // close passes an error; the commit still happens at the outer close, and the outer error is
    // kept.
    if (commit) gPrefsDirty = gPrefsDirty || (*err == kStatusOK);
    --gPrefsOpenCount;
    // Only the outermost close touches the store. It commits, applies only after a successful
    // commit, and keeps the lock until after both.
    if (gPrefsOpenCount == 0) {
        if (gPrefsDirty) {
            OSStatus s = NetSCErrorBoolean(SCPreferencesCommitChanges(gPrefsRef.get()));
            if (s == kStatusOK) s = NetSCErrorBoolean(SCPreferencesApplyChanges(gPrefsRef.get()));
            // The commit or apply status reaches the caller only when no earlier error is being
            // reported.
            if (*err == kStatusOK) *err = s;
            gPrefsDirty = false;
        }
        if (gPrefsLocked) {
            [[maybe_unused]] const bool unlocked = SCPreferencesUnlock(gPrefsRef.get());
            NetSCAssert(unlocked);
            gPrefsLocked = false;
        }
        gPrefsRef.reset();
    }
    CheckInvariants();
}

// Maps a boolean store call to a status: the store's last error, or kStoreStatusFailed when the
// store recorded none. A failure is therefore never returned as 0.
OSStatus NetSCErrorBoolean(bool success)
{
    if (success) return kStatusOK;
    const OSStatus s = SCError();
    return NetSCToOSStatus(s != kStatusOK ? s : kStoreStatusFailed);
}

OSStatus NetSCToOSStatus(OSStatus storeStatus) { return storeStatus; }

// ---- paths ----

OSStatus CreateSetPathWithSetID(const PString* setID, PRef<PString>& setPath)
{
    // Pure string building with no connection needed: setID "A1" gives "/Sets/A1".
    NetSCAssert(setID != nullptr);
    NetSCAssert(!setPath);
    // Cleared even when the assertion fails, so every failing return leaves the out-parameter
    // empty.
    setPath.reset();
    if (!setID) return kStatusBadParam;
    return MakeString("/Sets/" + setID->UTF8(), setPath);
}

OSStatus CreateServicePathWithServiceID(const PString* serviceID, PRef<PString>& servicePath)
{
    NetSCAssert(serviceID != nullptr);
    NetSCAssert(!servicePath);
    servicePath.reset();
    if (!serviceID) return kStatusBadParam;
    return MakeString("/NetworkServices/" + serviceID->UTF8(), servicePath);
}

OSStatus CopySeIDFromSePath(const PString* sePath, PRef<PString>& seID)
{
    NetSCAssert(sePath != nullptr);
    NetSCAssert(!seID);
    seID.reset();
    if (!sePath) return kStatusBadParam;
    // Components: "" (before the leading "/"), the parent key, the ID, ...
    const std::string& path = sePath->UTF8();
    // Skips two slashes to the start of the third component. For "/NetworkServices/12/IPv4", the
    // first slash at 0 gives start 1, the slash at 16 gives start 17, and the slash at 19 ends the
    // ID "12". Fewer than two slashes fails. An empty third component, as in "/Sets//x", also
    // fails.
    size_t start = 0;
    for (int component = 0; component < 2; ++component) {
        const size_t slash = path.find('/', start);
        if (slash == std::string::npos) return kStatusValueNotMade;
        start = slash + 1;
    }
    const size_t end = path.find('/', start);
    const std::string id = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (id.empty()) return kStatusValueNotMade;
    return MakeString(id, seID);
}

OSStatus CopySetPath(const PString* setID, PRef<PString>& setPath)
{
    NetSCAssert(!setPath);
    setPath.reset();
    if (setID) return CreateSetPathWithSetID(setID, setPath);
    // With no set ID, reads CurrentSet, which already holds a full "/Sets/{id}" path, and hands it
    // out unchanged.
    auto current = SCPreferencesGetValue(gPrefsRef.get(), "CurrentSet");
    if (const OSStatus s = NetSCError(current)) return s;
    auto path = PRefCast<PString>(current);
    NetSCAssert(path);
    // A CurrentSet that is present but not a string fails with kStatusValueNotMade.
    if (!path) return kStatusValueNotMade;
    setPath = std::move(path);
    return kStatusOK;
}

namespace {

OSStatus CopySetSubPath(const PString* setID, const char* suffix, PRef<PString>& path)
{
    NetSCAssert(!path);
    path.reset();
    PRef<PString> setPath;
    if (const OSStatus s = CopySetPath(setID, setPath)) return s;
    // Appends the suffix to the resolved set path, e.g. "/Sets/A1" plus "/Network/Service".
    return MakeString(setPath->UTF8() + suffix, path);
}

} // namespace

OSStatus CopySetServicesPath(const PString* setID, PRef<PString>& path)
{
    return CopySetSubPath(setID, "/Network/Service", path);
}

OSStatus CopySetGlobalsPath(const PString* setID, PRef<PString>& path)
{
    return CopySetSubPath(setID, "/Network/Global", path);
}

OSStatus CopyResolvedServicePath(const PString* setID, const PString* serviceID, PRef<PString>& path)
{
    NetSCAssert(!path);
    path.reset();
    // No service ID means the set's global entities, so a protocol is then looked up under
    // ".../Network/Global".
    if (!serviceID) return CopySetGlobalsPath(setID, path);
    PRef<PString> servicesPath;
    if (const OSStatus s = CopySetServicesPath(setID, servicesPath)) return s;
    const std::string linkPath = servicesPath->UTF8() + "/" + serviceID->UTF8();
    // Returns the link's target, e.g. "/NetworkServices/12", not the link path itself. An unknown
    // service ID fails with the store's status.
    auto target = SCPreferencesPathGetLink(gPrefsRef.get(), linkPath);
    if (const OSStatus s = NetSCError(target)) return s;
    path = std::move(target);
    return kStatusOK;
}

OSStatus CopyEntityPath(const PString* setID, const PString* serviceID, const PString* protocol,
                        PRef<PString>& path)
{
    NetSCAssert(protocol != nullptr);
    NetSCAssert(!path);
    path.reset();
    if (!protocol) return kStatusBadParam;
    PRef<PString> servicePath;
    if (const OSStatus s = CopyResolvedServicePath(setID, serviceID, servicePath)) return s;
    // Service "/NetworkServices/12" and protocol "IPv4" give "/NetworkServices/12/IPv4".
    return MakeString(servicePath->UTF8() + "/" + protocol->UTF8(), path);
}

OSStatus PreferencesPathSetProperty(const PString* dictPath, const PString* dictKey, const PValue* newValue)
{
    NetSCAssert(dictPath != nullptr);
    NetSCAssert(dictKey != nullptr);
    NetSCAssert(newValue != nullptr);
    if (!dictPath || !dictKey || !newValue) return kStatusBadParam;
    // The dictionary must already exist; a missing path fails with the store's status and nothing
    // is created.
    auto dict = SCPreferencesPathGetValue(gPrefsRef.get(), dictPath->UTF8());
    if (const OSStatus s = NetSCError(dict)) return s;
    // The stored dictionary is not changed in place; a copy with the one key replaced is written
    // back whole.
    auto copy = dict->MutableCopy();
    if (!copy || !copy->Set(dictKey->UTF8(), PRef<PValue>::Retain(const_cast<PValue*>(newValue))))
        return kStatusValueNotMade;
    return NetSCErrorBoolean(SCPreferencesPathSetValue(gPrefsRef.get(), dictPath->UTF8(), copy.get()));
}

OSStatus MakeNewSeAndCopyIDAndPath(const PString* parentKey, PRef<PString>& newSeID, PRef<PString>& newSePath)
{
    NetSCAssert(parentKey != nullptr);
    NetSCAssert(!newSeID);
    NetSCAssert(!newSePath);
    newSeID.reset();
    newSePath.reset();
    if (!parentKey) return kStatusBadParam;
    // The store picks an unused child key under the parent. Its ID is then parsed back out of the
    // returned path, e.g. "/Sets/A1" gives "A1".
    auto path = SCPreferencesPathCreateUniqueChild(gPrefsRef.get(), "/" + parentKey->UTF8());
    if (const OSStatus s = NetSCError(path)) return s;
    PRef<PString> id;
    // If the ID cannot be parsed, both outputs stay empty, although the child has already been
    // created.
    if (const OSStatus s = CopySeIDFromSePath(path.get(), id)) return s;
    newSeID = std::move(id);
    newSePath = std::move(path);
    return kStatusOK;
}
