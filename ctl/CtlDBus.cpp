// kavanti-ctl's verbs that drive the running Kavanti through its org.kavanti.Kavanti1 object.
#include "app/codes/AppCodes.h"
#include "ctl/Commands.h"
#include "platform/shell/KSay.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The bus name, object path and interface that every verb addresses. Kavanti() checks that
// kService is owned on the bus before any call is made.
constexpr const char* kService = "org.kavanti.Kavanti";
constexpr const char* kPath = "/org/kavanti/Kavanti";
constexpr const char* kInterface = "org.kavanti.Kavanti1";

// In the order `status` prints them.
const char* const kProperties[] = {
    "Status", "AppStatus", "StatusMessage", "RemainingTime", "RemainingTimeCaption",
    "ConnectEnabled", "DisconnectEnabled", "CancelEnabled", "RemainingTimeEnabled", "Card",
};
// The items of the Card property that status prints under "Card:", in this order. An item missing
// from the map prints as "unknown".
const char* const kCardFields[] = {"ModelName", "PhsNumber", "FirmwareVersion", "Channel", "Intensity"};

// Qt's D-Bus needs an application object; each verb makes one for its own run, so it is gone
// again before the library's own statics at exit.
class CtlApp {
public:
    // mArgc and mArgv are declared before mApp, so they are initialised first. Qt needs argc and
    // argv to stay valid as long as the application object, which holds here because they live in
    // the same object.
    CtlApp() : mApp(mArgc, mArgv) {}
    QCoreApplication& App() { return mApp; }

private:
    int mArgc = 1;
    // A writable copy of the program name, 11 characters plus the terminator, because argv needs
    // char* and not a pointer to const.
    char mName[12] = "kavanti-ctl";
    char* mArgv[2] = {mName, nullptr};
    QCoreApplication mApp;
};

// The session bus with Kavanti on it, or the exit status 1 after saying why not.
std::optional<QDBusConnection> Kavanti(const char* verb)
{
    // Two separate checks give two different messages: there is no session bus at all, or there is
    // a bus but nothing owns kService on it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        KLog::Say("%s: no D-Bus session bus (%s), so no Kavanti to talk to; run it inside the "
                  "desktop session where Kavanti runs\n",
                  verb, qPrintable(bus.lastError().message()));
        return std::nullopt;
    }
    // The daemon is asked synchronously. If the query fails, the reply's value is false, so the
    // failure reads as not running.
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) {
        KLog::Say("%s: Kavanti is not running (nothing owns %s on the session bus); start kavanti first",
                  verb, kService);
        return std::nullopt;
    }
    return bus;
}

// Declared ahead because ToJson and ArgumentToJson call each other for nested maps and variants.
nlohmann::ordered_json ToJson(const QVariant& v);

// Decodes the containers by their signature: a{sv} becomes an object, an (16-bit integers) becomes
// an array of numbers, and as becomes an array of strings. Any other signature is returned as its
// own text, so a value of type a(ii) becomes the string "a(ii)".
nlohmann::ordered_json ArgumentToJson(const QDBusArgument& arg)
{
    const QString sig = arg.currentSignature();
    if (sig == QLatin1String("a{sv}")) {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        // Each value in the map goes back through ToJson, so variants nested inside it are
        // unwrapped as well.
        const QVariantMap m = qdbus_cast<QVariantMap>(arg);
        for (auto it = m.cbegin(); it != m.cend(); ++it) j[it.key().toStdString()] = ToJson(it.value());
        return j;
    }
    if (sig == QLatin1String("an")) {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (short n : qdbus_cast<QList<short>>(arg)) j.push_back(n);
        return j;
    }
    if (sig == QLatin1String("as")) {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (const QString& s : qdbus_cast<QStringList>(arg)) j.push_back(s.toStdString());
        return j;
    }
    return sig.toStdString();
}

nlohmann::ordered_json ToJson(const QVariant& v)
{
    // D-Bus values arrive wrapped: containers as QDBusArgument and variant values as QDBusVariant.
    // Both are unwrapped before the scalar switch below sees them.
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) return ArgumentToJson(v.value<QDBusArgument>());
    if (v.metaType() == QMetaType::fromType<QDBusVariant>()) return ToJson(v.value<QDBusVariant>().variant());
    // Signed types widen to long long and unsigned types to unsigned long long, so each number
    // keeps its sign. For example, a UInt of 4000000000 stays positive in the JSON.
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Short: case QMetaType::Int: case QMetaType::Long: case QMetaType::LongLong:
    case QMetaType::Char: case QMetaType::SChar:
        return v.toLongLong();
    case QMetaType::UShort: case QMetaType::UInt: case QMetaType::ULong: case QMetaType::ULongLong:
    case QMetaType::UChar:
        return v.toULongLong();
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QVariantMap: {
        nlohmann::ordered_json j = nlohmann::ordered_json::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) j[it.key().toStdString()] = ToJson(it.value());
        return j;
    }
    // Anything else that converts to a string becomes text; whatever cannot be converted becomes
    // JSON null.
    default:
        if (v.canConvert<QString>()) return v.toString().toStdString();
        return nullptr;
    }
}

// Parses the verb's options: the flags it knows (each may be given once) and --help.
// Returns -1 to go on, or the exit status.
int ParseFlags(const std::vector<std::string>& args, const char* usage, const char* help,
               std::initializer_list<std::pair<const char*, bool*>> flags)
{
    for (const auto& a : args) {
        // Help wins as soon as it is seen, even after other flags. It prints the usage and then
        // the help to stdout, with status 0.
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", usage, help);
            return 0;
        }
        bool known = false;
        // The inner loop scans every flag, so repeating a flag only sets its bool to true again.
        for (const auto& [name, value] : flags) {
            if (a == name) {
                *value = true;
                known = true;
            }
        }
        if (!known) {
            KLog::Say("unknown option '%s'\n%s", a.c_str(), usage);
            // 2 is the status for a usage error. The first unknown argument stops parsing.
            return 2;
        }
    }
    // -1 can never be an exit status, which is why callers test exit >= 0.
    return -1;
}

// Calls one method of the interface; 0, or 1 after printing Kavanti's answer.
int CallMethod(const char* verb, const char* method, const QVariantList& arguments = {})
{
    // The application object has to exist before any D-Bus use, and it lives until the function
    // returns, which is after the blocking call.
    CtlApp app;
    auto bus = Kavanti(verb);
    if (!bus) return 1;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QString::fromLatin1(method));
    call.setArguments(arguments);
    // call blocks until Kavanti answers or the library's timeout passes. An error reply carries
    // the name and message printed below.
    const QDBusMessage reply = bus->call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        KLog::Say("%s: %s (%s)", verb, qPrintable(reply.errorMessage()),
                  qPrintable(reply.errorName()));
        return 1;
    }
    // The return values of a successful reply are not looked at.
    return 0;
}

// Used by the verbs that take no options. The empty flag list makes anything except --help a usage
// error, and the usage line is built from the verb, for example "usage: kavanti-ctl cancel".
int PlainMethod(const std::vector<std::string>& args, const char* verb, const char* method, const char* help)
{
    const std::string usage = std::string("usage: kavanti-ctl ") + verb;
    if (const int exit = ParseFlags(args, usage.c_str(), help, {}); exit >= 0) return exit;
    return CallMethod(verb, method);
}

// Qt's D-Bus delivers signals only to slots named in a meta-object.
class CStatusReceiver : public QObject {
    Q_OBJECT
public:
    // Set by CtlWatch; this is the one place each status is handled.
    std::function<void(short)> onStatus;
public slots:
    // The signal's 16-bit argument arrives as the short parameter, and the SLOT signature given in
    // CtlWatch has to match it exactly. StatusChanged calls onStatus without checking it, so
    // onStatus must be set before the signal connection can deliver anything.
    void StatusChanged(short code) { onStatus(code); }
};

// Strings print bare, because dump would quote them, and booleans print as yes or no. Anything
// else prints as its compact JSON, so 42 prints as 42.
std::string TextValue(const nlohmann::ordered_json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
    return v.dump();
}

} // namespace

// Reads every property with one Properties.GetAll call and keeps those named in kProperties, in
// that order. It then adds words for the two status codes and prints either indented JSON or
// aligned text.
int CtlStatus(const std::vector<std::string>& args)
{
    bool json = false;
    if (const int exit = ParseFlags(args, "usage: kavanti-ctl status [--json]",
                                    "Prints the properties of the running Kavanti: the last status code, the application\n"
                                    "status, the status message, the remaining time and its caption, which buttons are\n"
                                    "enabled, and the last card measurement.\n",
                                    {{"--json", &json}});
        exit >= 0)
        return exit;
    CtlApp app;
    auto bus = Kavanti("status");
    if (!bus) return 1;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    // GetAll takes the interface name as its only argument.
    call << QString::fromLatin1(kInterface);
    const QDBusMessage reply = bus->call(call);
    // An empty argument list would make first() below undefined, so it is treated the same as an
    // error reply.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        KLog::Say("status: Kavanti did not give its properties (%s)",
                  qPrintable(reply.errorMessage()));
        return 1;
    }
    // The a{sv} reply becomes an ordered object through ArgumentToJson, with each variant
    // unwrapped.
    const nlohmann::ordered_json all = ToJson(reply.arguments().first());
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const char* name : kProperties) {
        // all is const, and operator[] on a const object with a missing key is undefined, so
        // contains is checked first. A property Kavanti does not report is simply left out.
        if (all.contains(name)) j[name] = all[name];
    }
    // The codes in words, beside the numbers; the numbers stay as they were for scripts.
    const int32_t appStatus = j.contains("AppStatus") && j["AppStatus"].is_number_integer() ? j["AppStatus"].get<int32_t>() : 0;
    // StatusWords receives both codes; a missing or non-integer AppStatus is passed as 0.
    std::string statusText, appStatusText;
    if (j.contains("Status") && j["Status"].is_number_integer())
        statusText = StatusWords(j["Status"].get<int32_t>(), appStatus);
    // An empty text means no words are added to either output.
    if (j.contains("AppStatus") && j["AppStatus"].is_number_integer()) appStatusText = AppStatusWords(appStatus);
    if (json) {
        // j keeps insertion order, so the word keys come after all the properties.
        if (!statusText.empty()) j["StatusText"] = statusText;
        if (!appStatusText.empty()) j["AppStatusText"] = appStatusText;
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    for (const char* name : kProperties) {
        // Card is a map, so it is printed separately after the scalar properties.
        if (!j.contains(name) || std::string(name) == "Card") continue;
        std::string value = TextValue(j[name]);
        if (std::string(name) == "Status" && !statusText.empty()) value += " (" + statusText + ")";
        if (std::string(name) == "AppStatus" && !appStatusText.empty()) value += " (" + appStatusText + ")";
        // The name and its colon are padded to 22 columns so the values line up. For example,
        // "Status:" is 7 characters, so 15 spaces follow it plus one separator.
        std::printf("%-22s %s\n", (std::string(name) + ":").c_str(), value.c_str());
    }
    // A missing Card and an empty map both print as "not measured yet".
    const auto& card = j.contains("Card") ? j["Card"] : nlohmann::ordered_json::object();
    if (card.empty()) {
        std::printf("%-22s %s\n", "Card:", "not measured yet");
    } else {
        std::printf("Card:\n");
        // TakenAt is printed first when it is an integer. It is read as seconds since the epoch
        // and shown in local time.
        if (card.contains("TakenAt") && card["TakenAt"].is_number_integer()) {
            const time_t when = card["TakenAt"].get<time_t>();
            char stamp[64] = "";
            struct tm local {};
            // If localtime_r fails, the stamp stays empty and the line is still printed.
            if (localtime_r(&when, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
            std::printf("  %-20s %s\n", "Measured at:", stamp);
        }
        for (const char* field : kCardFields) {
            // The items the card did not give are left out of the property.
            if (!card.contains(field)) {
                std::printf("  %-20s %s\n", (std::string(field) + ":").c_str(), "unknown");
                continue;
            }
            std::string value;
            // Arrays, such as those decoded from the an signature, are joined with single spaces,
            // so [3,5,7] prints as 3 5 7.
            if (card[field].is_array()) {
                for (const auto& n : card[field]) value += (value.empty() ? "" : " ") + n.dump();
            } else {
                value = TextValue(card[field]);
            }
            std::printf("  %-20s %s\n", (std::string(field) + ":").c_str(), value.c_str());
        }
    }
    return 0;
}

int CtlConnect(const std::vector<std::string>& args)
{
    bool redial = false;
    if (const int exit = ParseFlags(args, "usage: kavanti-ctl connect [--redial]",
                                    "Presses Connect in the running Kavanti, with the redial box set as given (off\n"
                                    "without --redial). Fails when the dial-up panel refuses the account or Connect\n"
                                    "is not available.\n",
                                    {{"--redial", &redial}});
        exit >= 0)
        return exit;
    // The redial setting goes as the method's one boolean argument, and it is false unless
    // --redial is given.
    return CallMethod("connect", "Connect", {QVariant(redial)});
}

int CtlDisconnect(const std::vector<std::string>& args)
{
    // This verb and the three below each map to one method of the interface that takes no
    // arguments.
    return PlainMethod(args, "disconnect", "Disconnect", "Presses Disconnect in the running Kavanti.\n");
}

int CtlCancel(const std::vector<std::string>& args)
{
    return PlainMethod(args, "cancel", "Cancel", "Presses Cancel (stops dialling or redialling) in the running Kavanti.\n");
}

int CtlMeasure(const std::vector<std::string>& args)
{
    return PlainMethod(args, "measure", "Measure", "Presses Measure on the card information panel of the running Kavanti.\n");
}

int CtlRemainingTime(const std::vector<std::string>& args)
{
    return PlainMethod(args, "remaining-time", "FetchRemainingTime",
                       "Presses the button that fetches the remaining prepaid time in the running Kavanti.\n");
}

// Parses its own options because --until takes a value. It then subscribes to StatusChanged,
// watches for Kavanti leaving the bus, prints the current status and runs the event loop. The loop
// ends at the wanted code, when Kavanti quits, or on an interrupt.
int CtlWatch(const std::vector<std::string>& args)
{
    const char* usage = "usage: kavanti-ctl watch [--until CODE] [--json]";
    bool json = false;
    std::optional<long> until;
    // --until may be given as a separate argument or as --until=CODE. A later --until replaces an
    // earlier one.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s\n%s", usage,
                        "Prints the current status of the running Kavanti, then one line per status as Kavanti\n"
                        "reports it, until interrupted, or until the status CODE has been printed. Exits 1\n"
                        "when Kavanti quits meanwhile.\n");
            return 0;
        }
        if (a == "--json") {
            json = true;
        } else if (a == "--until" || a.rfind("--until=", 0) == 0) {
            std::string value;
            if (a == "--until") {
                if (i + 1 >= args.size()) {
                    KLog::Say("watch: --until needs a status code\n%s", usage);
                    return 2;
                }
                value = args[++i];
            } else {
                // 8 is the length of "--until=", so "--until=3" gives "3".
                value = a.substr(8);
            }
            char* end = nullptr;
            // errno is cleared first because strtol sets it only on overflow and never clears it.
            errno = 0;
            const long code = std::strtol(value.c_str(), &end, 10);
            // The value must be a whole base-10 number in the 16-bit signed range that the signal
            // carries. For example, "", "3x" and "40000" all give status 2.
            if (value.empty() || *end != '\0' || errno != 0 || code < -32768 || code > 32767) {
                KLog::Say("watch: '%s' is not a status code\n%s", value.c_str(), usage);
                return 2;
            }
            until = code;
        } else {
            KLog::Say("unknown option '%s'\n%s", a.c_str(), usage);
            return 2;
        }
    }
    // The application object has to exist before the bus is used, and its event loop is run below.
    CtlApp ctlApp;
    QCoreApplication& app = ctlApp.App();
    auto bus = Kavanti("watch");
    if (!bus) return 1;

    // Each line is flushed at once so that a reader on a pipe sees it immediately. In JSON mode
    // there is one object per line, for example {"status":3}.
    auto print = [json](long code) {
        if (json) std::printf("{\"status\":%ld}\n", code);
        else std::printf("%ld\n", code);
        std::fflush(stdout);
    };
    // result and done are shared by both handlers and by the first read. done stops a later signal
    // or event from printing or quitting a second time.
    int result = 0;
    bool done = false;
    auto receiver = std::make_unique<CStatusReceiver>();
    // Captures by reference. receiver is declared after the captured locals, so it is destroyed
    // before them.
    receiver->onStatus = [&](short code) {
        if (done) return;
        print(code);
        // The loop stops after printing, so the matching code is always the last line printed.
        if (until && code == *until) {
            done = true;
            app.quit();
        }
    };
    // Subscribe before reading the current status, so nothing falls between the two.
    const bool subscribed = bus->connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                         QString::fromLatin1(kInterface), QStringLiteral("StatusChanged"),
                                         receiver.get(), SLOT(StatusChanged(short)));
    // Nothing has been printed yet, and the loop is never entered.
    if (!subscribed) {
        KLog::Say("watch: cannot listen to Kavanti's status (%s)",
                  qPrintable(bus->lastError().message()));
        return 1;
    }
    // Only unregistration is watched. The watcher stays on the stack until the function returns.
    QDBusServiceWatcher watcher(QString::fromLatin1(kService), *bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] {
        if (done) return;
        KLog::Say("watch: Kavanti quit");
        result = 1;
        done = true;
        app.quit();
    });

    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Get takes the interface name and then the property name.
    get << QString::fromLatin1(kInterface) << QStringLiteral("Status");
    const QDBusMessage reply = bus->call(get);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
        KLog::Say("watch: Kavanti did not give its status (%s)",
                  qPrintable(reply.errorMessage()));
        return 1;
    }
    const nlohmann::ordered_json current = ToJson(reply.arguments().first());
    // The current value goes through the same handler as the signals, so --until can end at once
    // when Kavanti already reports that code. A non-number reads as 0.
    receiver->onStatus(static_cast<short>(current.is_number() ? current.get<long>() : 0));
    // If the first status already ended the watch, exec is skipped: quit() does nothing while no
    // event loop is running.
    if (!done) app.exec();
    return result;
}

#include "CtlDBus.moc"
