/* The window system's core: anchor blocks, message queues, sent and posted messages, window
 * classes, object windows and plain windows with their window words.
 *
 * Every thread that owns windows has a queue of its own. A message posted to a window goes to
 * the queue of the thread that created it; a message sent to a window runs its procedure on
 * that thread: directly when the sender is that thread, otherwise the sender hands it over and
 * waits, serving the messages sent to itself meanwhile, so that two threads sending to each
 * other never deadlock. A window whose thread has no queue any more, or whose thread was
 * abandoned (DosKillThread), answers every send with 0 at once and takes no posts.
 *
 * Window message numbers are those the system stores and computes with (WM_USER is 0x1000);
 * the other constants are this platform's own.
 */
#ifndef PM_WIN_PMWIN_H
#define PM_WIN_PMWIN_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* ---- types ---------------------------------------------------------------------------- */

typedef LHANDLE HWND, *PHWND;
typedef LHANDLE HMQ, *PHMQ;
typedef HAB *PHAB;

typedef void *MPARAM, **PMPARAM;
typedef void *MRESULT, **PMRESULT;

typedef MRESULT (EXPENTRY *PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL, *PPOINTL;

typedef struct _QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;     /* milliseconds since the layer started */
    POINTL ptl;
    ULONG reserved;
} QMSG, *PQMSG;

/* What WM_CREATE carries in mp2 (mp1 is the control data). */
typedef struct _CREATESTRUCT {
    PVOID pPresParams;
    PVOID pCtlData;
    ULONG id;
    HWND hwndInsertBehind;
    HWND hwndOwner;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    ULONG flStyle;
    PCSZ pszText;
    PCSZ pszClass;
    HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

/* ---- packing values into message parameters and results ------------------------------ */

#define MPVOID                ((MPARAM)0)
#define MPFROMP(p)            ((MPARAM)(p))
#define MPFROMHWND(h)         ((MPARAM)(uintptr_t)(h))
#define MPFROMLONG(l)         ((MPARAM)(uintptr_t)(ULONG)(l))
#define MPFROMSHORT(s)        ((MPARAM)(uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2)  ((MPARAM)(uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define MPFROMCHAR(c)         ((MPARAM)(uintptr_t)(UCHAR)(c))

#define PVOIDFROMMP(mp)       ((PVOID)(mp))
#define HWNDFROMMP(mp)        ((HWND)(uintptr_t)(mp))
#define LONGFROMMP(mp)        ((ULONG)(uintptr_t)(mp))
#define SHORT1FROMMP(mp)      ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp)      ((USHORT)((uintptr_t)(mp) >> 16))
#define CHAR1FROMMP(mp)       ((UCHAR)(uintptr_t)(mp))

#define MRFROMP(p)            ((MRESULT)(p))
#define MRFROMLONG(l)         ((MRESULT)(uintptr_t)(ULONG)(l))
#define MRFROMSHORT(s)        ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(s1, s2)  ((MRESULT)(uintptr_t)((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16)))
#define PVOIDFROMMR(mr)       ((PVOID)(mr))
#define LONGFROMMR(mr)        ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr)      ((USHORT)(uintptr_t)(mr))
#define SHORT2FROMMR(mr)      ((USHORT)((uintptr_t)(mr) >> 16))

/* ---- window messages ------------------------------------------------------------------ */

#define WM_NULL     0x0000
#define WM_CREATE   0x0001
#define WM_DESTROY  0x0002
#define WM_SIZE     0x0007
#define WM_SETFOCUS 0x000F
#define WM_COMMAND  0x0020
#define WM_PAINT    0x0023
#define WM_TIMER    0x0024
#define WM_CLOSE    0x0029
#define WM_QUIT     0x002A
#define WM_CONTROL  0x0030
#define WM_USER     0x1000

/* Messages of windows with a face (frames, clients, controls). */
#define WM_MOVE             0x0006
#define WM_QUERYWINDOWPARAMS 0x0008
#define WM_SETWINDOWPARAMS  0x0009
#define WM_ACTIVATE         0x000D
#define WM_SAVEAPPLICATION  0x003E
#define WM_MINMAXFRAME      0x0046
#define WM_PRESPARAMCHANGED 0x005E
#define WM_MOUSEMOVE        0x0070
#define WM_BUTTON1DOWN      0x0071
#define WM_BUTTON1UP        0x0072
#define WM_BUTTON1DBLCLK    0x0073
#define WM_BUTTON2DOWN      0x0074
#define WM_BUTTON2UP        0x0075
#define WM_BUTTON2DBLCLK    0x0076
#define WM_CHAR             0x007A
#define WM_CONTEXTMENU      0x0084

/* WM_CHAR: mp1 is (flags, repeat count, scan code), mp2 is (character, virtual key). */
#define KC_NONE        0x0000
#define KC_CHAR        0x0001
#define KC_VIRTUALKEY  0x0002
#define KC_SCANCODE    0x0004
#define KC_SHIFT       0x0008
#define KC_CTRL        0x0010
#define KC_ALT         0x0020
#define KC_KEYUP       0x0040
#define KC_PREVDOWN    0x0080
#define KC_LONEKEY     0x0100
#define KC_DEADKEY     0x0200
#define KC_COMPOSITE   0x0400
#define KC_INVALIDCOMP 0x0800

#define MPFROMSH2CH(s, uch1, uch2) \
    ((MPARAM)(uintptr_t)((ULONG)(USHORT)(s) | ((ULONG)(UCHAR)(uch1) << 16) | ((ULONG)(UCHAR)(uch2) << 24)))
#define CHAR3FROMMP(mp)       ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp)       ((UCHAR)((uintptr_t)(mp) >> 24))

/* Virtual keys (the resource scripts' accelerator tables name the same values). */
#define VK_BACKSPACE 0x01
#define VK_TAB       0x02
#define VK_BACKTAB   0x03
#define VK_NEWLINE   0x04
#define VK_ENTER     0x05
#define VK_ESC       0x06
#define VK_SPACE     0x07
#define VK_PAGEUP    0x08
#define VK_PAGEDOWN  0x09
#define VK_END       0x0A
#define VK_HOME      0x0B
#define VK_LEFT      0x0C
#define VK_UP        0x0D
#define VK_RIGHT     0x0E
#define VK_DOWN      0x0F
#define VK_INSERT    0x10
#define VK_DELETE    0x11
#define VK_SHIFT     0x12
#define VK_CTRL      0x13
#define VK_ALT       0x14
#define VK_F1        0x21
#define VK_F2        0x22
#define VK_F3        0x23
#define VK_F4        0x24
#define VK_F5        0x25
#define VK_F6        0x26
#define VK_F7        0x27
#define VK_F8        0x28
#define VK_F9        0x29
#define VK_F10       0x2A
#define VK_F11       0x2B
#define VK_F12       0x2C

/* ---- special windows, relations, window words ---------------------------------------- */

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT  ((HWND)2)
#define HWND_TOP     ((HWND)3)
#define HWND_BOTTOM  ((HWND)4)

/* WinQueryWindow */
#define QW_NEXT   0 /* the sibling below */
#define QW_PREV   1 /* the sibling above */
#define QW_TOP    2 /* the topmost child */
#define QW_BOTTOM 3 /* the lowest child */
#define QW_OWNER  4
#define QW_PARENT 5

/* Window words: offsets 0, 4, 8, ... name the pointer-sized slots 0, 1, 2, ... of the
 * class's window data (cbWindowData bytes, 4 per slot); negative offsets are the window's
 * own values. */
#define QWL_USER   0
#define QWS_ID     (-1)
#define QWL_ID     QWS_ID
#define QWL_STYLE  (-2)
#define QWP_PFNWP  (-3)
#define QWL_HMQ    (-4)

/* Window styles (the high word; the low word belongs to the class). */
#define WS_VISIBLE      0x80000000u
#define WS_DISABLED     0x40000000u
#define WS_CLIPCHILDREN 0x20000000u
#define WS_CLIPSIBLINGS 0x10000000u
#define WS_PARENTCLIP   0x08000000u
#define WS_SAVEBITS     0x04000000u
#define WS_SYNCPAINT    0x02000000u
#define WS_MINIMIZED    0x01000000u
#define WS_MAXIMIZED    0x00800000u
#define WS_ANIMATE      0x00400000u
#define WS_GROUP        0x00010000u
#define WS_TABSTOP      0x00020000u
#define WS_MULTISELECT  0x00040000u

/* Class styles (WinRegisterClass); kept, without effect on this platform. */
#define CS_MOVENOTIFY   0x00000001u
#define CS_SIZEREDRAW   0x00000004u
#define CS_CLIPCHILDREN 0x20000000u
#define CS_SYNCPAINT    0x02000000u

/* WinPeekMsg */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE   0x0001

/* ---- anchor blocks and queues --------------------------------------------------------- */

/* The calling thread's anchor block; calling it again on the same thread gives the same one
 * (each call needs its WinTerminate). The first in the process starts the display thread. */
HAB APIENTRY WinInitialize(ULONG flOptions);
/* The last WinTerminate in the process stops the display thread. */
BOOL APIENTRY WinTerminate(HAB hab);

/* One queue per thread; a second one on the same thread fails. cmsg is not a limit here. */
HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg);
/* Destroys the queue's windows (on the queue's own thread with WM_DESTROY) and releases every
 * sender still waiting on it with 0. */
BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq);
/* Shutdown messages are not sent on this platform; the flag is kept. */
BOOL APIENTRY WinCancelShutdown(HMQ hmq, BOOL fCancelAlways);

/* The next posted message for hwndFilter (0: any) in msgFilterFirst..msgFilterLast (both 0:
 * any), serving sent messages while it waits. WM_QUIT passes every filter; for it the answer
 * is FALSE, and also when the thread has no queue or its queue was closed. */
BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                        ULONG msgFilterLast);
/* As WinGetMsg without waiting: FALSE when no message is there. */
BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                         ULONG msgFilterLast, ULONG fl);
MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg);

/* Posts to the window's queue; hwnd 0 posts to the calling thread's queue. */
BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL APIENTRY WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The window procedure's answer, or 0 for an invalid window or one that can no longer
 * receive. */
MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Semaphore waits that serve the messages sent to the calling thread while they wait. */
APIRET APIENTRY WinWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET APIENTRY WinRequestMutexSem(HMTX hmtx, ULONG ulTimeout);

/* ---- classes and windows ------------------------------------------------------------- */

/* Registering a class name again replaces its procedure, style and window data size.
 * cbWindowData is a multiple of 4 (rounded up). */
BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                               ULONG cbWindowData);

/* An object window (hwndParent HWND_OBJECT) or a plain window owned by the calling thread,
 * which must have a queue. WM_CREATE is sent with pCtlData in mp1 and the CREATESTRUCT in mp2;
 * a procedure that answers TRUE fails the creation (the answer is then 0). */
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle,
                              LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner,
                              HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                              PVOID pPresParams);
/* WM_DESTROY to the window and then to its children, after which the handles are invalid for
 * good (a handle is never given out twice). From another thread the destruction runs on the
 * window's own thread; a window whose thread can no longer receive is dropped silently. */
BOOL APIENTRY WinDestroyWindow(HWND hwnd);
/* WM_CLOSE posts WM_QUIT to the window's queue; everything else answers 0. */
MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

BOOL APIENTRY WinIsWindow(HAB hab, HWND hwnd);
/* The topmost direct child of hwndParent with that id. */
HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id);
HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd);
/* hwndNewParent HWND_DESKTOP or HWND_OBJECT makes it top-level again; it becomes the topmost
 * child of its new parent. */
BOOL APIENTRY WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL APIENTRY WinSetOwner(HWND hwnd, HWND hwndNewOwner);
HAB APIENTRY WinQueryAnchorBlock(HWND hwnd);
/* Installs a new window procedure and answers the previous one (0 for an invalid window). */
PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

/* Window words. WinSetWindowULong on a slot stores the value zero-extended; WinQueryWindowULong
 * answers the slot's low 32 bits. An offset beyond the class's window data fails (FALSE, 0). */
BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index);
BOOL APIENTRY WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
USHORT APIENTRY WinQueryWindowUShort(HWND hwnd, LONG index);

/* ---- alarms, texts of the resource library, message boxes ---------------------------- */

/* WinAlarm: recorded in the layer's alarm log and sounded by the display's bell. */
#define WA_WARNING 0
#define WA_NOTE    1
#define WA_ERROR   2
BOOL APIENTRY WinAlarm(HWND hwndDesktop, ULONG rgfType);

/* String id of the string table / message id of the message table of module hmod, copied
 * into pchBuffer: at most cchMax - 1 characters and a terminating zero. Answers the number
 * of characters copied, 0 when there is no such text, hmod is not a loaded resource library
 * (the program file itself, NULLHANDLE, holds no texts here), cchMax is below 1 or pchBuffer
 * is null. The library is read once per loaded module. */
LONG APIENTRY WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);
LONG APIENTRY WinLoadMessage(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer);

/* Message box buttons (one of), icon (one of), default button and modality. */
#define MB_OK               0x0000u
#define MB_OKCANCEL         0x0001u
#define MB_RETRYCANCEL      0x0002u
#define MB_ABORTRETRYIGNORE 0x0003u
#define MB_YESNO            0x0004u
#define MB_YESNOCANCEL      0x0005u
#define MB_CANCEL           0x0006u
#define MB_ENTER            0x0007u
#define MB_ENTERCANCEL      0x0008u
#define MB_NOICON           0x0000u
#define MB_ICONQUESTION     0x0010u
#define MB_ICONEXCLAMATION  0x0020u
#define MB_ICONASTERISK     0x0030u
#define MB_ICONHAND         0x0040u
#define MB_QUERY            MB_ICONQUESTION
#define MB_WARNING          MB_ICONEXCLAMATION
#define MB_INFORMATION      MB_ICONASTERISK
#define MB_NOTE             MB_ICONASTERISK
#define MB_ERROR            MB_ICONHAND
#define MB_CRITICAL         MB_ICONHAND
#define MB_DEFBUTTON1       0x0000u
#define MB_DEFBUTTON2       0x0100u
#define MB_DEFBUTTON3       0x0200u
#define MB_APPLMODAL        0x0000u
#define MB_SYSTEMMODAL      0x1000u
#define MB_MOVEABLE         0x4000u

/* The button that ended a message box. */
#define MBID_OK     1
#define MBID_CANCEL 2
#define MBID_ABORT  3
#define MBID_RETRY  4
#define MBID_IGNORE 5
#define MBID_YES    6
#define MBID_NO     7
#define MBID_HELP   8
#define MBID_ENTER  9
#define MBID_ERROR  0xFFFF

/* Shows a message box with pszText (code page 850) and the caption pszCaption (null: none)
 * and answers the button pressed. The box is opened on the display thread, which goes on
 * serving the display; the calling thread waits for the answer, serving the messages sent
 * to it meanwhile. MBID_ERROR, without a box, for a thread that has no message queue (or a
 * closed one), a null text or an unknown button combination; and when the queue is closed
 * or the display stops while the box is open. */
ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                             ULONG idWindow, ULONG flStyle);

/* ==== windows with a face: frames, positions, focus, timers, texts, painting ============ */

typedef LHANDLE HPS, *PHPS;
typedef CHAR *PCH;

typedef struct _RECTL {
    LONG xLeft;
    LONG yBottom;
    LONG xRight; /* exclusive */
    LONG yTop;   /* exclusive */
} RECTL, *PRECTL;

/* A window's position as WinQueryWindowPos reports it, in PM's field order. The handles are
 * pointer-sized here, so the record is larger than the nine 32-bit fields of the original
 * platform; what is stored in a file is the program's own 32-bit record. */
typedef struct _SWP {
    ULONG fl;
    LONG cy;
    LONG cx;
    LONG y;
    LONG x;
    HWND hwndInsertBehind;
    HWND hwnd;
    ULONG ulReserved1;
    ULONG ulReserved2;
} SWP, *PSWP;

/* WinSetWindowPos options. */
#define SWP_SIZE       0x0001u
#define SWP_MOVE       0x0002u
#define SWP_ZORDER     0x0004u
#define SWP_SHOW       0x0008u
#define SWP_HIDE       0x0010u
#define SWP_NOREDRAW   0x0020u
#define SWP_NOADJUST   0x0040u
#define SWP_ACTIVATE   0x0080u
#define SWP_DEACTIVATE 0x0100u
#define SWP_MINIMIZE   0x0400u
#define SWP_MAXIMIZE   0x0800u
#define SWP_RESTORE    0x1000u

/* Frame window words: where a minimized or maximized frame goes back to. */
#define QWS_XRESTORE  (-0x10)
#define QWS_YRESTORE  (-0x11)
#define QWS_CXRESTORE (-0x12)
#define QWS_CYRESTORE (-0x13)

/* Frame creation flags (the resource scripts name the same values). */
#define FCF_TITLEBAR        0x00000001u
#define FCF_SYSMENU         0x00000002u
#define FCF_MENU            0x00000004u
#define FCF_SIZEBORDER      0x00000008u
#define FCF_MINBUTTON       0x00000010u
#define FCF_MAXBUTTON       0x00000020u
#define FCF_MINMAX          0x00000030u
#define FCF_VERTSCROLL      0x00000040u
#define FCF_HORZSCROLL      0x00000080u
#define FCF_DLGBORDER       0x00000100u
#define FCF_BORDER          0x00000200u
#define FCF_SHELLPOSITION   0x00000400u
#define FCF_TASKLIST        0x00000800u
#define FCF_NOBYTEALIGN     0x00001000u
#define FCF_NOMOVEWITHOWNER 0x00002000u
#define FCF_ICON            0x00004000u
#define FCF_ACCELTABLE      0x00008000u
#define FCF_SYSMODAL        0x00010000u
#define FCF_SCREENALIGN     0x00020000u
#define FCF_MOUSEALIGN      0x00040000u
#define FCF_AUTOICON        0x00100000u
#define FCF_CLOSEBUTTON     0x00200000u
#define FCF_STANDARD        0x0000CC3Fu

/* Ids of the frame controls. */
#define FID_SYSMENU    0x8002
#define FID_TITLEBAR   0x8003
#define FID_MINMAX     0x8004
#define FID_MENU       0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT     0x8008

/* The class of frame windows. */
#define WC_FRAME ((PCSZ) "#1")

/* WinQuerySysValue */
#define SV_CXSCREEN    20
#define SV_CYSCREEN    21
#define SV_CXVSCROLL   22
#define SV_CYHSCROLL   23
#define SV_CYTITLEBAR  30
#define SV_CYMENU      31
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CXDLGFRAME  9
#define SV_CYDLGFRAME  10

/* A standard frame window on the desktop (or another parent) with a client of pszClass (0 or
 * "" for none), whose procedure runs on the calling thread. The frame is created invisible
 * unless flStyle has WS_VISIBLE; *pflCreate names its parts (FCF_*), the menu bar and the
 * accelerator table come from hmod's resource library under idResources, which is also the
 * frame's window id. The client (id FID_CLIENT) gets WM_CREATE before the call returns.
 * Answers the frame, 0 on failure (a client whose WM_CREATE answers TRUE fails it). */
HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                 PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient,
                                 HMODULE hmod, ULONG idResources, PHWND phwndClient);

/* Positions count from the bottom left of the parent (the desktop: the screen). WM_MOVE and
 * WM_SIZE (mp1 old, mp2 new size) are sent before the call returns; a frame gets
 * WM_MINMAXFRAME before it is minimized, maximized or restored. */
BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx,
                              LONG cy, ULONG fl);
/* fl tells the state: SWP_MINIMIZE, SWP_MAXIMIZE, SWP_SHOW or SWP_HIDE, SWP_ACTIVATE. */
BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow);
BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable);
/* Visible: the window and all its ancestors have WS_VISIBLE. */
BOOL APIENTRY WinIsWindowVisible(HWND hwnd);
BOOL APIENTRY WinIsWindowEnabled(HWND hwnd);
/* Moves the keyboard focus; WM_SETFOCUS to the window losing it and to the one getting it
 * have been sent when the call returns. */
BOOL APIENTRY WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND APIENTRY WinQueryFocus(HWND hwndDesktop);
HWND APIENTRY WinQueryActiveWindow(HWND hwndDesktop);
/* A suggested place for the next top-level frame: cascaded from the top left of the screen,
 * 2/3 of its width and height. fl is SWP_SIZE | SWP_MOVE. */
BOOL APIENTRY WinQueryTaskSizePos(HAB hab, ULONG flags, PSWP pswp);
LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
/* Where the mouse pointer is, in desktop coordinates counted from the bottom left of the
 * screen (as every position of the layer). FALSE for another window than HWND_DESKTOP or
 * a null pptl. */
BOOL APIENTRY WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);

/* A timer of hwnd (id 1 to 0x7FFF): WM_TIMER (mp1 the id) is posted to its thread every ulTimeout
 * milliseconds, never more than one waiting at a time. Starting a running id again restarts it. */
ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

/* Window texts are code page 850; the frame's is its title. */
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText);
/* Copies at most cchBufferMax - 1 characters and a zero; answers the number copied. */
LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG APIENTRY WinQueryWindowTextLength(HWND hwnd);

/* Colour indices of a presentation space. Indices of 0x01000000 and up name RGB colours
 * (0x01RRGGBB), which GpiQueryColorIndex hands out so that no colour is ever rounded. */
#define CLR_FALSE      (-5L)
#define CLR_TRUE       (-4L)
#define CLR_DEFAULT    (-3L)
#define CLR_WHITE      (-2L)
#define CLR_BLACK      (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE       1L
#define CLR_RED        2L
#define CLR_PINK       3L
#define CLR_GREEN      4L
#define CLR_CYAN       5L
#define CLR_YELLOW     6L
#define CLR_NEUTRAL    7L
#define CLR_DARKGRAY   8L
#define CLR_DARKBLUE   9L
#define CLR_DARKRED    10L
#define CLR_DARKPINK   11L
#define CLR_DARKGREEN  12L
#define CLR_DARKCYAN   13L
#define CLR_BROWN      14L
#define CLR_PALEGRAY   15L

/* Painting: only within WM_PAINT of the window (WinBeginPaint with hps 0), or at any time
 * with a presentation space of WinGetPS. The operations are recorded and shown when the
 * presentation space ends. */
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL APIENTRY WinEndPaint(HPS hps);
HPS APIENTRY WinGetPS(HWND hwnd);
BOOL APIENTRY WinReleasePS(HPS hps);
BOOL APIENTRY WinFillRect(HPS hps, PRECTL prcl, LONG lColor);
/* Marks prcl (null: all of it) to be painted: WM_PAINT follows. */
BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL APIENTRY WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
/* (0, 0, cx, cy) of the window. */
BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL APIENTRY WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
/* The index of an RGB colour in hps (always found: see the colour indices above). */
LONG APIENTRY GpiQueryColorIndex(HPS hps, ULONG flOptions, LONG lRgbColor);

/* The measures of the font of a presentation space (the window's PP_FONTNAMESIZE). */
typedef struct _FONTMETRICS {
    CHAR szFamilyname[32];
    CHAR szFacename[32];
    LONG lEmHeight;
    LONG lXHeight;
    LONG lMaxAscender;
    LONG lMaxDescender;
    LONG lMaxBaselineExt;
    LONG lAveCharWidth;
    LONG lMaxCharInc;
    LONG lEmInc;
} FONTMETRICS, *PFONTMETRICS;
BOOL APIENTRY GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

/* ---- presentation parameters ----------------------------------------------------------- */

#define PP_FOREGROUNDCOLOR      1L
#define PP_FOREGROUNDCOLORINDEX 2L
#define PP_BACKGROUNDCOLOR      3L
#define PP_BACKGROUNDCOLORINDEX 4L
#define PP_HILITEFOREGROUNDCOLOR      5L
#define PP_HILITEFOREGROUNDCOLORINDEX 6L
#define PP_HILITEBACKGROUNDCOLOR      7L
#define PP_HILITEBACKGROUNDCOLORINDEX 8L
#define PP_BORDERCOLOR          13L
#define PP_BORDERCOLORINDEX     14L
#define PP_FONTNAMESIZE         15L

/* WinQueryPresParam options. */
#define QPF_NOINHERIT     0x0001u /* only the window's own value */
#define QPF_ID1COLORINDEX 0x0002u /* id1 is a colour index attribute: answer its RGB */
#define QPF_ID2COLORINDEX 0x0004u
#define QPF_PURERGBCOLOR  0x0008u
#define QPF_VALIDFLAGS    0x000Fu

/* Sets an attribute of hwnd (cbParam bytes of pbParam; colours are 4-byte RGB values,
 * 0x00RRGGBB, or CLR_* indices for the *INDEX ids, fonts "size.name" strings with their zero).
 * WM_PRESPARAMCHANGED (mp1 the id) goes to the window and to every descendant that inherits
 * the value. */
BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
/* The value of id1 or id2 (0: not asked), searched on hwnd and then its parents unless
 * QPF_NOINHERIT; *pulId tells which attribute was found. Answers the bytes copied, 0 when
 * none was found. */
ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf,
                                 PVOID pbBuf, ULONG fs);
BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id);

/* Attributes given at a window's creation (pPresParams of WinCreateWindow): cb bytes of
 * PARAM entries follow, each its id, its cb and cb bytes of value, one after the other
 * without padding. The window has them before its WM_CREATE, as if set with
 * WinSetPresParam; an entry that does not fit into cb ends the list. */
#pragma pack(push, 1)
typedef struct _PARAM {
    ULONG id;
    ULONG cb;
    BYTE ab[1];
} PARAM, *PPARAM;
typedef struct _PRESPARAMS {
    ULONG cb;
    PARAM aparam[1];
} PRESPARAMS, *PPRESPARAMS;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif
#endif
