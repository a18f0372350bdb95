/* Window state kept across runs: frame positions and presentation parameters in the window
 * profile, and the list containers' subclass that records their fonts. */
#include "dialogs/ProfileFunc.h"

#include "app/globals.h"
#include "app/smmsg.h"
#include "pm/prf/prf.h"
#include "pm/win/pmcnr.h"

#include <atomic>
#include <string.h>

#include "diag/printf.h"

#define CCHPRFNAME 16

/* The procedure the list containers had before CnrListWndProc. Both containers are of the
 * same class, so one procedure serves both; it is set by SM_SETOLDWNDPROC on the creating
 * window thread and read on the display thread, where the containers' messages run. */
static std::atomic<PFNWP> pfnOldCnrProc{nullptr};

static VOID WindowPosKey(USHORT id, PSZ pszKey)
{
    sprintf(pszKey, "%x", (unsigned)id);
}

/* "%04x%04x": the parent's id, then the window's own. */
static VOID PresParamApp(HWND hwnd, PSZ pszApp)
{
    USHORT idParent = WinQueryWindowUShort(WinQueryWindow(hwnd, QW_PARENT), QWS_ID);
    USHORT idOwn = WinQueryWindowUShort(hwnd, QWS_ID);
    sprintf(pszApp, "%04x%04x", (unsigned)idParent, (unsigned)idOwn);
}

/* The attribute type of a key: one to eight hexadecimal digits and nothing else, so that a
 * key another program put into the application is skipped instead of read as type 0. */
static BOOL PresParamType(PCSZ pszKey, PULONG pidpp)
{
    ULONG idpp = 0;
    int i;

    for (i = 0; pszKey[i] != '\0'; i++) {
        CHAR c = pszKey[i];
        ULONG digit;
        if (i == 8)
            return FALSE;
        if (c >= '0' && c <= '9')
            digit = (ULONG)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (ULONG)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = (ULONG)(c - 'A' + 10);
        else
            return FALSE;
        idpp = idpp << 4 | digit;
    }
    if (i == 0)
        return FALSE;
    *pidpp = idpp;
    return TRUE;
}

BOOL SaveWindowPos(HWND hwnd, HINI hini)
{
    SWP swp;
    SWP32 rec;
    USHORT id;
    ULONG style;
    CHAR szKey[CCHPRFNAME];

    if (hini == NULLHANDLE || hwnd == NULLHANDLE)
        return FALSE;
    id = WinQueryWindowUShort(hwnd, QWS_ID);
    if (id == 0)
        return FALSE;
    if (!WinQueryWindowPos(hwnd, &swp))
        return FALSE;

    /* A minimized or maximized frame is stored with the rectangle it goes back to, so that
     * the next run can place it there and still show it minimized or maximized. The window
     * words are 16 bits: a rectangle left of or below the screen is negative. */
    style = WinQueryWindowULong(hwnd, QWL_STYLE);
    if (style & (WS_MINIMIZED | WS_MAXIMIZED)) {
        swp.x = (SHORT)WinQueryWindowUShort(hwnd, QWS_XRESTORE);
        swp.y = (SHORT)WinQueryWindowUShort(hwnd, QWS_YRESTORE);
        swp.cx = (SHORT)WinQueryWindowUShort(hwnd, QWS_CXRESTORE);
        swp.cy = (SHORT)WinQueryWindowUShort(hwnd, QWS_CYRESTORE);
    }

    memset(&rec, 0, sizeof rec);
    rec.fl = swp.fl;
    rec.cy = swp.cy;
    rec.cx = swp.cx;
    rec.y = swp.y;
    rec.x = swp.x;
    rec.hwndInsertBehind = 0;
    rec.hwnd = 0;
    rec.ulReserved1 = swp.ulReserved1;
    rec.ulReserved2 = swp.ulReserved2;

    WindowPosKey(id, szKey);
    return PrfWriteProfileData(hini, PRF_APP_WINDOWPOS, szKey, &rec, sizeof rec);
}

/* Brings the rectangle onto the present screen (which may be smaller than the one it was
 * stored on) far enough that the title bar can be reached. The desktop draws the frame's
 * border around the rectangle and the title bar above it, so the rectangle is kept that far
 * inside the screen: no wider than the screen within the borders, no higher than the screen
 * below the title bar and above the lower border (and then filling that height), its left
 * and right edges within the borders, its top edge under the title bar and not below the
 * screen's bottom. */
static VOID ClampToScreen(PSWP32 prec)
{
    LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    LONG cyTitle = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    LONG cxBorder = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    LONG cyBorder = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    LONG top;

    if (cxScreen <= 2 * cxBorder || cyScreen <= cyTitle + cyBorder)
        return;
    if (prec->cx > cxScreen - 2 * cxBorder)
        prec->cx = cxScreen - 2 * cxBorder;
    if (prec->cy > cyScreen - cyTitle - cyBorder) {
        prec->cy = cyScreen - cyTitle - cyBorder;
        prec->y = cyBorder;
    }
    if (prec->x < cxBorder)
        prec->x = cxBorder;
    if (prec->x + prec->cx > cxScreen - cxBorder)
        prec->x = cxScreen - cxBorder - prec->cx;
    top = prec->y + prec->cy;
    if (top > cyScreen - cyTitle)
        prec->y = cyScreen - cyTitle - prec->cy;
    else if (top < 0)
        prec->y = -prec->cy;
}

BOOL RestoreWindowPos(HWND hwnd, HINI hini)
{
    SWP32 rec;
    ULONG cb = sizeof rec;
    ULONG fl;
    USHORT id;
    CHAR szKey[CCHPRFNAME];

    if (hini == NULLHANDLE || hwnd == NULLHANDLE)
        return FALSE;
    id = WinQueryWindowUShort(hwnd, QWS_ID);
    if (id == 0)
        return FALSE;
    WindowPosKey(id, szKey);

    /* Only a whole record is a position: a shorter or longer value (another program's, a
     * damaged one) or an empty rectangle leaves the placing to the caller. */
    memset(&rec, 0, sizeof rec);
    if (!PrfQueryProfileData(hini, PRF_APP_WINDOWPOS, szKey, &rec, &cb) || cb != sizeof rec)
        return FALSE;
    if (rec.cx <= 0 || rec.cy <= 0)
        return FALSE;

    /* The stored fl tells only the state the frame was in; moving, sizing and stacking are
     * what placing it again means. Activation is left out: every window thread restores
     * its frame, and none of them may take the focus from the window the user works in. */
    fl = rec.fl & (SWP_SHOW | SWP_HIDE | SWP_MINIMIZE | SWP_MAXIMIZE);
    fl |= SWP_MOVE | SWP_SIZE | SWP_ZORDER;
    if (!(fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) &&
        (WinQueryWindowULong(hwnd, QWL_STYLE) & (WS_MINIMIZED | WS_MAXIMIZED)))
        fl |= SWP_RESTORE;

    ClampToScreen(&rec);
    return WinSetWindowPos(hwnd, HWND_TOP, rec.x, rec.y, rec.cx, rec.cy, fl);
}

BOOL SavePresParam(HWND hwnd, ULONG id, ULONG idpp, HINI hini)
{
    BYTE abValue[CB_PRESPARAM_SAVE];
    ULONG idFound = 0;
    ULONG cb;
    CHAR szApp[CCHPRFNAME];
    CHAR szKey[CCHPRFNAME];

    (void)id;
    if (hini == NULLHANDLE || hwnd == NULLHANDLE)
        return FALSE;
    cb = WinQueryPresParam(hwnd, idpp, 0, &idFound, sizeof abValue, abValue, 0);
    if (cb == 0)
        return FALSE;
    if (idFound == 0)
        idFound = idpp;

    PresParamApp(hwnd, szApp);
    sprintf(szKey, "%08x", (unsigned)idFound);
    return PrfWriteProfileData(hini, szApp, szKey, abValue, cb);
}

BOOL SetPresParam(HWND hwnd, ULONG id, HINI hini)
{
    CHAR achKeys[CB_PRESPARAM_KEYS + 1];
    BYTE abValue[CB_PRESPARAM_VALUE];
    ULONG cbKeys = CB_PRESPARAM_KEYS;
    CHAR szApp[CCHPRFNAME];
    PCHAR pszKey;
    BOOL fApplied = FALSE;

    (void)id;
    if (hini == NULLHANDLE || hwnd == NULLHANDLE)
        return FALSE;
    PresParamApp(hwnd, szApp);

    memset(achKeys, 0, sizeof achKeys);
    if (!PrfQueryProfileData(hini, szApp, NULL, achKeys, &cbKeys))
        return FALSE;

    /* The list is zero-terminated names and one more zero; the buffer's extra zero ends
     * the walk even if the list came back without it. */
    for (pszKey = achKeys; pszKey < achKeys + cbKeys && *pszKey != '\0';
         pszKey += strlen(pszKey) + 1) {
        ULONG cbValue = sizeof abValue;
        ULONG idpp;

        if (!PrfQueryProfileData(hini, szApp, pszKey, abValue, &cbValue) || cbValue == 0)
            continue;
        if (!PresParamType(pszKey, &idpp))
            continue;
        if (WinSetPresParam(hwnd, idpp, cbValue, abValue))
            fApplied = TRUE;
    }
    return fApplied;
}

MRESULT EXPENTRY CnrListWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP pfnOld;

    if (msg == SM_SETOLDWNDPROC) {
        pfnOldCnrProc.store((PFNWP)mp1);
        return (MRESULT)0;
    }

    /* Until the previous procedure has been handed over there is nothing to pass to; the
     * window system's default keeps the container alive for that moment. */
    pfnOld = pfnOldCnrProc.load();
    if (pfnOld == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    if (msg == WM_PRESPARAMCHANGED) {
        MRESULT mr;
        FONTMETRICS fm;
        CNRINFO ci;
        HPS hps;
        LONG cy;

        SavePresParam(hwnd, 0, LONGFROMMP(mp1), hiniWin);
        mr = pfnOld(hwnd, msg, mp1, mp2);

        memset(&fm, 0, sizeof fm);
        hps = WinGetPS(hwnd);
        GpiQueryFontMetrics(hps, sizeof fm, &fm);
        WinReleasePS(hps);
        printf("fm.lEmHeight = %li\n ", fm.lEmHeight);

        cy = fm.lEmHeight < CY_CNRICON_MIN ? CY_CNRICON_MIN : fm.lEmHeight;
        memset(&ci, 0, sizeof ci);
        ci.cb = sizeof ci;
        ci.slBitmapOrIcon.cx = cy;
        ci.slBitmapOrIcon.cy = cy;
        WinSendMsg(hwnd, CM_SETCNRINFO, &ci, MPFROMLONG(CMA_SLBITMAPORICON));
        return mr;
    }
    return pfnOld(hwnd, msg, mp1, mp2);
}
