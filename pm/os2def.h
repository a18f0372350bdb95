/* Base types, return codes and common constants of the OS/2-style API.
 *
 * Widths follow the original 32-bit API on a 64-bit host: ULONG/LONG are 32 bits,
 * USHORT/SHORT 16, BOOL 32, APIRET 32; handles, MPARAM and MRESULT are pointer-sized
 * so that a pointer never travels through a 32-bit value.
 *
 * Return codes keep the values the original system printed in its traces and tested
 * for (294, 309, 343, ...), so trace lines read the same as on the original platform.
 */
#ifndef PM_OS2DEF_H
#define PM_OS2DEF_H

#include <stdint.h>
#include <stddef.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the message base and profile records are little-endian; this host is not"
#endif


/* Built on the fixed-width types because long is 64 bits on 64-bit Linux, which would change the
   size of every structure and buffer that uses ULONG. */
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
/* Whether plain char is signed depends on the platform, so use UCHAR or BYTE for arithmetic on
   values above 127. */
typedef char CHAR;
/* An integer, not the C++ bool: a value such as 2 is kept as 2, so test against zero rather than
   comparing with TRUE. */
typedef int32_t BOOL;
typedef void VOID;
typedef uint32_t APIRET;

typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef USHORT *PUSHORT;
typedef SHORT *PSHORT;
typedef UCHAR *PUCHAR;
typedef BYTE *PBYTE;
typedef CHAR *PCHAR;
/* The same type as PCHAR to the compiler, so nothing checks that the text ends in a zero. */
typedef CHAR *PSZ;
/* In C++ a string literal converts to this type but not to PSZ, which points to writable
   characters. */
typedef const CHAR *PCSZ;
typedef BOOL *PBOOL;
typedef void *PVOID;
typedef PVOID *PPVOID;

/* The handle types below are aliases of this one integer type, so the compiler does not notice an
   HFILE passed where an HINI is expected. */
typedef uintptr_t LHANDLE;
typedef LHANDLE HFILE, *PHFILE;
typedef LHANDLE HMODULE, *PHMODULE;
typedef LHANDLE HEV, *PHEV;
typedef LHANDLE HMTX, *PHMTX;
typedef LHANDLE HQUEUE, *PHQUEUE;
typedef LHANDLE HINI;
typedef LHANDLE HAB;

/* Profile handles are numbered from 0x10001 upwards, which leaves zero free for PrfOpenProfile to
   report failure. */
#define NULLHANDLE ((LHANDLE)0)

/* Identifiers here are 32 bits wide, unlike handles, so a pointer does not fit in one. */
typedef ULONG TID, *PTID;
typedef ULONG PID, *PPID;
typedef ULONG FHLOCK, *PFHLOCK;

#define APIENTRY
#define EXPENTRY

#ifndef TRUE
/* An earlier header may already define this name; its definition then stays in force. */
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Zero means success, so an APIRET used as a condition is true on failure, the reverse of the BOOL
   answers from the Prf calls. */
#define NO_ERROR 0

/* Return codes. */
#define ERROR_INVALID_FUNCTION      1
#define ERROR_FILE_NOT_FOUND        2
/* DosQueryUserDir answers this when no configuration directory can be found or created. */
#define ERROR_PATH_NOT_FOUND        3
#define ERROR_TOO_MANY_OPEN_FILES   4
#define ERROR_ACCESS_DENIED         5
#define ERROR_INVALID_HANDLE        6
#define ERROR_NOT_ENOUGH_MEMORY     8
#define ERROR_INVALID_ACCESS        12
#define ERROR_INVALID_DATA          13
#define ERROR_WRITE_PROTECT         19
#define ERROR_NOT_READY             21
#define ERROR_SEEK                  25
#define ERROR_WRITE_FAULT           29
#define ERROR_READ_FAULT            30
#define ERROR_GEN_FAILURE           31
#define ERROR_SHARING_VIOLATION     32
#define ERROR_LOCK_VIOLATION        33
#define ERROR_HANDLE_EOF            38
#define ERROR_HANDLE_DISK_FULL      39
#define ERROR_NOT_SUPPORTED         50
#define ERROR_FILE_EXISTS           80
#define ERROR_CANNOT_MAKE           82
#define ERROR_INVALID_PARAMETER     87
#define ERROR_INTERRUPT             95
#define ERROR_TOO_MANY_SEMAPHORES   100
#define ERROR_SEM_OWNER_DIED        105
/* The list is not strictly in numeric order (99 follows 105 here, 164 follows 206), so search the
   whole header before adding a code. Two names with one number compile quietly until both appear
   as cases of the same switch. */
#define ERROR_DEVICE_IN_USE         99
#define ERROR_BROKEN_PIPE           109
#define ERROR_OPEN_FAILED           110
/* From DosQueryUserDir this means that the caller's buffer was too small and nothing was copied. */
#define ERROR_BUFFER_OVERFLOW       111
#define ERROR_DISK_FULL             112
#define ERROR_INVALID_NAME          123
#define ERROR_MOD_NOT_FOUND         126
#define ERROR_NEGATIVE_SEEK         131
#define ERROR_DIR_NOT_EMPTY         145
#define ERROR_BUSY                  170
#define ERROR_INVALID_EXE_SIGNATURE 191
#define ERROR_FILENAME_EXCED_RANGE  206
#define ERROR_MAX_THRDS_REACHED     164
#define ERROR_INVALID_EXITROUTINE_RING 197
#define ERROR_DUPLICATE_NAME        285
#define ERROR_EMPTY_MUXWAIT         286
#define ERROR_MUTEX_OWNED           287
#define ERROR_NOT_OWNER             288
#define ERROR_PARAM_TOO_SMALL       289
#define ERROR_TOO_MANY_HANDLES      290
#define ERROR_TOO_MANY_OPENS        291
#define ERROR_WRONG_TYPE            292
#define ERROR_THREAD_NOT_TERMINATED 294
#define ERROR_INIT_ROUTINE_FAILED   295
#define ERROR_MODULE_IN_USE         296
#define ERROR_NOT_ENOUGH_WATCHPOINTS 297
#define ERROR_TOO_MANY_POSTS        298
#define ERROR_ALREADY_POSTED        299
#define ERROR_ALREADY_RESET         300
#define ERROR_SEM_BUSY              301
#define ERROR_INVALID_THREADID      309
#define ERROR_QUE_NAME_NOT_EXIST    343
#define ERROR_QUE_NO_MEMORY         334
#define ERROR_QUE_INVALID_HANDLE    337
#define ERROR_QUE_EMPTY             342
#define ERROR_QUE_DUPLICATE         332
#define ERROR_INVALID_ADDRESS       487
#define ERROR_TIMEOUT               640

#define ERROR_TOO_MANY_SEM_REQUESTS 103
#define ERROR_SEM_NOT_FOUND         187
#define ERROR_INVALID_FREQUENCY     395

/* Memory and queues. */
#define ERROR_INVALID_PROCID        303
/* More queue codes; the others, such as 332 and 343, stand in the main list above. */
#define ERROR_QUE_PROC_NOT_OWNED    330
#define ERROR_QUE_ELEMENT_NOT_EXIST 333
#define ERROR_QUE_INVALID_NAME      335
#define ERROR_INVALID_LEVEL         124

#endif /* PM_OS2DEF_H */
