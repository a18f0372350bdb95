/* Message boxes as QMessageBox: each button carries the MBID_* it answers, and a box that
 * goes away without a click answers MBID_ERROR. */
#include "pm/display/msgboxface.h"

#include "pm/display/display.h"
#include "pm/dos/proc_internal.h"
#include "pm/win/cp850.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <map>

namespace pm {
namespace {

// Shows message boxes without blocking and lets callers refer to them by number. OpenBoxFace
// builds the widget, files it under a fresh number and ties its three ways of ending (finished,
// destroyed, application quitting) to one single-use answer. PressBoxButton and CloseBoxFace look
// the number up again, so a late call for a vanished box finds nothing. The table has no lock and
// relies on staying on one thread; ServeDisplayUntil lets that thread wait while events still run.
constexpr const char kMbidProperty[] = "tvredit_mbid";

/* Display thread only. */
struct BoxFaces {
    uint64_t serial = 0;
    // The widget can be deleted behind the table's back; QPointer then reads as null instead of
    // dangling.
    std::map<uint64_t, QPointer<QMessageBox>> open;
};

BoxFaces &TheBoxFaces()
{
    static Immortal<BoxFaces> faces;
    return faces.get();
}

QMessageBox *Find(uint64_t box)
{
    auto &open = TheBoxFaces().open;
    auto it = open.find(box);
    return it == open.end() ? nullptr : it->second.data();
}

QMessageBox::StandardButton StandardOf(ULONG mbid)
{
    switch (mbid) {
    case MBID_OK:
        return QMessageBox::Ok;
    case MBID_CANCEL:
        return QMessageBox::Cancel;
    case MBID_RETRY:
        return QMessageBox::Retry;
    case MBID_ABORT:
        return QMessageBox::Abort;
    case MBID_IGNORE:
        return QMessageBox::Ignore;
    case MBID_YES:
        return QMessageBox::Yes;
    case MBID_NO:
        return QMessageBox::No;
    default:
        return QMessageBox::NoButton; /* a button of our own ("Enter") */
    }
}

QMessageBox::Icon IconOf(ULONG style)
{
    switch (style & 0x00F0u) {
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    case MB_ICONHAND:
        return QMessageBox::Critical;
    default:
        return QMessageBox::NoIcon;
    }
}

QString ToQt(const std::string &cp850)
{
    return QString::fromUtf8(cp850::ToUtf8(cp850));
}

} // namespace

uint64_t OpenBoxFace(const BoxLook &look, std::function<void(ULONG, bool)> answered,
                     BoxShown &shown)
{
    BoxFaces &faces = TheBoxFaces();
    // Incremented before use, so the first box is 1 and 0 stays free to mean no box.
    const uint64_t id = ++faces.serial;
    auto *box = new QMessageBox(IconOf(look.style), ToQt(look.title), ToQt(look.text));
    // Without this QMessageBox guesses the format, and text that looks like markup would be
    // rendered instead of shown literally.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    std::vector<QAbstractButton *> buttons;
    for (ULONG mbid : look.buttons) {
        const QMessageBox::StandardButton standard = StandardOf(mbid);
        QAbstractButton *button =
            standard != QMessageBox::NoButton
                ? static_cast<QAbstractButton *>(box->addButton(standard))
                : box->addButton(QStringLiteral("Enter"), QMessageBox::AcceptRole);
        button->setProperty(kMbidProperty, static_cast<uint>(mbid));
        buttons.push_back(button);
    }
    // An index past the end, or an empty button list, sets no default here.
    if (look.defaultButton < buttons.size())
        box->setDefaultButton(static_cast<QPushButton *>(buttons[look.defaultButton]));
    faces.open[id] = box;

    auto once = std::make_shared<std::function<void(ULONG, bool)>>(std::move(answered));
    auto answer = [once](ULONG mbid, bool byButton) {
        if (!*once)
            return;
        // The callback is taken out before it runs, so if it closes the box or triggers another
        // ending, the nested call finds nothing left to run. The explicit null is needed because a
        // moved-from std::function has no specified state.
        auto fn = std::move(*once);
        *once = nullptr;
        fn(mbid, byButton);
    };
    QObject::connect(box, &QDialog::finished, box, [box, answer](int) {
        QAbstractButton *clicked = box->clickedButton();
        // Escape counts as a click when the box has an escape button, such as Cancel; otherwise
        // there is no clicked button.
        if (clicked != nullptr)
            answer(clicked->property(kMbidProperty).toUInt(), true);
        else
            answer(MBID_ERROR, false);
    });
    QObject::connect(box, &QObject::destroyed, [id, answer] {
        // Captures the number and not the widget, which is already being torn down here. After a
        // normal answer the second call does nothing.
        TheBoxFaces().open.erase(id);
        answer(MBID_ERROR, false);
    });
    /* The display is going away: nobody will answer any more. */
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [box, answer] {
        answer(MBID_ERROR, false);
        delete box;
    });
    box->show();
    shown.text = box->text().toStdString();
    shown.title = box->windowTitle().toStdString();
    return id;
}

bool PressBoxButton(uint64_t id, ULONG mbid)
{
    QMessageBox *box = Find(id);
    if (box == nullptr)
        return false;
    for (QAbstractButton *button : box->buttons()) {
        if (button->property(kMbidProperty).toUInt() == mbid) {
            // The click finishes the box at once, so the answered callback can run before this
            // function returns.
            button->click();
            return true;
        }
    }
    return false;
}

void CloseBoxFace(uint64_t id)
{
    QMessageBox *box = Find(id);
    // The number stops working immediately, while deletion waits for the event loop because this
    // may be called from the box's own signal. A box still unanswered then reports MBID_ERROR when
    // it is destroyed.
    TheBoxFaces().open.erase(id);
    if (box != nullptr) {
        box->hide();
        box->deleteLater();
    }
}

void ServeDisplayUntil(const std::function<bool()> &done)
{
    // done() is tested before each wait, so whatever makes it true must also wake this thread's
    // event loop.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void SoundAlarm()
{
    PostToDisplay([] { QApplication::beep(); });
}

} // namespace pm
