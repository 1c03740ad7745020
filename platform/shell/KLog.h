#pragma once
// Logging categories shared by every layer. All are off unless QT_LOGGING_RULES turns them on,
// e.g. QT_LOGGING_RULES="kavanti.*.debug=true" or "kavanti.card.debug=true".
// Never log a password or any other secret through them.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCard)    // "kavanti.card": each AT command and the card's reply
Q_DECLARE_LOGGING_CATEGORY(lcPPP)     // "kavanti.ppp": dial state changes "old → new (why)", pppd's output
Q_DECLARE_LOGGING_CATEGORY(lcStore)   // "kavanti.store": network-preferences store reads and writes
Q_DECLARE_LOGGING_CATEGORY(lcAuth)    // "kavanti.auth": credential look-ups (never the secret itself)
Q_DECLARE_LOGGING_CATEGORY(lcUI)      // "kavanti.ui": the window
Q_DECLARE_LOGGING_CATEGORY(lcCore)    // "kavanti.core": the application core
Q_DECLARE_LOGGING_CATEGORY(lcLaunch)  // "kavanti.launch": each tool run and its status
Q_DECLARE_LOGGING_CATEGORY(lcTool)    // "kavanti.tool": what KavantiTool (and sudo) wrote, line by line
Q_DECLARE_LOGGING_CATEGORY(lcNetSCF)  // "kavanti.netscf": the network-preferences library's notes

namespace KLog {
// Sends the store's and the library's notes to their categories. Done at start-up wherever this
// file is linked; a program that uses no category of its own calls it to pull the routes in.
void RouteToCategories();
}
