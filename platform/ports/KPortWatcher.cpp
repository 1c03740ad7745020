#include "platform/ports/KPortWatcher.h"

#include "platform/paths/KPaths.h"
#include "platform/ports/KPorts.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <vector>
#include <unistd.h>

namespace {

constexpr const char* kUdevControl = "/run/udev/control"; // udevd's own socket: udevd runs
constexpr int kTimerMs = int(KPortWatcher::kTimerTicks * 1000 / 60);
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Inside an entry (the tty's folder, through the class/tty link): its `device` link.
constexpr uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

} // namespace

struct KPortWatcher::Impl {
    std::function<void()> changed;
    Mode wanted = Mode::Timer;
    Mode mode = Mode::Timer;
    QObject context; // owns the notifier's and the timer's connections
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> timer;

    udev* udevCtx = nullptr;
    udev_monitor* monitor = nullptr;

    int inotifyFd = -1;
    int folderWatch = -1;
    std::string classDir;
    std::map<int, std::set<std::string>> namesOfWatch; // two entries may lead to one folder
    std::map<std::string, int> watchOf;

    ~Impl() { Stop(); }

    void Start()
    {
        if (wanted == Mode::Udev && StartUdev()) return;
        if (wanted == Mode::Inotify && StartInotify()) return;
        StartTimer();
    }

    void Stop()
    {
        DropNotifier();
        DropTimer();
        if (monitor) udev_monitor_unref(monitor);
        if (udevCtx) udev_unref(udevCtx);
        monitor = nullptr;
        udevCtx = nullptr;
        StopInotify();
    }

    // The notifier and the timer may be replaced from their own signals: the old ones are kept,
    // silent, until the next event or the end of the watcher.
    std::vector<std::unique_ptr<QObject>> retired;

    void DropNotifier()
    {
        if (!notifier) return;
        notifier->setEnabled(false);
        retired.push_back(std::move(notifier));
    }
    void DropTimer()
    {
        if (!timer) return;
        timer->stop();
        retired.push_back(std::move(timer));
    }

    void Listen(int fd, void (Impl::*onRead)())
    {
        DropNotifier();
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &context, [this, onRead] { (this->*onRead)(); });
    }

    // ---- udev ----

    bool StartUdev()
    {
        udevCtx = udev_new();
        if (udevCtx) monitor = udev_monitor_new_from_netlink(udevCtx, "udev");
        if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
            Stop();
            return false;
        }
        mode = Mode::Udev;
        Listen(udev_monitor_get_fd(monitor), &Impl::OnUdev);
        return true;
    }

    void OnUdev()
    {
        retired.clear();
        bool any = false;
        // The monitor's socket does not block: read until it is empty.
        while (udev_device* dev = udev_monitor_receive_device(monitor)) {
            const char* action = udev_device_get_action(dev);
            const char* name = udev_device_get_sysname(dev);
            if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
                KPorts::ForgetSerialPort(name ? name : "");
                any = true;
            } else if (action && std::strcmp(action, "move") == 0) {
                KPorts::ForgetSerialPort(); // renamed: the old name is not in the event
                any = true;
            }
            udev_device_unref(dev);
        }
        if (any) changed();
    }

    // ---- inotify ----

    bool StartInotify()
    {
        classDir = KPaths::SysfsRoot() + "/class/tty";
        inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd < 0) return false;
        folderWatch = inotify_add_watch(inotifyFd, classDir.c_str(), kFolderEvents);
        if (folderWatch < 0) {
            StopInotify();
            return false;
        }
        // Entries made from here on come as events; those already there are listed now (one
        // made meanwhile is both, which does no harm).
        if (DIR* d = opendir(classDir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) WatchEntry(e->d_name);
            closedir(d);
        }
        mode = Mode::Inotify;
        DropTimer();
        Listen(inotifyFd, &Impl::OnInotify);
        return true;
    }

    void StopInotify()
    {
        if (inotifyFd >= 0) close(inotifyFd);
        inotifyFd = -1;
        folderWatch = -1;
        namesOfWatch.clear();
        watchOf.clear();
    }

    void WatchEntry(const std::string& name)
    {
        // Through the link to the tty's own folder: a link that leads to no folder has no
        // `device` to watch, and its own coming and going is seen on the class folder.
        const int wd = inotify_add_watch(inotifyFd, (classDir + "/" + name).c_str(), kEntryEvents);
        if (wd < 0) return;
        UnwatchEntry(name);
        namesOfWatch[wd].insert(name);
        watchOf[name] = wd;
    }

    void UnwatchEntry(const std::string& name)
    {
        const auto it = watchOf.find(name);
        if (it == watchOf.end()) return;
        const int wd = it->second;
        watchOf.erase(it);
        auto& names = namesOfWatch[wd];
        names.erase(name);
        if (names.empty()) {
            namesOfWatch.erase(wd);
            inotify_rm_watch(inotifyFd, wd);
        }
    }

    void OnInotify()
    {
        retired.clear();
        bool any = false, folderGone = false, overflow = false;
        alignas(inotify_event) char buf[8192];
        for (;;) {
            const ssize_t n = read(inotifyFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                at += ssize_t(sizeof(inotify_event) + ev->len);
                const std::string name = ev->len ? std::string(ev->name) : std::string();
                if (ev->mask & IN_Q_OVERFLOW) {
                    overflow = true;
                } else if (ev->wd == folderWatch) {
                    if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                        folderGone = true;
                    } else if (!name.empty()) {
                        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) WatchEntry(name);
                        else UnwatchEntry(name);
                        KPorts::ForgetSerialPort(name);
                        any = true;
                    }
                } else if (const auto it = namesOfWatch.find(ev->wd); it != namesOfWatch.end()) {
                    const std::set<std::string> names = it->second;
                    if (ev->mask & IN_IGNORED) {
                        // The tty's folder itself went.
                        for (const auto& entry : names) watchOf.erase(entry);
                        namesOfWatch.erase(it);
                    } else if (name != "device") {
                        continue;
                    }
                    for (const auto& entry : names) KPorts::ForgetSerialPort(entry);
                    any = true;
                }
            }
        }
        if (folderGone || overflow) {
            // Start again from what is there now; without the folder, the timer looks for it.
            DropNotifier();
            StopInotify();
            KPorts::ForgetSerialPort();
            if (!StartInotify()) StartTimer();
            any = true;
        }
        if (any) changed();
    }

    // ---- timer ----

    void StartTimer()
    {
        mode = Mode::Timer;
        DropTimer();
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::VeryCoarseTimer);
        timer->setInterval(kTimerMs);
        QObject::connect(timer.get(), &QTimer::timeout, &context, [this] { OnTimer(); });
        timer->start();
    }

    void OnTimer()
    {
        retired.clear();
        // In a sandbox the timer only stands in until the class folder is there to be watched.
        if (wanted == Mode::Inotify && StartInotify()) KPorts::ForgetSerialPort();
        changed();
    }
};

KPortWatcher::KPortWatcher(std::function<void()> changed) : KPortWatcher(ChooseMode(), std::move(changed)) {}

KPortWatcher::KPortWatcher(Mode wanted, std::function<void()> changed) : mImpl(std::make_unique<Impl>())
{
    mImpl->changed = std::move(changed);
    mImpl->wanted = wanted;
    mImpl->Start();
}

KPortWatcher::~KPortWatcher() = default;

KPortWatcher::Mode KPortWatcher::CurrentMode() const
{
    return mImpl->mode;
}

KPortWatcher::Mode KPortWatcher::ChooseMode()
{
    if (!KPaths::Root().empty()) return Mode::Inotify;
    // The real path, never the sandbox's: it says whether udevd runs on this machine.
    if (access(kUdevControl, F_OK) == 0) return Mode::Udev;
    return Mode::Timer;
}
