/*
 * Looks up widgets by the pane number a layout stores in their "paneID" property, draws numbered
 * SVG pictures into labels, and serves numbered string lists that are translated only when read,
 * by list number and 1-based index. SetPicture and SetTextTraits write their number back into a
 * property, so later code can read what a pane shows. The rest are helpers the panes share: Mac
 * Roman settings text, a beep that can be replaced, time text, dialog frames with keyboard-ready
 * buttons, and the input filter that keeps only characters stored as one byte in both CP932 and
 * Mac Roman.
 */
#include "app/ui/UPanes.h"

#include "app/codes/AppCodes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QSvgRenderer>

#include <iconv.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace UPanes {

int PaneID(const QObject* object)
{
    // A null object and a widget without the property both give 0.
    const QVariant v = object ? object->property("paneID") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

QWidget* FindWidget(QWidget* root, int id)
{
    if (!root) return nullptr;
    // Root is checked before its children, so a root that carries the number wins over any
    // descendant.
    if (PaneID(root) == id) return root;
    // findChildren searches all descendants, not only direct children; the first match in its
    // order is returned.
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        if (PaneID(w) == id) return w;
    return nullptr;
}

namespace {
QString PictureFile(int id)
{
    // Each number maps to a resource path; any number not listed gives an empty path, which makes
    // Picture return a null pixmap.
    switch (id) {
    case 1001: case 1002: case 1003: case 1004: case 1005:
    case 1010: case 1011: case 1012: case 1013: case 1014: case 1015:
        return QStringLiteral(":/pictures/%1.svg").arg(id);
    // The tray's icons: the lamp's colours with a sign each, legible at panel size.
    case 1031: return QStringLiteral(":/pictures/tray-idle.svg");
    case 1032: return QStringLiteral(":/pictures/tray-dialling.svg");
    case 1033: return QStringLiteral(":/pictures/tray-connected.svg");
    case 1034: return QStringLiteral(":/pictures/tray-measuring.svg");
    case 1035: return QStringLiteral(":/pictures/tray-failure.svg");
    case 1421: return QStringLiteral(":/pictures/mail.svg");
    case 1422: return QStringLiteral(":/pictures/web.svg");
    case 128: return QStringLiteral(":/pictures/kavanti.svg");
    default: return {};
    }
}
} // namespace

QPixmap Picture(int id, QSize size)
{
    const QString file = PictureFile(id);
    if (file.isEmpty() || size.isEmpty()) return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid()) return {};
    // The pixmap is made device-pixel-ratio times larger but keeps its logical size. For example,
    // 16x16 at ratio 2 gives 32x32 device pixels, painted through the 16x16 logical rectangle.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pm;
}

void SetPicture(QWidget* pane, int id)
{
    auto* label = qobject_cast<QLabel*>(pane);
    if (!label) return;
    // The minimum size comes first; the current size is used only when the minimum is empty. If
    // both are empty, the pixmap is null.
    QSize size = label->minimumSize();
    if (size.isEmpty()) size = label->size();
    label->setPixmap(Picture(id, size));
    label->setProperty("pictureID", id);
}

int GetPicture(const QWidget* pane)
{
    const QVariant v = pane ? pane->property("pictureID") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

namespace {
struct StringList {
    int id;
    const char* context;
    std::vector<const char*> entries;
};

const std::vector<StringList>& Lists()
{
    // A function-local static, so it is built once on first use. QT_TRANSLATE_NOOP only marks each
    // literal for extraction; the English text is stored, and translation happens in GetIndString.
    static const std::vector<StringList> lists = {
        {1000, "STR#1000", {
            QT_TRANSLATE_NOOP("STR#1000", "This system is too old for Kavanti."),
            QT_TRANSLATE_NOOP("STR#1000", "The preferences file cannot be read or created. Check that your home folder can be written to, then start Kavanti again."),
            QT_TRANSLATE_NOOP("STR#1000", "The user name must be 2 to 30 characters long."),
            QT_TRANSLATE_NOOP("STR#1000", "The password must be 2 to 30 characters long."),
            QT_TRANSLATE_NOOP("STR#1000", "The settings cannot be changed while connected. Disconnect first, then press Apply."),
            QT_TRANSLATE_NOOP("STR#1000", "The network settings application is open. Quit it, then press Apply again."),
            QT_TRANSLATE_NOOP("STR#1000", "No data card was found. Insert the card, then press Apply again."),
            QT_TRANSLATE_NOOP("STR#1000", "Firefox is running. Quit Firefox so that its cache can be deleted, then press Apply again."),
        }},
        {1005, "STR#1005", {
            QT_TRANSLATE_NOOP("STR#1005", "Valid until"),
            QT_TRANSLATE_NOOP("STR#1005", "Remaining time"),
        }},
        {1100, "STR#1100", {
            QT_TRANSLATE_NOOP("STR#1100", "Ready to connect."),
            QT_TRANSLATE_NOOP("STR#1100", "Modem ready. Dialling..."),
            QT_TRANSLATE_NOOP("STR#1100", "Line connected. Starting the network..."),
            QT_TRANSLATE_NOOP("STR#1100", "Checking the user name and password..."),
            QT_TRANSLATE_NOOP("STR#1100", "Connected."),
            QT_TRANSLATE_NOOP("STR#1100", "Hung up."),
            QT_TRANSLATE_NOOP("STR#1100", "No data card found. Insert the card."),
            QT_TRANSLATE_NOOP("STR#1100", "The modem script for this card is not installed."),
            QT_TRANSLATE_NOOP("STR#1100", "The connection failed."),
            QT_TRANSLATE_NOOP("STR#1100", "The network settings could not be changed."),
        }},
        {1300, "STR#1300", {
            QT_TRANSLATE_NOOP("STR#1300", "The card is in use by the connection. Disconnect to measure it."),
            QT_TRANSLATE_NOOP("STR#1300", "No data card found. Insert the card to measure it."),
        }},
    };
    return lists;
}

const StringList* List(int id)
{
    // A linear search; the first list with a matching number is returned.
    for (const StringList& l : Lists())
        if (l.id == id) return &l;
    return nullptr;
}
} // namespace

const char* StringListSource(int list, int index)
{
    const StringList* l = List(list);
    // Indices count from 1. For list 1005, which has two entries, index 0 or 3 gives null, and so
    // an empty string.
    if (!l || index < 1 || index > static_cast<int>(l->entries.size())) return nullptr;
    return l->entries[static_cast<size_t>(index - 1)];
}

const char* StringListContext(int list)
{
    const StringList* l = List(list);
    return l ? l->context : nullptr;
}

int StringListSize(int list)
{
    const StringList* l = List(list);
    return l ? static_cast<int>(l->entries.size()) : 0;
}

QString GetIndString(int list, int index)
{
    const char* src = StringListSource(list, index);
    // The list's own context is passed so each entry is looked up under the context it was marked
    // with.
    return src ? QCoreApplication::translate(StringListContext(list), src) : QString();
}

void SetTextTraits(QWidget* pane, short traitsID)
{
    if (!pane) return;
    QFont f = pane->font();
    // Only the fetched-value traits make the font bold; any other number gives the plain weight.
    f.setBold(traitsID == kTraitsFetched);
    pane->setFont(f);
    // Stored so the traits a pane was last given can be read back from the widget.
    pane->setProperty("textTraits", static_cast<int>(traitsID));
}

QString FromStr255(const Str255& s)
{
    const PRef<PString> str = PStringFromStr255(s, PEncoding::MacRoman);
    // A conversion that yields no string gives an empty QString instead of a failure.
    return str ? QString::fromStdString(str->UTF8()) : QString();
}

Str255 ToStr255(const QString& s)
{
    const PRef<PString> str = PString::Create(s.toStdString());
    return str ? Str255FromPString(*str, PEncoding::MacRoman) : Str255();
}

namespace {
std::function<void()>& BeepHandler()
{
    // An empty function until SetBeepHandler installs one; Beep then falls back to the system
    // beep.
    static std::function<void()> handler;
    return handler;
}
} // namespace

void Beep()
{
    if (BeepHandler())
        BeepHandler()();
    else
        QApplication::beep();
}

QString TimeText(qint64 secondsSinceEpoch)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    // Compared with the local current date. A moment from today gives, for example, "09:05"; one
    // from an earlier day gives the same time with "yyyy-MM-dd " in front.
    return at.toString(at.date() == QDate::currentDate() ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm"));
}

void SetDialogFrame(QWidget* dialog)
{
    if (!dialog) return;
    // setWindowFlags replaces every earlier flag, so only a title and a close button are asked
    // for.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // An alert's buttons answer to the keyboard like the window's: a mnemonic each, Enter for
    // the first, Escape for the one that leaves things as they are.
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box) return;
    static const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } kKeyed[] = {
        {QMessageBox::Ok, QT_TRANSLATE_NOOP("UPanes", "&OK")},
        {QMessageBox::Cancel, QT_TRANSLATE_NOOP("UPanes", "&Cancel")},
        {QMessageBox::Close, QT_TRANSLATE_NOOP("UPanes", "&Close")},
    };
    for (const auto& k : kKeyed)
        if (QAbstractButton* b = box->button(k.button)) b->setText(QCoreApplication::translate("UPanes", k.text));
    // Applies only when the box has an OK button and no default button was chosen before.
    if (auto* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)); ok && !box->defaultButton())
        box->setDefaultButton(ok);
    // An escape button chosen by the caller is kept; otherwise Cancel is tried first, then Close,
    // then OK.
    if (!box->escapeButton())
        for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Ok})
            if (QAbstractButton* escape = box->button(b)) {
                box->setEscapeButton(escape);
                break;
            }
}

void SetBeepHandler(std::function<void()> handler)
{
    BeepHandler() = std::move(handler);
}

namespace {
// Bytes of one character in `encoding` (an iconv name), or 0 when it cannot hold it.
size_t EncodedLength(iconv_t cd, const QString& character)
{
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    const QByteArray utf8 = character.toUtf8();
    // Resets the shift state, because each descriptor is reused for every character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char out[8];
    char* outPtr = out;
    size_t outLeft = sizeof out;
    // Failure, or input left unconverted, counts as not holdable. Otherwise the result is the
    // number of bytes written into `out`.
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
    return sizeof out - outLeft;
}

// A character the field may keep: one byte in the system encoding (CP932), as the design's
// filter asks, and one the settings' Mac Roman holds, or it would be saved as "?". Half-width
// katakana pass the first test but not the second.
bool Storable(const QString& character)
{
    // The two descriptors keep state between calls and are shared by every caller, so conversions
    // run one at a time under this lock.
    static std::mutex lock;
    static iconv_t cp932 = iconv_open("CP932", "UTF-8");
    static iconv_t macRoman = iconv_open("MACINTOSH", "UTF-8");
    std::lock_guard<std::mutex> g(lock);
    return EncodedLength(cp932, character) == 1 && EncodedLength(macRoman, character) == 1;
}
} // namespace

QString StorableOnly(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        // A character outside the BMP is two UTF-16 units; take it whole.
        const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString ch = text.mid(i, n);
        // ASCII is kept without a conversion check. Surrogate pairs and lone surrogates are always
        // dropped. For example, "aＡb" gives "ab", because the full-width Ａ takes two bytes in
        // CP932.
        if (n == 1 && !text[i].isSurrogate() && (text[i].unicode() < 0x80 || Storable(ch))) kept += ch;
        i += n;
    }
    return kept;
}

} // namespace UPanes
