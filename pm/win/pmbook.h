/* The notebook control (WC_NOTEBOOK): pages in order, each with an optional major or minor
 * tab, a status line and a page window shown in the page area while the page is on top.
 *
 * Page ids are handed out by BKM_INSERTPAGE (never 0, never reused within a notebook). Major
 * pages start a section; the minor pages after a major page are its section, and the minor
 * tab row shows the minor tabs of the section on top. Pages with neither kind of tab are
 * reached by turning pages only.
 *
 * Turning pages: BKM_TURNTOPAGE, or the user (a click on a tab, the page buttons, Page Up /
 * Page Down). Every turn first asks the owner with BKN_PAGESELECTEDPENDING (mp2 a
 * PAGESELECTNOTIFY: the page on top and the page asked for); the owner may stop the turn by
 * setting ulPageIdNew to 0, or turn to another page itself with BKM_TURNTOPAGE, and then the
 * page first asked for is never shown. Only after that the page comes on top and
 * BKN_PAGESELECTED follows. Both are sent before BKM_TURNTOPAGE returns. A turn the user asks
 * for also waits for the owner's answer to BKN_PAGESELECTEDPENDING, which therefore arrives
 * as a sent message (while the owner's thread waits for messages), never blocking the display;
 * BKN_PAGESELECTED of such a turn is posted.
 *
 * Page windows: BKM_SETPAGEWINDOWHWND makes the window a child of the notebook (when it is
 * not one) and places it in the page area; a page inserted with BKA_AUTOPAGESIZE has its
 * window sized to the page area whenever that changes. The window keeps its thread; only its
 * face moves.
 *
 * The control's procedure runs on the display thread next to its widget. Texts are code page
 * 850; a '~' in a tab text marks the mnemonic.
 */
#ifndef PM_WIN_PMBOOK_H
#define PM_WIN_PMBOOK_H

#include "pm/win/pmwin.h"
#include "pm/win/pmdlg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Styles (the values the resource scripts use). */
#define BKS_BACKPAGESBR      0x0001u
#define BKS_BACKPAGESBL      0x0002u
#define BKS_BACKPAGESTR      0x0004u
#define BKS_BACKPAGESTL      0x0008u
#define BKS_MAJORTABRIGHT    0x0010u
#define BKS_MAJORTABLEFT     0x0020u
#define BKS_MAJORTABTOP      0x0040u
#define BKS_MAJORTABBOTTOM   0x0080u
#define BKS_SQUARETABS       0x0000u
#define BKS_ROUNDEDTABS      0x0100u
#define BKS_POLYGONTABS      0x0200u
#define BKS_SOLIDBIND        0x0000u
#define BKS_SPIRALBIND       0x0400u
#define BKS_STATUSTEXTLEFT   0x0000u
#define BKS_STATUSTEXTRIGHT  0x1000u
#define BKS_STATUSTEXTCENTER 0x2000u
#define BKS_TABTEXTLEFT      0x0000u
#define BKS_TABTEXTRIGHT     0x4000u
#define BKS_TABTEXTCENTER    0x8000u

/* Page styles (BKM_INSERTPAGE), page order (BKM_INSERTPAGE, BKM_QUERYPAGEID) and the kinds
 * BKM_QUERYPAGEID and BKM_QUERYPAGECOUNT look for. */
#define BKA_STATUSTEXTON  0x0001
#define BKA_MAJOR         0x0040
#define BKA_MINOR         0x0080
#define BKA_AUTOPAGESIZE  0x0100
#define BKA_END           0x0200

#define BKA_LAST          0x0002
#define BKA_FIRST         0x0004
#define BKA_NEXT          0x0008
#define BKA_PREV          0x0010
#define BKA_TOP           0x0020

/* BKM_DELETEPAGE */
#define BKA_SINGLE        0x0001
#define BKA_TAB           0x0002
#define BKA_ALL           0x0004

/* BKM_SETDIMENSIONS: mp1 MPFROM2SHORT(cx, cy) in pixels, mp2 which. */
#define BKA_MAJORTAB      0x0001
#define BKA_MINORTAB      0x0002
#define BKA_PAGEBUTTON    0x0100

/* Messages. mp1 is a page id unless said otherwise.
 *   BKM_INSERTPAGE         mp1 the page to insert next to (BKA_NEXT, BKA_PREV),
 *                          mp2 MPFROM2SHORT(page style, order): the new page id, 0 on failure.
 *   BKM_DELETEPAGE         mp2 BKA_SINGLE (the page), BKA_TAB (the page and its section),
 *                          BKA_ALL: TRUE.
 *   BKM_TURNTOPAGE         TRUE when the page exists.
 *   BKM_QUERYPAGECOUNT     mp1 the first page counted (0: the first page), mp2 BKA_END (to
 *                          the end), BKA_MAJOR / BKA_MINOR (up to the next such page).
 *   BKM_QUERYPAGEID        mp1 the reference page, mp2 MPFROM2SHORT(BKA_FIRST / BKA_LAST /
 *                          BKA_NEXT / BKA_PREV / BKA_TOP, 0 / BKA_MAJOR / BKA_MINOR): the
 *                          page, 0 when there is none.
 *   BKM_SETPAGEDATA        mp2 the ULONG data; BKM_QUERYPAGEDATA answers it.
 *   BKM_SETPAGEWINDOWHWND  mp2 the window (0: none); BKM_QUERYPAGEWINDOWHWND answers it.
 *   BKM_SETTABTEXT / BKM_SETSTATUSLINETEXT  mp2 the text (PSZ, copied).
 *   BKM_QUERYTABTEXT / BKM_QUERYSTATUSLINETEXT  mp2 a BOOKTEXT: the text, cut to
 *                          textLen - 1 bytes and terminated; the answer is the text's full
 *                          length (without its zero byte).
 *   BKM_QUERYPAGESTYLE     the page style.
 *   BKM_SETDIMENSIONS      see BKA_MAJORTAB above. */
#define BKM_DELETEPAGE          0x0354
#define BKM_INSERTPAGE          0x0355
#define BKM_TURNTOPAGE          0x0357
#define BKM_QUERYPAGECOUNT      0x0358
#define BKM_QUERYPAGEID         0x0359
#define BKM_QUERYPAGEDATA       0x035A
#define BKM_QUERYPAGEWINDOWHWND 0x035B
#define BKM_QUERYTABTEXT        0x035D
#define BKM_SETDIMENSIONS       0x035E
#define BKM_SETPAGEDATA         0x035F
#define BKM_SETPAGEWINDOWHWND   0x0360
#define BKM_SETSTATUSLINETEXT   0x0361
#define BKM_SETTABTEXT          0x0363
#define BKM_QUERYPAGESTYLE      0x0365
#define BKM_QUERYSTATUSLINETEXT 0x0366

/* Notifications (WM_CONTROL, mp1 MPFROM2SHORT(id, BKN_*)). */
#define BKN_PAGESELECTED        130 /* mp2 PPAGESELECTNOTIFY */
#define BKN_NEWPAGESIZE         131 /* mp2 the notebook */
#define BKN_PAGEDELETED         133 /* mp2 PDELETENOTIFY */
#define BKN_PAGESELECTEDPENDING 134 /* mp2 PPAGESELECTNOTIFY */

typedef struct _PAGESELECTNOTIFY {
    HWND hwndBook;
    ULONG ulPageIdCur;
    ULONG ulPageIdNew;
} PAGESELECTNOTIFY, *PPAGESELECTNOTIFY;

typedef struct _DELETENOTIFY {
    HWND hwndBook;
    HWND hwndPage;
    ULONG ulAppPageData;
} DELETENOTIFY, *PDELETENOTIFY;

typedef struct _BOOKTEXT {
    PSZ pString;
    ULONG textLen;
} BOOKTEXT, *PBOOKTEXT;

#ifdef __cplusplus
}
#endif

#endif /* PM_WIN_PMBOOK_H */
