// The remaining-time check: the request on Qt Network and the rules that turn the service's
// reply into the text shown.
#include "app/core/CLimitTime.h"

#include "app/core/CApplicationMain.h"
#include "app/core/CLinkNotice.h"
#include "app/core/CLimitReply.h"
#include "app/core/CMainWindowIface.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cstdio>
#include <ctime>
#include <string_view>

QPointer<QTimer> gNetworkTimeoutTimerRef;

namespace {

int gTimeoutForTesting = 0;

int TimeoutMilliseconds()
{
    return gTimeoutForTesting > 0 ? gTimeoutForTesting : static_cast<int>(kLimitTimeoutSeconds * 1000);
}

QNetworkAccessManager* Manager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}


int gOverallForTesting = 0;

int OverallMilliseconds()
{
    return gOverallForTesting > 0 ? gOverallForTesting : static_cast<int>(kLimitOverallSeconds * 1000);
}

// Timers of a second or more need no precision.
void Arm(QTimer& timer, int milliseconds)
{
    timer.setTimerType(milliseconds >= 1000 ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
    timer.start(milliseconds);
}

// The whole request took too long (a server that trickles, or never ends its headers).
// A request that a newer one replaced ends without a report.
void OverallTimeout(KLimitStream* stream)
{
    const bool current = gNetworkTimeoutTimerRef == &stream->timer;
    TerminateDownload(stream);
    if (CApplicationMain* app = CApplicationMain::GetAppMain(); app && current)
        app->SetLimitText(nullptr, 0, false, true);
}

} // namespace

void SetLimitTimeoutForTesting(int milliseconds) { gTimeoutForTesting = milliseconds; }
void SetLimitOverallForTesting(int milliseconds) { gOverallForTesting = milliseconds; }

void DownloadURL(const char* url)
{
    static QUrl urlRef;
    std::string text = url ? url : "";
    if (text.compare(0, 4, kLimitURLPrefix) != 0)
        text = "http://" + text;
    if (text.size() < kLimitShortestURL)
        return;
    urlRef = QUrl();

    // Escapes are decoded first, so a URL that already carries some is not escaped twice.
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(text));
    const QByteArray escaped = QString::fromLatin1(decoded).toUtf8().toPercentEncoding(":/?#[]@!$&'()*+,;=~");
    QUrl made = QUrl::fromEncoded(escaped, QUrl::StrictMode);
    if (!made.isValid() || made.scheme().isEmpty() || made.host().isEmpty())
        return;
    urlRef = made;

    QNetworkRequest request(urlRef);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = Manager()->get(request);
    if (!reply)
        return;

    // Owned by the manager too, so that a stream that never ends goes with it at exit.
    auto* stream = new KLimitStream(Manager());
    stream->reply = reply;
    QObject::connect(reply, &QNetworkReply::readyRead, stream,
                     [stream] { ReadStreamClientCallBack(stream, KLimitStreamEvent::HasBytesAvailable); });
    QObject::connect(reply, &QNetworkReply::finished, stream, [stream] {
        const bool failed = stream->reply && stream->reply->error() != QNetworkReply::NoError;
        ReadStreamClientCallBack(stream, failed ? KLimitStreamEvent::ErrorOccurred : KLimitStreamEvent::EndEncountered);
    });

    // The previous request loses its timeout; its stream runs on until its own end.
    if (gNetworkTimeoutTimerRef)
        gNetworkTimeoutTimerRef->stop();
    stream->timer.setSingleShot(true);
    QTimer* timer = &stream->timer;
    QObject::connect(timer, &QTimer::timeout, stream, [timer, stream] { NetworkTimeoutTimerProc(timer, stream); });
    Arm(*timer, TimeoutMilliseconds());
    gNetworkTimeoutTimerRef = timer;
    // Bytes that keep trickling re-arm the inactivity timer for ever: the whole request has a
    // bound of its own, which a newer request does not take away.
    stream->overall.setSingleShot(true);
    QObject::connect(&stream->overall, &QTimer::timeout, stream, [stream] { OverallTimeout(stream); });
    Arm(stream->overall, OverallMilliseconds());
}

void ReadStreamClientCallBack(KLimitStream* stream, KLimitStreamEvent event)
{
    CApplicationMain* app = CApplicationMain::GetAppMain();
    switch (event) {
    case KLimitStreamEvent::HasBytesAvailable: {
        if (!stream->reply)
            return;
        char buffer[kLimitReadSize + 1];
        for (;;) {
            const qint64 got = stream->reply->read(buffer, kLimitReadSize);
            if (got <= 0)
                break;
            // The reply is collected and reported once at its end: where the network splits it
            // must not change the value shown. Anything past the buffer's size is dropped.
            const size_t room = kLimitReadSize - stream->body.size();
            stream->body.append(buffer, static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room);
        }
        // Only the current request has an inactivity timeout.
        if (gNetworkTimeoutTimerRef == &stream->timer)
            Arm(stream->timer, TimeoutMilliseconds());
        return;
    }
    case KLimitStreamEvent::ErrorOccurred:
        TerminateDownload(stream);
        if (app)
            app->SetLimitText(nullptr, 0, false, true);
        return;
    case KLimitStreamEvent::EndEncountered: {
        const std::string body = std::move(stream->body);
        TerminateDownload(stream);
        // A reply without a body (an empty 200, a broken chunked body) tells nothing: it is a
        // failure, so the retries and the blank follow and the button comes back.
        if (app)
            app->SetLimitText(body.c_str(), static_cast<int32_t>(body.size()), !body.empty(), true);
        return;
    }
    case KLimitStreamEvent::OpenCompleted:
        return;
    }
}

void NetworkTimeoutTimerProc(QTimer* /*timer*/, KLimitStream* stream)
{
    TerminateDownload(stream);
    if (CApplicationMain* app = CApplicationMain::GetAppMain())
        app->SetLimitText(nullptr, 0, false, true);
}

void TerminateDownload(KLimitStream* stream)
{
    stream->timer.stop();
    stream->overall.stop();
    if (QNetworkReply* reply = stream->reply) {
        QObject::disconnect(reply, nullptr, stream, nullptr);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    stream->reply = nullptr;
    stream->deleteLater();
}

void CApplicationMain::GetLimitTime()
{
    std::string url(mAppPrefs.GetLimitTimeURL().View());
    url += mPHSNo.View();
    DownloadURL(url.c_str());
}

void CApplicationMain::SetLimitText(const char* text, int32_t length, bool succeeded, bool fromNetwork)
{
    if (GetAppStatus() == kAppConnected && mMainWindow)
        mMainWindow->SetStatus(kDialupLimitDone);
    const std::string_view reply(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0);
    std::string shown;
    // A reply that cannot be shown (a count no number holds, bytes in no encoding Kavanti
    // reads) is a failed reply, never a wrong text.
    if (succeeded && fromNetwork && !LimitTextForReply(reply, shown))
        succeeded = false;
    if (!succeeded) {
        if (++mLimitRetryCount < kLimitRetryLimit) {
            ObeyCommand(kCmdLimitTime, nullptr);
            return;
        }
        mLimitRetryCount = 0;
        if (mMainWindow)
            mMainWindow->SetLimitText(" ", 1, kTraitsStored);
        if (const std::string why = TheLinkNotice().FetchFailureWords(); mMainWindow && !why.empty())
            mMainWindow->SetNotice(why);
        return;
    }
    mLimitRetryCount = 0;
    if (!fromNetwork) {
        // The stored value, shown as it was: the window takes UTF-8, so an old value in
        // another encoding is decoded, or left out.
        shown = LimitTextDecoded(reply).value_or(std::string());
        if (mMainWindow)
            mMainWindow->SetLimitText(shown.c_str(), static_cast<int32_t>(shown.size()), kTraitsStored);
        return;
    }
    // Stored first, so that the window can tell when the value it shows was fetched.
    mAppPrefs.SetLimitTime(Str255::From(shown));
    mAppPrefs.SetLimitTimeAt(static_cast<int64_t>(std::time(nullptr)));
    if (mMainWindow)
        mMainWindow->SetLimitText(shown.c_str(), static_cast<int32_t>(shown.size()), kTraitsFetched);
    if (const std::optional<int> minutes = LimitMinutesForReply(reply); minutes && *minutes >= 0)
        StartCountdown(*minutes);
}
