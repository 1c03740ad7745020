/*
 * Checks the UI layouts and the Japanese catalogue. The checks cover whether each numbered pane
 * exists with the expected widget class, whether every string-list entry, every translatable `.ui`
 * label and every catalogue message has a Japanese text, and whether built windows show the right
 * words in each language. The tests use the `UiTest` fixture, whose `Window()` builds the main
 * window on first use. `JapaneseTest` only loads the compiled catalogue. The tests that need
 * Japanese install it before building the window and remove it at the end, so later tests see
 * English.
 */
#include "UiFixture.h"

#include "app/card/CModemInfo.h"

#include "app/ui/CAboutWindow.h"
#include "app/ui/CAuthDialog.h"
#include "app/ui/CDialupView.h"
#include "app/ui/CHistoryWindow.h"

#include <QLabel>

#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QXmlStreamReader>

#include <filesystem>

namespace {

// A pane number and the Qt class its widget must be; `inherits` also accepts any subclass of
// `kind`.
struct PaneCase { int id; const char* kind; };

// `layout` only labels failure messages. `ASSERT_NE` inside a void helper returns from the helper
// alone, so a missing pane skips the rest of that call's cases but not the rest of the test.
void ExpectPanes(QWidget* root, std::initializer_list<PaneCase> cases, const char* layout)
{
    for (const PaneCase& c : cases) {
        QWidget* w = UPanes::FindWidget(root, c.id);
        ASSERT_NE(w, nullptr) << layout << " lacks pane " << c.id;
        // A failure names the widget's actual meta-object class beside the one wanted.
        EXPECT_TRUE(w->inherits(c.kind)) << layout << " pane " << c.id << " is a " << w->metaObject()->className()
                                         << ", not a " << c.kind;
    }
}

TEST_F(UiTest, EveryPaneExistsWithItsKind)
{
    CMainWindow& w = Window();
    ExpectPanes(&w, {{1001, "QPushButton"}, {1003, "QTabBar"}, {1004, "QStackedWidget"}, {1005, "QLabel"},
                     {1100, "CDialupView"}, {1200, "CAcceleratorView"}, {1300, "CCardInfoView"}, {1400, "CConfigView"}},
                "1000");
    ExpectPanes(&w, {{1101, "QPushButton"}, {1102, "QPushButton"}, {1103, "QPushButton"}, {1111, "QLabel"},
                     {1112, "QLineEdit"}, {1113, "QLineEdit"}, {1121, "QRadioButton"}, {1122, "QRadioButton"},
                     {1131, "QLabel"}, {1132, "QGroupBox"}, {1141, "QCheckBox"}, {1142, "QCheckBox"},
                     {1150, "QGroupBox"}, {1151, "QPushButton"}, {1152, "QLabel"}},
                "1100");
    ExpectPanes(&w, {{1211, "QRadioButton"}, {1212, "QRadioButton"}, {1213, "QRadioButton"}, {1214, "QRadioButton"},
                     {1221, "QCheckBox"}},
                "1200");
    ExpectPanes(&w, {{1301, "QPushButton"}, {1302, "QLabel"}, {1311, "QLabel"}, {1312, "QLabel"}, {1313, "QLabel"},
                     {1321, "QLabel"}, {1324, "QLabel"}},
                "1300");
    // Labels 1331 to 1343 and check boxes 1411 to 1419 are numbered consecutively, so they are
    // checked in a loop.
    for (int i = 0; i < 13; ++i) ExpectPanes(&w, {{1331 + i, "QLabel"}}, "1300");
    for (int i = 0; i < 9; ++i) ExpectPanes(&w, {{1411 + i, "QCheckBox"}}, "1400");
    // Panel panes live in their own panel, so a panel's number finds nothing of another panel.
    EXPECT_EQ(UPanes::FindWidget(Window().DialupView(), 1211), nullptr);

    // Built with no parent, so its panes are searched under the about window itself, not the main
    // window.
    CAboutWindow about(nullptr);
    ExpectPanes(&about, {{1421, "QToolButton"}, {1422, "QToolButton"}}, "999");
    CAuthDialog auth;
    ExpectPanes(&auth, {{3, "QLineEdit"}, {4, "QLineEdit"}, {900, "QPushButton"}, {901, "QPushButton"}}, "1500");
    CHistoryWindow history;
    ExpectPanes(&history, {{1601, "QLabel"}, {1602, "QPushButton"}, {1603, "QPushButton"}, {1604, "QTableView"},
                           {1605, "QLabel"}, {1606, "QPushButton"}, {1607, "QPushButton"}, {1608, "QLabel"}},
                "1600");
}

class JapaneseTest : public UiTest {
protected:
    void SetUp() override
    {
        // The catalogue comes from the Qt resource system. A failed load aborts each test of this
        // fixture before it starts, because the `ASSERT_TRUE` sits in `SetUp`.
        ASSERT_TRUE(mJa.load(":/i18n/kavanti_ja.qm"));
    }
    QTranslator mJa;
};

TEST_F(JapaneseTest, EveryStringListEntryHasATranslation)
{
    // Entries are numbered from 1 up to the list's size. Each must translate to non-empty text
    // that differs from its English source, so an entry copied unchanged into the catalogue also
    // fails.
    for (int list : {1000, 1005, 1100, 1300}) {
        ASSERT_GT(UPanes::StringListSize(list), 0);
        for (int i = 1; i <= UPanes::StringListSize(list); ++i) {
            const QString ja = mJa.translate(UPanes::StringListContext(list), UPanes::StringListSource(list, i));
            EXPECT_FALSE(ja.isEmpty()) << "STR# " << list << " entry " << i;
            EXPECT_NE(ja, QString::fromUtf8(UPanes::StringListSource(list, i))) << "STR# " << list << " entry " << i;
        }
    }
    // Exact sizes are checked after the loop, so a list that gains or loses entries makes this
    // test fail until the counts here change.
    EXPECT_EQ(UPanes::StringListSize(1000), 8);
    EXPECT_EQ(UPanes::StringListSize(1100), 10);
    EXPECT_EQ(UPanes::StringListSize(1005), 2);
    EXPECT_EQ(UPanes::StringListSize(1300), 2);
}

TEST_F(JapaneseTest, EveryLabelOfEveryLayoutHasATranslation)
{
    // The layouts are read from the source tree named by `KAVANTI_SOURCE`, not from the built
    // resources.
    const QString folder = QString::fromUtf8(std::getenv("KAVANTI_SOURCE")) + "/app/ui/layouts";
    const QStringList files = QDir(folder).entryList({"*.ui"});
    // Exactly eight `.ui` files are expected; adding or removing a layout means changing this
    // count.
    ASSERT_EQ(files.size(), 8);
    for (const QString& name : files) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QString context;
        int strings = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            // The first `<class>` element holds the form's class name, which serves as the
            // translation context. Later `class` elements are ignored because `context` is already
            // set.
            if (xml.name() == QLatin1String("class") && context.isEmpty()) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("string")) {
                const bool notr = xml.attributes().value("notr") == QLatin1String("true");
                const QString text = xml.readElementText();
                // Strings marked `notr="true"` and empty strings are not meant for translation and
                // are skipped.
                if (notr || text.isEmpty()) continue;
                ++strings;
                EXPECT_FALSE(mJa.translate(context.toUtf8(), text.toUtf8()).isEmpty())
                    << name.toStdString() << ": \"" << text.toStdString() << "\"";
            }
        }
        EXPECT_FALSE(xml.hasError()) << name.toStdString() << ": " << xml.errorString().toStdString();
        // At least one translatable string per file guards against a file whose strings were never
        // reached by the reader.
        EXPECT_GT(strings, 0) << name.toStdString();
    }
}

TEST_F(JapaneseTest, NoMessageOfTheCatalogueIsUnfinished)
{
    QFile f(QString::fromUtf8(std::getenv("KAVANTI_SOURCE")) + "/resources/translations/kavanti_ja.ts");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    int messages = 0;
    while (!xml.atEnd()) {
        // Only `<translation>` elements count, and `messages` numbers them from 1 for the failure
        // text.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("translation")) continue;
        ++messages;
        const bool unfinished = xml.attributes().value("type") == QLatin1String("unfinished");
        const QString text = xml.readElementText();
        // A message fails if it is marked unfinished or has empty text, either of which would fall
        // back to English at run time.
        EXPECT_FALSE(unfinished || text.isEmpty()) << "message " << messages;
    }
    EXPECT_GT(messages, 0);
}

TEST_F(JapaneseTest, TheWindowSpeaksJapaneseWithTheCatalogueInstalled)
{
    // The translator must be installed before `Window()` builds the panels, since they take their
    // words when made.
    QApplication::installTranslator(&mJa);
    Window();
    auto* tabs = Pane<QTabBar>(1003);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("ダイヤルアップ(&D)"));
    // Status 0 sets the dial-up panel's message label, pane 1131.
    Window().SetStatus(0);
    EXPECT_EQ(Pane<QLabel>(1131)->text(), QString::fromUtf8("接続できます。"));
    QApplication::removeTranslator(&mJa);
}

// The labels a newcomer reads to know what a control does, in English and with the Japanese
// catalogue: each pane's text or tooltip holds the words that explain it.
TEST_F(JapaneseTest, LabelsAndTooltipsSayWhatEachControlIsInBothLanguages)
{
    // One expectation: the words that must appear in a pane's tooltip or text, in each language.
    struct Case {
        int pane;
        bool tooltip; // else the text
        const char* english;
        const char* japanese;
    } cases[] = {
        {1121, true, "\"##61\" added at the end", "「##61」を付けて"},
        {1122, true, "\"##64\" added at the end", "「##64」を付けて"},
        {1303, false, "Press Measure", "「測定」を押す"},
        {1321, true, "0 to 4: one lit lamp per channel", "0〜4"},
        {1324, true, "no lamp lit means 0 channels", "点灯なしは 0 チャネル"},
        {1331, true, "0 (empty bar) means no signal, 5 (full bar) the strongest", "0 (空のバー) は電波なし"},
        {1343, true, "13 readings", "13 回"},
        {1211, false, "Accelerator server 1 (accel1.kavanti.example)", "高速化サーバ 1 (accel1.kavanti.example)"},
        {1213, false, "(accel3.kavanti.example)", "(accel3.kavanti.example)"},
        {1212, true, "HTTP proxy accel2.kavanti.example, port 32080", "HTTP プロキシ accel2.kavanti.example、ポート 32080"},
        {1212, true, "while you are connected", "接続中は"},
        {1214, true, "no proxy", "プロキシを使わず"},
        {1221, false, "(Firefox only)", "（Firefox のみ）"},
        {1221, true, "Only Firefox's cache is deleted", "Firefox のキャッシュだけ"},
    };
    // Runs the English round first, then the Japanese one, and `SCOPED_TRACE` tags each failure
    // with its round.
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        if (japanese) QApplication::installTranslator(&mJa);
        mWindow.reset(); // the panels take their words when they are made
        Window();
        for (const auto& c : cases) {
            QWidget* w = UPanes::FindWidget(&Window(), c.pane);
            ASSERT_NE(w, nullptr) << c.pane;
            // Reading the `text` property serves both buttons and labels. Ampersands are removed
            // because mnemonic markers sit inside the words.
            QString shown = c.tooltip ? w->toolTip() : w->property("text").toString();
            shown.remove(QLatin1Char('&')); // a mnemonic is not part of the words
            const QString want = QString::fromUtf8(japanese ? c.japanese : c.english);
            // A substring match, so each case lists only the words that must be there, not the
            // whole text.
            EXPECT_TRUE(shown.contains(want)) << c.pane << ": \"" << shown.toStdString() << "\" lacks \""
                                              << want.toStdString() << "\"";
        }
        // The scale beside the signal bars, and the accelerator's note that it applies while connected.
        auto* scale = Window().findChild<QLabel*>(QStringLiteral("levelScale"));
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->text(), QString::fromUtf8(japanese ? "0 = なし、5 = 最強" : "0 = none, 5 = strongest"));
        auto* intro = Window().findChild<QLabel*>(QStringLiteral("proxyIntro"));
        ASSERT_NE(intro, nullptr);
        EXPECT_TRUE(intro->text().endsWith(QString::fromUtf8(japanese ? "選んだサーバは接続中だけ使われます。"
                                                                      : "The server chosen applies only while you are connected.")))
            << intro->text().toStdString();
        // The translator is removed only at the end of the Japanese round, after the checks that
        // need it.
        if (japanese) QApplication::removeTranslator(&mJa);
    }
    // Drops the window built in Japanese so nothing built with the now-removed catalogue outlives
    // the test.
    mWindow.reset();
}

TEST_F(JapaneseTest, TheCardPanelSaysWhatItIsDoingInJapanese)
{
    QApplication::installTranslator(&mJa);
    Window();
    EXPECT_EQ(Pane<QLabel>(1303)->text(), QString::fromUtf8("まだ測定していません。「測定」を押すとカードを読み取ります。"));
    // Status 1 is the card-measuring status, shown on pane 1303.
    Window().SetStatus(1);
    EXPECT_EQ(Pane<QLabel>(1303)->text(), QString::fromUtf8("カードを測定しています…"));
    // `unread` marks the items the card did not return. One item (`kItemChannel`) gives "could not
    // be read", all items (`kItemsAll`) gives "did not respond", and 0 gives the success text
    // ending with the measuring time.
    ModemInformation info;
    info.unread = kItemChannel;
    info.takenAt = std::chrono::system_clock::now();
    Window().SetCardInfo(&info);
    EXPECT_TRUE(Pane<QLabel>(1303)->text().contains(QString::fromUtf8("読み取れませんでした"))) << Pane<QLabel>(1303)->text().toStdString();
    info.unread = kItemsAll;
    Window().SetCardInfo(&info);
    EXPECT_TRUE(Pane<QLabel>(1303)->text().contains(QString::fromUtf8("応答しませんでした")));
    info.unread = 0;
    Window().SetCardInfo(&info);
    EXPECT_TRUE(Pane<QLabel>(1303)->text().endsWith(QString::fromUtf8("に測定しました。")));
    // The translator is removed by hand because nothing else uninstalls it before the next test.
    QApplication::removeTranslator(&mJa);
}

} // namespace
