// What the four panels share: a widget built from its layout that is a commander (its commands
// go up to the window and the application), a broadcaster (to the window) and a listener of its
// own controls, whose message is their pane ID.
#pragma once

#include "app/codes/AppCodes.h"
#include "app/ui/UPanes.h"
#include "platform/shell/KBroadcaster.h"
#include "platform/shell/KCommander.h"

#include <QWidget>

#include <initializer_list>

class CUiHost;
class CAppPrefs;

class CPanel : public QWidget, public KCommander, public KBroadcaster, public KListener {
    Q_OBJECT
public:
    static constexpr int32_t kMsgSaved = 2000;
    static constexpr int32_t kMsgChanged = 2001;
    static constexpr int32_t kMsgCaution = 2002;
    // The preferences file did not keep what Apply stored; the store's LastFailure says why.
    static constexpr int32_t kMsgSaveFailed = 2003;
    // The autostart entry could not be written or removed (CConfigView::AutostartError).
    static constexpr int32_t kMsgAutostartFailed = 2004;

    CPanel(CUiHost* host, QWidget* parent);

    virtual void ActivateSelf() {}
    virtual void SaveSettings() {}
    virtual void ConfigChange() {}
    bool IsConfigSaved() const { return mIsConfigSaved; }
    // The link is up: what cannot change while connected is switched off, with a note saying why.
    virtual void SetConnected(bool connected) { (void)connected; }

    template <class T>
    T* Pane(int id) { return UPanes::Find<T>(this, id); }

protected:
    // Connects every control carrying a pane ID to ListenToMessage: buttons when clicked, check
    // boxes and radio buttons when they change, edit fields when the user edits them (the
    // parameter is then the field).
    void LinkControls();
    bool IsChecked(int id);
    void SetChecked(int id, bool on);
    // Broadcasts 2000 or 2001 and records the state.
    void SetConfigSaved(bool saved);
    // Switches `controls` off while connected and shows the note (object name "connectedNote")
    // at the top of the panel; on again, without the note, once the link is down.
    void LockWhileConnected(std::initializer_list<QWidget*> controls, bool connected);

    CUiHost* mHost;
    CAppPrefs* mAppPrefs;
    bool mIsConfigSaved = true;
};
