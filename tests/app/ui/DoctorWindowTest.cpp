// "Check the set-up…" in the Help menu: the doctor's report in a window, checked off the
// window's thread, in an empty sandbox (no pppd, no buses) where the doctor finds problems.
#include "UiFixture.h"

#include "app/doctor/CDoctor.h"
#include "app/ui/CDoctorWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

namespace {

class DoctorWindowTest : public UiTest {
protected:
    // Nothing stands in for pppd, and no bus answers: the report does not depend on the machine.
    ScopedEnv mPppd{"KAVANTI_PPPD", ""};
    ScopedEnv mSudo{"KAVANTI_SUDO", ""};
    ScopedEnv mSessionBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (mTmp / "no-session-bus")};
    ScopedEnv mSystemBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (mTmp / "no-system-bus")};

    ~DoctorWindowTest() override
    {
        // A window of a test that failed half-way must not answer the next test's menu.
        if (CDoctorWindow* w = CDoctorWindow::GetDoctorWindow()) {
            QSignalSpy done(w, &CDoctorWindow::Checked);
            if (w->IsChecking()) done.wait(20000);
            delete w;
        }
    }

    QAction* MenuAction(const QString& name)
    {
        for (QAction* a : Window().findChildren<QAction*>())
            if (a->objectName() == name) return a;
        return nullptr;
    }
};

TEST_F(DoctorWindowTest, TheHelpMenuOpensTheDoctorsReportWithTheCommandsThatMend)
{
    QAction* action = MenuAction("actionDoctor");
    ASSERT_NE(action, nullptr);
    bool inHelpMenu = false;
    for (QAction* top : Window().menuBar()->actions())
        if (top->menu() && top->menu()->actions().contains(action)) inHelpMenu = top->text() == "&Help";
    EXPECT_TRUE(inHelpMenu);

    action->trigger();
    CDoctorWindow* w = CDoctorWindow::GetDoctorWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // The trigger came back before the checks were done: they run off the window's thread, and
    // the window says what it is doing meanwhile.
    auto* progress = UPanes::Find<QLabel>(w, CDoctorWindow::kProgress);
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(w->IsChecking());
    EXPECT_TRUE(progress->text().startsWith("Checking the set-up")) << progress->text().toStdString();
    EXPECT_FALSE(UPanes::Find<QPushButton>(w, CDoctorWindow::kCheckAgain)->isEnabled());

    QSignalSpy checked(w, &CDoctorWindow::Checked);
    ASSERT_TRUE(checked.wait(20000));
    EXPECT_FALSE(w->IsChecking());

    // The same lines kavanti-ctl doctor gives on this sandbox, each with its command.
    const std::vector<CDoctorLine> expected = CDoctor::Judge(CDoctor::Gather());
    ASSERT_EQ(w->Lines().size(), expected.size());
    const QString report = UPanes::Find<QTextBrowser>(w, CDoctorWindow::kReport)->toPlainText();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].check);
        EXPECT_EQ(w->Lines()[i].check, expected[i].check);
        EXPECT_EQ(w->Lines()[i].level, expected[i].level);
        EXPECT_TRUE(report.contains(QString::fromStdString(expected[i].title + ": " + expected[i].found)));
        if (!expected[i].mend.empty()) EXPECT_TRUE(report.contains("To mend: " + QString::fromStdString(expected[i].mend)));
    }
    ASSERT_TRUE(CDoctor::HasProblem(expected));
    EXPECT_TRUE(report.contains("problem\npppd: pppd is not installed\nTo mend: sudo apt-get install ppp")) << report.toStdString();
    EXPECT_TRUE(progress->text().startsWith("Kavanti found something to mend.")) << progress->text().toStdString();
    EXPECT_TRUE(progress->text().contains(" problem")) << progress->text().toStdString();
    // The report is text a person can select and copy.
    auto* browser = UPanes::Find<QTextBrowser>(w, CDoctorWindow::kReport);
    EXPECT_TRUE(browser->textInteractionFlags() & Qt::TextSelectableByMouse);
    browser->selectAll();
    EXPECT_TRUE(browser->textCursor().selectedText().contains("sudo apt-get install ppp"));

    // Asked again from the menu: the same window checks again.
    action->trigger();
    EXPECT_EQ(CDoctorWindow::GetDoctorWindow(), w);
    EXPECT_TRUE(w->IsChecking());
    ASSERT_TRUE(checked.wait(20000));
    EXPECT_EQ(w->Lines().size(), expected.size());
}

// A window closed while its checks run goes at once; the checks end on their own.
TEST_F(DoctorWindowTest, ClosingTheWindowWhileItChecksLeavesNothingBehind)
{
    CDoctorWindow* w = CDoctorWindow::ShowDoctor(&Window());
    ASSERT_TRUE(w->IsChecking());
    QPointer<CDoctorWindow> watch(w);
    w->close();
    QTest::qWait(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(CDoctorWindow::GetDoctorWindow(), nullptr);
    // The thread's end, delivered later, finds no window and does no harm.
    QTest::qWait(1500);
}

} // namespace
