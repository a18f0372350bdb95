/* Files, byte-range locks and error classification of the Control Program.
 *
 * Names are written as the BBS writes them ("D:\BBS\Message_Bases\TEST.DATA") and
 * translated when a file is opened: backslashes become slashes, a drive letter is looked up
 * in the drive map (TVREDIT_DRIVES="C=/srv/bbs;D=/mnt/d" and the file "drives" in the
 * configuration directory, one "C=/srv/bbs" a line; an unmapped drive is "/"), and where
 * the exact name does not exist each component is matched without regard to ASCII case.
 * A new file gets the case as written. Native absolute names ("/srv/bbs/x") work as they are.
 *
 * Handles of this layer are never reused within a process, so a stale handle answers
 * ERROR_INVALID_HANDLE instead of reaching a file opened later. All calls are thread-safe;
 * threads sharing one handle share its file pointer, as on the original system.
 *
 * Sharing: every deny mode is a plain open (the BBS opens everything deny-none).
 * Locking: exclusive byte-range locks exclude every other handle, whether held by another
 * thread of this process or by another process; closing a handle releases its locks.
 * A lock that cannot be had within the time-out answers ERROR_LOCK_VIOLATION.
 */
#ifndef PM_DOS_DOSFILE_H
#define PM_DOS_DOSFILE_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* Longest name, terminator included, that DosOpen and DosDelete accept as written. */
#define CCHMAXPATH 260

/* ---- DosOpen: open mode (ulOpenMode) ------------------------------------------------- */
#define OPEN_ACCESS_READONLY        0x0000
#define OPEN_ACCESS_WRITEONLY       0x0001
#define OPEN_ACCESS_READWRITE       0x0002
#define OPEN_SHARE_DENYREADWRITE    0x0010
#define OPEN_SHARE_DENYWRITE        0x0020
#define OPEN_SHARE_DENYREAD         0x0030
#define OPEN_SHARE_DENYNONE         0x0040
#define OPEN_FLAGS_NOINHERIT        0x0080
#define OPEN_FLAGS_SEQUENTIAL       0x0100
#define OPEN_FLAGS_RANDOM           0x0200
#define OPEN_FLAGS_NO_CACHE         0x1000
#define OPEN_FLAGS_FAIL_ON_ERROR    0x2000
#define OPEN_FLAGS_WRITE_THROUGH    0x4000
/* A protected handle serves only the DosProtect calls with its lock id; the plain calls
 * (DosRead, DosClose, ...) on it answer ERROR_ACCESS_DENIED, so that no stray call can
 * close or move a handle another part of the program protects. */
#define OPEN_FLAGS_PROTECTED_HANDLE 0x40000000

/* ---- DosOpen: open flags (ulOpenFlags) ----------------------------------------------- */
#define OPEN_ACTION_FAIL_IF_EXISTS    0x0000
#define OPEN_ACTION_OPEN_IF_EXISTS    0x0001
#define OPEN_ACTION_REPLACE_IF_EXISTS 0x0002
#define OPEN_ACTION_FAIL_IF_NEW       0x0000
#define OPEN_ACTION_CREATE_IF_NEW     0x0010

/* ---- DosOpen: action taken (*pulAction) ---------------------------------------------- */
#define FILE_EXISTED   1
#define FILE_CREATED   2
#define FILE_TRUNCATED 3

/* ---- file attributes ----------------------------------------------------------------- */
#define FILE_NORMAL    0x0000
#define FILE_READONLY  0x0001 /* a file created with it is not writable (mode 0444) */
#define FILE_HIDDEN    0x0002 /* accepted, not kept */
#define FILE_SYSTEM    0x0004 /* accepted, not kept */
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED  0x0020 /* accepted, not kept */

/* ---- DosSetFilePtr: method ----------------------------------------------------------- */
#define FILE_BEGIN   0
#define FILE_CURRENT 1
#define FILE_END     2

/* ---- DosQueryFileInfo: level --------------------------------------------------------- */
#define FIL_STANDARD 1

/* Date and time as the original file system packs them into 16-bit words, in local time.
 * year counts from 1980; twosecs is seconds / 2. */
typedef struct _FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7;
} FDATE, *PFDATE;

typedef struct _FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
} FTIME, *PFTIME;

/* FIL_STANDARD. The creation time is the birth time where the file system keeps one, else
 * the last write time. */
typedef struct _FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
} FILESTATUS3, *PFILESTATUS3;

/* A byte range for DosSetFileLocks; lRange 0 means "no range" (nothing to lock or unlock).
 * The range may lie beyond the end of the file. */
typedef struct _FILELOCK {
    LONG lOffset;
    LONG lRange;
} FILELOCK, *PFILELOCK;

/* DosSetFileLocks flags. */
#define LOCK_EXCLUSIVE 0x0000
#define LOCK_SHARED    0x0001

/* Waits forever for a lock. */
#define LOCK_INDEFINITE_WAIT 0xFFFFFFFFu

/* Opens or creates a file. cbFile is the size of a file created (or replaced) by this open,
 * zero-filled. peaop2 (extended attributes) is ignored: this platform keeps none.
 * Answers: ERROR_FILE_NOT_FOUND (no such file, fail-if-new), ERROR_PATH_NOT_FOUND (a
 * directory of the name is missing), ERROR_OPEN_FAILED (fail-if-exists and it exists),
 * ERROR_ACCESS_DENIED (permissions, a directory), ERROR_FILENAME_EXCED_RANGE (name of
 * CCHMAXPATH characters or more, or a component too long), ERROR_INVALID_PARAMETER (no
 * action given, unknown action or mode bits), ERROR_INVALID_ACCESS (unknown access mode),
 * ERROR_TOO_MANY_OPEN_FILES. *phf is NULLHANDLE after a failure. */
APIRET APIENTRY DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG ulOpenFlags, ULONG ulOpenMode, PVOID peaop2);

/* DosOpen that also hands out the handle's lock id, which every DosProtect call on the
 * handle must present; a wrong id answers ERROR_INVALID_HANDLE. */
APIRET APIENTRY DosProtectOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile,
                               ULONG ulAttribute, ULONG ulOpenFlags, ULONG ulOpenMode,
                               PVOID peaop2, PFHLOCK pfhFileHandleLockID);

APIRET APIENTRY DosClose(HFILE hFile);
APIRET APIENTRY DosProtectClose(HFILE hFile, FHLOCK fhFileHandleLockID);

/* Reads up to cbRead bytes; at the end of the file it answers NO_ERROR with 0 bytes. */
APIRET APIENTRY DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET APIENTRY DosProtectRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual,
                               FHLOCK fhFileHandleLockID);

/* Writes cbWrite bytes. When the disk fills up part-way it answers ERROR_DISK_FULL with
 * *pcbActual the bytes that did get written: a short write is never reported as success. */
APIRET APIENTRY DosWrite(HFILE hFile, const VOID *pBuffer, ULONG cbWrite, PULONG pcbActual);
APIRET APIENTRY DosProtectWrite(HFILE hFile, const VOID *pBuffer, ULONG cbWrite,
                                PULONG pcbActual, FHLOCK fhFileHandleLockID);

/* Moves the file pointer. A position before the start answers ERROR_NEGATIVE_SEEK and
 * leaves the pointer where it was; pulNewPtr may be null. */
APIRET APIENTRY DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pulNewPtr);
APIRET APIENTRY DosProtectSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG pulNewPtr,
                                     FHLOCK fhFileHandleLockID);

/* Unlocks pflUnlock (if given and its range is not 0), then locks pflLock, waiting up to
 * ulTimeout ms (0 = try once, LOCK_INDEFINITE_WAIT = forever) for other holders to let go.
 * flags: LOCK_EXCLUSIVE or LOCK_SHARED. On a file this process may only read, an
 * exclusive lock is taken as a shared one: it still keeps every writer out.
 * Answers ERROR_LOCK_VIOLATION when the time-out expires, ERROR_INVALID_PARAMETER for a
 * negative offset or range, ERROR_INVALID_HANDLE when the handle is closed while waiting. */
APIRET APIENTRY DosSetFileLocks(HFILE hFile, PFILELOCK pflUnlock, PFILELOCK pflLock,
                                ULONG ulTimeout, ULONG flags);
APIRET APIENTRY DosProtectSetFileLocks(HFILE hFile, PFILELOCK pflUnlock, PFILELOCK pflLock,
                                       ULONG ulTimeout, ULONG flags,
                                       FHLOCK fhFileHandleLockID);

/* FIL_STANDARD into a FILESTATUS3; a smaller buffer answers ERROR_BUFFER_OVERFLOW, another
 * level ERROR_INVALID_LEVEL. */
APIRET APIENTRY DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);

/* Deletes a file (not a directory: ERROR_ACCESS_DENIED). */
APIRET APIENTRY DosDelete(PCSZ pszFile);

/* The name a native file ("/srv/tavra/Files/x.zip") has for the BBS and its mailer
 * ("C:\Files\x.zip" with C=/srv/tavra): the inverse of the translation on opening. Only
 * drives the map names cover a file (an unmapped drive could be any letter); of the roots
 * that hold it, compared by whole components, the longest wins, of equal ones the first
 * letter. A name already written with a drive letter comes back with backslashes.
 * Answers ERROR_PATH_NOT_FOUND when no drive covers the file, ERROR_INVALID_NAME for an
 * empty or relative name or a component holding a backslash, ERROR_BUFFER_OVERFLOW when
 * the name and its zero byte do not fit into cbName bytes (a name cut short names another
 * file); pszName is written only on success. */
APIRET APIENTRY DosQueryDriveName(PCSZ pszNative, PSZ pszName, ULONG cbName);

/* ---- DosQueryHType: what a handle refers to ------------------------------------------ */
#define HANDTYPE_FILE   0x0000
#define HANDTYPE_DEVICE 0x0001
#define HANDTYPE_PIPE   0x0002
/* Device attribute bits: a terminal is the console, both standard input and output
 * device; the null device has a bit of its own. */
#define DAW_STDIN       0x0001
#define DAW_STDOUT      0x0002
#define DAW_NUL         0x0004

/* The type of handle hFile (the standard handles 0, 1 and 2 included) into *pulType and,
 * for a device, its attribute bits into *pulAttr (0 otherwise). A socket answers as a
 * pipe. */
APIRET APIENTRY DosQueryHType(HFILE hFile, PULONG pulType, PULONG pulAttr);

/* ---- error classification ------------------------------------------------------------ */
#define ERRCLASS_OUTRES   1  /* out of a resource */
#define ERRCLASS_TEMPSIT  2  /* temporary situation */
#define ERRCLASS_AUTH     3  /* not permitted */
#define ERRCLASS_INTRN    4  /* internal error */
#define ERRCLASS_HRDFAIL  5  /* device failure */
#define ERRCLASS_SYSFAIL  6  /* system failure */
#define ERRCLASS_APPERR   7  /* probable application error */
#define ERRCLASS_NOTFND   8  /* item not found */
#define ERRCLASS_BADFMT   9  /* bad format */
#define ERRCLASS_LOCKED   10 /* locked */
#define ERRCLASS_MEDIA    11 /* media failure */
#define ERRCLASS_ALREADY  12 /* already done or exists */
#define ERRCLASS_UNK      13 /* unknown */
#define ERRCLASS_CANT     14 /* cannot be done */
#define ERRCLASS_TIME     15 /* time-out */

#define ERRACT_RETRY  1 /* retry at once */
#define ERRACT_DLYRET 2 /* retry after a pause */
#define ERRACT_USER   3 /* ask the user for other input */
#define ERRACT_ABORT  4 /* end the operation, cleaning up */
#define ERRACT_PANIC  5 /* end at once */
#define ERRACT_IGNORE 6 /* nothing to do */
#define ERRACT_INTRET 7 /* ask the user to fix it, then retry */

#define ERRLOC_UNK    1 /* unknown */
#define ERRLOC_DISK   2 /* disk or file */
#define ERRLOC_NET    3 /* network */
#define ERRLOC_SERDEV 4 /* serial device */
#define ERRLOC_MEM    5 /* memory */

/* Classifies a return code. Every code gets an answer (an unknown one ERRCLASS_UNK,
 * ERRACT_ABORT, ERRLOC_UNK); only a null output pointer fails, with ERROR_INVALID_PARAMETER. */
APIRET APIENTRY DosErrClass(ULONG code, PULONG pClass, PULONG pAction, PULONG pLocus);

#ifdef __cplusplus
}
#endif
#endif
