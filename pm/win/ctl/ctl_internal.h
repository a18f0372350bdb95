/* Layer-internal machinery the controls and the dialogs share: their classes, the dialog's
 * keys, the rule that decides whether a notification is posted or sent, the entry field's
 * messages on a line of text, and dialog units.
 *
 * A control's procedure runs on the display thread: it has its face made on WM_CREATE by the
 * display (pm/display/buttonface.h, entryface.h ...), placed by the CREATESTRUCT (pixels from
 * the parent's bottom left), and keeps the control's meaning itself.
 */
#ifndef PM_WIN_CTL_CTL_INTERNAL_H
#define PM_WIN_CTL_CTL_INTERNAL_H

#include "pm/win/pmdlg.h"
#include "pm/display/face.h"
#include "pm/win/win_internal.h"

#include <functional>
#include <string>
#include <string_view>

namespace pm::ctl {

/* Registers every class of this family once per process (the controls, the dialog window and
 * the placeholder below); safe from any thread. */
void RegisterClasses();

} // namespace pm::ctl

namespace pm {
/* The multi-line edit's classes (the control and its scroll bar child), the value set's and
 * the notebook's; each marks its classes as display-thread classes. */
void RegisterMleClass();
void RegisterValueSetClass();
void RegisterNotebookClass();
} // namespace pm

namespace pm::ctl {

/* The class of the controls the layer has no widget for yet (MLE, container, value set,
 * notebook when nobody registered them): an empty, clearly labelled frame that still has its
 * window, id and style, so a template that holds such a control can be loaded. */
inline constexpr char kUnsupportedClass[] = "TvUnsupportedControl";

/* The class name to create for a template's class ("WC_BUTTON", or a name the script gave);
 * empty for a class the layer does not know. */
std::string ClassOfTemplate(std::string_view templateClass);

/* A control's answer to WM_CHAR. Inside a dialog the dialog's keys are served here (Enter,
 * Esc, Tab, Shift+Tab, the arrows between buttons of a group, the mnemonics); elsewhere Tab
 * and Shift+Tab go to the owner, which decides where the focus goes. Everything else goes to
 * the widget. */
MRESULT ControlChar(HWND hwnd, MPARAM mp1, MPARAM mp2);

/* Alt and a character typed into a control of a dialog: the dialog's mnemonic, never text.
 * True when the key was the dialog's (whether or not a control has that mnemonic); false
 * for any other key and outside a dialog. For controls that keep the other dialog keys for
 * themselves (the MLE). */
bool MnemonicChar(HWND hwnd, MPARAM mp1, MPARAM mp2);

/* ---- posted or sent ------------------------------------------------------------------- */

/* Marks the display thread as executing a message from a thread while it lives: whatever a
 * control raises meanwhile is sent to its owner; outside it, raised by the user's input, it
 * is posted. Every control procedure holds one while it handles a message. A send to an
 * owner of another thread is made by the thread whose message is being executed, once it has
 * its answer and before its send returns (NotifyOwner), so the display thread never waits for
 * a window thread. */
class ThreadMessageScope {
public:
    ThreadMessageScope();
    ~ThreadMessageScope();
    ThreadMessageScope(const ThreadMessageScope &) = delete;
    ThreadMessageScope &operator=(const ThreadMessageScope &) = delete;
};
bool InThreadMessage();

/* WM_CONTROL to the owner: mp1 MPFROM2SHORT(id, code), mp2 the control, posted or sent by
 * the rule above. */
MRESULT NotifyControl(HWND control, USHORT code);
/* WM_COMMAND to the owner: mp1 the control's id, mp2 MPFROM2SHORT(source, fPointer). */
MRESULT CommandToOwner(HWND control, USHORT source, bool pointer);

/* ---- dialog units --------------------------------------------------------------------- */

/* The font measures dialog units are taken from: 1 horizontal unit is a quarter of the
 * average character width, 1 vertical unit an eighth of the character height. */
struct FontMeasures {
    int avgCharWidth = 0;
    int charHeight = 0;
};

struct PixelRect {
    LONG x = 0, y = 0, cx = 0, cy = 0;
};

PixelRect DialogUnitsToPixels(LONG x, LONG y, LONG cx, LONG cy, FontMeasures m);
/* The top of a rectangle of height cy at PM's y, in a parent of parentHeight, as the
 * toolkit counts (from the top). */
inline LONG TopFromBottom(LONG y, LONG cy, LONG parentHeight)
{
    return parentHeight - y - cy;
}

/* The control of dialog dlg that has the focus within the dialog's face (whether or not the
 * face is the active window), or 0. Any thread. */
HWND FocusInDialog(HWND dlg);

/* ---- the control procedures ----------------------------------------------------------- */

MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY SpinButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The default text limit of an entry field. */
inline constexpr int kDefaultTextLimit = 32;

/* The entry field's messages (EM_*) on the line of text of a window's face, for the entry
 * field and for the field of a combination box. Sets *handled when msg is one of them. A
 * line's changes are noted as they happen, so that EM_QUERYCHANGED knows about every one;
 * the note goes with the window. */
MRESULT LineEditMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool *handled);
void NoteLineChanged(HWND hwnd);
void ForgetLine(HWND hwnd);

} // namespace pm::ctl

#endif
