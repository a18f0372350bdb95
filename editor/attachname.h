/* The subject of a file attach or request: the chosen file's name as the BBS and its mailer
 * will look for it. */
#ifndef EDITOR_ATTACHNAME_H
#define EDITOR_ATTACHNAME_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

/* Turns the native name in pszFile (as the file dialog or a drop gives it) into the BBS's
 * form through the drive map, in place, when that name and its zero byte fit into cbSubj
 * bytes (the subject field's limit and its zero). A file no drive of the map covers, or a
 * name that does not fit, is refused with a message box owned by hwndOwner (never cut: a
 * shorter name names another file), and pszFile is left as it was. */
BOOL AttachFileName(HWND hwndOwner, PSZ pszFile, ULONG cbSubj);

#endif /* EDITOR_ATTACHNAME_H */
