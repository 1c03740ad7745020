// A Qt application for tests that run the PPP backend, and a wait that turns the event loop.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

inline QCoreApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "kavanti-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Turns the event loop until `done` or `seconds` have passed; the final value of `done`.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10)
{
    TestApp();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The same wait, sleeping between events instead of turning the loop without pause (which
// processEvents with a time limit does): for waits of seconds on a card that says nothing. A
// tick now and then looks again at a `done` that another thread turns true without an event.
inline bool WaitQuietlyFor(const std::function<bool()>& done, double seconds = 10)
{
    TestApp();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}
