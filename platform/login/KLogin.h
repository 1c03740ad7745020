// Sleep as logind tells of it (org.freedesktop.login1 on the system bus): a "delay" inhibitor
// that holds the computer's sleep back while Kavanti hangs up, and PrepareForSleep before and
// after each sleep. Everything is asynchronous: no call waits for logind.
//
// Without a system bus, or without logind on it (or when logind refuses the inhibitor), nothing
// is held and nothing is heard; no call fails. Only logind's own PrepareForSleep is taken: the
// same signal sent by any other program on the bus is ignored.
//
// How the core uses this: it calls HoldSleep() when the link comes up and ReleaseSleep() at
// every end. On PrepareForSleep(true) it hangs up, ends the session with the cause `sleep`,
// restores the desktop proxy and only then calls ReleaseSleep(), which lets the computer sleep
// (logind waits for a delay inhibitor at most InhibitDelayMaxSec, 5 s by default). On
// PrepareForSleep(false), if the link was up when the computer went to sleep and "Reconnect
// after the computer wakes" is on, it connects again once the port check finds the card's
// port back.
//
// Main thread only, with a QCoreApplication. The function runs from the event loop; it must not
// delete this object.
#pragma once

#include <functional>
#include <memory>

class KLogin {
public:
    // `prepareForSleep(true)` before the computer sleeps, `(false)` after it wakes.
    explicit KLogin(std::function<void(bool sleeping)> prepareForSleep);
    // Releases the inhibitor, if held.
    ~KLogin();
    KLogin(const KLogin&) = delete;
    KLogin& operator=(const KLogin&) = delete;

    // Asks logind for the inhibitor (once: a second call while one is held or asked for does
    // nothing). It is held once logind's answer arrives; asked for while logind is not on the
    // bus, it is asked for again when logind comes.
    void HoldSleep();
    // Lets the computer sleep: closes the inhibitor, or drops it as soon as a pending answer
    // arrives.
    void ReleaseSleep();
    // An inhibitor is held now.
    bool HoldsSleep() const;

    // The inhibitor's words, as logind lists them (`systemd-inhibit --list`).
    static constexpr const char* kWho = "Kavanti";
    static constexpr const char* kWhy = "Hanging up the card's line before sleep";

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};
