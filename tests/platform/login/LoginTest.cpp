// Sleep through logind, against kavanti-test-login1 on a private system bus: the inhibitor
// taken, kept out of children and closed; PrepareForSleep heard from logind alone; nothing held
// and nothing failing where logind is missing or says no.
#include "platform/login/KLogin.h"
#include "support/QtLoop.h"
#include "support/SystemBus.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kvtest::PrivateSystemBus;

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(mBus.Running());
        mConnection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(mBus.Address()), mConnectionName));
        ASSERT_TRUE(mConnection->isConnected());
    }
    void TearDown() override
    {
        kvtest::StopChild(mLogind);
        mConnection.reset();
        QDBusConnection::disconnectFromBus(mConnectionName);
    }

    void StartLogind(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {PrivateSystemBus::TestBin("kavanti-test-login1")};
        args.insert(args.end(), options.begin(), options.end());
        std::string ready;
        mLogind = kvtest::StartSayingFirstLine(args, ready);
        ASSERT_EQ(ready, "ready");
    }
    QVariant Ask(const char* member, const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.login1", "/test", "org.kavanti.TestLogin1",
                                                        member);
        m.setArguments(args);
        const QDBusMessage reply = mConnection->call(m, QDBus::Block, 5000);
        return reply.arguments().value(0);
    }
    uint Held() { return Ask("Held").toUInt(); }
    uint Taken() { return Ask("Taken").toUInt(); }

    KLogin MakeLogin()
    {
        return KLogin([this](bool sleeping) { heard.push_back(sleeping); });
    }

    PrivateSystemBus mBus;
    pid_t mLogind = -1;
    QString mConnectionName = QStringLiteral("login-test");
    std::unique_ptr<QDBusConnection> mConnection;
    std::vector<bool> heard;
};

TEST_F(LoginTest, ADelayInhibitorIsHeldOnceKeptFromChildrenAndClosedOnRelease)
{
    StartLogind();
    auto login = std::make_unique<KLogin>([this](bool s) { heard.push_back(s); });
    login->HoldSleep();
    ASSERT_TRUE(WaitFor([&] { return login->HoldsSleep(); }));
    EXPECT_EQ(Held(), 1u);
    EXPECT_EQ(Ask("Last").toString().toStdString(),
              "sleep|Kavanti|Hanging up the card's line before sleep|delay");
    login->HoldSleep(); // already held: no second inhibitor
    EXPECT_EQ(Taken(), 1u);

    // A program started while it is held (pppd, the browser) must not keep the computer awake.
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    login->ReleaseSleep();
    EXPECT_FALSE(login->HoldsSleep());
    EXPECT_TRUE(WaitFor([&] { return Held() == 0; }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // Held again for the next connection; ending the program lets go of it too.
    login->HoldSleep();
    ASSERT_TRUE(WaitFor([&] { return login->HoldsSleep(); }));
    EXPECT_EQ(Taken(), 2u);
    login.reset();
    EXPECT_TRUE(WaitFor([&] { return Held() == 0; }));
    EXPECT_TRUE(heard.empty());
}

// logind answers late: a release before the answer drops the inhibitor as it arrives, and a
// hold again before it keeps it, with one request all along.
TEST_F(LoginTest, AReleaseBeforeLogindAnswersDropsTheInhibitorAsItArrives)
{
    StartLogind({"--delay-ms", "300"});
    KLogin login = MakeLogin();
    login.HoldSleep();
    EXPECT_FALSE(login.HoldsSleep()); // nothing waits for logind
    login.ReleaseSleep();
    ASSERT_TRUE(WaitFor([&] { return Taken() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return Held() == 0; }));
    EXPECT_FALSE(login.HoldsSleep());

    login.HoldSleep();
    login.ReleaseSleep();
    login.HoldSleep();
    ASSERT_TRUE(WaitFor([&] { return login.HoldsSleep(); }));
    EXPECT_EQ(Taken(), 2u);
    EXPECT_EQ(Held(), 1u);
}

// Asked for before logind is on the bus (it starts on demand, or was restarted): taken once it
// comes.
TEST_F(LoginTest, AnInhibitorAskedForBeforeLogindCameIsTakenWhenItComes)
{
    KLogin login = MakeLogin();
    login.HoldSleep();
    WaitFor([] { return false; }, 0.2);
    EXPECT_FALSE(login.HoldsSleep());
    StartLogind();
    EXPECT_TRUE(WaitFor([&] { return login.HoldsSleep(); }));
    EXPECT_EQ(Held(), 1u);
}

// Listening begins before logind is on the bus; the same signal from another program is not
// logind's and is ignored.
TEST_F(LoginTest, PrepareForSleepIsHeardFromLogindAlone)
{
    KLogin login = MakeLogin();
    StartLogind();
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
    forged << true;
    ASSERT_TRUE(mConnection->send(forged));
    Ask("PrepareForSleep", {true});
    Ask("PrepareForSleep", {false});
    EXPECT_TRUE(WaitFor([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

// Without a system bus, without logind, or with a logind that refuses: nothing is held, the
// calls do nothing, and ending does nothing either.
TEST_F(LoginTest, NothingIsHeldAndNothingFailsWithoutAWillingLogind)
{
    struct Case {
        const char* name;
        bool bus, logind, refuse;
    } const cases[] = {
        {"no system bus", false, false, false},
        {"no logind on the bus", true, false, false},
        {"logind refuses", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedEnv> noBus;
        if (!c.bus) noBus = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kavanti-bus");
        if (c.logind) StartLogind(c.refuse ? std::vector<std::string>{"--refuse"} : std::vector<std::string>{});
        {
            KLogin login = MakeLogin();
            login.HoldSleep();
            if (c.logind) {
                ASSERT_TRUE(WaitFor([&] { return !Ask("Last").toString().isEmpty(); }));
            }
            WaitFor([] { return false; }, 0.2);
            EXPECT_FALSE(login.HoldsSleep());
            login.ReleaseSleep();
            login.HoldSleep();
        }
        kvtest::StopChild(mLogind);
    }
    EXPECT_TRUE(heard.empty());
}

} // namespace
