/*
 * Holds the words the window shows about a link that is up: one when another interface keeps the
 * default route, one when the remaining-time host does not resolve. Connected fills them, the
 * route's at once and the names' when the check reports. FetchFailureWords hands them to a failed
 * fetch, and Ended clears both and stops a running check.
 */
#include "app/core/CLinkNotice.h"

#include "app/doctor/CDoctorText.h"
#include "platform/paths/KPaths.h"

#include <QCoreApplication>

#include <fstream>
#include <sstream>

namespace {

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be opened gives an empty text; whatever is read is cut to 1 MiB (1 << 20
    // bytes).
    return text.str().substr(0, 1 << 20);
}

std::string Joined(const std::string& a, const std::string& b)
{
    // ("a", "") gives "a", ("", "b") gives "b", and both give "a b", so no stray space appears.
    return a.empty() ? b : b.empty() ? a : a + " " + b;
}

} // namespace

CLinkNotice& TheLinkNotice()
{
    // Made with the first link and kept to the end: its look-ups belong to the event loop.
    static CLinkNotice* notice = new CLinkNotice;
    return *notice;
}

std::string CLinkNotice::NamesWords()
{
    return QCoreApplication::translate(
               "CLinkNotice",
               "Connected, but names do not resolve. The card's name servers were not given to this computer: run "
               "\"kavanti-ctl doctor\" in a terminal (or Help > Check the set-up…), which says what to mend.")
        .toStdString();
}

std::string CLinkNotice::RouteWords(const std::string& iface)
{
    return QCoreApplication::translate("CLinkNotice",
                                       "Traffic goes through %1, not the card, while the card's time is billed. "
                                       "Disconnect %1 to use the card, or hang up.")
        .arg(QString::fromStdString(iface))
        .toStdString();
}

void CLinkNotice::Connected(const std::string& limitTimeURL, Show show)
{
    // A names failure from an earlier link must not come back before this link's check reports.
    mNamesWords.clear();
    // pppd keeps a default route it finds ("not replacing existing default route").
    const std::string other = CDoctorOtherDefaultRoute(ReadSmallFile(KPaths::System("/proc/net/route")), "");
    mRouteWords = other.empty() ? std::string() : RouteWords(other);
    if (!mRouteWords.empty() && show) show(mRouteWords);

    const QString host = CNameCheck::HostOf(limitTimeURL);
    // With no host, a check still running from before is stopped and the names words stay empty,
    // so FetchFailureWords gives "".
    if (host.isEmpty()) {
        mCheck->Stop();
        return;
    }
    mCheck->Start(host, [this, show](CNameCheck::Result r) {
        if (r == CNameCheck::Result::Resolved) return;
        mNamesWords = NamesWords();
        // Both lines together, so the route's words already shown are not replaced by the names'
        // alone.
        if (show) show(Joined(mNamesWords, mRouteWords));
    });
}

std::string CLinkNotice::FetchFailureWords() const
{
    // A route problem alone gives no reason for a failed fetch.
    return mNamesWords.empty() ? std::string() : Joined(mNamesWords, mRouteWords);
}

void CLinkNotice::Ended()
{
    // Stopped first, so a check still running cannot refill the words just cleared.
    mCheck->Stop();
    mNamesWords.clear();
    mRouteWords.clear();
}
