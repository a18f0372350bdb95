/* The binding of windows to their widgets, and the translation of widget events into window
 * messages.
 *
 * Each binding keeps the window's rectangle in PM terms (from the bottom left of the parent):
 * that is the truth, and the widget's Qt geometry is computed from it and the parent's height.
 * A parent that changes its height therefore moves its children's widgets, so that they stay
 * where they are counted from the bottom, as PM keeps them.
 *
 * A window may get its face after its children got theirs (a client's children are created
 * during its WM_CREATE, before the frame gives it a face): such children wait hidden and
 * without a Qt parent, and are adopted when their parent window is bound.
 */
#include "pm/display/widgetwin.h"
#include "pm/win/menu_internal.h"

#include "pm/display/display.h"
#include "pm/display/keys.h"
#include "pm/win/cp850.h"
#include "pm/win/win_internal.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace pm {
namespace {

/* Pictures of faces painted by their procedure: once an operation covers the whole window,
 * everything before it is invisible and dropped, so a picture never grows without bound. */
constexpr size_t kPictureCompactAt = 64;

class FaceFilter;

struct Binding {
    HWND hwnd = NULLHANDLE;
    QPointer<QWidget> widget;
    FaceOptions options;
    FaceFilter *filter = nullptr; /* a child QObject of the widget */
    bool owned = false;           /* the binding deletes it (no Qt parent at binding) */
    bool displayWindow = false;   /* the window's procedure runs on the display thread */
    LONG x = 0, y = 0, cx = 0, cy = 0;
    std::string text; /* CP850, when options.getText is unset */
    std::vector<PaintOp> picture;
};

/* Display thread only. */
std::map<HWND, std::unique_ptr<Binding>> &Bindings()
{
    static Immortal<std::map<HWND, std::unique_ptr<Binding>>> bindings;
    return bindings.get();
}

Binding *FindBinding(HWND hwnd)
{
    auto &b = Bindings();
    auto it = b.find(hwnd);
    if (it == b.end() || !it->second->widget)
        return nullptr;
    return it->second.get();
}

/* Which windows have a face, and their pending paint areas: readable from any thread. */
struct Shared {
    std::mutex mu;
    std::set<HWND> faced;
    struct Update {
        PaintOp area;
        bool waiting = false; /* something to paint */
        bool raised = false;  /* WM_PAINT on its way */
    };
    std::map<HWND, Update> updates;
};

Shared &TheShared()
{
    static Immortal<Shared> shared;
    return shared.get();
}

/* Messages collected while ApplyToFaces runs a change for another thread. */
struct Raised {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
};
thread_local std::vector<Raised> *t_collect = nullptr;

/* The window whose widget key event is running through its procedure chain now, and the
 * widget a synthesized key is being handed to (not translated again). */
thread_local HWND t_keyInFlight = NULLHANDLE;
thread_local QWidget *t_keyBypass = nullptr;

std::atomic<KeyPassObserver> g_keyPassObserver{nullptr};

void KeyPassed(HWND hwnd)
{
    if (KeyPassObserver observer = g_keyPassObserver.load(std::memory_order_acquire))
        observer(hwnd);
}

LONG ParentHeight(const QWidget *w)
{
    if (const QWidget *p = w->parentWidget())
        return p->height();
    return DesktopHeight();
}

/* The Qt geometry for the binding's PM rectangle. */
void PlaceWidget(Binding &b)
{
    QWidget *w = b.widget;
    const LONG top = ParentHeight(w) - (b.y + b.cy);
    w->setGeometry(b.x, top, std::max<LONG>(b.cx, 0), std::max<LONG>(b.cy, 0));
}

/* Faced windows directly below hwnd in the window tree (looking through faceless ones). */
void FacedDescendants(HWND hwnd, std::vector<Binding *> &out)
{
    for (HWND c = WinQueryWindow(hwnd, QW_TOP); c != NULLHANDLE; c = WinQueryWindow(c, QW_NEXT)) {
        if (Binding *cb = FindBinding(c))
            out.push_back(cb);
        else
            FacedDescendants(c, out);
    }
}

bool Visible(HWND hwnd)
{
    return (WinQueryWindowULong(hwnd, QWL_STYLE) & WS_VISIBLE) != 0;
}

/* True when every ancestor window up to the desktop has a face: the widget can be shown. */
bool Rooted(HWND hwnd)
{
    for (HWND p = WinQueryWindow(hwnd, QW_PARENT); p != HWND_DESKTOP;
         p = WinQueryWindow(p, QW_PARENT)) {
        if (p == NULLHANDLE || p == HWND_OBJECT)
            return false;
        if (FindBinding(p) != nullptr)
            return true;
    }
    return true;
}

void ApplyVisibility(Binding &b)
{
    const bool show = Visible(b.hwnd) && Rooted(b.hwnd);
    b.widget->setVisible(show);
    b.widget->setEnabled((WinQueryWindowULong(b.hwnd, QWL_STYLE) & WS_DISABLED) == 0);
}

/* Gives the faces below b's window b's widget as their Qt parent, and places them again. */
void AdoptChildren(Binding &b)
{
    std::vector<Binding *> kids;
    FacedDescendants(b.hwnd, kids);
    for (Binding *k : kids) {
        if (k->widget->parentWidget() != b.widget) {
            k->widget->setParent(b.widget);
            k->owned = false;
        }
        PlaceWidget(*k);
        ApplyVisibility(*k);
    }
}

ULONG Modifiers(Qt::KeyboardModifiers m)
{
    ULONG fs = 0;
    if (m & Qt::ShiftModifier)
        fs |= KC_SHIFT;
    if (m & Qt::ControlModifier)
        fs |= KC_CTRL;
    if (m & Qt::AltModifier)
        fs |= KC_ALT;
    return fs;
}

/* The WM_CHAR parameters of a key event. */
void CharParams(const QKeyEvent &e, MPARAM &mp1, MPARAM &mp2)
{
    ULONG fs = Modifiers(e.modifiers());
    const USHORT vk = VirtualKeyOf(e.key());
    if (vk != 0)
        fs |= KC_VIRTUALKEY;
    USHORT ch = 0;
    const QString text = e.text();
    if (!text.isEmpty()) {
        const char32_t u = text.toUcs4().value(0);
        const unsigned char c = cp850::FromUnicode(u, 0);
        if (c != 0 || u == 0) {
            ch = c;
            fs |= KC_CHAR;
        }
    }
    if (e.type() == QEvent::KeyRelease)
        fs |= KC_KEYUP;
    else if (e.isAutoRepeat())
        fs |= KC_PREVDOWN;
    const UCHAR scan = static_cast<UCHAR>(e.nativeScanCode());
    if (scan != 0)
        fs |= KC_SCANCODE;
    mp1 = MPFROMSH2CH(fs, 1, scan);
    mp2 = MPFROM2SHORT(ch, vk);
}

/* The window position of a widget point, from the bottom left. */
MPARAM PointParam(const QWidget *w, QPoint p)
{
    return MPFROM2SHORT(static_cast<SHORT>(p.x()), static_cast<SHORT>(w->height() - 1 - p.y()));
}

std::atomic<HWND> g_focus{NULLHANDLE};

/* The toolkit clips to the area being painted itself. */
void Replay(Binding &b)
{
    QPainter painter(b.widget);
    const LONG h = b.widget->height();
    for (const PaintOp &op : b.picture) {
        const QRect r(op.xLeft, h - op.yTop, op.xRight - op.xLeft, op.yTop - op.yBottom);
        painter.fillRect(r, QColor::fromRgb(0xFF000000u | op.rgb));
    }
}

/* Translates one widget's events into its window's messages. */
class FaceFilter : public QObject {
public:
    FaceFilter(QWidget *w, HWND hwnd) : QObject(w), hwnd_(hwnd) {}

    bool eventFilter(QObject *obj, QEvent *e) override
    {
        Binding *b = FindBinding(hwnd_);
        if (b == nullptr || obj != b->widget.data())
            return false;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            /* A disabled window (one whose box or dialog is open) takes no input at all: a
             * key pressed meanwhile is gone, not kept for later. */
            if (!b->widget->isEnabled())
                return true;
            return Key(*b, static_cast<QKeyEvent &>(*e));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (!b->widget->isEnabled())
                return true;
            return Mouse(*b, static_cast<QMouseEvent &>(*e));
        case QEvent::ContextMenu: {
            auto &ce = static_cast<QContextMenuEvent &>(*e);
            if ((ce.modifiers() & Qt::ShiftModifier) && b->options.offerPresParamChooser &&
                OpenPresParamChooser(hwnd_, ce.globalPos().x(), ce.globalPos().y()))
                return true;
            RaiseFromFace(hwnd_, WM_CONTEXTMENU, PointParam(b->widget, ce.pos()),
                          MPFROM2SHORT(0, ce.reason() == QContextMenuEvent::Mouse));
            return true;
        }
        case QEvent::FocusIn:
            MoveFocus(hwnd_);
            return false;
        case QEvent::FocusOut:
            /* Focus within the program moves with the FocusIn of the new window; here only
             * its leaving the program altogether counts. */
            if (QApplication::focusWidget() == nullptr &&
                static_cast<QFocusEvent &>(*e).reason() != Qt::ActiveWindowFocusReason)
                MoveFocus(NULLHANDLE);
            return false;
        case QEvent::Resize:
        case QEvent::Move:
            if (b->widget->isWindow())
                TopLevelMoved(*b);
            return false;
        case QEvent::WindowStateChange:
            if (b->widget->isWindow())
                TopLevelStateChanged(*b, static_cast<QWindowStateChangeEvent &>(*e));
            return false;
        case QEvent::Paint:
            if (!b->options.paintedByProcedure)
                return false;
            Paint(*b, static_cast<QPaintEvent &>(*e));
            return true;
        case QEvent::Close:
            RaiseFromFace(hwnd_, WM_CLOSE, nullptr, nullptr);
            e->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    bool Key(Binding &b, QKeyEvent &e)
    {
        if (t_keyBypass == b.widget.data()) {
            KeyPassed(hwnd_);
            return false;
        }
        MPARAM mp1, mp2;
        CharParams(e, mp1, mp2);
        /* As PM does in its message loop: a key of the frame's accelerator table becomes the
         * frame's command before any control sees it. */
        if (TranslateAccelKey(hwnd_, mp1, mp2))
            return true;
        /* Shift+F10 is the desktop's key for a window's pop-up menu, as the menu key is. */
        if (e.key() == Qt::Key_F10 && (e.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            if (e.type() == QEvent::KeyPress && !e.isAutoRepeat())
                RaiseFromFace(hwnd_, WM_CONTEXTMENU, PointParam(b.widget, QPoint(0, 0)),
                              MPFROM2SHORT(0, FALSE));
            return true;
        }
        if (!b.displayWindow) {
            RaiseFromFace(hwnd_, WM_CHAR, mp1, mp2);
            return true;
        }
        const HWND outer = t_keyInFlight;
        t_keyInFlight = hwnd_;
        const MRESULT r = WinSendMsg(hwnd_, WM_CHAR, mp1, mp2);
        t_keyInFlight = outer;
        if (r != nullptr)
            return true;
        if (FindBinding(hwnd_) != nullptr)
            KeyPassed(hwnd_);
        return false;
    }

    bool Mouse(Binding &b, QMouseEvent &e)
    {
        int button;
        if (e.button() == Qt::LeftButton)
            button = 0;
        else if (e.button() == Qt::RightButton)
            button = 1;
        else
            return false;
        ULONG msg;
        if (e.type() == QEvent::MouseButtonPress)
            msg = WM_BUTTON1DOWN;
        else if (e.type() == QEvent::MouseButtonRelease)
            msg = WM_BUTTON1UP;
        else
            msg = WM_BUTTON1DBLCLK;
        msg += 3 * button;
        const MPARAM mp1 = PointParam(b.widget, e.position().toPoint());
        const MPARAM mp2 = MPFROM2SHORT(0, Modifiers(e.modifiers()));
        if (!b.displayWindow) {
            RaiseFromFace(hwnd_, msg, mp1, mp2);
            return false;
        }
        return WinSendMsg(hwnd_, msg, mp1, mp2) != nullptr;
    }

    /* The window manager moved or sized a top-level face. */
    void TopLevelMoved(Binding &b)
    {
        if (b.widget->windowState() & Qt::WindowMinimized)
            return; /* an icon has no place of its own; the window keeps its rectangle */
        const QRect g = b.widget->geometry();
        const LONG y = DesktopHeight() - (g.y() + g.height());
        if (g.x() != b.x || y != b.y || g.width() != b.cx || g.height() != b.cy)
            SetFaceRect(hwnd_, g.x(), y, g.width(), g.height());
    }

    /* The window manager minimized, maximized or restored a top-level face. */
    void TopLevelStateChanged(Binding &b, QWindowStateChangeEvent &e)
    {
        const Qt::WindowStates state = b.widget->windowState();
        const QRect g = b.widget->normalGeometry().isValid() ? b.widget->normalGeometry()
                                                             : b.widget->geometry();
        FaceStateChangedByDesktop(hwnd_, (state & Qt::WindowMinimized) != 0,
                                  (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0,
                                  (e.oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0,
                                  g.x(), DesktopHeight() - (g.y() + g.height()), g.width(),
                                  g.height());
    }

    void Paint(Binding &b, QPaintEvent &)
    {
        PaintOp area;
        if (b.displayWindow && TakeUpdateRect(hwnd_, area, false))
            WinSendMsg(hwnd_, WM_PAINT, nullptr, nullptr);
        Replay(b);
    }

    HWND hwnd_;
};

void Unbind(HWND hwnd)
{
    {
        Shared &s = TheShared();
        std::lock_guard lk(s.mu);
        s.faced.erase(hwnd);
        s.updates.erase(hwnd);
    }
    auto &bindings = Bindings();
    auto it = bindings.find(hwnd);
    if (it == bindings.end())
        return;
    std::unique_ptr<Binding> b = std::move(it->second);
    bindings.erase(it);
    if (QWidget *w = b->widget) {
        w->hide();
        w->removeEventFilter(b->filter);
        w->deleteLater();
    }
}

} // namespace

/* ---- binding ------------------------------------------------------------------------- */

bool BindFace(HWND hwnd, QWidget *widget, FaceOptions options)
{
    if (widget == nullptr || !WinIsWindow(NULLHANDLE, hwnd) || FindBinding(hwnd) != nullptr)
        return false;
    auto b = std::make_unique<Binding>();
    b->hwnd = hwnd;
    b->widget = widget;
    b->options = std::move(options);
    b->owned = widget->parentWidget() == nullptr;
    b->displayWindow = WindowThread(hwnd) == CurrentTid();
    b->filter = new FaceFilter(widget, hwnd);
    if (b->options.paintedByProcedure) {
        widget->setAttribute(Qt::WA_OpaquePaintEvent);
        widget->setAutoFillBackground(false);
    }
    widget->installEventFilter(b->filter);
    QObject::connect(widget, &QObject::destroyed, [hwnd] {
        auto &bs = Bindings();
        auto it = bs.find(hwnd);
        if (it != bs.end() && !it->second->widget) {
            bs.erase(it);
            Shared &s = TheShared();
            std::lock_guard lk(s.mu);
            s.faced.erase(hwnd);
            s.updates.erase(hwnd);
        }
    });
    Binding &ref = *b;
    Bindings()[hwnd] = std::move(b);
    {
        Shared &s = TheShared();
        std::lock_guard lk(s.mu);
        s.faced.insert(hwnd);
    }
    /* The nearest faced ancestor is the Qt parent; without one the widget waits to be
     * adopted (or is top-level). */
    if (widget->parentWidget() == nullptr)
        if (QWidget *parent = ParentFaceOf(hwnd)) {
            widget->setParent(parent);
            ref.owned = false;
        }
    if (ref.widget->isWindow() && !ref.options.getText)
        ref.widget->setWindowTitle(QString::fromStdString(cp850::ToUtf8(ref.text)));
    PlaceWidget(ref);
    AdoptChildren(ref);
    ApplyPresParamsToFace(hwnd);
    ApplyVisibility(ref);
    if (ref.options.paintedByProcedure)
        InvalidateFace(hwnd, nullptr);
    return true;
}

QWidget *NewPlainFace(QWidget *parent)
{
    return new QWidget(parent);
}

bool CreatePlainFace(HWND hwnd, bool paintedByProcedure)
{
    FaceOptions options;
    options.paintedByProcedure = paintedByProcedure;
    return CreateFace(hwnd, NewPlainFace, std::move(options));
}

LONG PreferredFaceHeight(HWND hwnd)
{
    QWidget *w = FaceOf(hwnd);
    return w ? std::max(w->sizeHint().height(), 0) : 0;
}

void WhenSessionEnds(void (*save)())
{
    PostToDisplay([save] {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (app == nullptr)
            return;
        QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                         [save](QSessionManager &) {
                             /* The windows to ask run on their own threads: ask without
                              * waiting on the display thread. */
                             std::thread(save).detach();
                         },
                         Qt::DirectConnection);
    });
}

bool CreateFace(HWND hwnd, std::function<QWidget *(QWidget *)> make, FaceOptions options)
{
    auto ok = std::make_shared<bool>(false);
    auto opts = std::make_shared<FaceOptions>(std::move(options));
    const bool ran = ApplyToFaces([hwnd, make = std::move(make), ok, opts] {
        QWidget *w = make(ParentFaceOf(hwnd));
        *ok = BindFace(hwnd, w, std::move(*opts));
        if (!*ok)
            delete w;
    });
    return ran && *ok;
}

void DestroyFace(HWND hwnd)
{
    {
        /* Gone for every thread at once, even before the display thread deletes it. */
        Shared &s = TheShared();
        std::lock_guard lk(s.mu);
        if (s.faced.erase(hwnd) == 0)
            return;
        s.updates.erase(hwnd);
    }
    if (IsDisplayThread())
        Unbind(hwnd);
    else
        PostToDisplay([hwnd] { Unbind(hwnd); });
}

QWidget *FaceOf(HWND hwnd)
{
    Binding *b = FindBinding(hwnd);
    return b ? b->widget.data() : nullptr;
}

HWND WindowOfFace(const QWidget *widget)
{
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        for (const auto &[h, b] : Bindings())
            if (b->widget.data() == w)
                return h;
    }
    return NULLHANDLE;
}

QWidget *ParentFaceOf(HWND hwnd)
{
    for (HWND p = WinQueryWindow(hwnd, QW_PARENT); p != NULLHANDLE && p != HWND_DESKTOP &&
                                                   p != HWND_OBJECT;
         p = WinQueryWindow(p, QW_PARENT)) {
        if (Binding *b = FindBinding(p))
            return b->widget;
    }
    return nullptr;
}

bool HasFace(HWND hwnd)
{
    Shared &s = TheShared();
    std::lock_guard lk(s.mu);
    return s.faced.count(hwnd) != 0;
}

/* ---- geometry ------------------------------------------------------------------------ */

LONG DesktopHeight()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}

LONG DesktopWidth()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 1024;
}

bool QueryPointerPos(LONG &x, LONG &y)
{
    /* The toolkit's cursor belongs to the display thread. */
    QPoint at;
    if (!RunOnDisplayThread([&] { at = QCursor::pos(); }))
        return false;
    x = at.x();
    y = DesktopHeight() - 1 - at.y();
    return true;
}

bool SetFaceRect(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy)
{
    Binding *b = FindBinding(hwnd);
    if (b == nullptr)
        return false;
    const LONG oldCx = b->cx, oldCy = b->cy;
    const bool moved = x != b->x || y != b->y;
    const bool sized = cx != oldCx || cy != oldCy;
    b->x = x;
    b->y = y;
    b->cx = cx;
    b->cy = cy;
    PlaceWidget(*b);
    if (sized) {
        /* Children keep their distance from the bottom. */
        std::vector<Binding *> kids;
        FacedDescendants(hwnd, kids);
        for (Binding *k : kids)
            if (k->widget->parentWidget() == b->widget)
                PlaceWidget(*k);
        if (b->options.paintedByProcedure)
            InvalidateFace(hwnd, nullptr);
    }
    if (moved)
        RaiseFromFace(hwnd, WM_MOVE, nullptr, nullptr);
    if (sized)
        RaiseFromFace(hwnd, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(cx, cy));
    return true;
}

bool QueryFaceRect(HWND hwnd, LONG &x, LONG &y, LONG &cx, LONG &cy)
{
    Binding *b = FindBinding(hwnd);
    if (b == nullptr)
        return false;
    x = b->x;
    y = b->y;
    cx = b->cx;
    cy = b->cy;
    return true;
}

void RefreshFaceState(HWND hwnd)
{
    Binding *b = FindBinding(hwnd);
    if (b == nullptr)
        return;
    if (b->widget->parentWidget() != ParentFaceOf(hwnd)) {
        QWidget *parent = ParentFaceOf(hwnd);
        const bool wasWindow = b->widget->isWindow();
        b->widget->setParent(parent);
        if (parent == nullptr && !wasWindow)
            b->widget->setWindowFlags(Qt::Window);
        b->owned = parent == nullptr;
        PlaceWidget(*b);
    }
    ApplyVisibility(*b);
    std::vector<Binding *> kids;
    FacedDescendants(hwnd, kids);
    for (Binding *k : kids)
        ApplyVisibility(*k);
}

/* ---- among the top-level windows ----------------------------------------------------- */

void ActivateFace(HWND hwnd)
{
    if (QWidget *w = FaceOf(hwnd)) {
        w->raise();
        w->activateWindow();
    }
}

void ShowFaceMinimized(HWND hwnd, bool minimized)
{
    if (QWidget *w = FaceOf(hwnd); w && w->isWindow())
        w->setWindowState(minimized ? Qt::WindowMinimized : Qt::WindowNoState);
}

void StackFace(HWND hwnd, HWND behind)
{
    QWidget *w = FaceOf(hwnd);
    if (w == nullptr)
        return;
    if (behind == HWND_BOTTOM)
        w->lower();
    else if (QWidget *above = FaceOf(behind))
        w->stackUnder(above);
    else
        w->raise();
}

/* ---- texts --------------------------------------------------------------------------- */

void QueryFaceFontMetrics(HWND hwnd, FONTMETRICS &fm)
{
    const QFont font = FontOfWindow(hwnd);
    const QFontMetrics m(font);
    const QFontInfo info(font);
    std::strncpy(fm.szFamilyname, info.family().toUtf8().constData(), sizeof fm.szFamilyname - 1);
    std::strncpy(fm.szFacename, info.family().toUtf8().constData(), sizeof fm.szFacename - 1);
    fm.lEmHeight = info.pixelSize();
    fm.lXHeight = m.xHeight();
    fm.lMaxAscender = m.ascent();
    fm.lMaxDescender = m.descent();
    fm.lMaxBaselineExt = m.height();
    fm.lAveCharWidth = m.averageCharWidth();
    fm.lMaxCharInc = m.maxWidth();
    fm.lEmInc = m.horizontalAdvance(QLatin1Char('M'));
}

bool SetFaceText(HWND hwnd, const std::string &cp850Text)
{
    Binding *b = FindBinding(hwnd);
    if (b == nullptr)
        return false;
    if (b->options.setText) {
        b->options.setText(cp850Text);
        return true;
    }
    b->text = cp850Text;
    if (b->widget->isWindow())
        b->widget->setWindowTitle(QString::fromStdString(cp850::ToUtf8(cp850Text)));
    return true;
}

bool QueryFaceText(HWND hwnd, std::string &cp850Text)
{
    Binding *b = FindBinding(hwnd);
    if (b == nullptr)
        return false;
    cp850Text = b->options.getText ? b->options.getText() : b->text;
    return true;
}

/* ---- painting ------------------------------------------------------------------------ */

void EnableFaceUpdate(HWND hwnd, bool enable)
{
    if (QWidget *w = FaceOf(hwnd))
        w->setUpdatesEnabled(enable);
}

void AddToPicture(HWND hwnd, std::vector<PaintOp> ops)
{
    auto add = [hwnd, ops = std::move(ops)]() mutable {
        Binding *b = FindBinding(hwnd);
        if (b == nullptr)
            return;
        for (PaintOp &op : ops) {
            const bool covers = op.xLeft <= 0 && op.yBottom <= 0 && op.xRight >= b->cx &&
                                op.yTop >= b->cy;
            if (covers && b->picture.size() >= kPictureCompactAt)
                b->picture.clear();
            b->picture.push_back(op);
        }
        b->widget->update();
    };
    /* Waited for, so that whatever the painting thread asks of the display next sees it. */
    RunOnDisplayThread(std::move(add));
}

void InvalidateFace(HWND hwnd, const PaintOp *area)
{
    bool raise = false;
    {
        Shared &s = TheShared();
        std::lock_guard lk(s.mu);
        if (s.faced.count(hwnd) == 0)
            return;
        Shared::Update &u = s.updates[hwnd];
        const PaintOp all{-32768, -32768, 32767, 32767, 0};
        const PaintOp add = area ? *area : all;
        if (!u.waiting) {
            u.area = add;
        } else {
            u.area.xLeft = std::min(u.area.xLeft, add.xLeft);
            u.area.yBottom = std::min(u.area.yBottom, add.yBottom);
            u.area.xRight = std::max(u.area.xRight, add.xRight);
            u.area.yTop = std::max(u.area.yTop, add.yTop);
        }
        u.waiting = true;
        if (!u.raised) {
            u.raised = true;
            raise = true;
        }
    }
    if (!raise)
        return;
    /* A display-thread window paints from its paint event; another thread's window gets one
     * WM_PAINT in its queue until it has begun painting. */
    if (WindowThread(hwnd) == DisplayTid()) {
        auto update = [hwnd] {
            if (Binding *b = FindBinding(hwnd))
                b->widget->update();
        };
        if (IsDisplayThread())
            update();
        else
            PostToDisplay(update);
    } else {
        WinPostMsg(hwnd, WM_PAINT, nullptr, nullptr);
    }
}

bool TakeUpdateRect(HWND hwnd, PaintOp &area, bool remove)
{
    Shared &s = TheShared();
    std::lock_guard lk(s.mu);
    auto it = s.updates.find(hwnd);
    if (it == s.updates.end() || !it->second.waiting)
        return false;
    area = it->second.area;
    if (remove) {
        it->second.waiting = false;
        it->second.raised = false;
    }
    return true;
}

/* ---- keys ---------------------------------------------------------------------------- */

void SetKeyPassObserver(KeyPassObserver observer)
{
    g_keyPassObserver.store(observer, std::memory_order_release);
}

MRESULT WidgetCharDefault(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    if (hwnd == t_keyInFlight)
        return MRFROMLONG(FALSE); /* the widget acts on its own key */
    Binding *b = FindBinding(hwnd);
    if (b == nullptr)
        return MRFROMLONG(FALSE);
    const USHORT fs = SHORT1FROMMP(mp1);
    const USHORT ch = SHORT1FROMMP(mp2);
    const USHORT vk = SHORT2FROMMP(mp2);
    int key = (fs & KC_VIRTUALKEY) ? ToolkitKeyOf(vk) : 0;
    QString text;
    if (fs & KC_CHAR) {
        text = QString::fromUcs4(std::u32string(1, cp850::ToUnicode(static_cast<unsigned char>(ch))).data(), 1);
        if (key == 0)
            key = text.toUpper().at(0).unicode();
    }
    if (key == 0)
        return MRFROMLONG(FALSE);
    Qt::KeyboardModifiers mods;
    if (fs & KC_SHIFT)
        mods |= Qt::ShiftModifier;
    if (fs & KC_CTRL)
        mods |= Qt::ControlModifier;
    if (fs & KC_ALT)
        mods |= Qt::AltModifier;
    QKeyEvent e((fs & KC_KEYUP) ? QEvent::KeyRelease : QEvent::KeyPress, key, mods, text);
    QWidget *outer = t_keyBypass;
    t_keyBypass = b->widget;
    QCoreApplication::sendEvent(b->widget, &e);
    t_keyBypass = outer;
    return MRFROMLONG(TRUE);
}

/* ---- focus ------------------------------------------------------------------------- */

void MoveFocus(HWND to)
{
    const HWND from = g_focus.exchange(to);
    if (from == to)
        return;
    if (from != NULLHANDLE && WinIsWindow(NULLHANDLE, from))
        RaiseFromFace(from, WM_SETFOCUS, MPFROMHWND(to), MPFROMLONG(FALSE));
    if (to != NULLHANDLE)
        RaiseFromFace(to, WM_SETFOCUS, MPFROMHWND(from), MPFROMLONG(TRUE));
}

void FocusFace(HWND hwnd)
{
    if (QWidget *w = FaceOf(hwnd)) {
        w->window()->activateWindow();
        w->setFocus(Qt::OtherFocusReason);
    }
}

HWND FocusWindow()
{
    HWND h = g_focus.load();
    return WinIsWindow(NULLHANDLE, h) ? h : NULLHANDLE;
}

/* ---- delivery ------------------------------------------------------------------------ */

bool ApplyToFaces(std::function<void()> apply)
{
    if (IsDisplayThread()) {
        apply();
        return true;
    }
    /* Shared, not borrowed: a caller released early (the display stopping) must leave
     * nothing behind that the display thread could still use. */
    auto raised = std::make_shared<std::vector<Raised>>();
    auto job = std::make_shared<std::function<void()>>(std::move(apply));
    const bool ran = RunOnDisplayThread([raised, job] {
        std::vector<Raised> *outer = t_collect;
        t_collect = raised.get();
        (*job)();
        t_collect = outer;
    });
    for (const Raised &r : *raised)
        WinSendMsg(r.hwnd, r.msg, r.mp1, r.mp2);
    return ran;
}

void RaiseFromFace(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (t_collect != nullptr) {
        t_collect->push_back({hwnd, msg, mp1, mp2});
        return;
    }
    if (WindowThread(hwnd) == CurrentTid())
        WinSendMsg(hwnd, msg, mp1, mp2);
    else
        WinPostMsg(hwnd, msg, mp1, mp2);
}

} // namespace pm
