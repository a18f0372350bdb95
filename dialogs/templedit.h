/* The template editors of the settings notebook: one multi-line edit control per message
 * template, filled from and written back to "TVREDIT.INI" "Templates". */
#ifndef DIALOGS_TEMPLEDIT_H
#define DIALOGS_TEMPLEDIT_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

/* Creates an empty template editor as a child of hwndParent (the notebook) owned by
 * hwndOwner (the dialog): visible, with border and both scroll bars, no word wrap, lines
 * ending in a line feed. NULLHANDLE when it cannot be created. */
HWND CreateTemplateEditor(HWND hwndParent, HWND hwndOwner, ULONG id);

/* Puts template pszKey into the editor, whole, and leaves nothing to undo. TRUE also when
 * the profile holds no such template (the editor stays empty); FALSE when the stored text
 * could not be read or imported. */
BOOL LoadTemplate(HWND hwndEditor, PCSZ pszKey);

/* Writes the editor's text to template pszKey, terminated by a zero byte. An empty editor
 * writes nothing, so the template stored before stays. FALSE when the text could not be
 * copied out or written. */
BOOL SaveTemplate(HWND hwndEditor, PCSZ pszKey);

#endif /* DIALOGS_TEMPLEDIT_H */
