/* Pointers and icons.
 *
 * Every pointer and icon here is a picture of the program itself (compiled into it): the
 * program's own pointer resources, those a resource library names for its frames, and the
 * system's pointers. A picture is loaded once and shared: loading it again answers the same
 * handle, and each load wants its WinDestroyPointer; the handle dies with the last one and is
 * never given out again. Every function checks the handles it is given.
 */
#ifndef PM_WIN_PMPTR_H
#define PM_WIN_PMPTR_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef HPOINTER_DEFINED
#define HPOINTER_DEFINED
typedef LHANDLE HPOINTER, *PHPOINTER;
#endif

/* The system's pointers and icons (WinQuerySysPointer). */
#define SPTR_ARROW           1  /* the normal mouse pointer */
#define SPTR_TEXT            2  /* the text (I-beam) pointer */
#define SPTR_WAIT            3  /* the hourglass */
#define SPTR_APPICON         4  /* the program's own icon */
#define SPTR_ICONINFORMATION 5
#define SPTR_ICONQUESTION    6
#define SPTR_ICONERROR       7
#define SPTR_ICONWARNING     8
#define SPTR_CPTR            8  /* the number of system pointers */

/* The pointer resource idres: of the program itself when hmod is NULLHANDLE, else the
 * POINTER or ICON entry of the loaded resource library hmod. NULLHANDLE for an unknown id, a
 * module that is not a loaded resource library, an entry whose picture the program does not
 * carry, or a hwndDesktop other than HWND_DESKTOP (or NULLHANDLE). */
HPOINTER APIENTRY WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);

/* Gives back one load (or copy) of the pointer. FALSE for an invalid handle and for a system
 * pointer that was not asked for as a copy: those belong to the system. */
BOOL APIENTRY WinDestroyPointer(HPOINTER hptr);

/* The system pointer iptr (SPTR_*): with fLoad FALSE the system's own handle, which is never
 * destroyed; with fLoad TRUE a copy of its own, which the caller destroys. NULLHANDLE for an
 * unknown iptr. */
HPOINTER APIENTRY WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fLoad);

#ifdef __cplusplus
}
#endif

#endif
