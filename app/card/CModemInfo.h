// The card information query: a short AT dialogue that reads the card's model name, PHS
// number, firmware version, channel count and thirteen signal-intensity levels.
#pragma once

#include "app/card/CCardPortClaim.h"
#include "platform/cf/PText.h"
#include "platform/shell/KCommander.h"
#include "platform/shell/KPeriodical.h"

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CSerialPort;
class CCardExchange;

constexpr int kIntensityCount = 13;
constexpr size_t kPortNameSize = PATH_MAX; // the card's device path: any path the system allows

// The items of a reading, as bits of ModemInformation::unread.
enum ModemItem : uint8_t {
    kItemModelName = 1 << 0,
    kItemPHSNumber = 1 << 1,
    kItemFirmwareVersion = 1 << 2,
    kItemChannel = 1 << 3,
    kItemIntensity = 1 << 4,
    kItemsAll = 0x1F,
};

// The card information handed to the application after a measurement.
struct ModemInformation {
    Str255 modemName;       // answer to "ATI4"
    Str255 phsNo;           // answer to "ATI6"
    Str255 firmwareVersion; // answer to "ATI5"
    int16_t channel = 0;    // answer to "AT@@LNK"
    int16_t intensity[kIntensityCount] = {}; // answer to "AT@@LVL", each 0 to 5
    // The items the reading could not give (ModemItem bits); their fields are empty or 0 and
    // mean nothing. A record filled in by hand reads as complete.
    uint8_t unread = 0;
    // When the reading was taken; the epoch when that is not known.
    std::chrono::system_clock::time_point takenAt{};

    bool Has(ModemItem item) const { return (unread & item) == 0; }
    bool HasAll() const { return (unread & kItemsAll) == 0; }
    bool HasNone() const { return (unread & kItemsAll) == kItemsAll; }
};

// What the query needs from the application object; the application implements it (the card
// layer may not see the application's own classes).
class CModemInfoHost {
public:
    virtual ~CModemInfoHost() = default;
    // Copies the card's device path into `dest` (`size` bytes, NUL-terminated); false and an
    // empty `dest` when there is no card port.
    virtual bool CardPortName(char* dest, size_t size) = 0;
    // The end of a measurement; `info` stays valid until the next measurement.
    virtual void MeasurementDone(ModemInformation* info) = 0;
    // True when another owner holds the card's port at `path` (a dial under way, another
    // program): a query then sends it nothing. The card layer itself knows only its own queries.
    virtual bool CardPortHeld(const char* path)
    {
        (void)path;
        return false;
    }
};

class CModemInfo : public KCommander, public KPeriodical {
public:
    // The host the blocking look-ups (and the parameterless constructor) take the port from;
    // none: they have no port and fail.
    static void SetHost(CModemInfoHost* host);

    // Starts a measurement that runs one step per idle pass and, after the sixth, calls
    // app->MeasurementDone once and deletes itself. The caller must not delete it. With an
    // event loop each step's exchange runs on it (the loop serves other events while the card
    // answers) and the next step waits for the next idle pass; without one a step blocks.
    // The record is emptied when it starts: what the card does not answer stays unread.
    static CModemInfo* GetInformation(CModemInfoHost* app);

    // Blocking look-ups: `dest` becomes empty, then receives the answer. True on success.
    static bool GetModemNameGrobal(Str255& dest);
    static bool GetPHSNumberGrobal(Str255& dest);

    // The record every measurement writes into (all zero at start-up).
    static ModemInformation& Record() { return mModemInfo; }

    CModemInfo();                               // for the blocking look-ups: opens, no idling
    explicit CModemInfo(CModemInfoHost* app);   // for a measurement: opens and starts idling
    ~CModemInfo() override;

    bool Initialize();
    bool GetModemName(Str255& dest);
    bool GetPHSNo(Str255& dest);
    bool GetFirmwareVersion(Str255& dest);
    // True when the exchange succeeded; *read (when given) says whether the answer held a
    // channel count (otherwise *channel is left alone).
    bool GetChannel(int16_t* channel, bool* read = nullptr);
    bool GetIntensity(int16_t* intensity); // the first of kIntensityCount entries

    // The printable ASCII bytes (0x20 to 0x7E) of `text`, everything else dropped, in one
    // static buffer that the next call reuses.
    static const char* ExtractInfo(const char* text);

    void SpendTime() override;

    bool HasPort() const;
    // The card has been seen to echo on this line (its answer to "ATE1", or any later reply).
    bool Echoing() const { return mEchoing; }

private:
    void OpenCardPort(CModemInfoHost* host);
    void StepRead(bool ok, std::string_view answer);
    void StartStepExchange();
    void StepExchanged(bool ok, const std::string& answer, bool echoSeen);
    void EndStep();
    bool Exchange(const char* command, std::string& answer);
    bool GetTextItem(const char* command, Str255& dest);

    static ModemInformation mModemInfo;
    static CModemInfoHost* sHost;

    CModemInfoHost* mAppMain = nullptr;
    CSerialPort* mSerialPort = nullptr;
    CCardPortClaim mClaim;
    int16_t mStep = 0;
    int32_t mPortErr = 0;
    std::unique_ptr<CCardExchange> mExchange; // the exchange in flight in an event-driven step
    int mAttempt = 0;                         // echo-on attempts made in step 1
    bool mEchoing = false;
    uint32_t mReplyTicks;                     // the time limit of each blocking exchange
};
