// Gathering the doctor's facts from this machine, or from the sandbox KAVANTI_ROOT names.
#include "app/doctor/CDoctor.h"
#include "app/doctor/CDoctorText.h"

#include "platform/cf/PList.h"
#include "platform/paths/KPaths.h"
#include "platform/ports/KPorts.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// Every outside wait is held to one of these bounds. The D-Bus bound applies to each call
// separately, so several calls add up.
constexpr int kCommandBoundMs = 3000; // pppd --version
constexpr int kBusBoundMs = 3000;     // each D-Bus call
constexpr int kHttpBoundMs = 5000;    // the remaining-time request

// Reads at most limit bytes (1 MiB by default) through ReadWholeFile. Any nonzero result yields an
// empty string, so callers cannot tell a missing file from an empty one.
std::string ReadText(const std::string& path, size_t limit = 1 << 20)
{
    std::string bytes;
    if (ReadWholeFile(path, bytes, limit) != 0) return {};
    return bytes;
}

// stat follows links. The test needs a regular file with any of the three execute bits set; it
// does not test whether this user may run it.
bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// Also follows links, so a dangling link counts as missing.
bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// ---- users and groups ------------------------------------------------------------------------

using GroupFile = CDoctorGroupFile;

// KPaths::System puts the path below the sandbox, so under KAVANTI_ROOT this reads the sandbox's
// etc/group.
GroupFile ReadGroupFile()
{
    return CDoctorParseGroups(ReadText(KPaths::System("/etc/group")));
}

// Falls back to the numeric id as text: a gid 1234 that is not in the file becomes "1234", which
// matches no named group check.
std::string GroupName(const GroupFile& g, gid_t gid)
{
    if (auto it = g.names.find(gid); it != g.names.end()) return it->second;
    return std::to_string(gid);
}

// Fills root, user and the three group sets, and hands the parsed file back so that GatherCard can
// name the node's group from the same data.
void GatherGroups(CDoctorFacts& f, GroupFile& groups)
{
    f.root = geteuid() == 0;
    gid_t primary = getegid();
    // Without a passwd entry, the user becomes the numeric uid and the primary group stays the
    // effective gid.
    if (const passwd* pw = getpwuid(geteuid())) {
        f.user = pw->pw_name;
        primary = pw->pw_gid;
    } else {
        f.user = std::to_string(geteuid());
    }
    groups = ReadGroupFile();
    // loginGroups takes each group whose member list names the user. The primary group is added
    // separately, since member lists of /etc/group often leave it out.
    for (const auto& [name, members] : groups.members) {
        f.groupsKnown.insert(name);
        if (std::find(members.begin(), members.end(), f.user) != members.end()) f.loginGroups.insert(name);
    }
    f.loginGroups.insert(GroupName(groups, primary));
    if (!KPaths::Root().empty()) {
        // The sandbox's group file stands for the machine, and its login for this session.
        f.sessionGroups = f.loginGroups;
        return;
    }
    // getgroups(0) returns the count first. A count of zero or an error leaves the vector empty
    // and skips the second call.
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> gids(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0 && getgroups(n, gids.data()) == n)
        for (gid_t gid : gids) f.sessionGroups.insert(GroupName(groups, gid));
    // The effective gid is added on its own, because the supplementary list need not contain it.
    f.sessionGroups.insert(GroupName(groups, getegid()));
}

// ---- the card ----------------------------------------------------------------------------------

void GatherCard(CDoctorFacts& f, const GroupFile& groups)
{
    std::vector<KPorts::SerialPortInfo> ports;
    // A failed listing leaves cardFound false, and every check that needs the card then reports
    // that none was found.
    if (KPorts::ListSerialPorts(ports) != kStatusOK) return;
    for (const auto& p : ports) {
        KPorts::PortRecord r;
        r.portName = p.path;
        r.moduleName = p.deviceName;
        // PortIsCardPort takes a PortRecord, so one is built from the listing's path and device
        // name. The first matching port is taken.
        if (!KPorts::PortIsCardPort(r)) continue;
        f.cardFound = true;
        f.cardPath = p.path;
        f.cardTty = p.ttyName;
        f.cardDeviceName = p.deviceName;
        // A port counts as USB when the listing gives it a product name.
        f.cardIsUsb = p.productName.has_value();
        break;
    }
    if (!f.cardFound) return;
    struct stat st {};
    // stat uses the path as opened, which lies below the sandbox when there is one.
    f.nodeExists = stat(f.cardPath.c_str(), &st) == 0;
    if (!f.nodeExists) return;
    f.nodeMode = st.st_mode;
    f.nodeOwnedByUser = st.st_uid == geteuid();
    const passwd* owner = getpwuid(st.st_uid);
    f.nodeOwner = owner ? owner->pw_name : std::to_string(st.st_uid);
    f.nodeGroup = GroupName(groups, st.st_gid);
    // Looked up only when the node exists; otherwise holder keeps its default.
    f.holder = KPortHolder::Find(f.cardPath);

    // This udev check runs only after a node is found, so without a card udevDatabase stays false.
    // ModemManagerLine tests cardFound before it looks at this.
    const std::string db = KPaths::System("/run/udev/data");
    struct stat dbStat {};
    f.udevDatabase = stat(db.c_str(), &dbStat) == 0 && S_ISDIR(dbStat.st_mode);
    if (f.udevDatabase && S_ISCHR(st.st_mode)) {
        // udev names the entry of each character device c<major>:<minor>. A node with rdev 166:0
        // reads .../c166:0, and only the exact line E:ID_MM_DEVICE_IGNORE=1 sets the tag.
        const std::string entry = db + "/c" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        std::istringstream in(ReadText(entry));
        for (std::string line; std::getline(in, line);)
            if (line == "E:ID_MM_DEVICE_IGNORE=1") f.udevIgnoreTag = true;
    }
    f.modemManagerInstalled = Exists(KPaths::System("/usr/sbin/ModemManager"));
}

// ---- pppd and its plugin -----------------------------------------------------------------------

// What the command writes on its standard output, within the bound; "" when it cannot run.
std::string RunForOutput(const std::vector<std::string>& args)
{
    // argv points into the strings of args, which stay alive until execv. The list ends with
    // nullptr, as execv requires.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    // O_CLOEXEC keeps the pipe out of other programs. dup2 onto descriptor 1 clears the flag on
    // the copy, so the child can still write to it.
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    // In the child, stdout goes to the pipe and stdin and stderr go to /dev/null. If exec fails
    // the child exits with 127, and the parent reads nothing.
    if (pid == 0) {
        dup2(out[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Closing the parent's write end lets read return 0 once the child closes its end.
    close(out[1]);
    std::string text;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The remaining time is measured on the monotonic clock: 2.5 s after start, 500 ms are
        // left for the next poll.
        const long left = kCommandBoundMs - ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
        pollfd p{out[0], POLLIN, 0};
        // A timeout or a poll error ends the reading, and the output read so far is kept.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        // Reading stops at end of output, at a read error, or once a little over 4096 bytes have
        // been collected.
        if (n <= 0 || text.size() > 4096) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    // The child is killed whether or not it has finished, then reaped so that no zombie is left.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return text;
}

// The upstream version of an installed package ("2.4.9" of "2.4.9-1+1.1+b1"), as dpkg-query
// tells it (of the sandbox's package database in a sandbox).
std::string PackageVersion(const std::string& package)
{
    // dpkg-query prints the status word and then the version, for example "installed
    // 1:2.4.9-1+b1".
    std::vector<std::string> args = {"/usr/bin/dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", package};
    // --admindir goes right after the program name, so the sandbox's package database is queried
    // instead of the machine's.
    if (!KPaths::Root().empty()) args.insert(args.begin() + 1, "--admindir=" + KPaths::System("/var/lib/dpkg"));
    std::string v = RunForOutput(args);
    // Any output that does not start with "installed " gives an empty version; this covers a
    // package that is absent or not installed, or no output at all.
    if (v.rfind("installed ", 0) != 0) return {};
    v.erase(0, 10);
    // Drops an epoch up to its colon, then cuts at the first -, ~, +, space or newline:
    // "1:2.4.9-1+b1" becomes "2.4.9".
    if (const auto colon = v.find(':'); colon != std::string::npos) v.erase(0, colon + 1);
    return v.substr(0, v.find_first_of("-~+ \n"));
}

void GatherPppd(CDoctorFacts& f)
{
    if (const char* program = std::getenv("KAVANTI_PPPD"); program && *program) {
        const std::string p = program;
        if (p.substr(p.find_last_of('/') + 1) != "pppd") {
            f.pppdStandIn = p;
            return;
        }
        f.pppdPath = p;
    } else {
        f.pppdPath = KPaths::System("/usr/sbin/pppd");
    }
    f.pppdInstalled = Exists(f.pppdPath);
    if (!f.pppdInstalled) return;
    // pppd is setuid root, group dip, and no one else may run it: then the package tells.
    const std::string said = RunForOutput({f.pppdPath, "--version"});
    // Takes the word after "pppd version " (13 characters): "pppd version 2.4.9" gives "2.4.9".
    if (const auto at = said.find("pppd version "); at != std::string::npos) {
        f.pppdVersion = said.substr(at + 13);
        f.pppdVersion = f.pppdVersion.substr(0, f.pppdVersion.find_first_of(" \r\n"));
    }
    // The package database is asked only when pppd's own output gave no version.
    if (f.pppdVersion.empty()) f.pppdVersion = PackageVersion("ppp");
    if (f.pppdVersion.empty()) return;
    const std::string base = KPaths::System("/usr/lib/pppd");
    f.pluginFolder = base + "/" + f.pppdVersion;
    f.pluginPresent = Exists(f.pluginFolder + "/kavanti-events.so");
    // Every other version folder that holds the plugin is listed, skipping dot entries, and the
    // list is sorted so the message comes out in a stable order.
    if (DIR* d = opendir(base.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string folder = base + "/" + e->d_name;
            if (e->d_name[0] != '.' && folder != f.pluginFolder && Exists(folder + "/kavanti-events.so"))
                f.pluginElsewhere.push_back(folder);
        }
        closedir(d);
        std::sort(f.pluginElsewhere.begin(), f.pluginElsewhere.end());
    }
}

// ---- D-Bus -------------------------------------------------------------------------------------

// The system bus: DBUS_SYSTEM_BUS_ADDRESS, else the sandbox's socket, else the system's.
QDBusConnection SystemBus()
{
    // The connection is named so that Gather can drop it under the same name at the end.
    const QString name = QStringLiteral("kavanti-doctor-system");
    if (const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); a && *a)
        return QDBusConnection::connectToBus(QString::fromUtf8(a), name);
    if (!KPaths::Root().empty())
        return QDBusConnection::connectToBus(
            QString::fromStdString("unix:path=" + KPaths::System("/run/dbus/system_bus_socket")), name);
    return QDBusConnection::systemBus();
}

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& member, const QList<QVariant>& args)
{
    // Auto-start is off, so asking about a service never starts it. A timeout or a failure comes
    // back as an error message.
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, member);
    m.setArguments(args);
    m.setAutoStartService(false);
    return bus.call(m, QDBus::Block, kBusBoundMs);
}

bool NameHasOwner(const QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected()) return false;
    const QDBusMessage r = Call(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {name});
    // Returns false unless a proper reply with a true first argument arrives, so a disconnected
    // bus, a timeout and an error all read as no owner.
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() && r.arguments()[0].toBool();
}

void GatherSecrets(CDoctorFacts& f)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    f.sessionBus = bus.isConnected();
    if (!f.sessionBus) return;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    f.secretService = NameHasOwner(bus, name);
    if (!f.secretService) {
        // A keyring that D-Bus starts on the first call counts as well.
        const QDBusMessage r = Call(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"), {});
        f.secretService = r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
                          r.arguments()[0].toStringList().contains(name);
    }
}

// resolved's view of one link: its servers (a(iay)) and whether it is the default route.
void GatherResolvedLink(CDoctorFacts& f, const QDBusConnection& bus)
{
    // GetLink takes the interface index and returns the link's object path. When no reply comes,
    // resolvedLinkKnown stays false.
    const QString service = QStringLiteral("org.freedesktop.resolve1");
    const QDBusMessage link = Call(bus, service, QStringLiteral("/org/freedesktop/resolve1"),
                                   QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("GetLink"),
                                   {QVariant::fromValue(qint32(f.ifindex))});
    if (link.type() != QDBusMessage::ReplyMessage || link.arguments().isEmpty()) return;
    const QString path = qvariant_cast<QDBusObjectPath>(link.arguments()[0]).path();
    // Reads one property of org.freedesktop.resolve1.Link through Properties.Get and unwraps its
    // variant. Any failure gives an invalid QVariant.
    auto get = [&](const char* property) {
        const QDBusMessage r = Call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"),
                                    {QStringLiteral("org.freedesktop.resolve1.Link"), QString::fromLatin1(property)});
        return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()
                   ? qvariant_cast<QDBusVariant>(r.arguments()[0]).variant()
                   : QVariant();
    };
    const QVariant dns = get("DNS");
    // DNS arrives as a D-Bus argument of type a(iay). Anything else leaves the link unknown and
    // its server list empty.
    if (!dns.canConvert<QDBusArgument>()) return;
    f.resolvedLinkKnown = true;
    const QDBusArgument a = dns.value<QDBusArgument>();
    a.beginArray();
    while (!a.atEnd()) {
        qint32 family = 0;
        QByteArray address;
        a.beginStructure();
        a >> family >> address;
        a.endStructure();
        char text[INET6_ADDRSTRLEN] = "";
        // Only AF_INET with 4 bytes or AF_INET6 with 16 bytes is turned into text; other entries
        // are still read from the array, but skipped.
        if ((family == AF_INET && address.size() == 4) || (family == AF_INET6 && address.size() == 16))
            if (inet_ntop(family, address.constData(), text, sizeof text)) f.resolvedLinkServers.push_back(text);
    }
    a.endArray();
    // When the read fails, the invalid QVariant converts to false.
    f.resolvedLinkDefaultRoute = get("DefaultRoute").toBool();
}

// ---- name servers and the link ------------------------------------------------------------------

std::vector<std::string> NameServers(const std::string& path)
{
    return CDoctorNameServers(ReadText(path));
}

void GatherNames(CDoctorFacts& f)
{
    f.hookPath = KPaths::System("/etc/ppp/ip-up.d/kavanti");
    f.hookUp = IsExecutableFile(f.hookPath);
    f.hookDown = IsExecutableFile(KPaths::System("/etc/ppp/ip-down.d/kavanti"));
    // Both resolvconf paths are checked. Either one sets resolvconf, and openresolv is also set
    // when the script's text contains "openresolv".
    for (const char* p : {"/sbin/resolvconf", "/usr/sbin/resolvconf"}) {
        const std::string path = KPaths::System(p);
        if (!IsExecutableFile(path)) continue;
        f.resolvconf = true;
        f.openresolv = f.openresolv || ReadText(path).find("openresolv") != std::string::npos;
    }
    const std::string conf = KPaths::System("/etc/resolv.conf");
    struct stat st {};
    // lstat is used so that a link counts as existing even when it dangles; only a link gets a
    // resolvConfTarget.
    f.resolvConfExists = lstat(conf.c_str(), &st) == 0;
    if (f.resolvConfExists && S_ISLNK(st.st_mode)) KPaths::ResolveLinks(conf, f.resolvConfTarget);
    // The servers are read through the path, so a link is followed to its target's contents.
    f.resolvConfServers = NameServers(conf);
    f.usepeerdnsHook = Exists(KPaths::System("/etc/ppp/ip-up.d/0000usepeerdns"));
}

// Kavanti's link: a PPP interface (type 512) whose pid file names a pppd dialling for Kavanti.
void GatherLink(CDoctorFacts& f)
{
    // The interface names are sorted so that the first match is stable: ppp0 is tried before ppp1.
    const std::string net = KPaths::System("/sys/class/net");
    DIR* d = opendir(net.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (std::atoi(ReadText(net + "/" + name + "/type").c_str()) != 512) continue;
        // The pid file is /var/run/<interface>.pid. A missing file gives empty text, atol turns it
        // into 0, and that interface is skipped.
        const pid_t pid = static_cast<pid_t>(std::atol(ReadText(KPaths::System("/var/run/" + name + ".pid")).c_str()));
        if (pid <= 0 || !KPortHolder::IsOurPppd(pid)) continue;
        f.connected = true;
        f.iface = name;
        f.ifindex = std::atoi(ReadText(net + "/" + name + "/ifindex").c_str());
        f.pppdPid = pid;
        break;
    }
    if (!f.connected) return;
    // Routes and the peer's servers matter only while a link exists, so they are read only then.
    f.defaultRouteIface = CDoctorDefaultRoute(ReadText(KPaths::System("/proc/net/route")));
    f.peerServers = NameServers(KPaths::System("/etc/ppp/resolv.conf"));
}

std::string RemainingTimeUrl()
{
    // The user's preferences come first, then the default plist in the resources folder; the first
    // LimitTimeURL string wins. Empty paths, unreadable files and files that are not dictionaries
    // are skipped.
    for (const std::string& path :
         {KPaths::PreferencesFile(), KPaths::ResourcesFolder() + "/DefaultPref.plist"}) {
        PRef<PValue> tree;
        if (path.empty() || PListReadFile(path, false, tree) != PListReadResult::Ok) continue;
        const auto* d = PValue::As<PDictionary>(tree.get());
        if (const PString* url = d ? d->GetAs<PString>("LimitTimeURL") : nullptr) return url->UTF8();
    }
    return {};
}

void GatherService(CDoctorFacts& f)
{
    f.serviceUrl = RemainingTimeUrl();
    const QUrl url(QString::fromStdString(f.serviceUrl));
    if (f.serviceUrl.empty()) return;
    // A set URL that is invalid or not http(s) is reported without any request, and
    // serviceAnswered stays false.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        f.serviceResult = "not an HTTP address";
        return;
    }
    QNetworkAccessManager http;
    QNetworkRequest request(url);
    request.setTransferTimeout(kHttpBoundMs);
    // Redirects are followed only when they are not less safe, so https never turns into http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = http.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout bounds a silent server; this bounds one that trickles.
    QTimer::singleShot(kHttpBoundMs + 1000, &loop, [reply] { reply->abort(); });
    // Gather blocks its caller, so a local event loop waits here. It quits when the reply
    // finishes, including after the timer's abort.
    if (!reply->isFinished()) loop.exec();
    // Status 0 means no HTTP answer came at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 ms = clock.elapsed();
    // Any HTTP answer shows the way there works (names, route); the page itself wants the
    // card's number after the address, which the doctor does not ask the busy card for.
    if (status > 0) {
        f.serviceAnswered = true;
        f.serviceResult = "HTTP " + std::to_string(status) + " in " + std::to_string(ms) + " ms";
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        f.serviceResult = "no answer within " + std::to_string(kHttpBoundMs / 1000) + " s";
    } else {
        f.serviceResult = reply->errorString().toStdString();
    }
    // The reply is deleted here while the manager it came from still exists.
    delete reply;
}

} // namespace

// The order matters. Groups come first, because GatherCard names the node's group from the same
// parsed file. One system-bus connection serves both resolved's presence and, while connected, its
// link. The link's names and the service are looked at only when GatherLink finds a connection.
CDoctorFacts CDoctor::Gather()
{
    CDoctorFacts f;
    GroupFile groups;
    GatherGroups(f, groups);
    GatherCard(f, groups);
    GatherPppd(f);
    // A non-empty KAVANTI_SUDO replaces sudo, and then sudoInstalled is not looked at.
    if (const char* sudo = std::getenv("KAVANTI_SUDO"); sudo && *sudo) f.sudoStandIn = sudo;
    else f.sudoInstalled = Exists(KPaths::System("/usr/bin/sudo"));
    GatherSecrets(f);
    QDBusConnection system = SystemBus();
    f.resolved = NameHasOwner(system, QStringLiteral("org.freedesktop.resolve1"));
    GatherNames(f);
    GatherLink(f);
    if (f.connected) {
        if (f.resolved) GatherResolvedLink(f, system);
        GatherService(f);
    }
    // Drops the connection opened under that name, if there is one, so a later Gather connects
    // afresh to whatever address applies then.
    QDBusConnection::disconnectFromBus(QStringLiteral("kavanti-doctor-system"));
    return f;
}
