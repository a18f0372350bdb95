/* The file dialog of the editor's attach and request commands, and the title texts of the
 * reader and editor frames. */
#ifndef EDITOR_FILE_H
#define EDITOR_FILE_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#define CCHFILENAME         260     /* a file name as the dialog takes and gives it       */

/* The standard file dialog owned by hwnd for attaching (id IDM_FILEATTACH) or requesting
 * (IDM_FILEUPDATEREQ) a file; file (CCHFILENAME bytes) holds the initial name and receives
 * the chosen one, fully qualified and native. FALSE when the dialog failed, was cancelled,
 * or its texts are missing from the resource library (the user was told). */
BOOL GetFileName(HWND hwnd, char *file, USHORT id);

/* The editor frame's title: the editor's name, the separator and the area's name. */
VOID UpdateEditTitleText(HWND hwnd, PSZ area, BOOL reply);

/* The frame text and title bar of frame hwnd in the reader's form: the program's name with
 * the current area's name, and the current message's area, position in the list and the
 * list's counts. */
VOID UpdateTitleText(HWND hwnd);

#endif /* EDITOR_FILE_H */
