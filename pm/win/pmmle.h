/* The multi-line edit control (WC_MLE).
 *
 * The text lives in the control's widget; offsets into it ("insertion points", IPT) count
 * characters, which are code page 850 bytes, and a line end inside the control is the one
 * character '\n'. Lines are the control's lines: with word wrap on, the lines as they are
 * shown (a long paragraph counts as several), with word wrap off, the lines between line ends.
 * A line's length counts its line end.
 *
 * Import and export go through a transfer buffer of the caller's (MLM_SETIMPORTEXPORT, at
 * most 64 KB). Formats: on import every line end the text may hold ("\r\n", "\n" or a lone
 * "\r") becomes one '\n' of the control, whatever the format; on export MLFIE_NOTRANS writes
 * '\n' and MLFIE_CFTEXT (the initial format) writes "\r\n".
 *
 * Messages from the program act on a read-only control as well (MLM_INSERT, MLM_DELETE,
 * MLM_CLEAR, MLM_IMPORT); read-only stops only what the user types. A read-only control
 * keeps no undo.
 *
 * The control's procedure runs on the display thread. Notifications (WM_CONTROL, mp1 the id
 * and the MLN_* code, mp2 the control) go to the owner: posted when the user's input caused
 * them, sent before the message returns when a message from the program did.
 *
 * With MLS_VSCROLL the control's topmost child window is its vertical scroll bar, whose
 * WM_QUERYWINDOWPARAMS with WPM_CTLDATA answers an SBCDATA in lines: more text lies below the
 * visible part exactly when cTotal > posThumb + cVisible.
 */
#ifndef PM_WIN_PMMLE_H
#define PM_WIN_PMMLE_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WC_MLE
#define WC_MLE ((PCSZ) "#10")
#endif

typedef LONG IPT, *PIPT;

/* Styles (the values the resource scripts use). */
#define MLS_WORDWRAP    0x0001u
#define MLS_BORDER      0x0002u
#define MLS_VSCROLL     0x0004u
#define MLS_HSCROLL     0x0008u
#define MLS_READONLY    0x0010u
#define MLS_IGNORETAB   0x0020u
#define MLS_DISABLEUNDO 0x0040u

/* Import and export formats (MLM_FORMAT). */
#define MLFIE_CFTEXT  0
#define MLFIE_NOTRANS 1
#define MLFIE_WINFMT  2

/* MLM_QUERYSEL: which end of the selection. */
#define MLFQS_MINMAXSEL 0 /* both, as (min, max) in two 16-bit halves */
#define MLFQS_MINSEL    1
#define MLFQS_MAXSEL    2
#define MLFQS_ANCHORSEL 3
#define MLFQS_CURSORSEL 4

/* Messages. Unless said otherwise an IPT of -1 means the cursor's position, and positions
 * beyond the end of the text mean its end. */
#define MLM_SETWRAP               0x01B4 /* mp1 BOOL; answers TRUE */
#define MLM_QUERYWRAP             0x01B5
#define MLM_SETREADONLY           0x01B8 /* mp1 BOOL; answers the previous state */
#define MLM_QUERYREADONLY         0x01B9
#define MLM_QUERYCHANGED          0x01BA
#define MLM_SETCHANGED            0x01BB /* mp1 BOOL; answers the previous state */
#define MLM_QUERYLINECOUNT        0x01BC
#define MLM_CHARFROMLINE          0x01BD /* mp1 line (-1: the cursor's); its first character */
#define MLM_LINEFROMCHAR          0x01BE /* mp1 IPT; the line holding it */
#define MLM_QUERYLINELENGTH       0x01BF /* mp1 IPT; the length of its line, line end included */
#define MLM_QUERYTEXTLENGTH       0x01C0 /* characters */
#define MLM_FORMAT                0x01C1 /* mp1 MLFIE_*; answers TRUE */
#define MLM_SETIMPORTEXPORT       0x01C2 /* mp1 buffer, mp2 its size (1 to 65536 bytes) */
#define MLM_IMPORT                0x01C3 /* mp1 PIPT, mp2 bytes of the buffer: inserts them at
                                            *pipt and advances it; answers the bytes taken */
#define MLM_EXPORT                0x01C4 /* mp1 PIPT, mp2 PULONG: copies at most *pcb bytes of
                                            text from *pipt into the buffer, advances *pipt
                                            and reduces *pcb by the bytes written; answers
                                            the bytes written */
#define MLM_DELETE                0x01C6 /* mp1 IPT, mp2 characters; answers those deleted */
#define MLM_QUERYFORMATTEXTLENGTH 0x01C8 /* mp1 IPT, mp2 characters (-1: to the end); answers
                                            their size in the export format */
#define MLM_INSERT                0x01C9 /* mp1 PSZ: replaces the selection, the cursor goes
                                            behind it; answers the bytes taken */
#define MLM_SETSEL                0x01CA /* mp1 anchor IPT, mp2 cursor IPT */
#define MLM_QUERYSEL              0x01CB /* mp1 MLFQS_* */
#define MLM_QUERYSELTEXT          0x01CC /* mp1 buffer: the selection in the export format and
                                            a zero byte; answers the bytes before the zero */
#define MLM_QUERYUNDO             0x01CD
#define MLM_UNDO                  0x01CE
#define MLM_RESETUNDO             0x01CF
#define MLM_QUERYFIRSTCHAR        0x01D6 /* the first character of the topmost visible line */
#define MLM_SETFIRSTCHAR          0x01D7 /* mp1 IPT: its line becomes the topmost visible one
                                            as far as the text reaches */
#define MLM_CUT                   0x01D8
#define MLM_COPY                  0x01D9
#define MLM_PASTE                 0x01DA
#define MLM_CLEAR                 0x01DB /* deletes the selection; answers characters deleted */
#define MLM_ENABLEREFRESH         0x01DC
#define MLM_DISABLEREFRESH        0x01DD

/* Notifications (WM_CONTROL). */
#define MLN_CHANGE     0x0007
#define MLN_SETFOCUS   0x0008
#define MLN_KILLFOCUS  0x0009

/* ---- window parameters and scroll bar data ---------------------------------------------- */

#ifndef WPM_TEXT
#define WPM_TEXT         0x0001u
#define WPM_CTLDATA      0x0002u
#define WPM_PRESPARAMS   0x0004u
#define WPM_CCHTEXT      0x0008u
#define WPM_CBCTLDATA    0x0010u
#define WPM_CBPRESPARAMS 0x0020u

/* WM_QUERYWINDOWPARAMS: mp1 points to it; fsStatus names what is asked. */
typedef struct _WNDPARAMS {
    ULONG fsStatus;
    ULONG cchText;
    PSZ pszText;
    ULONG cbPresParams;
    PVOID pPresParams;
    ULONG cbCtlData;
    PVOID pCtlData;
} WNDPARAMS, *PWNDPARAMS;
#endif

#ifndef SBCDATA_DEFINED
#define SBCDATA_DEFINED
/* A scroll bar's control data: 14 bytes. */
typedef struct _SBCDATA {
    USHORT cb;
    USHORT sHilite;
    SHORT posFirst;
    SHORT posLast;
    SHORT posThumb;
    SHORT cVisible;
    SHORT cTotal;
} SBCDATA, *PSBCDATA;
#endif

#ifdef __cplusplus
}
#endif
#endif
