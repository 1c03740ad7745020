/*
 * Runs the set-up checks on a worker thread and shows their judged lines as an HTML table: each
 * line has a coloured level word, a translated title, the found text and, when there is one, the
 * command that mends it. One window at a time is kept in the static mDoctorWindow, which the
 * constructor sets and the destructor clears; ShowDoctor reuses that window. Check and Show work
 * as a pair: Check sets mChecking and disables "Check again", and Show, run back on the window's
 * thread, stores the lines, renders them and clears the flag. After each report the window emits
 * Checked.
 */
#include "app/ui/CDoctorWindow.h"

#include "app/ui/UPanes.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

// The open window, or null. Only the window that is registered clears it on destruction.
CDoctorWindow* CDoctorWindow::mDoctorWindow = nullptr;

namespace {

// The doctor's titles, for the translation files; the found text and the command stay as the
// doctor words them (kavanti-ctl prints the same), so a line can be looked up or pasted.
[[maybe_unused]] const char* const kTitles[] = {
    QT_TRANSLATE_NOOP("CDoctorWindow", "group dip"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "access to the card's port"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "pppd"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "Kavanti's pppd plugin"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "the card"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "ModemManager"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "administrator rights"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "the keychain"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "name servers"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "the link"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "the default route"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "names on the link"),
    QT_TRANSLATE_NOOP("CDoctorWindow", "the remaining-time service"),
};

// Gives an empty string for a value outside the three levels.
QString LevelWord(CDoctorLine::Level level)
{
    switch (level) {
    case CDoctorLine::Level::Ok: return CDoctorWindow::tr("ok");
    case CDoctorLine::Level::Warning: return CDoctorWindow::tr("warning");
    case CDoctorLine::Level::Problem: return CDoctorWindow::tr("problem");
    }
    return {};
}

// Gives black for a value outside the three levels.
const char* LevelColour(CDoctorLine::Level level)
{
    switch (level) {
    case CDoctorLine::Level::Ok: return "#2e7d32";
    case CDoctorLine::Level::Warning: return "#b26a00";
    case CDoctorLine::Level::Problem: return "#c62828";
    }
    return "#000000";
}

// Translation uses the "CDoctorWindow" context, so only titles listed in kTitles get a
// translation. Any other title comes back unchanged.
QString Title(const CDoctorLine& l)
{
    return QCoreApplication::translate("CDoctorWindow", l.title.c_str());
}

// Each comparison adds 0 or 1. For example, no problems and one warning give "0 problems, 1
// warning."
QString Summary(const std::vector<CDoctorLine>& lines)
{
    int problems = 0, warnings = 0;
    for (const auto& l : lines) {
        problems += l.level == CDoctorLine::Level::Problem;
        warnings += l.level == CDoctorLine::Level::Warning;
    }
    const QString p = problems == 1 ? CDoctorWindow::tr("1 problem") : CDoctorWindow::tr("%1 problems").arg(problems);
    const QString w = warnings == 1 ? CDoctorWindow::tr("1 warning.") : CDoctorWindow::tr("%1 warnings.").arg(warnings);
    return p + CDoctorWindow::tr(", ") + w;
}

} // namespace

CDoctorWindow::CDoctorWindow(QWidget* parent) : QDialog(parent)
{
    // Closing deletes the window, and its destructor clears mDoctorWindow, so the next ShowDoctor
    // builds a fresh window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Kavanti: the set-up"));
    auto* layout = new QVBoxLayout(this);
    mProgress = new QLabel(this);
    mProgress->setWordWrap(true);
    mProgress->setProperty("paneID", kProgress);
    layout->addWidget(mProgress);
    mReport = new QTextBrowser(this);
    mReport->setProperty("paneID", kReport);
    mReport->setOpenLinks(false);
    mReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mReport->setMinimumSize(620, 380);
    layout->addWidget(mReport, 1);
    auto* buttons = new QDialogButtonBox(this);
    mCheckAgain = buttons->addButton(tr("Check &again"), QDialogButtonBox::ActionRole);
    mCheckAgain->setProperty("paneID", kCheckAgain);
    QPushButton* close = buttons->addButton(tr("&Close"), QDialogButtonBox::RejectRole);
    close->setProperty("paneID", kClose);
    close->setDefault(true);
    layout->addWidget(buttons);
    connect(mCheckAgain, &QPushButton::clicked, this, &CDoctorWindow::Check);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Registered before the first check, so a ShowDoctor call during that check finds this window
    // instead of opening another.
    mDoctorWindow = this;
    Check();
}

CDoctorWindow::~CDoctorWindow()
{
    if (mDoctorWindow == this) mDoctorWindow = nullptr;
}

CDoctorWindow* CDoctorWindow::ShowDoctor(QWidget* parent)
{
    CDoctorWindow* w = mDoctorWindow;
    if (w)
        w->Check(); // the machine may have changed since; nothing happens while a check runs
    else
        w = new CDoctorWindow(parent);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void CDoctorWindow::Check()
{
    // While a check runs, further calls do nothing, so at most one worker runs per window.
    if (mChecking) return;
    mChecking = true;
    mCheckAgain->setEnabled(false);
    mProgress->setText(tr("Checking the set-up: groups, pppd, the card, the keychain and the name servers…"));
    // The thread outlives the window if the window is closed first: it owns its result and
    // deletes itself; the window's end drops the connection.
    auto lines = std::make_shared<std::vector<CDoctorLine>>();
    // Gather and Judge run on the worker and write only into the shared vector; no widget is
    // touched off the window's thread.
    QThread* worker = QThread::create([lines] { *lines = CDoctor::Judge(CDoctor::Gather()); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this as the context and the signal sent from the worker, Show runs queued on the
    // window's thread.
    connect(worker, &QThread::finished, this, [this, lines] { Show(*lines); });
    worker->start();
}

void CDoctorWindow::Show(const std::vector<CDoctorLine>& lines)
{
    // A copy is kept for Lines() after the worker's vector is released.
    mLines = lines;
    mChecking = false;
    mCheckAgain->setEnabled(true);
    const bool problem = CDoctor::HasProblem(lines);
    mProgress->setText((problem ? tr("Kavanti found something to mend. Each problem says the command that mends it.")
                                : tr("Nothing to mend.")) +
                       QLatin1Char(' ') + Summary(lines));
    // Every text is HTML-escaped, so a path or command containing < or & shows literally and can
    // be copied as printed.
    QString html = QStringLiteral("<table cellspacing='4'>");
    for (const CDoctorLine& l : lines) {
        html += QStringLiteral("<tr><td valign='top'><b style='color:%1'>%2</b></td><td>%3: %4")
                    .arg(QLatin1String(LevelColour(l.level)), LevelWord(l.level).toHtmlEscaped(),
                         Title(l).toHtmlEscaped(), QString::fromStdString(l.found).toHtmlEscaped());
        if (!l.mend.empty())
            html += QStringLiteral("<br>%1 <code>%2</code>")
                        .arg(tr("To mend:").toHtmlEscaped(), QString::fromStdString(l.mend).toHtmlEscaped());
        html += QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
    mReport->setHtml(html);
    // Sent only after the report is set, so listeners can read Lines() and ReportText() at once.
    emit Checked();
}

QString CDoctorWindow::ReportText() const
{
    // The summary line comes first, then the table flattened to plain text.
    return mProgress->text() + QLatin1Char('\n') + mReport->toPlainText();
}
