/* Event and mutex semaphores.
 *
 * "Shared" (DC_SEM_SHARED, and every named semaphore) means shared by all threads of this
 * process; semaphores are not shared with other processes. A named semaphore is one object
 * per process: creating an existing name fails, opening a name gives the same handle.
 * Handles are checked on every call: a null, closed or made-up handle is ERROR_INVALID_HANDLE,
 * also after its slot has been given to a new semaphore.
 */
#ifndef PM_DOS_DOSSEM_H
#define PM_DOS_DOSSEM_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

#define DC_SEM_SHARED 0x01

#define SEM_INDEFINITE_WAIT  ((ULONG)0xFFFFFFFFu)
#define SEM_IMMEDIATE_RETURN ((ULONG)0)

/* Names begin with "\SEM32\" and compare without regard to case; at most CCHMAXSEMNAME bytes. */
#define SEM_NAME_PREFIX "\\SEM32\\"
#define CCHMAXSEMNAME 260

/* ---- event semaphores ----------------------------------------------------------------- */

/* ERROR_DUPLICATE_NAME when the name exists, ERROR_INVALID_NAME for a name without the
 * prefix, ERROR_INVALID_PARAMETER for a null phev or unknown attribute bits. */
APIRET APIENTRY DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL fState);
/* By name, or by the handle in *phev when pszName is null; each open needs its own close.
 * ERROR_SEM_NOT_FOUND for an unknown name. */
APIRET APIENTRY DosOpenEventSem(PCSZ pszName, PHEV phev);
/* ERROR_SEM_BUSY when it is the last close and a thread still waits. */
APIRET APIENTRY DosCloseEventSem(HEV hev);
/* ERROR_ALREADY_POSTED when it was posted already (it stays posted, the count goes up). */
APIRET APIENTRY DosPostEventSem(HEV hev);
/* The number of posts since the last reset into *pulPostCt; ERROR_ALREADY_RESET when it was
 * reset already. */
APIRET APIENTRY DosResetEventSem(HEV hev, PULONG pulPostCt);
/* Until posted or ulTimeout ms (SEM_INDEFINITE_WAIT, SEM_IMMEDIATE_RETURN): ERROR_TIMEOUT. */
APIRET APIENTRY DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET APIENTRY DosQueryEventSem(HEV hev, PULONG pulPostCt);

/* ---- mutex semaphores ----------------------------------------------------------------- */

APIRET APIENTRY DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL fState);
APIRET APIENTRY DosOpenMutexSem(PCSZ pszName, PHMTX phmtx);
/* ERROR_SEM_BUSY when it is the last close and the semaphore is owned. */
APIRET APIENTRY DosCloseMutexSem(HMTX hmtx);
/* The owner may request again (each request needs a release). ERROR_TIMEOUT; and
 * ERROR_SEM_OWNER_DIED when the previous owner ended without releasing it: the caller owns it
 * then all the same. */
APIRET APIENTRY DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
/* ERROR_NOT_OWNER when the caller does not own it. */
APIRET APIENTRY DosReleaseMutexSem(HMTX hmtx);
/* Owner's process and thread (0 when free) and the request count. */
APIRET APIENTRY DosQueryMutexSem(HMTX hmtx, PPID ppid, PTID ptid, PULONG pulCount);

#ifdef __cplusplus
}
#endif
#endif
