/*
 * Builds the translated words for how the last dial attempt ended and for a pending redial, all in
 * the "LastEnd" translation context. LastEndText picks one sentence from the end's state, then
 * adds the service's message and the cause's advice. LastEndSummary gives the short form and
 * RedialText the countdown to the next dial.
 */
#include "app/core/CLastEnd.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// Each source text is marked with QT_TRANSLATE_NOOP where it is written, for lupdate.
QString Tr(const char* text) { return QCoreApplication::translate("LastEnd", text); }

} // namespace

QString EndCauseAdvice(EndCause cause)
{
    switch (cause) {
    case EndCause::AuthFailed: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Check the user name and password on the Dial-up tab."));
    case EndCause::DialFailed: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Check the signal and the access point, then connect again."));
    case EndCause::NegotiationFailed: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Connect again; if it keeps failing, check the access point."));
    case EndCause::LineDropped: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Connect again."));
    case EndCause::PortBusy: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Another program holds the card: close it (\"kavanti-ctl ports\" names it)."));
    case EndCause::CardRemoved: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Put the card back in, then connect again."));
    case EndCause::SetupFailed: return Tr(QT_TRANSLATE_NOOP("LastEnd", "\"kavanti-ctl doctor\" says what is missing."));
    case EndCause::Idle: return Tr(QT_TRANSLATE_NOOP("LastEnd", "Nothing went over the line for the time set on the Options tab."));
    // User, and any cause without a case, gives an empty string, which LastEndText reads as no
    // advice to add.
    default: return {};
    }
}

QString LastEndText(const LastEndInfo& end)
{
    // The end's Unix seconds shown as local hours and minutes.
    const QString at = QDateTime::fromSecsSinceEpoch(end.time).toString(QStringLiteral("HH:mm"));
    const QString words = EndCauseWords(end.cause);
    QString text;
    // Giving up wins over every cause, even User, and shows no time: gaveUpAfter 10 with the line
    // dropped reads "Gave up after 10 attempts: <words>." Otherwise User shows only the time, and
    // wasConnected alone decides "lost" against "failed".
    if (end.gaveUpAfter > 0)
        text = Tr(QT_TRANSLATE_NOOP("LastEnd", "Gave up after %1 attempts: %2.")).arg(end.gaveUpAfter).arg(words);
    else if (end.cause == EndCause::User)
        text = Tr(QT_TRANSLATE_NOOP("LastEnd", "Disconnected at %1.")).arg(at);
    else if (end.wasConnected)
        text = Tr(QT_TRANSLATE_NOOP("LastEnd", "Connection lost at %1: %2.")).arg(at, words);
    else
        text = Tr(QT_TRANSLATE_NOOP("LastEnd", "Connection failed at %1: %2.")).arg(at, words);
    // The service's message comes after the sentence and before the advice, each joined by one
    // space.
    if (!end.remoteMessage.empty())
        text += QLatin1Char(' ') + Tr(QT_TRANSLATE_NOOP("LastEnd", "The service said: \"%1\".")).arg(QString::fromStdString(end.remoteMessage));
    if (const QString advice = EndCauseAdvice(end.cause); !advice.isEmpty())
        text += QLatin1Char(' ') + advice;
    return text;
}

QString LastEndSummary(const LastEndInfo& end)
{
    // A user's hang-up counts as "Disconnected" even when the link never came up.
    return end.wasConnected || end.cause == EndCause::User ? Tr(QT_TRANSLATE_NOOP("LastEnd", "Disconnected")) : Tr(QT_TRANSLATE_NOOP("LastEnd", "Connection failed"));
}

QString RedialText(const RedialInfo& redial, int64_t now)
{
    // A dial time already past shows 0 s rather than a negative count: at 1000 and now 1004 give
    // 0.
    const qint64 left = std::max<qint64>(0, redial.at - now);
    return Tr(QT_TRANSLATE_NOOP("LastEnd", "Redialling in %1 s \u2014 attempt %2 of %3")).arg(left).arg(redial.attempt).arg(redial.of);
}
