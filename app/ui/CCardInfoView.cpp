#include "app/ui/CCardInfoView.h"

#include "app/card/CModemInfo.h"
#include "app/ui/CUiHost.h"
#include "ui_1300.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kMessage = 1302;
constexpr int kLitChannel = 1002, kDarkChannel = 1001;
// What the panel shows for an item the card did not give: unknown, never a blank or a 0.
const QString kUnknown = QStringLiteral("\u2014");

// The time of today's reading; an older one carries its date too.
QString TakenAtText(const ModemInformation& info)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(info.takenAt.time_since_epoch()).count();
    return UPanes::TimeText(seconds);
}
} // namespace

CCardInfoView::CCardInfoView(CUiHost* host, QWidget* parent) : CPanel(host, parent)
{
    Ui::CCardInfoView ui;
    ui.setupUi(this);
    // Nothing is known of the card until it is measured.
    ModemInformation none;
    none.unread = kItemsAll;
    ShowReading(none);
    if (auto* l = Pane<QLabel>(kReadingLine)) l->setText(tr("Not measured yet. Press Measure to read the card."));
    // The lamps and bars are pictures: their meaning and scale are said in words.
    const QString channels = tr("The card's channel count, 0 to 4: one lit lamp per channel; "
                                "no lamp lit means 0 channels.");
    const QString signal = tr("Signal strength in 13 readings, one bar each: "
                              "0 (empty bar) means no signal, 5 (full bar) the strongest.");
    for (QLabel* l : {Pane<QLabel>(kChannelUnknown), findChild<QLabel*>(QStringLiteral("channelLabel"))})
        if (l) l->setToolTip(channels);
    for (int i = 0; QLabel* p = Pane<QLabel>(kFirstChannel + i); ++i) p->setToolTip(channels);
    for (QLabel* l : {Pane<QLabel>(kLevelsUnknown), findChild<QLabel*>(QStringLiteral("levelLabel"))})
        if (l) l->setToolTip(signal);
    for (int i = 0; i < kIntensityCount; ++i)
        if (QLabel* p = Pane<QLabel>(kFirstLevel + i)) p->setToolTip(signal);
    if (auto* row = findChild<QWidget*>(QStringLiteral("levels")); row && row->layout()) {
        auto* scale = new QLabel(tr("0 = none, 5 = strongest"), row);
        scale->setObjectName(QStringLiteral("levelScale"));
        scale->setToolTip(signal);
        scale->setEnabled(false); // a key, not a value: drawn quieter than the readings
        if (auto* box = qobject_cast<QBoxLayout*>(row->layout())) box->insertWidget(box->count() - 1, scale);
    }
    LinkControls();
}

void CCardInfoView::ShowMeasuring()
{
    ModemInformation none;
    none.unread = kItemsAll;
    ShowReading(none);
    if (auto* l = Pane<QLabel>(kReadingLine)) l->setText(tr("Measuring the card\u2026"));
    // One measurement at a time: the button comes back with the result.
    if (auto* b = Pane<QPushButton>(kPaneMeasure)) b->setEnabled(false);
}

void CCardInfoView::ListenToMessage(int32_t message, void*)
{
    if (message != kPaneMeasure) return;
    if (auto* b = Pane<QPushButton>(kPaneMeasure)) b->setEnabled(false);
    ProcessCommand(kCmdMeasure);
    // A measurement the application did not start (the port stayed busy) would otherwise leave
    // the button off for good: no result will come to turn it on again.
    if (mHost && mHost->GetAppStatus() != kAppMeasuring)
        if (auto* b = Pane<QPushButton>(kPaneMeasure)) b->setEnabled(true);
}

void CCardInfoView::SetStatus(const ModemInformation* info)
{
    if (!info) return;
    ShowReading(*info);
    if (auto* l = Pane<QLabel>(kReadingLine)) {
        QString line;
        if (info->takenAt != std::chrono::system_clock::time_point{}) {
            if (info->HasAll()) line = tr("Measured at %1.").arg(TakenAtText(*info));
            else if (info->HasNone())
                line = tr("Measured at %1: the card did not answer. Check that it is inserted, then measure again.")
                           .arg(TakenAtText(*info));
            else line = tr("Measured at %1. The card did not give the items marked \u2014.").arg(TakenAtText(*info));
        }
        l->setText(line);
    }
    if (auto* b = Pane<QPushButton>(kPaneMeasure)) b->setEnabled(true);
    ActivateSelf();
}

void CCardInfoView::ShowReading(const ModemInformation& info)
{
    auto text = [&](int pane, ModemItem item, const Str255& value) {
        if (auto* l = Pane<QLabel>(pane)) l->setText(info.Has(item) ? UPanes::FromStr255(value) : kUnknown);
    };
    text(1311, kItemModelName, info.modemName);
    text(1312, kItemPHSNumber, info.phsNo);
    text(1313, kItemFirmwareVersion, info.firmwareVersion);
    // Every icon shows this measurement: lit up to the channel count, dark after it; none at all
    // when the count is unknown.
    const bool channel = info.Has(kItemChannel);
    for (int i = 0; QLabel* p = Pane<QLabel>(kFirstChannel + i); ++i) {
        p->hide();
        UPanes::SetPicture(p, channel && i < info.channel ? kLitChannel : kDarkChannel);
        p->setVisible(channel);
    }
    if (auto* l = Pane<QLabel>(kChannelUnknown)) l->setVisible(!channel);
    const bool levels = info.Has(kItemIntensity);
    for (int i = 0; i < kIntensityCount; ++i) {
        if (QLabel* p = Pane<QLabel>(kFirstLevel + i)) {
            const int level = info.intensity[i] < 0 ? 0 : (info.intensity[i] > 5 ? 5 : info.intensity[i]);
            p->hide();
            UPanes::SetPicture(p, 1010 + (levels ? level : 0));
            p->setVisible(levels);
        }
    }
    if (auto* l = Pane<QLabel>(kLevelsUnknown)) l->setVisible(!levels);
}

void CCardInfoView::ActivateSelf()
{
    auto* message = Pane<QLabel>(kMessage);
    auto* button = Pane<QPushButton>(kPaneMeasure);
    if (message) message->hide();
    if (button) button->hide();
    const short status = mHost ? mHost->GetAppStatus() : 0;
    if (status == kAppConnected || status == kAppNoCard) {
        if (message) {
            message->setText(UPanes::GetIndString(1300, status == kAppConnected ? 1 : 2));
            message->show();
        }
    } else if (button) {
        button->show();
    }
}
