// The numbers that cross the application's layers, named once: the application and dial-up
// statuses the window shows, the commands the panels send up the commander chain, the options
// panel's check boxes the core asks about, and the pane IDs code outside the layouts uses.
// Below every other application area, so that the PPP controller, the core and the window
// share it.
#pragma once

#include <cstdint>

// Application statuses (CApplicationMain::GetAppStatus); they share the window's status code
// space with the dial-up statuses below (0 and 2 are both).
enum AppStatus : int32_t {
    kAppConfigFailed = -5,
    kAppPortBusy = -4,   // another program holds the card's port; left when the port check finds it free
    kAppPortDenied = -3, // the card's port may not be opened (permissions, no device node); likewise
    kAppNoModemScript = -2,
    kAppNoCard = -1,
    kAppIdle = 0,
    kAppMeasuring = 1,
    kAppConnected = 2,
};

// The remaining time's text traits: the value stored at the last fetch (or the blank after
// failed ones), and a value just fetched (bold).
enum LimitTraits : short {
    kTraitsStored = 132,
    kTraitsFetched = 133,
};

// Dial-up statuses: what the PPP controller reports and the core passes on to the window.
enum DialupStatus : short {
    kDialupIdle = 0, // the link went down without error
    kDialupConnected = 2,
    kDialupConnectComplete = 3,
    kDialupModemInitDone = 4,
    kDialupAuthenticating = 6,
    kDialupHungUp = 7,
    kDialupError = 9,
    kDialupLimitBusy = 10,
    // Two meanings, as the design gives them: from the core, the remaining-time request may be
    // made again; from the PPP controller, with a non-zero dial-up error, the PPP endpoint could
    // not be opened (the window then words that error).
    kDialupLimitDone = 11,
};

// Every status the core can send to the window (the window's tests check it handles each).
inline constexpr short kEveryWindowStatus[] = {
    kAppConfigFailed, kAppPortBusy, kAppPortDenied, kAppNoModemScript, kAppNoCard, kAppIdle, kAppMeasuring,
    kAppConnected, kDialupConnectComplete, kDialupModemInitDone, kDialupAuthenticating, kDialupHungUp,
    kDialupError, kDialupLimitBusy, kDialupLimitDone,
};

// A status in a few words, for scripts and logs beside its number. 11 means "remaining time
// fetched" when the link is up (the request is only made then) and otherwise that the PPP
// endpoint could not be opened.
inline const char* AppStatusWords(int32_t status)
{
    switch (status) {
    case kAppConfigFailed: return "the network settings could not be changed";
    case kAppPortBusy: return "another program holds the card's port";
    case kAppPortDenied: return "the card's port may not be opened";
    case kAppNoModemScript: return "the card's modem script is not installed";
    case kAppNoCard: return "no data card";
    case kAppIdle: return "idle";
    case kAppMeasuring: return "measuring the card";
    case kAppConnected: return "connected";
    default: return "unknown status";
    }
}

inline const char* StatusWords(int32_t status, int32_t appStatus)
{
    switch (status) {
    case kDialupConnectComplete: return "connect complete";
    case kDialupModemInitDone: return "modem initialised";
    case kDialupAuthenticating: return "authenticating";
    case kDialupHungUp: return "hung up";
    case kDialupError: return "the connection failed";
    case kDialupLimitBusy: return "fetching the remaining time";
    case kDialupLimitDone: return appStatus == kAppConnected ? "remaining time fetched" : "the link could not be opened";
    default: return AppStatusWords(status);
    }
}

// The numbered commands the panels send up the commander chain.
enum AppCommand : int32_t {
    kCmdStart = 2,
    kCmdQuit = 10, // handled above the application object, by the program's own commander; its
                   // parameter, when given, points to a bool: true keeps the link up after the quit
    kCmdConnect = 2100,
    kCmdDisconnect = 2101,
    kCmdCancel = 2102,
    kCmdMeasure = 2103,
    kCmdRestartBrowser = 2105,
    kCmdOpenMail = 2106,
    kCmdOpenWeb = 2107,
    kCmdLimitTime = 2108, // fetch the remaining time
};

// The status lamp's pictures (SetStatusColor).
enum LampPicture : int32_t {
    kLampIdle = 1001, // idle, or an attempt that ended without a failure
    kLampDialling = 1002,
    kLampConnected = 1003,
    kLampMeasuring = 1004,
    kLampFailure = 1005, // the last attempt failed, and its end is in view
};

// Pane IDs used by more than one part of the code: the tabs, the dial-up panel's controls the
// window and D-Bus read, and the options panel's check boxes the core asks about.
enum PaneID : int32_t {
    kPaneDialup = 1100, // the tabs
    kPaneAccelerator = 1200,
    kPaneCardInfo = 1300,
    kPaneOptions = 1400,

    kPaneDisconnect = 1101,
    kPaneConnect = 1102,
    kPaneCancel = 1103,
    kPaneAccessPoint = 1111,
    kPaneUserName = 1112,
    kPanePassword = 1113,
    kPaneLinkMode1 = 1121,
    kPaneLinkMode4 = 1122,
    kPaneStatusMessage = 1131,
    kPaneSession = 1133, // time online and bytes, under the message while connected
    kPaneRedial = 1141,
    kPaneCCLOption = 1142,
    kPaneRemainingTimeBox = 1150,
    kPaneRemainingTimeButton = 1151,
    kPaneRemainingTime = 1152,
    kPaneCountdown = 1153, // the prepaid countdown beside it, while one is known
    kPaneRemainingNote = 1154, // what the value is: its unit, its age, or how to get one
    kPaneMeasure = 1301,

    kOptionAutoConnect = 1411, // the options panel's check boxes
    kOptionAutoMeasure = 1412,
    kOptionOpenBrowser = 1413,
    kOptionOpenMail = 1414,
    kOptionRestartBrowser = 1415,
    kOptionHideAfterConnect = 1416,
    kOptionFetchRemainingTime = 1417,
    kOptionShowTray = 1418,
    kOptionReconnectAfterWake = 1419,
    kOptionIdleHangUp = 1420,
    kOptionIdleMinutes = 1429, // the minutes beside it, a spin box
    kOptionRemainingWarn = 1421,
    kOptionWarnMinutes = 1430, // spin boxes beside them
    kOptionRemainingCutOff = 1422,
    kOptionCutOffMinutes = 1431,
    kOptionStartAtLogin = 1423, // kept as the desktop's autostart entry, not in the preferences
    kOptionQuitAsk = 1424,      // ask before quitting while connected
};
