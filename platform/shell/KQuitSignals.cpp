/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the event loop through a self-pipe. The handler
 * only writes the signal's number as one byte. A notifier on the read end reads up to 16 bytes and
 * calls `onSignal` with the first, so a burst of signals becomes one call. Uninstall restores the
 * default actions and closes both ends.
 */
#include "platform/shell/KQuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace KQuitSignals {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write: the signal's number goes through the pipe to the event loop.
int sWriteEnd = -1;
int sReadEnd = -1;
std::unique_ptr<QSocketNotifier> sNotifier;
std::function<void(int)> sOnSignal;

void Handler(int signo)
{
    // The handler interrupts arbitrary code, and write may change errno, so the old value is put
    // back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (sWriteEnd >= 0) {
        const ssize_t n = write(sWriteEnd, &byte, 1);
        (void)n; // a full pipe already holds a request to quit
    }
    errno = saved;
}

} // namespace

bool Install(std::function<void(int)> onSignal)
{
    // Clears any earlier installation, so calling Install twice replaces the first one.
    Uninstall();
    int fds[2];
    // With a non-blocking write end, a full pipe makes the handler's write fail instead of
    // blocking inside the handler.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    sReadEnd = fds[0];
    sWriteEnd = fds[1];
    sOnSignal = std::move(onSignal);
    sNotifier = std::make_unique<QSocketNotifier>(sReadEnd, QSocketNotifier::Read);
    QObject::connect(sNotifier.get(), &QSocketNotifier::activated, [] {
        unsigned char bytes[16];
        const ssize_t n = read(sReadEnd, bytes, sizeof bytes);
        if (n > 0 && sOnSignal) sOnSignal(bytes[0]);
    });
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) sigaction(s, &action, nullptr);
    return true;
}

void Uninstall()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Default actions are restored only when handlers were installed, which is when the write end
    // is open.
    if (sWriteEnd >= 0)
        for (int s : kSignals) sigaction(s, &action, nullptr);
    sNotifier.reset();
    sOnSignal = nullptr;
    for (int* fd : {&sWriteEnd, &sReadEnd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

} // namespace KQuitSignals
