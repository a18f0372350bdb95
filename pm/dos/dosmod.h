/* Modules: the resource library.
 *
 * A module here is a resource library file, a text resource script per language. Loading
 * "TVREDIT" looks for "TVREDIT.<lang>.rc", <lang> from the user's locale (LC_ALL, then
 * LC_MESSAGES, then LANG: "de_DE.UTF-8" gives "de"; "C", "POSIX" or nothing gives "en"),
 * in these directories in order: those of $TVREDIT_RESOURCE_PATH (colon-separated), the
 * executable's directory, its "resources" sub-directory and the installed data directory.
 * When no directory has the user's language, "TVREDIT.en.rc" is looked for in the same order.
 * The window layer reads the resources from the loaded file.
 */
#ifndef PM_DOS_DOSMOD_H
#define PM_DOS_DOSMOD_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* Loads module pszName into *phmod. Loading a module that is already loaded gives the same
 * handle and counts one more use. When the module cannot be loaded (no file found, none
 * readable) the answer is ERROR_MOD_NOT_FOUND and the module's name is copied into
 * pszFailName (at most cbName - 1 characters and a terminating zero). ERROR_INVALID_NAME for
 * an empty name or one with a path in it ('/', '\', ".."), also with the name in pszFailName.
 * ERROR_INVALID_PARAMETER for a null phmod. */
APIRET APIENTRY DosLoadModule(PSZ pszFailName, ULONG cbName, PCSZ pszName, PHMODULE phmod);

/* Drops one use of a module; the last one releases it. ERROR_INVALID_HANDLE for a handle
 * that is not a loaded module. */
APIRET APIENTRY DosFreeModule(HMODULE hmod);

/* Copies the full path of the module's file into pchName (cbName bytes with the terminating
 * zero). ERROR_INVALID_HANDLE for an unknown handle, ERROR_BUFFER_OVERFLOW when it does not
 * fit. */
APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pchName);

#ifdef __cplusplus
}
#endif
#endif
