// What the window and its panels need of the application object. The panels sit above the
// core but are tested without it, so they reach the application only through this interface;
// the program's own implementation forwards to CApplicationMain and CSysConfig.
#pragma once

#include "app/core/CLastEnd.h"
#include "platform/cf/KStatus.h"

#include <functional>
#include <optional>
#include <string>

class CAppPrefs;

// The link that is up, for the dial-up panel's line under the status message.
struct CSessionShown {
    int64_t start = 0; // Unix seconds the link came up
    uint32_t seconds = 0;
    uint64_t bytesIn = 0, bytesOut = 0;
};

// Who holds the card's port while the status is -4 (another program holds it), or why it cannot
// be opened while it is -3.
struct CPortHolderInfo {
    std::string program; // its program name, "" when it cannot be seen
    int pid = 0;
    bool denied = false;  // the port may not be opened at all (permissions)
    std::string portPath; // the card's port
    bool missing = false; // it has no device node, or no device answers behind it
    std::string reason;   // missing: the system's reason when it is not a missing node
    std::string group;    // denied: the group that owns the node
    bool groupMayOpen = false;     // denied: members of that group may open it
    bool addedNotLoggedIn = false; // denied: the user was added to it after this session began
    unsigned mode = 0;             // denied: the node's permission bits
};

// Why a dial could not start or failed, beyond its status code: what the window says the user
// should do.
enum class CDialFailureHint {
    kNone,
    kPppdMissing,      // pppd is not installed
    kPppdNotPermitted, // pppd may not be run by this user (not in its group)
    kChatMissing,      // the connect script's chat is not installed
};

class CUiHost {
public:
    virtual ~CUiHost() = default;

    virtual CAppPrefs* GetAppPrefs() = 0;
    // The application status (CApplicationMain::GetAppStatus).
    virtual short GetAppStatus() = 0;
    // The card is the USB "usbmodemSlipper" device.
    virtual bool IsUseSlipper() = 0;
    // The redial mode of the next connection attempt, set just before Connect.
    virtual void SetRedialMode(bool redial) = 0;
    // Administrator rights for a settings change (CSysConfig::Authorization), the keychain read
    // without blocking the window: `done(granted)` once, perhaps before this call returns.
    virtual void Authorization(std::function<void(bool granted)> done) = 0;
    // Brings the system network configuration in line with the saved settings, without the window
    // waiting for the tool; `done(status)` (may be empty) once it has ended.
    virtual void NetworkSetting(std::function<void(OSStatus)> done) = 0;
    // Deletes the cache of the cache-clearing browser.
    virtual void ClearWebCache() = 0;
    // Cautions 6 and 8: the system network settings application / the cache-clearing browser runs.
    virtual bool IsSystemSettingsRunning() = 0;
    virtual bool IsCacheBrowserRunning() = 0;
    // The error that came with the last dial-up status (0 when none): lets the dial-up panel say
    // why the PPP link could not be started.
    virtual long GetDialupError() { return 0; }
    // What else is known of the last failed dial; the group pppd may be run by (for the hint).
    virtual CDialFailureHint GetDialFailureHint() { return CDialFailureHint::kNone; }
    virtual std::string GetPppdGroup() { return "dip"; }
    virtual CPortHolderInfo GetPortHolder() { return {}; }
    // Why the network settings could not be changed (status -5), as the system says it; "" when
    // not known.
    virtual std::string GetConfigFailure() { return {}; }
    // They could not be changed because sudo refused the administrator password that was typed
    // (it is forgotten; the next Connect asks again).
    virtual bool IsAdminPasswordRefused() { return false; }
    // How the last attempt ended, kept until the next Connect or Measure (none before the first).
    virtual std::optional<LastEndInfo> GetLastEnd() { return std::nullopt; }
    // The redial waiting to dial, if any.
    virtual std::optional<RedialInfo> GetPendingRedial() { return std::nullopt; }
    // Drops the administrator password kept in the keyring: the next change asks for it.
    virtual void ForgetAdministrator() {}
    // The prepaid countdown in minutes (CApplicationMain::RemainingMinutes); -1 when unknown.
    virtual int RemainingMinutes() { return -1; }
    // The session of the link that is up (CApplicationMain::GetSession); none while no link is.
    virtual std::optional<CSessionShown> GetSession() { return std::nullopt; }
};
