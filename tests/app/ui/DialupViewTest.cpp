#include "UiFixture.h"

#include "app/ui/CDialupView.h"
#include "app/codes/AppCodes.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace {

class DialupTest : public UiTest {
protected:
    CDialupView& View() { return *Window().DialupView(); }
    QLineEdit* UserField() { return Pane<QLineEdit>(1112); }
    QLineEdit* PasswordField() { return Pane<QLineEdit>(1113); }

    // What a keyboard or an input method delivers to a focused field.
    void Type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->end(false);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(field, &press);
    }
    void Commit(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        QInputMethodEvent ev;
        ev.setCommitString(text);
        QApplication::sendEvent(field, &ev);
    }
    void Retype(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    bool ApplyEnabled() { return Pane<QPushButton>(1001)->isEnabled(); }
};

TEST_F(DialupTest, FullWidthCharactersTypedAreRemovedWithOneBeep)
{
    QLineEdit* user = UserField();
    user->setText("ab");
    Type(user, QString::fromUtf8("Ａ"));
    EXPECT_EQ(user->text(), "ab");
    EXPECT_EQ(mBeeps, 1);

    // An input method commits a whole word at once: one beep for all of it, the rest in order.
    user->setText("ab");
    user->setCursorPosition(1);
    Commit(user, QString::fromUtf8("x漢字yかな"));
    EXPECT_EQ(user->text(), "axyb");
    EXPECT_EQ(user->cursorPosition(), 3);
    EXPECT_EQ(mBeeps, 2);

    // The password field is filtered the same way; plain typing does not beep.
    QLineEdit* pw = PasswordField();
    QTest::keyClicks(pw, "ok");
    EXPECT_EQ(mBeeps, 2);
    Commit(pw, QString::fromUtf8("パス"));
    EXPECT_EQ(pw->text(), "secretok");
    EXPECT_EQ(mBeeps, 3);
}

// The filter keeps a character only when it is one byte in the system encoding (CP932) and the
// stored Mac Roman text holds it, so that what is typed is what is saved.
TEST(StorableFilter, KeepsWhatIsOneByteInCP932AndMacRomanHolds)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"user@example.jp", "user@example.jp"},
        {"ＡＢＣ", ""},                 // full-width letters: two bytes
        {"aかb", "ab"},                  // hiragana
        {"ｱｲｳ", ""},                    // half-width katakana: one byte in CP932, but Mac Roman has none
        {"userｱｲ", "user"},
        {"ﾊﾟｽwd", "wd"},                // with the half-width voicing mark
        {"a漢b字", "ab"},
        {"café", "caf"},                 // CP932 cannot hold é
        {"x€y", "xy"},
        {"‾x", "x"},                     // one byte in CP932, none in Mac Roman
        {"¥100", "¥100"},                // one byte in both
        {"a\xF0\x9F\x98\x80" "b", "ab"}, // outside the BMP: both halves go
        {"~\\", "~\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UPanes::StorableOnly(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Half-width katakana typed into the account fields go with one beep, and Apply saves exactly
// what is left: nothing reaches the file, or the network store, as "?".
TEST_F(DialupTest, HalfWidthKatakanaAreDroppedAndNeverSavedAsQuestionMarks)
{
    QLineEdit* user = UserField();
    user->setText("user");
    Commit(user, QString::fromUtf8("ｱｲ"));
    EXPECT_EQ(user->text(), "user");
    EXPECT_EQ(mBeeps, 1);
    Commit(PasswordField(), QString::fromUtf8("ﾊﾟｽ"));
    EXPECT_EQ(PasswordField()->text(), "secret");
    EXPECT_EQ(mBeeps, 2);
    QTest::mouseClick(Pane<QPushButton>(1001), Qt::LeftButton);
    EXPECT_EQ(mHost.networkSettings, 1);
    EXPECT_NE(PrefsText().find("<string>user</string>"), std::string::npos) << PrefsText();
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_EQ(reread.GetUserName().View(), "user");
    EXPECT_EQ(reread.GetPassword().View(), "secret");
}

TEST_F(DialupTest, ConnectChecksLengthsThenSendsTheCommandWithTheRedialMode)
{
    struct Case { int user, password; int caution; };
    const Case cases[] = {
        {2, 6, 0}, {30, 6, 0}, {6, 2, 0}, {6, 30, 0},
        {1, 6, 3}, {31, 6, 3}, {0, 6, 3}, {1, 1, 3},
        {6, 1, 4}, {6, 31, 4},
    };
    for (const Case& c : cases) {
        UserField()->setText(QString(c.user, 'u'));
        PasswordField()->setText(QString(c.password, 'p'));
        mApp.commands.clear();
        QTest::mouseClick(Pane<QPushButton>(1102), Qt::LeftButton);
        EXPECT_EQ(TakeCaution(), c.caution) << c.user << "/" << c.password;
        const std::vector<int32_t> expected = c.caution ? std::vector<int32_t>{} : std::vector<int32_t>{2100};
        EXPECT_EQ(mApp.commands, expected);
    }
    PasswordField()->setText("secret");
    Click(Pane<QCheckBox>(1141));
    QTest::mouseClick(Pane<QPushButton>(1102), Qt::LeftButton);
    ASSERT_FALSE(mHost.redialModes.empty());
    EXPECT_TRUE(mHost.redialModes.back());
    EXPECT_FALSE(mHost.redialModes.front());
}

TEST_F(DialupTest, OtherButtonsSendTheirCommands)
{
    View().SetStatus(2);
    QTest::mouseClick(Pane<QPushButton>(1101), Qt::LeftButton);
    QTest::mouseClick(Pane<QPushButton>(1151), Qt::LeftButton);
    View().SetAttempt(true); // a failure with a redial to come: Cancel is on
    View().SetStatus(9);
    QTest::mouseClick(Pane<QPushButton>(1103), Qt::LeftButton);
    EXPECT_EQ(mApp.commands, (std::vector<int32_t>{2101, 2108, 2102}));
}

TEST_F(DialupTest, AccessPointCarriesTheLinkModeSuffix)
{
    Str255 ap, user, pw;
    Window().GetDialupSetting(ap, user, pw);
    EXPECT_EQ(ap.View(), "0570999911##61");
    EXPECT_EQ(user.View(), "kavanti@example.jp");
    EXPECT_EQ(pw.View(), "secret");

    Click(Pane<QRadioButton>(1122));
    Window().GetDialupSetting(ap, user, pw);
    EXPECT_EQ(ap.View(), "0570999911##64");
    EXPECT_EQ(View().GetLinkMode(), 4);
}

TEST_F(DialupTest, NeitherLinkModeOnDialsWithSuffix61)
{
    std::string defaults = TestDefaults();
    const std::string mode = "<key>LinkMode</key><integer>1</integer>";
    defaults.replace(defaults.find(mode), mode.size(), "<key>LinkMode</key><integer>7</integer>");
    WriteFileText(mTmp / "res/DefaultPref.plist", defaults);
    Window();
    EXPECT_FALSE(Pane<QRadioButton>(1121)->isChecked());
    EXPECT_FALSE(Pane<QRadioButton>(1122)->isChecked());
    Str255 ap, user, pw;
    Window().GetDialupSetting(ap, user, pw);
    EXPECT_EQ(ap.View(), "0570999911##61");
}

TEST_F(DialupTest, ChangingAndChangingBackDisablesApply)
{
    EXPECT_FALSE(ApplyEnabled());
    Retype(UserField(), "someone");
    EXPECT_TRUE(ApplyEnabled());
    Retype(UserField(), "Kavanti@example.jp"); // case counts
    EXPECT_TRUE(ApplyEnabled());
    Retype(UserField(), "kavanti@example.jp");
    EXPECT_FALSE(ApplyEnabled());

    Click(Pane<QRadioButton>(1122));
    EXPECT_TRUE(ApplyEnabled());
    Click(Pane<QRadioButton>(1121));
    EXPECT_FALSE(ApplyEnabled());

    // Without the Slipper card the modem-script option is hidden and not compared.
    EXPECT_TRUE(Pane<QCheckBox>(1142)->isHidden());
}

TEST_F(DialupTest, SlipperShowsAndComparesTheModemScriptOption)
{
    mHost.slipper = true;
    Window();
    QCheckBox* ccl = Pane<QCheckBox>(1142);
    EXPECT_FALSE(ccl->isHidden());
    EXPECT_TRUE(ccl->isChecked());
    Click(ccl);
    EXPECT_TRUE(ApplyEnabled());
    QTest::mouseClick(Pane<QPushButton>(1001), Qt::LeftButton);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(mHost.prefs.GetCCLOption());
    // The option is written with the window's own section when the window goes.
    mWindow.reset();
    CAppPrefs reread;
    ASSERT_EQ(reread.LoadPreferences(), 0);
    EXPECT_FALSE(reread.GetCCLOption());
}

// Buttons: Cancel, Connect, Disconnect, Remaining time. -1 for "unchanged". While an attempt
// runs (from the first click of Connect until it ends, redials included) Cancel is on and
// Connect off, whatever the status.
struct ButtonCase {
    short code;
    bool attempt;
    int cancel, connect, disconnect, limit;
    int message; // string list 1100 entry, 0 for unchanged, -1 for a message of its own
};

void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << "status " << c.code << (c.attempt ? " in an attempt" : " outside an attempt");
}

class ButtonTable : public DialupTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTable, StatusSetsMessageAndButtons)
{
    const ButtonCase c = GetParam();
    auto* cancel = Pane<QPushButton>(1103);
    auto* connectB = Pane<QPushButton>(1102);
    auto* disconnect = Pane<QPushButton>(1101);
    auto* limit = Pane<QPushButton>(1151);
    View().SetAttempt(c.attempt);
    // Two starting points, so that "unchanged" shows against both states of every button.
    for (bool start : {false, true}) {
        for (QPushButton* b : {cancel, connectB, disconnect, limit}) b->setEnabled(start);
        View().SetStatusMessage("before");
        View().SetStatus(c.code);
        const int expected[] = {c.cancel, c.connect, c.disconnect, c.limit};
        QPushButton* buttons[] = {cancel, connectB, disconnect, limit};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(buttons[i]->isEnabled(), expected[i] == -1 ? start : expected[i] == 1)
                << "code " << c.code << " button " << i << " start " << start;
        const QString message = Pane<QLabel>(1131)->text();
        if (c.message == -1) {
            EXPECT_NE(message, QString("before"));
        } else {
            EXPECT_EQ(message, c.message ? UPanes::GetIndString(1100, c.message) : QString("before"));
        }
    }
}

const ButtonCase kButtonCases[] = {
    ButtonCase{0, false, 0, 1, 0, 0, 1}, ButtonCase{0, true, 1, 0, 0, 0, 1},
    ButtonCase{-2, false, 0, 1, 0, 0, 8}, ButtonCase{-1, true, 1, 0, 0, 0, 7},
    ButtonCase{1, false, 0, 0, 0, 0, 0}, ButtonCase{1, true, 1, 0, 0, 0, 0},
    ButtonCase{2, false, 0, 0, 1, 1, 5}, ButtonCase{2, true, 1, 0, 1, 1, 5},
    ButtonCase{3, false, 0, 0, 0, 0, 3}, ButtonCase{3, true, 1, 0, 0, 0, 3},
    ButtonCase{7, false, 0, 0, 0, 0, 6}, ButtonCase{7, true, 1, 0, 0, 0, 6},
    ButtonCase{9, false, 0, 1, 0, 0, 9}, ButtonCase{9, true, 1, 0, 0, 0, 9},
    ButtonCase{10, false, -1, -1, -1, 0, 0}, ButtonCase{11, true, 1, 0, -1, 1, 0},
    ButtonCase{-5, false, 0, 1, 0, 0, 10}, ButtonCase{4, true, 1, 0, -1, -1, 2},
    ButtonCase{5, false, -1, -1, -1, -1, 0}, ButtonCase{6, false, -1, -1, -1, -1, 4},
    ButtonCase{-4, false, 0, 0, 0, 0, -1}, ButtonCase{-3, false, 0, 0, 0, 0, -1},
    ButtonCase{12, false, -1, -1, -1, -1, 0},
};

INSTANTIATE_TEST_SUITE_P(EveryStatus, ButtonTable, ::testing::ValuesIn(kButtonCases),
    [](const ::testing::TestParamInfo<ButtonCase>& info) {
        const int code = info.param.code;
        return std::string(code < 0 ? "minus" : "") + std::to_string(code < 0 ? -code : code)
            + (info.param.attempt ? "_attempt" : "_noattempt");
    });

// A status added to the core's vocabulary without a row above would reach the panel untried.
TEST(ButtonTableCoverage, EveryStatusTheCoreSendsHasARow)
{
    for (const short code : kEveryWindowStatus) {
        bool found = false;
        for (const ButtonCase& c : kButtonCases) found = found || c.code == code;
        EXPECT_TRUE(found) << "status " << code << " has no row in the button table";
    }
}

// Who holds the card's port (status -4), as far as it can be seen, or why Kavanti may not open
// it (status -3): the group to join, a session that predates joining it, a node only its owner
// may open, a missing node.
TEST_F(DialupTest, PortHeldByAnotherProgramSaysWhoOrHowToFindOut)
{
    struct Case {
        short code;
        CPortHolderInfo holder;
        std::vector<const char*> said;
    };
    auto denied = [](std::string group, bool groupMayOpen, bool addedNotLoggedIn, unsigned mode) {
        CPortHolderInfo h;
        h.denied = true;
        h.portPath = "/dev/ttyUSB0";
        h.group = std::move(group);
        h.groupMayOpen = groupMayOpen;
        h.addedNotLoggedIn = addedNotLoggedIn;
        h.mode = mode;
        return h;
    };
    auto held = [](std::string program, int pid) {
        CPortHolderInfo h;
        h.program = std::move(program);
        h.pid = pid;
        h.portPath = "/dev/ttyUSB0";
        return h;
    };
    auto missing = [](std::string reason) {
        CPortHolderInfo h;
        h.missing = true;
        h.portPath = "/dev/ttyUSB0";
        h.reason = std::move(reason);
        return h;
    };
    const Case cases[] = {
        {-4, held("minicom", 4242), {"minicom", "4242"}},
        {-4, held("", 0), {"sudo fuser -v /dev/ttyUSB0"}},
        {-3, denied("dialout", true, false, 0660),
         {"may not open the card's port /dev/ttyUSB0",
          "Add your user to the group dialout: sudo adduser $USER dialout, then log in again."}},
        {-3, denied("uucp", true, false, 0660), {"group uucp: sudo adduser $USER uucp"}},
        {-3, denied("dialout", true, true, 0660), {"added to the group dialout", "Log out and log in again"}},
        {-3, denied("root", false, false, 0600), {"only its owner", "0600"}},
        {-3, missing(""), {"/dev/ttyUSB0 has no device node"}},
        {-3, missing("Input/output error"), {"Input/output error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.front());
        mHost.portHolder = c.holder;
        View().SetStatusMessage("before");
        View().SetStatus(c.code);
        const std::string text = Pane<QLabel>(1131)->text().toStdString();
        for (const char* part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_EQ(text.find("in use"), std::string::npos) << "a port nobody holds is not said to be in use: " << text;
    }
}

TEST_F(DialupTest, ConnectedWithTheSlipperLeavesTheRemainingTimeButton)
{
    mHost.slipper = true;
    auto* limit = Pane<QPushButton>(1151);
    limit->setEnabled(false);
    View().SetStatus(2);
    EXPECT_FALSE(limit->isEnabled());
    EXPECT_TRUE(Pane<QPushButton>(1101)->isEnabled());
}

TEST_F(DialupTest, RemainingTimeCaptionAndTraits)
{
    struct Case { const char* text; int caption; };
    const Case cases[] = {
        {"12:34", 2}, {"--/--/--", 1}, {" ", 2}, {"", 1},
        {"2026/12/31", 1}, {"0012:34:56", 2}, {"\xE6\x99\x82\xE9\x96\x93:\xE6\xAE\x8B\xE3\x82\x8A", 1},
    };
    auto* box = Pane<QGroupBox>(1150);
    auto* text = Pane<QLabel>(1152);
    for (const Case& c : cases) {
        Window().SetLimitText(c.text, static_cast<int32_t>(strlen(c.text)), 133);
        EXPECT_EQ(box->title(), UPanes::GetIndString(1005, c.caption)) << c.text;
        EXPECT_TRUE(text->font().bold());
    }
    // Only the first `length` bytes are shown; 132 is plain.
    Window().SetLimitText("12:34 and more", 5, 132);
    EXPECT_EQ(text->text(), "12:34");
    EXPECT_FALSE(text->font().bold());
}

// Beside the value: its unit, and when a stored value was fetched; with no value, how to get one.
TEST_F(DialupTest, TheRemainingTimeSaysItsUnitItsAgeAndHowToGetOne)
{
    const QDateTime morning(QDate::currentDate(), QTime(9, 5));
    const QDateTime lastWeek = morning.addDays(-7);
    struct Case {
        const char* text;
        short traits;
        qint64 fetchedAt;
        QString note;
    } const cases[] = {
        {"", 132, 0, "Not checked yet: connect, then press Check now."},
        {" ", 132, morning.toSecsSinceEpoch(), "The service did not answer. Press Check now to try again."},
        {"12:34", 133, morning.toSecsSinceEpoch(), "(hours:minutes)"},
        {"12:34", 132, morning.toSecsSinceEpoch(), "(hours:minutes, as of 09:05)"},
        {"12:34", 132, lastWeek.toSecsSinceEpoch(), "(hours:minutes, as of " + lastWeek.toString("yyyy-MM-dd") + " 09:05)"},
        {"12:34", 132, 0, "(hours:minutes, from an earlier check)"},
        {"2026/12/31", 132, morning.toSecsSinceEpoch(), "(as of 09:05)"},
        {"2026/12/31", 133, morning.toSecsSinceEpoch(), ""},
    };
    auto* note = Pane<QLabel>(1154);
    for (const Case& c : cases) {
        mHost.prefs.SetLimitTimeAt(c.fetchedAt);
        Window().SetLimitText(c.text, static_cast<int32_t>(strlen(c.text)), c.traits);
        EXPECT_EQ(note->text(), c.note) << '"' << c.text << "\" " << c.traits;
    }
    QTranslator ja;
    ASSERT_TRUE(ja.load(":/i18n/kavanti_ja.qm"));
    QApplication::installTranslator(&ja);
    mHost.prefs.SetLimitTimeAt(morning.toSecsSinceEpoch());
    Window().SetLimitText("12:34", 5, 132);
    EXPECT_EQ(note->text(), QString::fromUtf8("(時間:分、09:05 時点)"));
    Window().SetLimitText("", 0, 132);
    EXPECT_EQ(note->text(), QString::fromUtf8("まだ確認していません。接続してから「今すぐ確認」を押してください。"));
    QApplication::removeTranslator(&ja);
}

TEST_F(DialupTest, EndpointFailureNamesTheFix)
{
    View().SetStatus(0);
    const QString idle = Pane<QLabel>(1131)->text();
    View().SetStatus(11); // a remaining-time request done: no message of its own
    EXPECT_EQ(Pane<QLabel>(1131)->text(), idle);

    mHost.dialupError = kStatusFileNotFound;
    View().SetStatus(11);
    EXPECT_TRUE(Pane<QLabel>(1131)->text().contains("apt install ppp"));
    mHost.dialupError = kStatusFileAccess;
    View().SetStatus(11);
    EXPECT_TRUE(Pane<QLabel>(1131)->text().contains("dip"));
}

TEST_F(DialupTest, PasswordShowsBullets)
{
    EXPECT_EQ(PasswordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(PasswordField()->displayText(), QString(6, QChar(PasswordField()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter))));
}

} // namespace

TEST_F(DialupTest, FailureNamesThePppdExitStatusOnlyWhenThereIsOne)
{
    struct Case { long error; const char* expected; };
    const Case cases[] = {
        {16, "The connection failed: the modem hung up."},
        {19, "The connection failed: authentication failed."},
        {0, "The connection failed."},
        {kStatusFileNotFound, "The connection failed."}, // a platform code, not pppd's
    };
    for (const Case& c : cases) {
        mHost.dialupError = c.error;
        View().SetStatus(9);
        EXPECT_EQ(Pane<QLabel>(1131)->text(), QString(c.expected)) << "error " << c.error;
    }
}

// What is missing for a dial to start is said with what to do; a failure without such a hint
// keeps pppd's exit status in words; a configuration that failed gives the system's reason, and
// a refused administrator password says so and what to do.
TEST_F(DialupTest, DialThatCannotStartSaysWhatIsMissing)
{
    struct Case {
        short code;
        CDialFailureHint hint;
        std::string group;
        long error;
        std::string configFailure;
        std::vector<const char*> said;
        bool passwordRefused = false;
    };
    const Case cases[] = {
        {9, CDialFailureHint::kPppdMissing, "dip", kStatusFileNotFound, "", {"pppd is not installed", "Install ppp"}},
        {9, CDialFailureHint::kPppdNotPermitted, "dip", kStatusFileAccess, "",
         {"you may not run pppd", "Add your user to the group dip", "sudo adduser $USER dip"}},
        {9, CDialFailureHint::kPppdNotPermitted, "", kStatusFileAccess, "", {"the group dip"}},
        {9, CDialFailureHint::kChatMissing, "dip", 8, "", {"chat", "not installed", "Install ppp again"}},
        {9, CDialFailureHint::kNone, "dip", 16, "", {"the modem hung up"}},
        {-5, CDialFailureHint::kNone, "dip", 0, "cannot write /etc/ppp/peers/kavanti: No space left on device",
         {"could not be changed", "No space left on device"}},
        {-5, CDialFailureHint::kNone, "dip", 0, "the administrator password was not accepted",
         {"The administrator password was not accepted.", "Connect again and type the password you log in with."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.front());
        mHost.dialHint = c.hint;
        mHost.pppdGroup = c.group;
        mHost.dialupError = c.error;
        mHost.configFailure = c.configFailure;
        mHost.adminPasswordRefused = c.passwordRefused;
        View().SetStatusMessage("before");
        View().SetStatus(c.code);
        const std::string text = Pane<QLabel>(1131)->text().toStdString();
        for (const char* part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}
