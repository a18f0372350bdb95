/* The BBS directory while the program runs.
 *
 * SystemPath (app/globals.h) is filled by start-up before any other thread looks at it.
 * Afterwards the settings dialog may change it on the main thread while the background
 * worker, the window threads and the short workers build file names from it, so nobody
 * reads the array directly once threads run: QuerySystemPath hands out a copy that is
 * always one whole directory, either the old one or the new one, never half of each, and
 * SetSystemPath replaces it in one step for every reader. Neither call blocks: a reader
 * that meets a change in progress copies again. */
#ifndef APP_SYSPATH_H
#define APP_SYSPATH_H

#include "pm/os2def.h"
#include "app/globals.h"

/* Copies the BBS directory into pszBuf (cbBuf bytes, CCHMAXPATH_SYSTEM holds every
 * directory) and returns its length. A buffer too small for the whole directory gets an
 * empty string and 0, so a cut directory is never used as a path. */
ULONG QuerySystemPath(PSZ pszBuf, ULONG cbBuf);

/* Makes pszPath the BBS directory. FALSE, with the directory unchanged, for a null path or
 * one that does not fit into CCHMAXPATH_SYSTEM bytes with its zero byte. The caller brings
 * the path into its stored form (ending in a backslash) first. */
BOOL SetSystemPath(PCSZ pszPath);

#endif /* APP_SYSPATH_H */
