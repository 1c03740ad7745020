// kavanti-ctl card-info: one measurement of the card, through the same idle task the
// application runs.
#include "ctl/Commands.h"
#include "platform/shell/KSay.h"

#include "app/card/CModemInfo.h"
#include "platform/ports/KPortHolder.h"
#include "platform/ports/KPorts.h"
#include "platform/shell/KEventLoop.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Feeds CModemInfo the port to use and receives its result. MeasurementDone stores the result and
// quits the event loop, which is what lets KEventLoop::Run return.
class CtlCardHost : public CModemInfoHost {
public:
    explicit CtlCardHost(std::string port) : mPort(std::move(port)) {}
    bool CardPortName(char* dest, size_t size) override
    {
        // A zero-size buffer cannot even hold the terminator.
        if (size == 0) return false;
        dest[0] = '\0';
        // An empty port fails even though copying it succeeds.
        return CopyCString(dest, size, mPort) && !mPort.empty();
    }
    void MeasurementDone(ModemInformation* info) override
    {
        // A null result leaves a default-constructed record, so Info() never holds a missing
        // pointer.
        mInfo = info ? *info : ModemInformation{};
        mDone = true;
        KEventLoop::Quit(0);
    }
    bool Done() const { return mDone; }
    const ModemInformation& Info() const { return mInfo; }

private:
    std::string mPort;
    ModemInformation mInfo;
    bool mDone = false;
};

int Usage()
{
    std::fprintf(stderr, "usage: kavanti-ctl card-info [--port PATH] [--json]\n");
    // Exit status 2 means a usage error, as Commands.h sets out.
    return 2;
}

} // namespace

int CtlCardInfo(const std::vector<std::string>& args)
{
    std::string port;
    bool json = false;
    // A later --port replaces an earlier one. A bare --port as the last argument has no value,
    // falls through to the else branch and gives exit status 2.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            json = true;
        } else if (args[i] == "--port" && i + 1 < args.size()) {
            port = args[++i];
        } else if (args[i].rfind("--port=", 0) == 0) {
            // Seven characters is the length of "--port=", so "--port=/dev/ttyS0" leaves
            // "/dev/ttyS0".
            port = args[i].substr(7);
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::printf("usage: kavanti-ctl card-info [--port PATH] [--json]\n"
                        "Measures the card: model name, PHS number, firmware version, channel count and\n"
                        "the 13 signal-intensity levels (0 to 5). --port names the card's serial device;\n"
                        "without it the card's port is found as the application finds it.\n"
                        "An item the card did not give is \"unknown\" (null with --json).\n"
                        "Exit status: 0 every item was read; 3 only some were (the others are named on\n"
                        "standard error); 1 none was, or the port could not be used; 2 usage error.\n");
            return 0;
        } else {
            return Usage();
        }
    }
    if (port.empty()) {
        // The same discovery the application runs: the first PC Card or Slipper modem port.
        KPorts::PortRecord card;
        if (!KPorts::FindCardPort(card)) {
            KLog::Say("card-info: no card found (no PC Card modem or Slipper USB modem); "
                      "name its port with --port PATH\n");
            return 1;
        }
        port = card.portName;
    }
    // kPortNameSize includes the terminator, so the longest path allowed is one less; the host's
    // CopyCString depends on this.
    if (port.size() >= kPortNameSize) {
        KLog::Say("card-info: the port path '%s' is longer than %zu characters",
                  port.c_str(), kPortNameSize - 1);
        return 1;
    }
    // Another device than a terminal (a file, /dev/null) is refused before anyone is looked for:
    // plenty of programs hold /dev/null. Opening a terminal and closing it sends it nothing.
    if (const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        const bool terminal = isatty(fd);
        close(fd);
        if (!terminal) {
            KLog::Say("card-info: '%s' is not a serial port", port.c_str());
            return 1;
        }
    }
    // Nothing is sent to a port that our pppd or another program holds, not even as root (whom
    // the exclusive mode does not stop); a port this user may not open says why.
    const KPortHolder::Holder holder = KPortHolder::Find(port);
    // The order matters: our own link is reported first, then any other holder, then a denied
    // open, and other open errors last, with ENOENT worded as no such device.
    if (holder.kind != KPortHolder::Kind::kFree) {
        if (holder.kind == KPortHolder::Kind::kOurLink)
            KLog::Say("card-info: Kavanti's link holds the card's port '%s' (%s): "
                      "the card cannot be measured while it is connected\n",
                      port.c_str(), KPortHolder::Describe(holder).c_str());
        else if (holder.Held())
            KLog::Say("card-info: another program holds the card's port '%s': %s; %s",
                      port.c_str(), KPortHolder::Describe(holder).c_str(),
                      KPortHolder::Mend(holder, port).c_str());
        else if (holder.kind == KPortHolder::Kind::kDenied)
            KLog::Say("card-info: Kavanti may not open the card's port '%s': %s. %s",
                      port.c_str(), KPortHolder::Describe(holder).c_str(),
                      KPortHolder::Mend(holder, port).c_str());
        else
            KLog::Say("card-info: cannot open the card's port '%s': %s", port.c_str(),
                      holder.openError == ENOENT ? "no such device" : KPortHolder::Describe(holder).c_str());
        return 1;
    }

    // Static, because QCoreApplication keeps references to argc and argv for as long as it lives.
    // It is built only once the checks have passed.
    static int argc = 1;
    static char arg0[] = "kavanti-ctl";
    static char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);

    CtlCardHost host(port);
    // This starts the measurement, and Run blocks until the host's MeasurementDone quits the loop.
    CModemInfo::GetInformation(&host);
    KEventLoop::Run();
    const ModemInformation& info = host.Info();

    // Nothing read at all gives exit status 1, and no output is printed.
    if (info.HasNone()) {
        KLog::Say("card-info: the card on '%s' did not answer", port.c_str());
        return 1;
    }

    // Each flag is computed once, then used by both output formats and by the missing-item list.
    const bool hasModel = info.Has(kItemModelName), hasNumber = info.Has(kItemPHSNumber),
               hasFirmware = info.Has(kItemFirmwareVersion), hasChannel = info.Has(kItemChannel),
               hasLevels = info.Has(kItemIntensity);
    if (json) {
        nlohmann::ordered_json j; // keys in the documented order; an item not read is null
        auto text = [](bool has, const Str255& s) {
            return has ? nlohmann::ordered_json(std::string(s.View())) : nlohmann::ordered_json(nullptr);
        };
        j["modemName"] = text(hasModel, info.modemName);
        j["phsNo"] = text(hasNumber, info.phsNo);
        j["firmwareVersion"] = text(hasFirmware, info.firmwareVersion);
        // The channel is printed as a number, or null when it was not read.
        j["channel"] = hasChannel ? nlohmann::ordered_json(info.channel) : nlohmann::ordered_json(nullptr);
        if (hasLevels) {
            j["intensity"] = nlohmann::ordered_json::array();
            // The levels go into a JSON array in the order the record holds them.
            for (int16_t level : info.intensity) j["intensity"].push_back(level);
        } else {
            j["intensity"] = nullptr;
        }
        std::printf("%s\n", CtlDump(j).c_str());
    } else {
        auto text = [](bool has, const Str255& s) { return has ? std::string(s.View()) : std::string("unknown"); };
        std::printf("Model name:       %s\n", text(hasModel, info.modemName).c_str());
        std::printf("PHS number:       %s\n", text(hasNumber, info.phsNo).c_str());
        std::printf("Firmware version: %s\n", text(hasFirmware, info.firmwareVersion).c_str());
        if (hasChannel) std::printf("Channel:          %d\n", info.channel);
        else std::printf("Channel:          unknown\n");
        if (hasLevels) {
            std::printf("Intensity:       ");
            for (int16_t level : info.intensity) std::printf(" %d", level);
            std::printf("\n");
        } else {
            std::printf("Intensity:        unknown\n");
        }
    }
    // The items that were read are already printed; the rest are named on standard error, joined
    // by commas, e.g. "PHS number, channel", with exit status 3.
    if (!info.HasAll()) {
        std::string missing;
        const std::pair<bool, const char*> items[] = {{hasModel, "model name"},
                                                      {hasNumber, "PHS number"},
                                                      {hasFirmware, "firmware version"},
                                                      {hasChannel, "channel"},
                                                      {hasLevels, "intensity"}};
        for (const auto& [has, name] : items)
            if (!has) missing += std::string(missing.empty() ? "" : ", ") + name;
        // Flushing standard output first keeps the printed items ahead of the error line when both
        // streams go to the same terminal.
        std::fflush(stdout);
        KLog::Say("card-info: the card on '%s' did not give: %s", port.c_str(),
                  missing.c_str());
        return 3;
    }
    return 0;
}
