/*
 * Runs one bounded, non-blocking host look-up at a time and reports it once through a callback.
 * Start arms a single-shot timer and calls Lookup; whichever of the timer or the look-up's Answer
 * reaches Finish first delivers the result, and Finish clears the callback so the other one is
 * dropped. Stop, and a new Start, abort a pending look-up and forget the callback.
 */
#include "app/doctor/CNameCheck.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

CNameCheck::CNameCheck(QObject* parent) : QObject(parent)
{
    mBound.setSingleShot(true);
    connect(&mBound, &QTimer::timeout, this, [this] {
        // The look-up is aborted before reporting so a late answer finds no callback waiting.
        AbortLookup();
        Finish(Result::TimedOut);
    });
}

CNameCheck::~CNameCheck()
{
    Stop();
}

void CNameCheck::Start(const QString& host, Done done, int boundMs)
{
    Stop();
    mDone = std::move(done);
    mBound.setTimerType(boundMs >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    mBound.start(boundMs);
    Lookup(host);
}

void CNameCheck::Stop()
{
    mBound.stop();
    // A pending callback means a look-up may still be in flight, so only then is it aborted.
    if (mDone) AbortLookup();
    mDone = nullptr;
}

void CNameCheck::Lookup(const QString& host)
{
    // An address needs no name server (the test services listen on 127.0.0.1).
    if (!QHostAddress(host).isNull()) {
        // Deferred through a zero timer so that `done` is never called from inside Start.
        QTimer::singleShot(0, this, [this] { Answer(true); });
        return;
    }
    mLookupId = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        mLookupId = -1;
        Answer(info.error() == QHostInfo::NoError && !info.addresses().isEmpty());
    });
}

void CNameCheck::AbortLookup()
{
    if (mLookupId >= 0) QHostInfo::abortHostLookup(mLookupId);
    mLookupId = -1;
}

void CNameCheck::Answer(bool resolved)
{
    Finish(resolved ? Result::Resolved : Result::NotResolved);
}

void CNameCheck::Finish(Result r)
{
    if (!mDone) return; // an answer after the bound, or after Stop
    mBound.stop();
    // The callback is taken out before it runs, so it may call Start again without its new
    // callback being cleared.
    Done done = std::move(mDone);
    mDone = nullptr;
    done(r);
}

QString CNameCheck::HostOf(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).host();
}

const char* CNameCheck::ResultName(Result r)
{
    switch (r) {
    case Result::Resolved: return "resolved";
    case Result::NotResolved: return "not resolved";
    case Result::TimedOut: return "timed out";
    }
    return "";
}
