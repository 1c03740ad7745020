// The card information panel (1300): the Measure button and the last measurement.
#pragma once

#include "app/ui/CPanel.h"

struct ModemInformation;

class CCardInfoView : public CPanel {
    Q_OBJECT
public:
    static constexpr int kPaneID = kPaneCardInfo;
    static constexpr int kFirstChannel = 1321;
    static constexpr int kFirstLevel = 1331;
    static constexpr int kReadingLine = 1303;    // when the reading was taken, or that it is under way
    static constexpr int kChannelUnknown = 1320; // shown instead of the channel icons
    static constexpr int kLevelsUnknown = 1330;  // shown instead of the level pictures

    CCardInfoView(CUiHost* host, QWidget* parent = nullptr);

    void SetStatus(const ModemInformation* info);
    // A measurement has started: the earlier reading gives way, the panel says it is measuring.
    void ShowMeasuring();
    void ActivateSelf() override;
    void ListenToMessage(int32_t message, void* param) override;

private:
    void ShowReading(const ModemInformation& info);
};
