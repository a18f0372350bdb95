/* The editor's text control answers four keys in its own way, so that answering between
 * quoted lines needs no retyping of quote prefixes:
 * - Enter inside a quoted line splits it, opens five empty lines for the answer and puts the
 *   line's quote prefix in front of the rest;
 * - Delete at the end of a line and Backspace at the start of one, which join two lines,
 *   first remove the quote prefix of the line joined on (one blank stays between the words);
 * - Tab types a tab character instead of leaving the control.
 *
 * A quote prefix, as these keys see it: within the first MLEKEY_CCHPREFIX characters of a
 * line, optional blanks, a run of non-blank characters ending in '>', and the blanks after
 * it. A line is the text between two line ends; where word wrap breaks a line into several
 * shown lines, the prefix is that of the line's first part, and a join happens only where a
 * line end is deleted, so text at a wrap is never taken for a prefix.
 *
 * MLEWndProc runs on the display thread next to the control: it sends only to the control
 * and posts to its owner, so it never waits for a window thread.
 */
#ifndef EDITOR_MLEKEYS_H
#define EDITOR_MLEKEYS_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#include <atomic>

#define MLEKEY_CCHPREFIX    10      /* characters of a line's start a prefix is found in    */
#define MLEKEY_CLINES       5       /* line ends Enter inserts in front of the rest         */
#define MLEKEY_CBWORK       80      /* the line ends and the prefix for Enter               */

/* The control's procedure before MLEWndProc was installed; every message MLEWndProc does not
 * consume goes there. Written by the editor's thread, read on the display thread. */
extern std::atomic<PFNWP> OldpMLE;

/* Subclasses the editor's text control with MLEWndProc. The previous procedure is kept in
 * OldpMLE before MLEWndProc is installed, so that no message finds it missing. FALSE when
 * hwndMLE is no window. */
BOOL SubclassMLE(HWND hwndMLE);

/* The length of the quote prefix at the start of the line text pchLine (cch characters, a
 * line end or a zero byte ends it earlier), trailing blanks included; 0 when the line has
 * none. Only the first MLEKEY_CCHPREFIX characters are looked at. */
ULONG QuotePrefixLength(const CHAR *pchLine, ULONG cch);

MRESULT EXPENTRY MLEWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif /* EDITOR_MLEKEYS_H */
