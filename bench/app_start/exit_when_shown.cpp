// Loaded into kavanti by bench_app_start (LD_PRELOAD), never shipped: once the main window has
// been shown, the process ends with status 0, so that the benchmark times start to window shown.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

class ExitWhenShown : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->inherits("CMainWindow"))
            // After the show has been handled; the benchmark needs no orderly end, only the time.
            QTimer::singleShot(0, [] { _exit(0); });
        return QObject::eventFilter(watched, event);
    }
};

void Install()
{
    QCoreApplication::instance()->installEventFilter(new ExitWhenShown);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
