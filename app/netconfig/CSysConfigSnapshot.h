// One reading of the network preferences that answers every question a connect asks: the
// current location's name, the card service's configuration, the active services, and whether
// a location (and a service on a port in it) exists. Taking it opens one read connection, which
// costs one parse of the store, or one stat when the store has not changed since the last parse
// (SCPreferences shares that parse); the answers then come from the same state of the store.
// Take a new one to see a later commit.
//
// The answers are those of USysConfig's operations, which take a snapshot each.
#pragma once

#include "app/netconfig/SysConfigData.h"
#include "platform/cf/PValue.h"

#include <cstdint>
#include <functional>

class CSysConfigSnapshot {
public:
    // The store as last committed; an unreadable store (another user's, damaged) answers like
    // an empty one, and Readable() says which.
    static CSysConfigSnapshot Take();

    // The store could be read (a missing store can: it is empty).
    bool Readable() const { return mReadable; }

    // The current location's name into `name` (at least 255 bytes); false leaves it unchanged.
    bool GetCurrentSetName(char* name) const;
    // Fills the fields of `data` whose values the service on `bsdName` has; false when the
    // current location has no service on that port (the record is then untouched).
    bool GetCurrentSetting(const PString* bsdName, SysConfigDataRec& data) const;
    int16_t GetActiveServiceCount() const;
    bool ServiceIsActive(const PString* bsdName) const;
    // A location of that name exists; `setDict`, when given, receives it.
    bool FindLocation(const char* locationName, PRef<PDictionary>* setDict = nullptr) const;
    // The location has a service (active or not) on the port.
    bool FindDevice(const char* locationName, const char* bsdName) const;
    // The current location's service on `bsdName` (the first in service order).
    bool GetServiceDict(const PString* bsdName, PRef<PDictionary>& serviceDict) const;

    // The top-level values, each may be none.
    const PRef<PString>& CurrentSet() const { return mCurrentSet; }
    const PRef<PDictionary>& Sets() const { return mSets; }
    const PRef<PDictionary>& Services() const { return mServices; }

private:
    CSysConfigSnapshot() = default;
    // Visits the current location's services in service order; `visit` returns false to stop.
    void WalkCurrentServices(const std::function<bool(const PDictionary& service, const PString& deviceName)>& visit) const;

    bool mReadable = false;
    PRef<PString> mCurrentSet;
    PRef<PDictionary> mSets;
    PRef<PDictionary> mServices;
};
