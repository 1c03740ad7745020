// The keyboard alone: every button and tab answers to Alt and a letter, in English and in
// Japanese, no two controls reachable at the same time share a letter, and every dialog and
// alert has a button for Enter and one for Escape.
#include "UiFixture.h"

#include "app/ui/CAboutWindow.h"
#include "app/ui/CAuthDialog.h"
#include "app/ui/CDoctorWindow.h"
#include "app/ui/CHistoryWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>

#include <map>

namespace {

// A control's name in a failure, and the key that reaches it (0 when it has none).
struct Keyed {
    std::string what;
    int key;
};

int MnemonicOf(const QString& text)
{
    const QKeySequence k = QKeySequence::mnemonic(text);
    return k.isEmpty() ? 0 : k[0].toCombined();
}

// The buttons under `root` that a person sees as buttons: the table's corner has no text.
void AddButtons(QWidget* root, std::vector<Keyed>& out)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty()) out.push_back({b->text().toStdString(), MnemonicOf(b->text())});
}

void ExpectAllKeyedAndDistinct(const std::vector<Keyed>& controls, const std::string& where)
{
    std::map<int, std::string> seen;
    for (const Keyed& c : controls) {
        EXPECT_NE(c.key, 0) << where << ": \"" << c.what << "\" has no mnemonic";
        if (c.key == 0) continue;
        const auto [it, added] = seen.emplace(c.key, c.what);
        EXPECT_TRUE(added) << where << ": \"" << c.what << "\" and \"" << it->second << "\" share a key";
    }
}

class KeyboardTest : public UiTest {
protected:
    void SetUp() override { ASSERT_TRUE(mJa.load(":/i18n/kavanti_ja.qm")); }

    // Each step runs once in English and once with the Japanese catalogue; the windows are made
    // afresh, since they take their words when they are made.
    template <typename Step>
    void InBothLanguages(Step step)
    {
        for (bool japanese : {false, true}) {
            SCOPED_TRACE(japanese ? "Japanese" : "English");
            if (japanese) QApplication::installTranslator(&mJa);
            mWindow.reset();
            step();
            mWindow.reset();
            if (japanese) QApplication::removeTranslator(&mJa);
        }
    }

    QTranslator mJa;
};

TEST_F(KeyboardTest, EveryButtonAndTabOfTheMainWindowHasAKeyOfItsOwn)
{
    InBothLanguages([&] {
        CMainWindow& w = Window();
        auto* tabs = Pane<QTabBar>(1003);
        auto* stack = Pane<QStackedWidget>(1004);
        ASSERT_EQ(tabs->count(), 4);
        // What every panel shares: the menus, the tabs and Apply.
        std::vector<Keyed> shared;
        for (QAction* menu : w.menuBar()->actions()) shared.push_back({menu->text().toStdString(), MnemonicOf(menu->text())});
        for (int i = 0; i < tabs->count(); ++i) shared.push_back({tabs->tabText(i).toStdString(), MnemonicOf(tabs->tabText(i))});
        auto* apply = Pane<QPushButton>(1001);
        shared.push_back({apply->text().toStdString(), MnemonicOf(apply->text())});
        for (int i = 0; i < stack->count(); ++i) {
            std::vector<Keyed> reachable = shared;
            AddButtons(stack->widget(i), reachable);
            ExpectAllKeyedAndDistinct(reachable, "panel " + std::to_string(UPanes::PaneID(stack->widget(i))));
        }
        // A pending change marks its tab; the mark keeps the key.
        Pane<QLineEdit>(1112)->setText(QStringLiteral("someone@example.jp"));
        Settle();
        EXPECT_EQ(MnemonicOf(tabs->tabText(0)), shared[w.menuBar()->actions().size()].key) << tabs->tabText(0).toStdString();
    });
}

TEST_F(KeyboardTest, AltAndALetterSelectsATabAndPressesItsButton)
{
    mHost.status = kAppIdle;
    Window();
    QTest::keyClick(&Window(), Qt::Key_C, Qt::AltModifier);
    Settle();
    EXPECT_EQ(Pane<QTabBar>(1003)->currentIndex(), 2) << "Alt+C shows the card panel";
    mApp.commands.clear();
    // A mnemonic presses its button the way a click does, a moment later.
    QTest::keyClick(&Window(), Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mApp.commands.empty(); }, 2000));
    EXPECT_EQ(mApp.commands, std::vector<int32_t>({kCmdMeasure})) << "Alt+M measures";
    // Alt+M on the options panel is its own check box, not the hidden Measure button.
    QTest::keyClick(&Window(), Qt::Key_O, Qt::AltModifier);
    Settle();
    EXPECT_EQ(Pane<QTabBar>(1003)->currentIndex(), 3) << "Alt+O shows the options";
    mApp.commands.clear();
    auto* autoMeasure = Pane<QCheckBox>(1412);
    const bool before = autoMeasure->isChecked();
    QTest::keyClick(&Window(), Qt::Key_M, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return autoMeasure->isChecked() != before; }, 2000));
    EXPECT_TRUE(mApp.commands.empty());
}

TEST_F(KeyboardTest, EveryDialogAndAlertHasKeyedButtonsADefaultAndAnEscape)
{
    InBothLanguages([&] {
        // Some of these delete themselves when closed.
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kavanti"), QStringLiteral("Something happened."),
                                      QMessageBox::Ok);
        UPanes::SetDialogFrame(alert);
        const std::pair<QPointer<QDialog>, const char*> dialogs[] = {{new CAboutWindow(nullptr), "about"},
                                                                     {new CAuthDialog, "credentials"},
                                                                     {new CHistoryWindow, "history"},
                                                                     {new CDoctorWindow, "set-up"},
                                                                     {alert, "alert"}};
        for (const auto& [dialog, name] : dialogs) {
            SCOPED_TRACE(name);
            std::vector<Keyed> buttons;
            AddButtons(dialog, buttons);
            ASSERT_FALSE(buttons.empty());
            ExpectAllKeyedAndDistinct(buttons, name);
            int defaults = 0;
            for (QPushButton* b : dialog->findChildren<QPushButton*>()) defaults += b->isDefault();
            if (auto* box = qobject_cast<QMessageBox*>(dialog.data())) {
                EXPECT_NE(box->defaultButton(), nullptr);
                EXPECT_NE(box->escapeButton(), nullptr);
            } else {
                EXPECT_EQ(defaults, 1) << "one button answers Enter";
            }
            // Escape leaves the dialog as Cancel or Close would.
            dialog->show();
            QApplication::setActiveWindow(dialog);
            Settle();
            QTest::keyClick(dialog, Qt::Key_Escape);
            Settle();
            EXPECT_TRUE(!dialog || !dialog->isVisible()) << "Escape closes it";
            delete dialog.data();
        }
    });
}

TEST_F(KeyboardTest, EnterInTheCredentialsDialogIsOKAndTheLabelsLeadToTheirFields)
{
    CAuthDialog auth;
    auth.show();
    QApplication::setActiveWindow(&auth);
    auth.SetUserName(QStringLiteral("alice"));
    Settle();
    QTest::keyClick(&auth, Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), UPanes::Find<QLineEdit>(&auth, 3));
    QTest::keyClick(&auth, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), UPanes::Find<QLineEdit>(&auth, 4));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("secret"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    EXPECT_EQ(auth.result(), QDialog::Accepted);
    EXPECT_EQ(auth.Password(), QStringLiteral("secret"));
}

} // namespace
