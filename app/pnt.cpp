/* Painting the backgrounds of the reader and the editor windows. */
#include "pm/os2.h"
#include "app/pnt.h"

LONG BackgroundColor(HWND hwnd, HPS hps)
{
    ULONG ulId = 0;
    LONG lRgb = 0;

    if (WinQueryPresParam(hwnd, PP_BACKGROUNDCOLOR, 0, &ulId, sizeof lRgb, &lRgb,
                          QPF_NOINHERIT) == sizeof lRgb)
        return GpiQueryColorIndex(hps, 0, lRgb);
    return CLR_PALEGRAY;
}

VOID EditPaint(HWND hwnd, HPS hps)
{
    RECTL rcl;

    /* The caller's space is clipped to what is to be painted. */
    WinQueryWindowRect(hwnd, &rcl);
    WinFillRect(hps, &rcl, BackgroundColor(hwnd, hps));
}

VOID MainPaint(HWND hwnd)
{
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);

    if (hps == NULLHANDLE)
        return;
    WinFillRect(hps, &rcl, BackgroundColor(hwnd, hps));
    WinEndPaint(hps);
}
