/* Window state kept across runs in the window profile (hiniWin, "TVREDWIN.INI"): where each
 * frame window was, and the fonts and colours the user gave a window or control.
 *
 * Positions: application "WindowPosition", key the frame's id in lower-case hexadecimal
 * ("1" reader, "2" editor, "3" area list, "4" message list), value one SWP32 record.
 * Presentation parameters: application "%04x%04x" (the parent's id, then the window's own),
 * key "%08x" (the attribute type), value the attribute's bytes as the window reports them.
 *
 * Each window calls these on its own thread; the profile services serialise the file. Every
 * failure is only reported by the result, nothing is shown to the user, and a null profile
 * handle makes every call a harmless no-op. */
#ifndef DIALOGS_PROFILEFUNC_H
#define DIALOGS_PROFILEFUNC_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#include <stddef.h>

#define PRF_APP_WINDOWPOS   "WindowPosition"
#define CB_PRESPARAM_SAVE   256     /* bytes of an attribute value stored at most          */
#define CB_PRESPARAM_KEYS   80      /* bytes of key list read back: eight attributes       */
#define CB_PRESPARAM_VALUE  80      /* bytes of an attribute value read back at most       */
#define CY_CNRICON_MIN      16      /* the list containers' icons are never smaller        */

/* The stored window position: the window system's SWP as the program's 32-bit platform
 * lays it out, nine 32-bit fields. Our SWP holds pointer-sized handles, so the record is
 * its own structure, filled field by field. The handles mean nothing in the next run and
 * are stored as 0; fl holds the window's state (SWP_SHOW or SWP_HIDE, SWP_MINIMIZE,
 * SWP_MAXIMIZE, SWP_ACTIVATE), x/y/cx/cy its normal rectangle even when it was minimized or
 * maximized. */
#pragma pack(push, 1)
typedef struct _SWP32 {
    ULONG fl;                   /*  0 */
    LONG  cy;                   /*  4 */
    LONG  cx;                   /*  8 */
    LONG  y;                    /* 12 */
    LONG  x;                    /* 16 */
    ULONG hwndInsertBehind;     /* 20 always 0 */
    ULONG hwnd;                 /* 24 always 0 */
    ULONG ulReserved1;          /* 28 */
    ULONG ulReserved2;          /* 32 */
} SWP32, *PSWP32;
#pragma pack(pop)

static_assert(sizeof(SWP32) == 36, "the stored window position is 36 bytes");
static_assert(offsetof(SWP32, x) == 16, "SWP32 layout");
static_assert(offsetof(SWP32, hwnd) == 24, "SWP32 layout");

/* Stores the position of frame hwnd under its id. FALSE when hini or hwnd is null, the
 * frame has id 0, its position cannot be queried or the profile cannot be written. */
BOOL SaveWindowPos(HWND hwnd, HINI hini);

/* Places frame hwnd as stored: on top of its siblings, at the stored rectangle, in the
 * stored state (shown or hidden, minimized or maximized with the stored rectangle as the
 * one it goes back to), never activated. The rectangle is moved, and shrunk when it is
 * larger than the screen, so that the whole title bar lies on the present screen. FALSE
 * when hini or hwnd is null, the frame has id 0, or no complete record is stored; the
 * caller then places and shows the window itself. */
BOOL RestoreWindowPos(HWND hwnd, HINI hini);

/* Stores the current value of attribute idpp of hwnd, inherited values included (at most
 * CB_PRESPARAM_SAVE bytes), under the attribute type actually found. id is not used: the
 * application always comes from the window's and its parent's ids. FALSE when there is no
 * such value or it cannot be written. */
BOOL SavePresParam(HWND hwnd, ULONG id, ULONG idpp, HINI hini);

/* Applies the stored attributes of hwnd: those whose keys fit into the first
 * CB_PRESPARAM_KEYS bytes of the key list; a value that is empty, longer than
 * CB_PRESPARAM_VALUE bytes or under a key that is not a type skipped. id is not used. TRUE
 * when at least one attribute was applied. */
BOOL SetPresParam(HWND hwnd, ULONG id, HINI hini);

/* Subclass procedure of the area list's and the message list's containers. SM_SETOLDWNDPROC
 * (mp1 the previous procedure) must follow the subclassing at once; every message goes on
 * to that procedure. A changed presentation parameter is stored, and a new font makes the
 * containers' icons as large as its em height (at least CY_CNRICON_MIN). */
MRESULT EXPENTRY CnrListWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif /* DIALOGS_PROFILEFUNC_H */
