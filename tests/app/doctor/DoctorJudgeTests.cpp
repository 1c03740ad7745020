// The doctor's verdicts on facts of their own: what the sandboxes of tests/ctl cannot set up
// (a group added to the login but not yet to the session, a session group the login lacks).
#include "app/doctor/CDoctor.h"
#include "app/doctor/CDoctorText.h"

#include <gtest/gtest.h>

namespace {

// Returns the first verdict whose check has the given name. When none has it, a default line comes
// back, so a missing check fails on its level and words instead of crashing.
CDoctorLine LineOf(const CDoctorFacts& f, const std::string& check)
{
    for (const auto& l : CDoctor::Judge(f))
        if (l.check == check) return l;
    return {};
}

// Builds the facts for user alice on a system where dip, dialout, sudo and alice exist. login
// holds the groups of the login and session those of the running session, and most cases differ
// only in these two sets. sudo counts as installed.
CDoctorFacts Member(std::set<std::string> login, std::set<std::string> session)
{
    CDoctorFacts f;
    f.user = "alice";
    f.groupsKnown = {"dip", "dialout", "sudo", "alice"};
    f.loginGroups = std::move(login);
    f.sessionGroups = std::move(session);
    f.sudoInstalled = true;
    return f;
}

} // namespace

TEST(DoctorJudge, GroupsOfTheLoginAndOfTheSession)
{
    using L = CDoctorLine::Level;
    // found is matched as a part of the verdict's words. mend must equal the advised remedy
    // exactly, and is empty where nothing is to be done.
    struct Case {
        const char* what;
        CDoctorFacts facts;
        const char* check;
        L level;
        const char* found;
        const char* mend;
    } cases[] = {
        {"in dip", Member({"alice", "dip"}, {"alice", "dip"}), "dip", L::Ok, "you are in group dip", ""},
        {"added, not logged in again", Member({"alice", "dip"}, {"alice"}), "dip", L::Problem,
         "you were added to group dip, but this session began before that", "log out and log in again"},
        {"only this session (newgrp)", Member({"alice"}, {"alice", "dip"}), "dip", L::Warning,
         "gone at the next login", "sudo adduser alice dip, then log out and log in again"},
        {"not in dip", Member({"alice"}, {"alice"}), "dip", L::Problem, "you are not in group dip",
         "sudo adduser alice dip, then log out and log in again"},
        {"no group dip at all", [] { auto f = Member({"alice"}, {"alice"}); f.groupsKnown.erase("dip"); return f; }(),
         "dip", L::Problem, "this system has no group dip", "sudo apt-get install ppp"},
        {"root", [] { auto f = Member({}, {}); f.root = true; return f; }(), "dip", L::Ok, "running as root", ""},
        // sudo: /etc/sudoers may give rights the user cannot read, so missing is only a warning...
        {"not in sudo", Member({"alice"}, {"alice"}), "sudo", L::Warning, "unless /etc/sudoers allows you",
         "su -c 'adduser alice sudo', then log out and log in again"},
        // ...but a group added and not yet in the session is sure.
        {"sudo added, not logged in again", Member({"alice", "sudo"}, {"alice"}), "sudo", L::Problem,
         "this session began before that", "log out and log in again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A group in the login but not in the session is a sure problem. A group in the session
        // only is a warning, since it lasts only until the next login.
        const CDoctorLine l = LineOf(c.facts, c.check);
        EXPECT_EQ(l.level, c.level) << l.found;
        EXPECT_NE(l.found.find(c.found), std::string::npos) << l.found;
        EXPECT_EQ(l.mend, c.mend);
    }
}

TEST(DoctorJudge, TheCardsPortByItsModeAndGroup)
{
    using L = CDoctorLine::Level;
    // Facts for an existing port node ttyUSB0 whose login and session groups are the same. own
    // makes alice its owner instead of root.
    auto card = [](unsigned mode, const char* group, bool own, std::set<std::string> groups) {
        CDoctorFacts f = Member(groups, groups);
        f.cardFound = f.nodeExists = true;
        f.cardTty = "ttyUSB0";
        f.nodeOwner = own ? "alice" : "root";
        f.nodeOwnedByUser = own;
        f.nodeGroup = group;
        // 020000 is the character-device type bit of st_mode, so only the permission bits change
        // between cases. For example, 0620 lets the group write but not read, so the group may not
        // open it.
        f.nodeMode = 020000 | mode;
        return f;
    };
    struct Case {
        const char* what;
        CDoctorFacts facts;
        L level;
        const char* found;
    } cases[] = {
        {"dialout, a member", card(0660, "dialout", false, {"dialout"}), L::Ok, "you are in group dialout"},
        {"dialout, not a member", card(0660, "dialout", false, {"alice"}), L::Problem, "you are not in group dialout"},
        {"dialout, added only", [&] { auto f = card(0660, "dialout", false, {"dialout"}); f.sessionGroups = {}; return f; }(),
         L::Problem, "this session began before that"},
        {"the group may not read", card(0620, "tty", false, {"tty"}), L::Problem, "its group may not open it"},
        {"the user's own", card(0600, "tty", true, {}), L::Ok, "yours"},
        {"open to all", card(0666, "tty", false, {}), L::Ok, "open to everyone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case here judges the "port-group" check alone.
        const CDoctorLine l = LineOf(c.facts, "port-group");
        EXPECT_EQ(l.level, c.level) << l.found;
        EXPECT_NE(l.found.find(c.found), std::string::npos) << l.found;
    }
}

TEST(DoctorJudge, LockFilePidInTextAndBinary)
{
    // The binary form is the int's own bytes in machine order. Where int is four bytes, that is as
    // long as "938\n" or "4321", so length alone cannot tell text from binary.
    const int binary = 4242;
    const struct {
        const char* what;
        std::string bytes;
        pid_t pid;
    } cases[] = {
        {"pppd's form", "      1234\n", 1234},
        {"a three-digit pid is four bytes of text", "938\n", 938},
        {"four digits, no newline", "4321", 4321},
        {"binary, as old programs wrote it", std::string(reinterpret_cast<const char*>(&binary), sizeof binary), 4242},
        {"empty", "", 0},
        {"words", "pppd\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty input and input without digits both give pid 0.
        EXPECT_EQ(KPortHolder::ParseLockFile(c.bytes), c.pid);
    }
}
