// The application's settings: held in memory, kept in "Kavanti.plist" in the user's preferences
// folder, created on the first run from "DefaultPref.plist" in the resources. Saved by sections:
// each save re-reads the file and replaces only its own keys, so every other key keeps its value.
#pragma once

#include "platform/cf/KStatus.h"
#include "platform/cf/PText.h"
#include "platform/cf/PValue.h"

#include <string>

struct Point16 {
    int16_t v = 0;
    int16_t h = 0;
};

class CAppPrefs {
public:
    // Sections: the numbers of the panels that save them (0: the main window at the end of the run).
    static constexpr int16_t kSectionConnection = 1100;
    static constexpr int16_t kSectionAccelerator = 1200;
    static constexpr int16_t kSectionOptions = 1400;
    static constexpr int16_t kSectionWindow = 0;
    static constexpr int kAppSetCount = 10;
    // A preferences file is a few kilobytes; anything past this bound is not one, and is never read.
    static constexpr size_t kMaxFileSize = size_t{1} << 20;

    OSStatus LoadPreferences();
    OSStatus SavePreferences(int16_t section);

    // What the last LoadPreferences or SavePreferences could not do, for a message that names the
    // place and the system's reason. Cleared by the next load or save that succeeds.
    struct Failure {
        std::string folder; // the folder written or read: for a linked file, its target's folder
        std::string file;   // the file concerned
        int error = 0;      // the errno value; 0 when the file's contents were at fault
        bool defaults = false; // the defaults file in the resources, not the user's file
    };
    const Failure& LastFailure() const { return mFailure; }

    // A preferences file the load could not use at all: moved aside (the link itself when it is
    // one) and the defaults loaded in its place, so the user is told once.
    enum class SetAsideReason { None, NotAFile, TooLarge, NotAPropertyList };
    struct SetAside {
        SetAsideReason reason = SetAsideReason::None;
        std::string file;    // the preferences file's path
        std::string movedTo; // where it went; empty when it could not be moved
    };
    const SetAside& LoadNotice() const { return mSetAside; }

    const Str255& GetAccessPoint() const { return mAccessPoint; }
    const Str255& GetUserName() const { return mUserName; }
    const Str255& GetPassword() const { return mPassword; }
    void SetAccessPoint(const Str255* s) { if (s) mAccessPoint = *s; }
    void SetUserName(const Str255* s) { if (s) mUserName = *s; }
    void SetPassword(const Str255* s) { if (s) mPassword = *s; }

    int16_t GetLinkMode() const { return static_cast<int16_t>(mLinkMode); }
    int16_t GetWebProxy() const { return static_cast<int16_t>(mWebProxy); }
    void SetLinkMode(int16_t v) { mLinkMode = v; }
    void SetWebProxy(int16_t v) { mWebProxy = v; }

    bool GetAppSet(int16_t index) const;
    void SetAppSet(int16_t index, bool value);

    // Options of our own beside ApplicationSetting, saved with section 1400 under keys of their
    // own ("ShowTrayIcon", "ReconnectAfterWake"): a file without the key, or with a value of
    // another type, leaves the default (tray on, reconnect off).
    bool GetShowTrayIcon() const { return mShowTrayIcon; }
    void SetShowTrayIcon(bool v) { mShowTrayIcon = v; }
    bool GetReconnectAfterWake() const { return mReconnectAfterWake; }
    void SetReconnectAfterWake(bool v) { mReconnectAfterWake = v; }
    // Quitting while connected ("QuitAsk": on; "QuitKeepsLink": off): ask whether to disconnect,
    // or, once the user chose not to be asked again, do what was chosen then.
    bool GetQuitAsk() const { return mQuitAsk; }
    void SetQuitAsk(bool v) { mQuitAsk = v; }
    bool GetQuitKeepsLink() const { return mQuitKeepsLink; }
    void SetQuitKeepsLink(bool v) { mQuitKeepsLink = v; }

    // Hanging up a line without traffic ("IdleHangUp", "IdleMinutes"), saved with section 1400:
    // off and 10 minutes by default. A value of another type, or minutes outside 1 to 120, leaves
    // the default; SetIdleMinutes keeps the value within the range.
    static constexpr int32_t kIdleMinutesMin = 1;
    static constexpr int32_t kIdleMinutesMax = 120;
    static constexpr int32_t kIdleMinutesDefault = 10;
    bool GetIdleHangUp() const { return mIdleHangUp; }
    void SetIdleHangUp(bool v) { mIdleHangUp = v; }
    int32_t GetIdleMinutes() const { return mIdleMinutes; }
    void SetIdleMinutes(int32_t minutes);
    // What pppd's idle option is given: 0 when the option is off.
    uint32_t IdleHangUpSeconds() const { return mIdleHangUp ? uint32_t(mIdleMinutes) * 60 : 0; }

    // The prepaid countdown's warning ("RemainingWarn", "RemainingWarnMinutes": on, 10) and
    // cut-off ("RemainingCutOff", "RemainingCutOffMinutes": off, 1), saved with section 1400.
    // A value of another type, or minutes outside 1 to 120, leaves the default.
    static constexpr int32_t kRemainingMinutesMin = 1;
    static constexpr int32_t kRemainingMinutesMax = 120;
    static constexpr int32_t kWarnMinutesDefault = 10;
    static constexpr int32_t kCutOffMinutesDefault = 1;
    bool GetRemainingWarn() const { return mRemainingWarn; }
    void SetRemainingWarn(bool v) { mRemainingWarn = v; }
    int32_t GetWarnMinutes() const { return mWarnMinutes; }
    void SetWarnMinutes(int32_t minutes);
    bool GetRemainingCutOff() const { return mRemainingCutOff; }
    void SetRemainingCutOff(bool v) { mRemainingCutOff = v; }
    int32_t GetCutOffMinutes() const { return mCutOffMinutes; }
    void SetCutOffMinutes(int32_t minutes);

    const Str255& GetHTTPAddress() const { return mHTTPAddress; }
    const Str255& GetMailAddress() const { return mMailAddress; }
    const Str255& GetLimitTimeURL() const { return mLimitTimeURL; }

    void GetWindowPosition(Point16& p) const;
    void SetWindowPosition(Point16 p);

    bool GetCCLOption() const { return mCCLOption; }
    void SetCCLOption(bool v) { mCCLOption = v; }

    const Str255& GetLimitTime() const { return mLimitTime; }
    void SetLimitTime(const Str255& s) { mLimitTime = s; }
    // When the stored remaining time was fetched ("LimitTimeAt", seconds since 1970, saved with
    // it): 0 when not known, as in a file from before the key.
    int64_t GetLimitTimeAt() const { return mLimitTimeAt; }
    void SetLimitTimeAt(int64_t seconds) { mLimitTimeAt = seconds; }

    // Fields no operation reads; kept for completeness of the file's contents.
    int32_t GetService() const { return mService; }
    const Str255& GetAuthor() const { return mAuthor; }

    // The preferences file's path; -43 when it does not exist, -43 also when the folder is unknown.
    static OSStatus GetPreferencesURL(std::string& path);
    static OSStatus GetDefaultPrefURL(std::string& path);
    // Copies the defaults file to `prefsPath` (mode 0600: the file holds the account password),
    // through a link at `prefsPath` to its target. `failure`, when given, says what went wrong.
    static OSStatus CopyDefaultPrefFileTo(const std::string& prefsPath, Failure* failure = nullptr);

private:
    // Reads and parses the file (at most kMaxFileSize bytes). A read error is returned, with its
    // errno in `error`; a file that is no property-list dictionary gives 0 and no dictionary.
    static OSStatus GetPreferencesDict(const std::string& path, PRef<PDictionary>& dict, int& error);
    // Sets the unusable file at `path` aside and loads the defaults in its place.
    void SetAsideAndLoadDefaults(const std::string& path, SetAsideReason reason);
    void LoadAll(const PDictionary& dict);
    OSStatus Fail(OSStatus status, const std::string& file, int error, bool defaults = false);

    void LoadConnectionSetting(const PDictionary& dict);
    void LoadApplicationSetting(const PDictionary& dict);
    void LoadAuthorInformation(const PDictionary& dict);
    void SaveConnectionSetting(PDictionary& dict) const;
    void SaveApplicationSetting(PDictionary& dict, int16_t section) const;
    void SaveAuthorInformation(PDictionary& dict) const;

    Str255 mAccessPoint;
    Str255 mUserName;
    Str255 mPassword;
    int32_t mLinkMode = 0;
    int32_t mWebProxy = 0;
    int32_t mService = 0;
    bool mAppSet[kAppSetCount] = {};
    bool mShowTrayIcon = true;
    bool mReconnectAfterWake = false;
    bool mQuitAsk = true;
    bool mQuitKeepsLink = false;
    bool mIdleHangUp = false;
    int32_t mIdleMinutes = kIdleMinutesDefault;
    bool mRemainingWarn = true;
    int32_t mWarnMinutes = kWarnMinutesDefault;
    bool mRemainingCutOff = false;
    int32_t mCutOffMinutes = kCutOffMinutesDefault;
    Str255 mAuthor;
    Str255 mHTTPAddress;
    Str255 mMailAddress;
    int32_t mWindowTop = 0;
    int32_t mWindowLeft = 0;
    bool mCCLOption = false;
    Str255 mLimitTimeURL;
    Str255 mLimitTime;
    int64_t mLimitTimeAt = 0;

    Failure mFailure;
    SetAside mSetAside;
};
