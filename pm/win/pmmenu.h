/* Menus, pop-up menus, the system menu and accelerator tables.
 *
 * A menu is a window of the class WC_MENU. Its items, their sub-menus (menu windows of their
 * own, with their own ids) and their attributes are kept by the menu window itself, which
 * lives on the display thread next to the widget that shows it: a pop-up menu, a frame's menu
 * bar (FID_MENU) or a frame's system menu (FID_SYSMENU). The MM_* messages may be sent from
 * any thread.
 *
 * What the owner of a menu hears, for the menu and for each of its sub-menus:
 *   WM_INITMENU   (mp1 menu id, mp2 menu window)   sent before the menu shows;
 *   WM_MENUSELECT (mp1 MPFROM2SHORT(item id, fChosen), mp2 menu window)
 *                 sent when an item is highlighted (fChosen FALSE) and when it is chosen
 *                 (fChosen TRUE); an owner that answers FALSE to a choice keeps the menu
 *                 open and nothing is posted;
 *   WM_COMMAND    (mp1 item id, mp2 MPFROM2SHORT(CMDSRC_MENU, fMouse)) posted after a
 *                 choice answered TRUE; WM_SYSCOMMAND for MIS_SYSCOMMAND items and WM_HELP
 *                 for MIS_HELP items instead;
 *   WM_MENUEND    (mp1 menu id, mp2 menu window)   posted when the menu closes.
 * A menu owned by a frame (its menu bar, its system menu) speaks to the frame's client,
 * except WM_SYSCOMMAND, which goes to the frame itself. The default window procedure has to
 * answer TRUE to WM_MENUSELECT, or no choice would ever become a command.
 *
 * Every menu WinLoadMenu creates has the window id FID_MENU; its sub-menus have the ids the
 * resource gives them.
 *
 * Accelerators are translated before a key reaches any window: a key press (never a release)
 * that matches an entry of the table of the frame holding the focus becomes the entry's
 * command, and the focused control does not see the key at all, whatever its procedure or a
 * subclass would have done with it. The key's release still reaches the focus window as
 * WM_CHAR with KC_KEYUP. A held key repeats its command (KC_PREVDOWN is translated too); the
 * system keeps a held key from repeating itself where it must. Keys that a control has to
 * see (the editor's Enter, Tab, Backspace, Delete) therefore never go into a table.
 */
#ifndef PM_WIN_PMMENU_H
#define PM_WIN_PMMENU_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WM_SYSCOMMAND 0x0021
#define WM_HELP       0x0022

/* ---- menu messages and notifications ------------------------------------------------- */

#define WM_INITMENU   0x0031
#define WM_MENUSELECT 0x0032
#define WM_MENUEND    0x0035

#define MM_INSERTITEM         0x0180
#define MM_DELETEITEM         0x0181
#define MM_QUERYITEM          0x0182
#define MM_QUERYITEMCOUNT     0x0184
#define MM_ENDMENUMODE        0x0186
#define MM_REMOVEITEM         0x0188
#define MM_SELECTITEM         0x0189
#define MM_QUERYITEMTEXT      0x018B
#define MM_QUERYITEMTEXTLENGTH 0x018C
#define MM_SETITEMTEXT        0x018E
#define MM_ITEMPOSITIONFROMID 0x018F
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR      0x0191
#define MM_SETITEMATTR        0x0192
#define MM_ISITEMVALID        0x0193

/* The class of menu windows. */
#define WC_MENU ((PCSZ) "#4")

/* Menu window styles. */
#define MS_ACTIONBAR    0x0001u
#define MS_TITLEBUTTON  0x0002u

/* Item styles and attributes; the resource scripts name the same values. */
#define MIS_TEXT            0x0001
#define MIS_BITMAP          0x0002
#define MIS_SEPARATOR       0x0004
#define MIS_OWNERDRAW       0x0008
#define MIS_SUBMENU         0x0010
#define MIS_MULTMENU        0x0020
#define MIS_SYSCOMMAND      0x0040
#define MIS_HELP            0x0080
#define MIS_STATIC          0x0100
#define MIS_BUTTONSEPARATOR 0x0200
#define MIS_BREAK           0x0400
#define MIS_BREAKSEPARATOR  0x0800
#define MIS_GROUP           0x1000
#define MIS_SINGLE          0x2000

#define MIA_NODISMISS 0x0020 /* choosing the item leaves the menu open */
#define MIA_FRAMED    0x1000
#define MIA_CHECKED   0x2000
#define MIA_DISABLED  0x4000
#define MIA_HILITED   0x8000

/* Positions and the error answers of the item messages. */
#define MIT_END      (-1)
#define MIT_NONE     (-1)
#define MIT_MEMERROR (-1)
#define MIT_ERROR    (-1)
#define MIT_FIRST    (-2)
#define MIT_LAST     (-3)

/* MM_INSERTITEM (mp1 the item, mp2 its text; hwndSubMenu a menu window for MIS_SUBMENU,
 * which the item then holds) and MM_QUERYITEM (mp1 MPFROM2SHORT(id, fIncludeSubmenus), mp2
 * filled in, iPosition the place in the menu that holds the item). */
typedef struct _MENUITEM {
    SHORT iPosition;
    USHORT afStyle;
    USHORT afAttribute;
    USHORT id;
    HWND hwndSubMenu;
    ULONG hItem;
} MENUITEM, *PMENUITEM;

/* Where a command came from: the low word of WM_COMMAND's mp2. */
#ifndef CMDSRC_MENU
#define CMDSRC_OTHER       0
#define CMDSRC_PUSHBUTTON  1
#define CMDSRC_MENU        2
#define CMDSRC_ACCELERATOR 3
#define CMDSRC_FONTDLG     4
#define CMDSRC_FILEDLG     5
#endif

/* Commands of the system menu: its one item SC_SYSMENU holds the sub-menu of the others. */
#define SC_SIZE        0x8000
#define SC_MOVE        0x8001
#define SC_MINIMIZE    0x8002
#define SC_MAXIMIZE    0x8003
#define SC_CLOSE       0x8004
#define SC_NEXT        0x8005
#define SC_APPMENU     0x8006
#define SC_SYSMENU     0x8007
#define SC_RESTORE     0x8008
#define SC_NEXTFRAME   0x8009
#define SC_NEXTWINDOW  0x8010
#define SC_TASKMANAGER 0x8011

/* Setting and asking an item's state, searching the sub-menus too (PM's macros, as functions
 * so that a call whose answer is not wanted stays quiet). */
static inline BOOL WinCheckMenuItem(HWND hwndMenu, USHORT usId, BOOL fCheck)
{
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(usId, TRUE),
                                       MPFROM2SHORT(MIA_CHECKED, fCheck ? MIA_CHECKED : 0)));
}
static inline BOOL WinIsMenuItemChecked(HWND hwndMenu, USHORT usId)
{
    return LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(usId, TRUE),
                                 MPFROMLONG(MIA_CHECKED))) != 0;
}
static inline BOOL WinEnableMenuItem(HWND hwndMenu, USHORT usId, BOOL fEnable)
{
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(usId, TRUE),
                                       MPFROM2SHORT(MIA_DISABLED, fEnable ? 0 : MIA_DISABLED)));
}
static inline BOOL WinIsMenuItemEnabled(HWND hwndMenu, USHORT usId)
{
    return LONGFROMMR(WinSendMsg(hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(usId, TRUE),
                                 MPFROMLONG(MIA_DISABLED))) == 0;
}
static inline BOOL WinSetMenuItemText(HWND hwndMenu, USHORT usId, PCSZ psz)
{
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMTEXT, MPFROMLONG(usId), (MPARAM)psz));
}
static inline BOOL WinIsMenuItemValid(HWND hwndMenu, USHORT usId)
{
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_ISITEMVALID, MPFROM2SHORT(usId, TRUE),
                                       MPFROMLONG(FALSE)));
}

/* Menu idMenu of the resource library hmod as a menu window with the id FID_MENU, whose
 * parent and owner is hwndFrame (HWND_DESKTOP or HWND_OBJECT for none). Null when hmod holds
 * no such menu. The menu is not shown. */
HWND APIENTRY WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);

/* WinPopupMenu flags. Constraining to the screen and every button and the keyboard are
 * always on here; the flags are kept for the system's calls. */
#define PU_NONE             0x0000
#define PU_POSITIONONITEM   0x0001 /* idItem lies under the point */
#define PU_HCONSTRAIN       0x0002
#define PU_VCONSTRAIN       0x0004
#define PU_MOUSEBUTTON1DOWN 0x0008
#define PU_MOUSEBUTTON2DOWN 0x0010
#define PU_MOUSEBUTTON3DOWN 0x0018
#define PU_SELECTITEM       0x0020 /* idItem is highlighted */
#define PU_MOUSEBUTTON1     0x0040
#define PU_MOUSEBUTTON2     0x0080
#define PU_MOUSEBUTTON3     0x0100
#define PU_KEYBOARD         0x0200

/* Opens hwndMenu as a pop-up at (x, y) of hwndParent (HWND_DESKTOP: of the screen), with
 * hwndOwner as its owner from now on. With PU_POSITIONONITEM or PU_SELECTITEM the item idItem
 * is highlighted, the sub-menus leading to it open; with PU_POSITIONONITEM it also lies
 * under the point. Returns once the menu shows (WM_INITMENU has been answered by then); the
 * choice arrives later as WM_COMMAND. FALSE for a window that is no menu or is a menu bar. */
BOOL APIENTRY WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y,
                           LONG idItem, ULONG fs);

/* ---- accelerator tables -------------------------------------------------------------- */

typedef LHANDLE HACCEL;

/* Option bits of an accelerator entry; the resource scripts name the same values. */
#define AF_CHAR        0x0001
#define AF_VIRTUALKEY  0x0002
#define AF_SCANCODE    0x0004
#define AF_SHIFT       0x0010
#define AF_CONTROL     0x0020
#define AF_ALT         0x0040
#define AF_LONEKEY     0x0080 /* a shift key pressed and released alone */
#define AF_HELP        0x0100 /* WM_HELP instead of WM_COMMAND */
#define AF_SYSCOMMAND  0x0200 /* WM_SYSCOMMAND instead of WM_COMMAND */

/* Table idAccelTable of the resource library hmod; null when it has none. */
HACCEL APIENTRY WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
/* Gives hwndFrame the table (null: none). A frame holds one table; tables are not shared
 * (a table set on a second frame leaves the first). */
BOOL APIENTRY WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
HACCEL APIENTRY WinQueryAccelTable(HAB hab, HWND hwndFrame);
/* The table is gone, also from the frame that held it. */
BOOL APIENTRY WinDestroyAccelTable(HACCEL haccel);
/* When pqmsg is a key press (WM_CHAR without KC_KEYUP) matching an entry of haccel, rewrites
 * it into the entry's command for hwnd: WM_COMMAND, WM_SYSCOMMAND or WM_HELP with mp1 the
 * command and mp2 MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE), and answers TRUE. Character
 * entries match either case; Shift counts for them when the entry names Shift, Ctrl or Alt. */
BOOL APIENTRY WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg);

#ifdef __cplusplus
}
#endif

#endif
