/* Painting the backgrounds of the reader and the editor windows. */
#ifndef APP_PNT_H
#define APP_PNT_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

/* WM_PAINT of the reader: the update rectangle in the window's own background colour, or
 * pale grey when it has none. */
VOID MainPaint(HWND hwnd);

/* The same for the editor window, with the presentation space the caller began. */
VOID EditPaint(HWND hwnd, HPS hps);

/* The background colour index of hwnd in hps: its own PP_BACKGROUNDCOLOR, else pale grey. */
LONG BackgroundColor(HWND hwnd, HPS hps);

#endif /* APP_PNT_H */
