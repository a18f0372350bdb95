/* Where this platform keeps the user's own files.
 *
 * The original system kept such files beside the program; here they belong in the user's
 * configuration and runtime directories, which only the layer knows how to find and check.
 * The program asks for them instead of building paths of its own. */
#ifndef PM_DOS_DOSUSER_H
#define PM_DOS_DOSUSER_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* The configuration directory: profiles, the drive map, and state the user's processes
 * share. It is the same directory for a program on the desktop and for a tool run from
 * cron, which the runtime directory is not. */
#define QUD_CONFIG 1

/* Writes the native name of directory ulWhich (created on demand, no trailing separator)
 * into pchBuf. ERROR_INVALID_PARAMETER for an unknown ulWhich or a null buffer,
 * ERROR_BUFFER_OVERFLOW when the name and its terminator do not fit into cbBuf bytes,
 * ERROR_PATH_NOT_FOUND when the directory cannot be had (no home, a file in its place). */
APIRET APIENTRY DosQueryUserDir(ULONG ulWhich, PCHAR pchBuf, ULONG cbBuf);

#ifdef __cplusplus
}
#endif
#endif
