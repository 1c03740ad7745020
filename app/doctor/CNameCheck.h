// Whether names resolve once the link is up: the remaining-time service's host is looked up
// without blocking, within a bound (5 s), and the answer is "resolved", "not resolved" or
// "timed out". Where the link's name servers were never installed every look-up fails, and the
// window says so instead of a bare failure of the remaining-time fetch.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

class CNameCheck : public QObject {
public:
    enum class Result { Resolved, NotResolved, TimedOut };
    static constexpr int kBoundMs = 5000;
    using Done = std::function<void(Result)>;

    explicit CNameCheck(QObject* parent = nullptr);
    ~CNameCheck() override;

    // Looks `host` up and calls `done` once, on this object's thread: with the answer, or with
    // TimedOut after `boundMs`. A later Start or a Stop drops the earlier look-up's answer.
    void Start(const QString& host, Done done, int boundMs = kBoundMs);
    void Stop();
    bool Running() const { return static_cast<bool>(mDone); }

    // The host name of a remaining-time address ("" when it has none).
    static QString HostOf(const std::string& url);
    static const char* ResultName(Result r);

protected:
    // Asks the system's resolver (getaddrinfo on Qt's look-up threads); the answer comes back
    // through Answer(). Tests give a resolver of their own.
    virtual void Lookup(const QString& host);
    virtual void AbortLookup();
    void Answer(bool resolved);

private:
    void Finish(Result r);

    QTimer mBound;
    int mLookupId = -1;
    Done mDone;
};
