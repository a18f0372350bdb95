/* Control functions of the windows, and the pointer test every window applies to a record
 * pointer before it uses it.
 *
 * The control functions run on the thread of the window whose controls they touch (the
 * reader's on the main thread, the editor's on the editor thread); the controls themselves
 * answer on the display thread, so any window thread may call them. */
#ifndef COMPOSE_WINFUNC_H
#define COMPOSE_WINFUNC_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#define MLE_CBPIECE     65536   /* bytes handed to a multi-line edit control at a time */

/* TRUE when ptr designates at least Size bytes of allocated, committed memory of this
 * process; FALSE for a null pointer, a freed or foreign address, memory that is only
 * reserved, or a block smaller than Size. A failure other than a null pointer writes one
 * trace line and is otherwise silent. */
BOOL CheckPtr(PVOID ptr, ULONG Size);

/* ---- multi-line edit controls ------------------------------------------------------- */

/* Inserts cbBufSize bytes of pImportBuf into the multi-line edit control at *plOffset
 * (-1: at the cursor), in pieces of at most MLE_CBPIECE bytes, and leaves *plOffset behind
 * the inserted text. Returns the number of bytes the control took: 0 for a null buffer or
 * a size of 0, fewer than cbBufSize when the control refused a piece. */
ULONG ImportMle(HWND hwndMle, PVOID pImportBuf, ULONG cbBufSize, PLONG plOffset);

/* Copies text of the multi-line edit control into a new buffer *ppExportBuf (malloc: free
 * it with free), in the control's export format and followed by a zero byte. With
 * Selection TRUE the selection is copied, or the whole text when nothing is selected;
 * with Selection FALSE the whole text. *plOffset receives where the copied text starts.
 * Returns the number of bytes copied; *pcbBufSize receives the size of the text the
 * buffer was made for, and both are 0 with *ppExportBuf null when there is nothing to
 * copy or no memory. */
ULONG ExportMle(HWND hwndMle, PPVOID ppExportBuf, PULONG pcbBufSize, PLONG plOffset,
                BOOL Selection);

/* Deletes all text of a multi-line edit control and marks it unchanged. */
VOID ClearMLE(HWND hwnd);

/* ---- entry fields ------------------------------------------------------------------- */

/* Empties an entry field, also the entry field of a combination box, read-only or not. */
VOID ClearField(HWND hwnd);

/* Replaces the whole text of an entry field (also the entry field of a combination box)
 * with psz (null: empty), cut at the field's text limit. This is the program's own
 * function, not the window system's WinSetWindowText. */
BOOL SetWindowText(HWND hwnd, PSZ psz);

/* ---- the reader window --------------------------------------------------------------- */

/* Empties the reader's text (hwndMLE) and its six header fields. */
VOID ClearWindow(VOID);

/* ---- menus --------------------------------------------------------------------------- */

/* Enables (fEnable TRUE) or disables item idItem of hwndMenu, searching its sub-menus too.
 * FALSE when the menu holds no such item. */
BOOL EnableMenuItem(HWND hwndMenu, USHORT idItem, BOOL fEnable);

/* ---- containers ----------------------------------------------------------------------- */

/* One details column of a list container: its title, its CFA_* data flags and where its
 * value lies in the record. */
typedef struct _CNRCOLUMN {
    PCSZ pszTitle;
    ULONG flData;
    ULONG offStruct;
} CNRCOLUMN;
typedef const CNRCOLUMN *PCCNRCOLUMN;

#define CNRCOL_NOSPLITBAR   (-1L)   /* InsertCnrColumns: leave the split bar where it is */

/* Inserts the cColumns details columns of aColumns into the container, each with flAdd
 * added to its data flags and its title centred; the first column, the record's icon, is
 * cxFirst wide and the object column. The left pane ends with column iLast; xSplitbar places
 * the split bar, or CNRCOL_NOSPLITBAR. Nothing happens when the columns cannot be
 * allocated. */
VOID InsertCnrColumns(HWND hwndCnr, PCCNRCOLUMN aColumns, ULONG cColumns, ULONG flAdd,
                      ULONG cxFirst, ULONG iLast, LONG xSplitbar);

#endif
