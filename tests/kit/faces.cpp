/* The kit's hands and eyes on faces, on the display thread: toolkit events sent to the
 * window's widget, where the face's own event translation turns them into the window's
 * messages exactly as it does the user's, and the widget's state read back. */
#include "tests/kit/faces.h"

#include "pm/display/keys.h"
#include "pm/display/widgetwin.h"
#include "pm/win/win_internal.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace pm::testkit {
namespace {

/* Display thread only: the windows' key events that went on to their widgets. Window
 * handles are never handed out twice, so a count never passes to another window. */
std::map<HWND, int> &Passed()
{
    static Immortal<std::map<HWND, int>> passed;
    return passed.get();
}

/* Counting from the start of the program, before the first key of any test. */
const bool g_counting = [] {
    SetKeyPassObserver([](HWND hwnd) { ++Passed()[hwnd]; });
    return true;
}();

/* Runs fn with the widget of hwnd's face on the display thread; false without one. */
bool WithFace(HWND hwnd, const std::function<void(QWidget &)> &fn)
{
    bool found = false;
    RunOnDisplayThread([&] {
        if (QWidget *w = FaceOf(hwnd)) {
            found = true;
            fn(*w);
        }
    });
    return found;
}

Qt::KeyboardModifiers QtModifiers(ULONG fs)
{
    Qt::KeyboardModifiers m;
    if (fs & KC_SHIFT)
        m |= Qt::ShiftModifier;
    if (fs & KC_CTRL)
        m |= Qt::ControlModifier;
    if (fs & KC_ALT)
        m |= Qt::AltModifier;
    return m;
}

QPoint QtPoint(const QWidget &w, LONG x, LONG y)
{
    return QPoint(x, w.height() - 1 - y);
}

} // namespace

bool InjectKey(HWND hwnd, USHORT vk, char32_t ch, ULONG modifiers, bool release)
{
    return WithFace(hwnd, [&](QWidget &w) {
        QString text = ch ? QString::fromUcs4(&ch, 1) : QString();
        int key = vk ? ToolkitKeyOf(vk) : 0;
        if (key == 0 && !text.isEmpty())
            key = text.toUpper().at(0).unicode();
        QKeyEvent e(release ? QEvent::KeyRelease : QEvent::KeyPress, key,
                    QtModifiers(modifiers), text);
        QCoreApplication::sendEvent(&w, &e);
    });
}

bool InjectClick(HWND hwnd, int button, LONG x, LONG y, bool doubleClick)
{
    return WithFace(hwnd, [&](QWidget &face) {
        const Qt::MouseButton qb = button == 2 ? Qt::RightButton : Qt::LeftButton;
        const QPointF p = QtPoint(face, x, y);
        const QPointF g = face.mapToGlobal(p);
        /* The press may destroy the window (a button that closes its dialog). */
        QPointer<QWidget> w = &face;
        QMouseEvent press(QEvent::MouseButtonPress, p, g, qb, qb, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        if (w && doubleClick) {
            QMouseEvent dbl(QEvent::MouseButtonDblClick, p, g, qb, qb, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &dbl);
        }
        if (w) {
            QMouseEvent up(QEvent::MouseButtonRelease, p, g, qb, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &up);
        }
    });
}

bool InjectContextMenu(HWND hwnd, LONG x, LONG y, bool byPointer, bool withShift)
{
    return WithFace(hwnd, [&](QWidget &w) {
        const QPoint p = QtPoint(w, x, y);
        /* Asked for by the pointer, the menu is asked for where the pointer is. */
        if (byPointer)
            QCursor::setPos(w.mapToGlobal(p));
        QContextMenuEvent e(byPointer ? QContextMenuEvent::Mouse : QContextMenuEvent::Keyboard,
                            p, w.mapToGlobal(p), withShift ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &e);
    });
}

bool InjectClose(HWND hwnd)
{
    return WithFace(hwnd, [&](QWidget &w) {
        QCloseEvent e;
        QCoreApplication::sendEvent(&w, &e);
    });
}

bool InjectUserGeometry(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy)
{
    return WithFace(hwnd, [&](QWidget &w) {
        if (w.isWindow())
            w.setGeometry(x, DesktopHeight() - (y + cy), cx, cy);
    });
}

bool InjectDesktopState(HWND hwnd, ULONG state)
{
    return WithFace(hwnd, [&](QWidget &w) {
        if (w.isWindow())
            w.setWindowState(state == SWP_MINIMIZE   ? Qt::WindowMinimized
                             : state == SWP_MAXIMIZE ? Qt::WindowMaximized
                                                     : Qt::WindowNoState);
    });
}

int KeysPassedToWidget(HWND hwnd)
{
    int n = -1;
    WithFace(hwnd, [&](QWidget &) {
        const auto it = Passed().find(hwnd);
        n = it == Passed().end() ? 0 : it->second;
    });
    return n;
}

LONG FacePixel(HWND hwnd, LONG x, LONG y)
{
    LONG rgb = -1;
    WithFace(hwnd, [&](QWidget &w) {
        const QImage img = w.grab().toImage();
        const QPoint p = QtPoint(w, x, y);
        if (img.valid(p))
            rgb = static_cast<LONG>(img.pixel(p) & 0xFFFFFF);
    });
    return rgb;
}

bool FaceShown(HWND hwnd)
{
    bool v = false;
    WithFace(hwnd, [&](QWidget &w) { v = w.isVisible(); });
    return v;
}

bool FaceEnabled(HWND hwnd)
{
    bool v = false;
    WithFace(hwnd, [&](QWidget &w) { v = w.isEnabled(); });
    return v;
}

bool FaceHasFocus(HWND hwnd)
{
    bool v = false;
    WithFace(hwnd, [&](QWidget &w) { v = w.hasFocus(); });
    return v;
}

std::string FaceTitleUtf8(HWND hwnd)
{
    std::string t;
    WithFace(hwnd, [&](QWidget &w) { t = w.window()->windowTitle().toStdString(); });
    return t;
}

std::string FaceTextUtf8(HWND hwnd)
{
    std::string t;
    WithFace(hwnd, [&](QWidget &w) { t = w.property("text").toString().toStdString(); });
    return t;
}

} // namespace pm::testkit
