/* The quote-aware keys of the editor's text control.
 *
 * The control is asked for what it holds only through its messages. To read a line's first
 * characters the control's selection is moved onto them; the user must not see that, so the
 * selection and the first visible character are noted first and put back afterwards, with
 * repainting off in between. Every edit is made after that, on the user's own selection.
 */
#include "editor/mlekeys.h"

#include "app/globals.h"
#include "dialogs/ProfileFunc.h"
#include "pm/win/pmmle.h"

#include <stdint.h>
#include <string.h>

#include "diag/printf.h"

std::atomic<PFNWP> OldpMLE{nullptr};

#define MLEKEY_CCHSCAN      256     /* characters read at a time looking back for the line
                                       start; a line end may become two bytes in the
                                       control's export format                         */

/* What the user sees of the control while its selection is borrowed. */
typedef struct _MLEVIEW {
    IPT iptAnchor;
    IPT iptCursor;
    IPT iptFirst;
} MLEVIEW, *PMLEVIEW;

static LONG Ask(HWND hwnd, ULONG msg, MPARAM mp1 = NULL, MPARAM mp2 = NULL)
{
    return (LONG)LONGFROMMR(WinSendMsg(hwnd, msg, mp1, mp2));
}

static MPARAM Ipt(IPT ipt)
{
    return MPFROMLONG((ULONG)ipt);
}

BOOL SubclassMLE(HWND hwndMLE)
{
    PFNWP pfnOld = (PFNWP)WinQueryWindowPtr(hwndMLE, QWP_PFNWP);

    if (pfnOld == NULL)
        return FALSE;
    OldpMLE.store(pfnOld);
    return WinSubclassWindow(hwndMLE, MLEWndProc) != NULL;
}

ULONG QuotePrefixLength(const CHAR *pchLine, ULONG cch)
{
    ULONG i = 0;
    ULONG iRunEnd;

    if (cch > MLEKEY_CCHPREFIX)
        cch = MLEKEY_CCHPREFIX;
    for (iRunEnd = 0; iRunEnd < cch; iRunEnd++)
        if (pchLine[iRunEnd] == '\0' || pchLine[iRunEnd] == '\n' || pchLine[iRunEnd] == '\r')
            break;
    cch = iRunEnd;

    while (i < cch && pchLine[i] == ' ')
        i++;
    iRunEnd = i;
    while (iRunEnd < cch && pchLine[iRunEnd] != ' ')
        iRunEnd++;
    if (iRunEnd == i || pchLine[iRunEnd - 1] != '>')
        return 0;
    while (iRunEnd < cch && pchLine[iRunEnd] == ' ')
        iRunEnd++;
    return iRunEnd;
}

static VOID NoteView(HWND hwnd, PMLEVIEW pv)
{
    pv->iptAnchor = Ask(hwnd, MLM_QUERYSEL, MPFROMLONG(MLFQS_ANCHORSEL));
    pv->iptCursor = Ask(hwnd, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL));
    pv->iptFirst = Ask(hwnd, MLM_QUERYFIRSTCHAR);
    WinSendMsg(hwnd, MLM_DISABLEREFRESH, NULL, NULL);
}

static VOID RestoreView(HWND hwnd, PMLEVIEW pv)
{
    WinSendMsg(hwnd, MLM_SETSEL, Ipt(pv->iptAnchor), Ipt(pv->iptCursor));
    WinSendMsg(hwnd, MLM_SETFIRSTCHAR, Ipt(pv->iptFirst), NULL);
    WinSendMsg(hwnd, MLM_ENABLEREFRESH, NULL, NULL);
}

/* Reads cch characters (at most MLEKEY_CCHSCAN) from ipt into pch, one byte a character and
 * a line end as '\n'; answers the characters read. Only between NoteView and RestoreView. */
static ULONG ReadChars(HWND hwnd, IPT ipt, ULONG cch, CHAR *pch)
{
    CHAR achSel[2 * MLEKEY_CCHSCAN + 1];
    ULONG cb, i, n = 0;

    if (cch == 0)
        return 0;
    if (cch > MLEKEY_CCHSCAN)
        cch = MLEKEY_CCHSCAN;
    WinSendMsg(hwnd, MLM_SETSEL, Ipt(ipt), Ipt(ipt + (IPT)cch));
    cb = (ULONG)Ask(hwnd, MLM_QUERYSELTEXT, MPFROMP(achSel));
    if (cb > sizeof achSel - 1)
        cb = sizeof achSel - 1;
    /* The control keeps no carriage returns of its own: one in the export is half of a
     * line end. */
    for (i = 0; i < cb && n < cch; i++)
        if (achSel[i] != '\r')
            pch[n++] = achSel[i];
    return n;
}

/* The first character of the line holding ipt: behind the last line end before it. Where
 * word wrap shows the line in parts, the parts before ipt's are looked through. */
static IPT LineStart(HWND hwnd, IPT ipt)
{
    CHAR ach[MLEKEY_CCHSCAN];
    IPT iptStart = Ask(hwnd, MLM_CHARFROMLINE, MPFROMLONG((ULONG)Ask(hwnd, MLM_LINEFROMCHAR,
                                                                        Ipt(ipt))));

    if (iptStart > ipt)
        iptStart = ipt;
    while (iptStart > 0) {
        IPT iptFrom = iptStart > MLEKEY_CCHSCAN ? iptStart - MLEKEY_CCHSCAN : 0;
        ULONG n = ReadChars(hwnd, iptFrom, (ULONG)(iptStart - iptFrom), ach);

        while (n > 0 && ach[n - 1] != '\n')
            n--;
        if (n > 0)
            return iptFrom + (IPT)n;
        iptStart = iptFrom;
    }
    return 0;
}

/* Enter inside a quoted line: five line ends and the line's prefix go in at the cursor, and
 * the cursor goes behind the first of them, where the control then adds its own. */
static VOID SplitQuotedLine(HWND hwnd)
{
    CHAR achWork[MLEKEY_CBWORK];
    CHAR achLine[MLEKEY_CCHPREFIX];
    MLEVIEW v;
    IPT iptStart, iptCursor;
    LONG cchText = Ask(hwnd, MLM_QUERYTEXTLENGTH);
    ULONG cchPrefix = 0, n;

    NoteView(hwnd, &v);
    iptCursor = v.iptCursor;
    if (v.iptAnchor == iptCursor && iptCursor < cchText) {
        iptStart = LineStart(hwnd, iptCursor);
        if (iptStart < iptCursor) {
            n = ReadChars(hwnd, iptStart, MLEKEY_CCHPREFIX, achLine);
            cchPrefix = QuotePrefixLength(achLine, n);
            /* The cursor inside the prefix splits the line as any other. */
            if ((IPT)cchPrefix > iptCursor - iptStart)
                cchPrefix = 0;
        }
    }
    RestoreView(hwnd, &v);
    if (cchPrefix == 0)
        return;

    memset(achWork, '\n', MLEKEY_CLINES);
    memcpy(achWork + MLEKEY_CLINES, achLine, cchPrefix);
    achWork[MLEKEY_CLINES + cchPrefix] = '\0';
    WinSendMsg(hwnd, MLM_INSERT, MPFROMP(achWork), NULL);
    WinSendMsg(hwnd, MLM_SETSEL, Ipt(iptCursor + 1), Ipt(iptCursor + 1));
}

/* Removes the quote prefix of the line starting at iptJoined, which a deleted line end is
 * about to join onto the line before it; one blank of it stays between the two. ach holds
 * the characters read from iptJoined on. */
static VOID DropJoinedPrefix(HWND hwnd, IPT iptJoined, const CHAR *ach, ULONG n)
{
    ULONG cchPrefix = QuotePrefixLength(ach, n);

    if (cchPrefix > 1)
        WinSendMsg(hwnd, MLM_DELETE, Ipt(iptJoined), MPFROMLONG(cchPrefix - 1));
}

/* Delete at the end of a line that is not empty joins the next line onto it. */
static VOID JoinNextLine(HWND hwnd)
{
    CHAR ach[2 + MLEKEY_CCHPREFIX];
    MLEVIEW v;
    IPT iptCursor, iptFrom;
    LONG cchText = Ask(hwnd, MLM_QUERYTEXTLENGTH);
    ULONG n = 0, iAt = 0;

    NoteView(hwnd, &v);
    iptCursor = v.iptCursor;
    if (v.iptAnchor == iptCursor && iptCursor < cchText) {
        iptFrom = iptCursor > 0 ? iptCursor - 1 : 0;
        iAt = (ULONG)(iptCursor - iptFrom);
        n = ReadChars(hwnd, iptFrom, iAt + 1 + MLEKEY_CCHPREFIX, ach);
    }
    RestoreView(hwnd, &v);

    /* Only a line end is a join: at a wrap the control deletes a character. */
    if (n <= iAt || ach[iAt] != '\n')
        return;
    if (iAt == 0 || ach[0] == '\n')
        return;                                 /* an empty line: only its end goes */
    DropJoinedPrefix(hwnd, iptCursor + 1, ach + iAt + 1, n - iAt - 1);
}

/* Backspace at the start of a line joins it onto the line before, unless that is empty. */
static VOID JoinOntoPreviousLine(HWND hwnd)
{
    CHAR ach[2 + MLEKEY_CCHPREFIX];
    MLEVIEW v;
    IPT iptCursor, iptFrom;
    ULONG n = 0, iAt = 0;

    NoteView(hwnd, &v);
    iptCursor = v.iptCursor;
    if (v.iptAnchor == iptCursor && iptCursor > 0) {
        iptFrom = iptCursor > 1 ? iptCursor - 2 : 0;
        iAt = (ULONG)(iptCursor - iptFrom);
        n = ReadChars(hwnd, iptFrom, iAt + MLEKEY_CCHPREFIX, ach);
    }
    RestoreView(hwnd, &v);

    if (iAt == 0 || n < iAt || ach[iAt - 1] != '\n')
        return;
    if (iAt == 1 || ach[0] == '\n')
        return;                                 /* the line before is empty */
    DropJoinedPrefix(hwnd, iptCursor, ach + iAt, n - iAt);
}

MRESULT EXPENTRY MLEWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP pfnOld = OldpMLE.load();
    USHORT fs, vk;

    if (pfnOld == NULL)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    switch (msg) {
    case WM_PRESPARAMCHANGED:
        SavePresParam(hwnd, WinQueryWindowUShort(hwnd, QWS_ID), LONGFROMMP(mp1), hiniWin);
        break;

    case WM_CONTEXTMENU:
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WM_CONTEXTMENU hwnd %08x mp1 %08x mp2 %08x\n", (ULONG)(uintptr_t)hwnd,
               (ULONG)LONGFROMMP(mp1), (ULONG)LONGFROMMP(mp2));
        /* The owner is the editor's client, a window of the editor thread: posted, so that
         * the display thread never waits for it. */
        WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), WM_CONTEXTMENU, mp1, mp2);
        return (MRESULT)TRUE;

    case WM_CHAR:
        fs = SHORT1FROMMP(mp1);
        vk = SHORT2FROMMP(mp2);
        /* The keys with Shift, Ctrl or Alt keep their own meaning (a word deleted, a cut);
         * a read-only text is never changed by a key. */
        if (!(fs & KC_VIRTUALKEY) || (fs & (KC_SHIFT | KC_CTRL | KC_ALT)) ||
            Ask(hwnd, MLM_QUERYREADONLY))
            break;
        if (fs & KC_KEYUP) {
            if (vk == VK_TAB)
                return (MRESULT)TRUE;
            break;
        }
        switch (vk) {
        case VK_TAB:
            WinSendMsg(hwnd, MLM_INSERT, MPFROMP((PSZ) "\t"), NULL);
            return (MRESULT)TRUE;
        case VK_ENTER:
        case VK_NEWLINE:
            SplitQuotedLine(hwnd);
            break;
        case VK_DELETE:
            JoinNextLine(hwnd);
            break;
        case VK_BACKSPACE:
            JoinOntoPreviousLine(hwnd);
            break;
        }
        break;
    }
    return pfnOld(hwnd, msg, mp1, mp2);
}
