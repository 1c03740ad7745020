#include "app/netconfig/USysConfig.h"

#include "app/netconfig/CSysConfigSnapshot.h"

// Each operation takes its own snapshot: it sees the store as last committed, and while the
// store is unchanged that costs a stat, not a parse.

bool USysConfig::StoreReadable()
{
    return CSysConfigSnapshot::Take().Readable();
}

int32_t USysConfig::CopyRootKeys(PRef<PString>& currentSet, PRef<PDictionary>& sets, PRef<PDictionary>& services)
{
    const CSysConfigSnapshot store = CSysConfigSnapshot::Take();
    currentSet = store.CurrentSet();
    sets = store.Sets();
    services = store.Services();
    return kStatusOK;
}

int32_t USysConfig::CopySetDictionary(PRef<PDictionary>& sets)
{
    sets = CSysConfigSnapshot::Take().Sets();
    return sets ? kStatusOK : kStatusValueNotMade;
}

int32_t USysConfig::CopyNetworkServicesDic(PRef<PDictionary>& services)
{
    services = CSysConfigSnapshot::Take().Services();
    return services ? kStatusOK : kStatusValueNotMade;
}

bool USysConfig::GetCurrentSetName(char* name)
{
    return CSysConfigSnapshot::Take().GetCurrentSetName(name);
}

bool USysConfig::GetServiceDict(const PString* bsdName, PRef<PDictionary>& serviceDict)
{
    return CSysConfigSnapshot::Take().GetServiceDict(bsdName, serviceDict);
}

int16_t USysConfig::GetActiveServiceCount()
{
    return CSysConfigSnapshot::Take().GetActiveServiceCount();
}

bool USysConfig::ServiceIsActive(const PString* bsdName)
{
    return CSysConfigSnapshot::Take().ServiceIsActive(bsdName);
}

bool USysConfig::GetCurrentSetting(const PString* bsdName, SysConfigDataRec& data)
{
    return CSysConfigSnapshot::Take().GetCurrentSetting(bsdName, data);
}

bool USysConfig::FindLocation(const char* locationName, PRef<PDictionary>* setDict)
{
    return CSysConfigSnapshot::Take().FindLocation(locationName, setDict);
}

bool USysConfig::FindDevice(const char* locationName, const char* bsdName)
{
    return CSysConfigSnapshot::Take().FindDevice(locationName, bsdName);
}
