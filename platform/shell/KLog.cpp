#include "platform/shell/KLog.h"

#include "platform/shell/KSay.h"

// QtWarningMsg as the floor keeps debug and info lines off by default; QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcCard, "kavanti.card", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPPP, "kavanti.ppp", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "kavanti.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAuth, "kavanti.auth", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUI, "kavanti.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCore, "kavanti.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLaunch, "kavanti.launch", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTool, "kavanti.tool", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNetSCF, "kavanti.netscf", QtWarningMsg)

namespace KLog {
void RouteToCategories()
{
    RouteStoreNotes({[] { return lcStore().isDebugEnabled(); },
                     [](const char* text) { qCDebug(lcStore, "%s", text); }});
    RouteLibraryNotes({[] { return lcNetSCF().isDebugEnabled(); },
                       [](const char* text) { qCDebug(lcNetSCF, "%s", text); }});
}
} // namespace KLog

namespace {
// The store and the network-preferences library have no Qt; their lines reach kavanti.store and
// kavanti.netscf through these routes in every Qt program that links this file.
const bool gRouted = [] {
    KLog::RouteToCategories();
    return true;
}();
} // namespace
