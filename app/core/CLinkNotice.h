// What the window says about a link that is up but may not work as a network: once connected,
// the remaining-time service's host is resolved (bounded) and the routes are read; a failure
// becomes a line of words, also the reason given when the remaining-time fetch fails.
#pragma once

#include "app/doctor/CNameCheck.h"

#include <functional>
#include <string>

class CLinkNotice {
public:
    using Show = std::function<void(const std::string& words)>;

    // The link came up: checks the names of `limitTimeURL`'s host and the default route, and
    // calls `show` with the words when something is wrong (the route's at once, the names' within
    // the bound).
    void Connected(const std::string& limitTimeURL, Show show);
    // The link went down: a check still running says nothing.
    void Ended();
    // The words for a failed remaining-time fetch: the names' failure (and the route's, which
    // would be lost under it otherwise), or "" when names resolved or were not checked.
    std::string FetchFailureWords() const;

    // The words, in the current language.
    static std::string NamesWords();
    static std::string RouteWords(const std::string& iface);
    // Tests give a resolver of their own, used until they give null back.
    void SetNameCheck(CNameCheck* check)
    {
        mCheck->Stop();
        mCheck = check ? check : &mOwnCheck;
    }

private:
    CNameCheck mOwnCheck;
    CNameCheck* mCheck = &mOwnCheck;
    std::string mNamesWords;
    std::string mRouteWords;
};

// The application's one notice.
CLinkNotice& TheLinkNotice();
