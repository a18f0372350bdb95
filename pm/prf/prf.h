/* Profile (INI) files: applications holding keys, each key holding a value of bytes.
 *
 * Names: a bare file name ("TVREDSYS.INI") lives in the user's configuration directory; a
 * name with a directory part is translated as the file services translate names and used
 * where it points. Applications and keys are case-sensitive byte strings, neither empty;
 * values are exact bytes, zeros included. PrfWriteProfileString stores its text with the
 * terminating zero.
 *
 * Lists: a null key asks for the keys of the application, a null application for the
 * applications, as zero-terminated names followed by one more zero. A list that does not
 * fit holds as many whole names as fit, and the extra zero; it never ends in part of a name.
 * An application without keys does not exist, so an empty list is an absent entry.
 *
 * Deleting: a null value deletes the key, a null key deletes the whole application.
 * Deleting what is not there succeeds.
 *
 * Every write replaces the file atomically; when it cannot (disk full, no room for the
 * temporary copy) the call answers FALSE and both the file and what the handle reads stay
 * as they were. A damaged file is moved aside to "<name>.corrupt-<timestamp>" and read as
 * empty. Other handles and other processes see each write at their next call.
 *
 * All calls are thread-safe. A closed or unknown handle answers FALSE or 0; handles are
 * never reused within a process.
 */
#ifndef PM_PRF_PRF_H
#define PM_PRF_PRF_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* Opens the profile, which need not exist yet (it is created by the first write). hab is
 * not used. NULLHANDLE when the name is empty, its directory does not exist, or an
 * existing file cannot be read. */
HINI APIENTRY PrfOpenProfile(HAB hab, PCSZ pszFileName);

/* FALSE for a handle that is not open. */
BOOL APIENTRY PrfCloseProfile(HINI hini);

/* Copies the value as a zero-terminated text, truncated to cchBufferMax - 1 characters and
 * always terminated within the buffer; a value holding a zero byte ends there. When the
 * entry is absent the default is copied the same way; a null default gives an empty text.
 * Answers the bytes copied including the terminating zero, 0 when nothing (not even a
 * default) was copied. For lists the count includes the final extra zero. */
ULONG APIENTRY PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault,
                                     PVOID pBuffer, ULONG cchBufferMax);

/* Copies the value's bytes exactly. *pcbBuffer gives the buffer size and receives the bytes
 * copied. A value larger than the buffer is copied as far as it fits and answers FALSE, so
 * a caller never mistakes a part for the whole; an absent entry answers FALSE with
 * *pcbBuffer 0. A list that does not fit answers TRUE with the whole names that fit. */
BOOL APIENTRY PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                                  PULONG pcbBuffer);

/* The size of the value, or of the whole list; FALSE when absent. */
BOOL APIENTRY PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pcbReq);

/* Stores pszData with its terminating zero; a null pszData deletes the key, a null pszKey
 * the application. */
BOOL APIENTRY PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);

/* Stores cbDataLen bytes (0 stores an empty value); a null pData deletes the key, a null
 * pszKey the application. */
BOOL APIENTRY PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData,
                                  ULONG cbDataLen);

#ifdef __cplusplus
}
#endif
#endif /* PM_PRF_PRF_H */
