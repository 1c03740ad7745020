#include "app/card/CModemInfo.h"

#include "app/card/CCardExchange.h"
#include "app/card/CSerialPort.h"
#include "app/card/CardReply.h"
#include "platform/cf/KStatus.h"
#include "platform/shell/KLog.h"

#include <QCoreApplication>

#include <cstring>
#include <string>
#include <string_view>

ModemInformation CModemInfo::mModemInfo;
CModemInfoHost* CModemInfo::sHost = nullptr;

namespace {

constexpr uint32_t kReplyTicks = 300;
constexpr int kInitAttempts = 3;
constexpr int kLookupAttempts = 3;
constexpr int kMeasurementSteps = 6;

// Step n (1 to 6) sends kSteps[n - 1].
constexpr const char* kSteps[kMeasurementSteps] = {"ATE1\r", "ATI4\r", "ATI6\r", "ATI5\r", "AT@@LNK\r", "AT@@LVL\r"};

// A text item as the card gave it: its printable characters. An empty answer is no reading.
bool ReadText(std::string_view answer, Str255& dest)
{
    const std::string text = CardReply::Printable(answer);
    if (text.empty()) return false;
    dest.Assign(text);
    return true;
}

} // namespace

void CModemInfo::SetHost(CModemInfoHost* host)
{
    sHost = host;
}

CModemInfo* CModemInfo::GetInformation(CModemInfoHost* app)
{
    return new CModemInfo(app);
}

CModemInfo::CModemInfo() : mReplyTicks(kReplyTicks)
{
    OpenCardPort(sHost);
}

CModemInfo::CModemInfo(CModemInfoHost* app) : mAppMain(app), mReplyTicks(kReplyTicks)
{
    // A measurement replaces the whole reading: nothing of an earlier one is left to pass for
    // this card's.
    mModemInfo = ModemInformation{};
    mModemInfo.unread = kItemsAll;
    OpenCardPort(app);
    mStep = 0;
    StartIdling();
}

CModemInfo::~CModemInfo()
{
    mExchange.reset(); // before the port it waits on
    // A command the line never took (a card holding CTS off) would keep the close waiting.
    if (mSerialPort) mSerialPort->DiscardPending();
    delete mSerialPort;
}

void CModemInfo::OpenCardPort(CModemInfoHost* host)
{
    char path[kPortNameSize] = {0};
    mPortErr = kStatusBadParam;
    if (!host || !host->CardPortName(path, sizeof path) || path[0] == '\0') return;
    // A port another owner holds gets no AT command, not even the open's line changes.
    if (host->CardPortHeld(path) || !mClaim.Claim(path)) {
        qCDebug(lcCard) << "the card's port is held by another owner:" << path;
        return;
    }
    mSerialPort = new CSerialPort(path, &mPortErr);
    if (mPortErr != kStatusOK) mClaim.Release();
}

bool CModemInfo::HasPort() const
{
    return mSerialPort && mPortErr == kStatusOK;
}

bool CModemInfo::Exchange(const char* command, std::string& answer)
{
    // Without a usable port every exchange fails, and nothing touches a device.
    if (!HasPort()) return false;
    // Input no exchange read is dropped, but an echo in it says the card echoes.
    std::string dropped;
    mSerialPort->FlushInput(&dropped);
    mEchoing = mEchoing || CardReply::HoldsEcho(dropped);
    if (!mSerialPort->SendPort(command)) return false;
    CardReply::Reader reader(command, mEchoing);
    const bool ok = mSerialPort->RecvReply(reader, mReplyTicks);
    mEchoing = mEchoing || reader.EchoSeen();
    if (ok) answer = std::string(reader.Answer());
    return ok;
}

bool CModemInfo::Initialize()
{
    bool result = false;
    for (int attempt = 0; attempt < kInitAttempts; ++attempt) {
        std::string answer;
        result = Exchange("ATE1\r", answer);
        if (result) break;
    }
    return result;
}

bool CModemInfo::GetTextItem(const char* command, Str255& dest)
{
    std::string answer;
    if (!Exchange(command, answer)) return false;
    dest.Assign(CardReply::Printable(answer));
    return true;
}

bool CModemInfo::GetModemName(Str255& dest)
{
    return GetTextItem("ATI4\r", dest);
}

bool CModemInfo::GetPHSNo(Str255& dest)
{
    return GetTextItem("ATI6\r", dest);
}

bool CModemInfo::GetFirmwareVersion(Str255& dest)
{
    return GetTextItem("ATI5\r", dest);
}

bool CModemInfo::GetChannel(int16_t* channel, bool* read)
{
    if (read) *read = false;
    std::string answer;
    if (!Exchange("AT@@LNK\r", answer)) return false;
    const bool got = CardReply::ReadChannel(answer, channel);
    if (read) *read = got;
    return true;
}

bool CModemInfo::GetIntensity(int16_t* intensity)
{
    for (int i = 0; i < kIntensityCount; ++i) intensity[i] = 0;
    std::string answer;
    if (!Exchange("AT@@LVL\r", answer)) return false;
    return CardReply::ReadLevels(answer, intensity);
}

const char* CModemInfo::ExtractInfo(const char* text)
{
    static char buffer[2048];
    size_t n = 0;
    for (const char* p = text; p && *p && n < sizeof buffer - 1; ++p) {
        if (*p >= 0x20 && *p <= 0x7E) buffer[n++] = *p;
    }
    buffer[n] = '\0';
    return buffer;
}

void CModemInfo::SpendTime()
{
    if (mExchange && mExchange->Running()) return; // not idling meanwhile; a stray pass waits
    ++mStep;
    qCDebug(lcCard) << "measurement step" << mStep;
    if (HasPort()) {
        // Off the idle tasks until the card has answered; the next step starts on the idle
        // pass after that, one exchange per step as before.
        StopIdling();
        mAttempt = 0;
        StartStepExchange();
        return;
    }
    // Without a usable port every step fails at once, and nothing touches a device.
    StepRead(false, {});
    EndStep();
}

void CModemInfo::StepRead(bool ok, std::string_view answer)
{
    bool read = false;
    ModemItem item = kItemsAll;
    switch (mStep) {
    case 2: item = kItemModelName; read = ok && ReadText(answer, mModemInfo.modemName); break;
    case 3: item = kItemPHSNumber; read = ok && ReadText(answer, mModemInfo.phsNo); break;
    case 4: item = kItemFirmwareVersion; read = ok && ReadText(answer, mModemInfo.firmwareVersion); break;
    case 5: item = kItemChannel; read = ok && CardReply::ReadChannel(answer, &mModemInfo.channel); break;
    case 6: item = kItemIntensity; read = ok && CardReply::ReadLevels(answer, mModemInfo.intensity); break;
    default: return;
    }
    if (read) mModemInfo.unread &= static_cast<uint8_t>(~item);
    else if (item == kItemIntensity)
        for (int16_t& level : mModemInfo.intensity) level = 0; // no half row from a failed reading
}

void CModemInfo::StartStepExchange()
{
    if (mStep == 6)
        for (int16_t& level : mModemInfo.intensity) level = 0; // cleared even when the exchange fails
    if (!mExchange) mExchange = std::make_unique<CCardExchange>();
    ++mAttempt;
    mExchange->Start(mSerialPort, kSteps[mStep - 1], kReplyTicks, mEchoing,
                     [this](bool ok, const std::string& answer, bool echoSeen) { StepExchanged(ok, answer, echoSeen); });
}

void CModemInfo::StepExchanged(bool ok, const std::string& answer, bool echoSeen)
{
    mEchoing = mEchoing || echoSeen;
    if (mStep == 1 && !ok && mAttempt < kInitAttempts) {
        StartStepExchange();
        return;
    }
    StepRead(ok, answer);
    if (mStep < kMeasurementSteps) {
        StartIdling();
        return;
    }
    EndStep();
}

void CModemInfo::EndStep()
{
    if (mStep >= kMeasurementSteps) {
        mStep = 0;
        StopIdling();
        mModemInfo.takenAt = std::chrono::system_clock::now();
        // The port goes back before the application hears of the end: it may start the next
        // query on it at once.
        mExchange.reset();
        if (mSerialPort) mSerialPort->DiscardPending();
        delete mSerialPort;
        mSerialPort = nullptr;
        mClaim.Release();
        if (mAppMain) mAppMain->MeasurementDone(&mModemInfo);
        delete this;
        // Nothing may touch the object from here on.
    }
}

namespace {

bool Lookup(Str255& dest, bool (CModemInfo::*get)(Str255&))
{
    dest.Assign("");
    auto* info = new CModemInfo();
    bool result = false;
    for (int i = 0; i < kInitAttempts && !result; ++i) result = info->Initialize();
    if (result) {
        result = false;
        for (int i = 0; i < kLookupAttempts && !result; ++i) result = (info->*get)(dest);
    }
    delete info;
    return result;
}

} // namespace

bool CModemInfo::GetModemNameGrobal(Str255& dest)
{
    return Lookup(dest, &CModemInfo::GetModemName);
}

bool CModemInfo::GetPHSNumberGrobal(Str255& dest)
{
    return Lookup(dest, &CModemInfo::GetPHSNo);
}
