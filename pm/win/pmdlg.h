/* Dialogs from the templates of the resource library, and the simple controls: static texts,
 * group boxes, push buttons, check boxes, entry fields, spin buttons and combination boxes.
 *
 * A dialog's face lives on the display thread; its procedure runs on the thread that loaded
 * it. WinProcessDlg runs the dialog's loop on that thread with the owner disabled, serving the
 * messages sent to it, so a dialog is modal to its owner only and never stops the display.
 *
 * Every control is a window whose procedure runs on the display thread next to its widget.
 * A notification a control raises because of the user's input is posted to its owner; one it
 * raises while it executes a message from a thread is sent before that message returns.
 *
 * Message numbers are the system's; styles are the values the resource scripts use.
 */
#ifndef PM_WIN_PMDLG_H
#define PM_WIN_PMDLG_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- control classes ------------------------------------------------------------------ */

#define WC_COMBOBOX   ((PCSZ) "#2")
#define WC_BUTTON     ((PCSZ) "#3")
#define WC_STATIC     ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_LISTBOX    ((PCSZ) "#7")
#define WC_MLE        ((PCSZ) "#10")
#define WC_SPINBUTTON ((PCSZ) "#32")
#define WC_CONTAINER  ((PCSZ) "#37")
#define WC_VALUESET   ((PCSZ) "#39")
#define WC_NOTEBOOK   ((PCSZ) "#40")

/* ---- window styles of dialog templates ------------------------------------------------ */

#ifndef WS_CLIPCHILDREN
#define WS_CLIPCHILDREN 0x20000000u
#endif
#ifndef WS_CLIPSIBLINGS
#define WS_CLIPSIBLINGS 0x10000000u
#endif
#ifndef WS_SAVEBITS
#define WS_SAVEBITS     0x04000000u
#endif
#ifndef WS_GROUP
#define WS_GROUP        0x00010000u
#endif
#ifndef WS_TABSTOP
#define WS_TABSTOP      0x00020000u
#endif

/* ---- dialog messages and results ------------------------------------------------------ */

/* mp1: the control that gets the focus unless the procedure answers TRUE ("I set the
 * focus"); mp2: the creation parameter of WinDlgBox/WinLoadDlg. */
#define WM_INITDLG          0x003B
/* mp1: the number n of a placeholder %n; the answer is its text (PSZ, read at once), or 0. */
#define WM_SUBSTITUTESTRING 0x003C

#define DID_OK     1
#define DID_CANCEL 2
#define DID_ERROR  0xFFFF

/* Low word of WM_COMMAND's mp2: where the command came from. */
#ifndef CMDSRC_PUSHBUTTON
#define CMDSRC_OTHER       0
#define CMDSRC_PUSHBUTTON  1
#define CMDSRC_MENU        2
#define CMDSRC_ACCELERATOR 3
#endif

/* ---- dialogs -------------------------------------------------------------------------- */

/* Creates dialog idDlg of the resource library hmod with the procedure pfnDlgProc (null: the
 * default procedure) and sends it WM_INITDLG. Top-level when hwndParent is HWND_DESKTOP,
 * otherwise a child of hwndParent. Shown when the template says WS_VISIBLE. NULLHANDLE when
 * the calling thread has no message queue or the template does not exist. */
HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         ULONG idDlg, PVOID pCreateParams);
/* Shows the dialog and runs its loop until it is dismissed, with its owner disabled, and
 * answers the result. DID_ERROR when the loop ends with WM_QUIT (which is posted again for
 * the loop outside) or because the thread's queue was closed. */
ULONG APIENTRY WinProcessDlg(HWND hwndDlg);
/* WinLoadDlg, WinProcessDlg and WinDestroyWindow; DID_ERROR when it cannot be loaded. */
ULONG APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         ULONG idDlg, PVOID pCreateParams);
/* Hides the dialog and ends its loop with usResult; the dialog stays until destroyed. */
BOOL APIENTRY WinDismissDlg(HWND hwndDlg, ULONG usResult);
/* WM_COMMAND dismisses with the command's id; WM_CLOSE posts WM_COMMAND DID_CANCEL; the
 * system menu's Close (WM_SYSCOMMAND SC_CLOSE) posts WM_CLOSE;
 * WM_INITDLG answers FALSE; everything else as WinDefWindowProc, except that WM_CLOSE never
 * ends the thread's loop. */
MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

MRESULT APIENTRY WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1,
                                   MPARAM mp2);
/* The text of a control (code page 850): at most cchBufferMax - 1 characters and a zero;
 * answers the number copied. */
ULONG APIENTRY WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax,
                                   PSZ pchBuffer);
BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
/* A control's text as a number; FALSE (and *pResult 0) when it is not one. */
BOOL APIENTRY WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, PSHORT pResult, BOOL fSigned);
BOOL APIENTRY WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned);

/* Copies pszSrc into pszDst (at most cchDstMax - 1 characters and a zero), replacing each %n
 * (n a digit) with the answer of WM_SUBSTITUTESTRING sent to hwnd; a placeholder without an
 * answer becomes empty. Answers the length written. */
LONG APIENTRY WinSubstituteStrings(HWND hwnd, PCSZ pszSrc, LONG cchDstMax, PSZ pszDst);

/* ---- static controls ------------------------------------------------------------------ */

#define SS_TEXT     0x0001u
#define SS_GROUPBOX 0x0002u
#define SS_AUTOSIZE 0x0040u

#define DT_LEFT      0x0000u
#define DT_CENTER    0x0100u
#define DT_RIGHT     0x0200u
#define DT_TOP       0x0000u
#define DT_VCENTER   0x0400u
#define DT_BOTTOM    0x0800u
#define DT_WORDBREAK 0x1000u
#define DT_MNEMONIC  0x2000u

/* ---- buttons -------------------------------------------------------------------------- */

#define BS_PUSHBUTTON      0x0000u
#define BS_CHECKBOX        0x0001u
#define BS_AUTOCHECKBOX    0x0002u
#define BS_RADIOBUTTON     0x0003u
#define BS_AUTORADIOBUTTON 0x0004u
#define BS_3STATE          0x0005u
#define BS_AUTO3STATE      0x0006u
#define BS_PRIMARYSTYLES   0x000Fu
#define BS_DEFAULT         0x0100u
#define BS_NOPOINTERFOCUS  0x0200u
#define BS_HELP            0x0400u

/* Simulates a click (mp1 TRUE: up only, nothing happens). */
#define BM_CLICK      0x0120
/* 0 unchecked, 1 checked, 2 indeterminate. */
#define BM_QUERYCHECK 0x0124
/* mp1: the new state (0, 1, or 2 for a three-state box); answers the previous one. */
#define BM_SETCHECK   0x0125
/* mp1: TRUE makes the push button the dialog's default button. */
#define BM_SETDEFAULT 0x0126

/* Notification codes of WM_CONTROL (high word of mp1; low word the id; mp2 the control). */
#define BN_CLICKED    1
#define BN_DBLCLICKED 2

/* ---- entry fields --------------------------------------------------------------------- */

#define ES_LEFT       0x0000u
#define ES_CENTER     0x0001u
#define ES_RIGHT      0x0002u
#define ES_AUTOSCROLL 0x0004u
#define ES_MARGIN     0x0008u
#define ES_AUTOTAB    0x0010u
#define ES_READONLY   0x0020u
#define ES_UNREADABLE 0x0080u

/* Answers whether the text changed since the last query, and forgets it. */
#define EM_QUERYCHANGED  0x0140
/* Answers MRFROM2SHORT(first, last): the selection from first up to before last. */
#define EM_QUERYSEL      0x0141
/* mp1: MPFROM2SHORT(first, last). */
#define EM_SETSEL        0x0142
/* mp1: the most characters the field holds (a longer text is cut). The default is 32. */
#define EM_SETTEXTLIMIT  0x0143
#define EM_CUT           0x0144
#define EM_COPY          0x0145
#define EM_CLEAR         0x0146
#define EM_PASTE         0x0147
#define EM_QUERYREADONLY 0x014A
/* mp1: TRUE for read-only; answers the previous state. */
#define EM_SETREADONLY   0x014B

#define EN_SETFOCUS  0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE    0x0004

/* ---- spin buttons --------------------------------------------------------------------- */

#define SPBS_ALLCHARACTERS 0x0000u
#define SPBS_NUMERICONLY   0x0001u
#define SPBS_READONLY      0x0002u
#define SPBS_JUSTLEFT      0x0000u
#define SPBS_JUSTRIGHT     0x0004u
#define SPBS_JUSTCENTER    0x0008u
#define SPBS_SERVANT       0x0000u
#define SPBS_MASTER        0x0010u
#define SPBS_NOBORDER      0x0020u
#define SPBS_PADWITHZEROS  0x0080u
#define SPBS_FASTSPIN      0x0100u

/* mp1: LONG upper limit, mp2: LONG lower limit. */
#define SPBM_SETLIMITS        0x0207
/* mp1: PLONG upper, mp2: PLONG lower (either may be null). */
#define SPBM_QUERYLIMITS      0x0201
/* mp1: LONG value, clamped to the limits. */
#define SPBM_SETCURRENTVALUE  0x0208
/* mp1: PLONG that receives the value (null: none); mp2: MPFROM2SHORT(0, SPBQ_*). Answers
 * TRUE when the field holds a number within the limits; otherwise FALSE, and the value
 * received is the last valid one. */
#define SPBM_QUERYVALUE       0x0205
/* mp1: how many steps; beyond a limit it goes round to the other. */
#define SPBM_SPINUP           0x0203
#define SPBM_SPINDOWN         0x0204

#define SPBQ_UPDATEIFVALID 0 /* a valid entry becomes the value */
#define SPBQ_ALWAYSUPDATE  1 /* as above; an invalid one is replaced by the last valid value */
#define SPBQ_DONOTUPDATE   3 /* only asks */

#define SPBN_UPARROW   0x020A
#define SPBN_DOWNARROW 0x020B
#define SPBN_CHANGE    0x020D
#define SPBN_SETFOCUS  0x020E
#define SPBN_KILLFOCUS 0x020F

/* ---- combination boxes (and their list) ----------------------------------------------- */

#define CBS_SIMPLE       0x0001u
#define CBS_DROPDOWN     0x0002u
#define CBS_DROPDOWNLIST 0x0004u

#define LIT_END            (-1)
#define LIT_SORTASCENDING  (-2)
#define LIT_SORTDESCENDING (-3)
#define LIT_FIRST          (-1)
#define LIT_NONE           (-1)
#define LIT_MEMERROR       (-2)
#define LIT_ERROR          (-3)

#define LSS_SUBSTRING     0x0001
#define LSS_PREFIX        0x0002
#define LSS_CASESENSITIVE 0x0004

/* Answers the number of items. */
#define LM_QUERYITEMCOUNT      0x0160
/* mp1: the position (or LIT_END, LIT_SORTASCENDING, LIT_SORTDESCENDING), mp2: the text;
 * answers the index it got, or LIT_ERROR. */
#define LM_INSERTITEM          0x0161
/* mp1: the index; answers the number of items left. */
#define LM_DELETEITEM          0x0163
/* mp1: the index (LIT_NONE: none), mp2: TRUE to select; answers TRUE when done. */
#define LM_SELECTITEM          0x0164
/* mp1: LIT_FIRST; answers the selected index or LIT_NONE. */
#define LM_QUERYSELECTION      0x0165
#define LM_SETITEMTEXT         0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
/* mp1: MPFROM2SHORT(index, cchMax), mp2: the buffer; answers the length copied. */
#define LM_QUERYITEMTEXT       0x0168
/* mp1: MPFROM2SHORT(LSS_* flags, the index to start after or LIT_FIRST), mp2: the text;
 * answers the index found, LIT_NONE, or LIT_ERROR for a bad start or a null text. */
#define LM_SEARCHSTRING        0x016B
#define LM_DELETEALL           0x016E

/* mp1: TRUE opens the list, FALSE closes it. */
#define CBM_SHOWLIST      0x0170
#define CBM_ISLISTSHOWING 0x0172

#define CBN_EFCHANGE 1
#define CBN_LBSELECT 4
#define CBN_SHOWLIST 6
#define CBN_ENTER    7

#ifdef __cplusplus
}
#endif

#endif
