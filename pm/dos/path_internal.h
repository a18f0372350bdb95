/* Translation of names as the BBS and the user write them ("D:\BBS\System\Addresses") into
 * native paths, for every part of the layer that opens files. */
#ifndef PM_DOS_PATH_INTERNAL_H
#define PM_DOS_PATH_INTERNAL_H

#include "pm/os2def.h"

#include <string>
#include <string_view>

namespace pm {

/* Translates name into the native path of the file it means:
 * - backslashes become slashes;
 * - "X:" at the start is replaced by the root of drive X from the drive map (an unmapped
 *   drive is "/"); what follows is taken from that root;
 * - where a component does not exist as written, the directory is searched without regard
 *   to ASCII case; of several matches the first in byte order wins (an exact match always
 *   exists first, so it is always preferred);
 * - a last component that matches nothing is kept as written, so a new file gets the case
 *   the user wrote; "." and ".." are kept as written;
 * - native names ("/srv/bbs/x") pass unchanged when they exist; relative names stay
 *   relative to the current directory.
 * Answers NO_ERROR with native set, ERROR_PATH_NOT_FOUND when a directory on the way does
 * not exist, ERROR_FILENAME_EXCED_RANGE when a component or the result is too long for the
 * host, ERROR_INVALID_NAME for an empty name. Only the host's limits apply here; the
 * callers of the public API also hold names to CCHMAXPATH. */
APIRET TranslatePath(std::string_view name, std::string &native);

/* The first half of TranslatePath, without looking at the file system: the native path of
 * name exactly as written (backslashes, drive letter, the same checks of length). An opener
 * tries it first and pays for the case-insensitive lookup (TranslatePath) only when the
 * name as written is missing. */
APIRET DirectPath(std::string_view name, std::string &native);

/* The native root of a drive letter (either case), without trailing slash except for "/".
 * The map is read from $TVREDIT_DRIVES ("C=/srv/bbs;D=/mnt/d") and from the file "drives"
 * in the configuration directory (lines "C=/srv/bbs", '#' starts a comment line); the
 * environment wins over the file. Both are re-read whenever they change. */
std::string DriveRoot(char letter);

/* The way back: the name of the native file native as the BBS writes it, through the drive
 * map ("/srv/bbs/Files/x.zip" with C=/srv/bbs is "C:\Files\x.zip"). Only drives the map
 * names cover a file: the "/" an unmapped drive stands for covers nothing, as it could be
 * any letter. Of the drives whose root holds the file (compared by whole components), the
 * longest root wins, and of equal roots the first letter. A name already in the BBS's form
 * ("D:\FILES\X.ZIP") comes back with backslashes. "." and empty components are dropped;
 * a name with ".." is resolved through the file system, and a file found through none of
 * the roots as written is looked for again through the roots' and its own real paths, so
 * symbolic links on the way do not hide it.
 * Answers NO_ERROR with name set, ERROR_PATH_NOT_FOUND when no drive covers the file (or a
 * name with ".." does not exist), ERROR_INVALID_NAME for an empty or relative name or one
 * with a component holding a backslash, which the BBS would read as two. */
APIRET DriveName(std::string_view native, std::string &name);

} // namespace pm

#endif
