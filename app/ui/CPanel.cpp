/*
 * Implements the panel base. The constructor takes the preferences from the host, and LinkControls
 * routes every control that carries a pane ID to ListenToMessage. The ID-based helpers read and
 * set buttons, SetConfigSaved records the state and tells listeners, and LockWhileConnected
 * switches controls with a note made on first need. LinkControls sees only the children present
 * when it runs.
 */
#include "app/ui/CPanel.h"

#include "app/ui/CUiHost.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

// With a null host, mAppPrefs is null too.
CPanel::CPanel(CUiHost* host, QWidget* parent)
    : QWidget(parent), mHost(host), mAppPrefs(host ? host->GetAppPrefs() : nullptr)
{
}

void CPanel::LinkControls()
{
    for (QWidget* w : findChildren<QWidget*>()) {
        const int id = UPanes::PaneID(w);
        // Widgets with pane ID 0 send no message.
        if (id == 0) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // toggled also fires on setChecked from code, so those changes reach ListenToMessage
            // as well.
            if (b->isCheckable())
                connect(b, &QAbstractButton::toggled, this, [this, id, b] { ListenToMessage(id, b); });
            else
                connect(b, &QAbstractButton::clicked, this, [this, id, b] { ListenToMessage(id, b); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // textEdited fires for user edits only, not setText.
            connect(e, &QLineEdit::textEdited, this, [this, id, e] { ListenToMessage(id, e); });
        }
    }
}

bool CPanel::IsChecked(int id)
{
    auto* b = Pane<QAbstractButton>(id);
    // An unknown ID reads as unchecked.
    return b && b->isChecked();
}

void CPanel::SetChecked(int id, bool on)
{
    if (auto* b = Pane<QAbstractButton>(id)) b->setChecked(on);
}

void CPanel::SetConfigSaved(bool saved)
{
    mIsConfigSaved = saved;
    // Broadcasts even when the state is unchanged.
    BroadcastMessage(saved ? kMsgSaved : kMsgChanged);
}

void CPanel::LockWhileConnected(std::initializer_list<QWidget*> controls, bool connected)
{
    for (QWidget* w : controls)
        if (w) w->setEnabled(!connected);
    auto* note = findChild<QLabel*>(QStringLiteral("connectedNote"));
    // The note is made only on the first lock, then reused.
    if (!note && connected) {
        note = new QLabel(tr("These settings cannot be changed while connected. Disconnect first, then change them."), this);
        note->setObjectName(QStringLiteral("connectedNote"));
        note->setWordWrap(true);
        // Without a box layout the note is not placed in any layout.
        if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(0, note);
    }
    if (note) note->setVisible(connected);
}
