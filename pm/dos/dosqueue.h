/* Queues between processes.
 *
 * A queue "\QUEUES\NAME" is a Unix datagram socket RuntimeDir()/QUEUES/NAME (the name is
 * not case-sensitive and is kept in upper case; further backslashes become sub-directories).
 * The owner creates it and reads it; any process of the user opens it and writes to it. An
 * element carries its bytes inside the datagram: the request word, the signed length, the
 * priority and the bytes of the block at its data address. The reader gets the bytes in a
 * block of its own. The owner's process id is recorded beside the socket (NAME.pid).
 *
 * Opening is made for callers that open the queue before every write and never close it:
 * with no owner it costs one failed file lookup and allocates nothing; with an owner it costs
 * that lookup and reuses the process's connection as long as the same socket stands there.
 * Repeated opens of one queue give the same handle.
 */
#ifndef PM_DOS_DOSQUEUE_H
#define PM_DOS_DOSQUEUE_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

#ifndef DCWW_WAIT
#define DCWW_WAIT   0
#define DCWW_NOWAIT 1
#endif

/* DosCreateQueue priority word. Elements are always read first-in first-out; the address
 * conversion flag is accepted and without meaning here. */
#define QUE_FIFO            0x0000u
#define QUE_CONVERT_ADDRESS 0x0004u

typedef struct _REQUESTDATA {
    PID pid;      /* process that wrote the element */
    ULONG ulData; /* its request word */
} REQUESTDATA, *PREQUESTDATA;

/* Creates the queue pszName, owned by this process, into *phq. A socket left behind by an
 * owner that is gone is replaced. ERROR_QUE_DUPLICATE when a live owner holds the queue;
 * ERROR_QUE_INVALID_NAME for a name that is not "\QUEUES\..." or has an empty, "." or ".."
 * component or a '/'; ERROR_INVALID_PARAMETER for other priority bits or a null phq;
 * ERROR_ACCESS_DENIED when there is no private runtime directory; ERROR_QUE_NO_MEMORY when
 * the socket cannot be made. */
APIRET APIENTRY DosCreateQueue(PHQUEUE phq, ULONG priority, PCSZ pszName);

/* Opens the queue pszName for writing: *phq its handle, *ppid its owner's process id.
 * ERROR_QUE_NAME_NOT_EXIST when no live owner holds it (or the name is not a queue name). */
APIRET APIENTRY DosOpenQueue(PPID ppid, PHQUEUE phq, PCSZ pszName);

/* Closes a handle. For the owner this removes the queue (socket and pid file, when they are
 * still its own). For an opened handle it drops one open; the connection goes with the last.
 * ERROR_QUE_INVALID_HANDLE for an unknown handle. */
APIRET APIENTRY DosCloseQueue(HQUEUE hq);

/* Writes one element. cbData is the element's length as a signed 32-bit value: a negative
 * length marks an element whose |length| bytes travel like those of a positive one (the trace
 * channel marks a line that rang the bell so). The |length| bytes at pbData are copied into the
 * element; they must lie within one committed block of this process (ERROR_INVALID_ADDRESS
 * otherwise; pbData may be null for length 0).
 *
 * When this process owns the queue, the block at pbData is "left to the reader", as a writer
 * to its own queue does not free it: since its bytes were copied, the block (when it is the
 * base of a DosAllocMem or DosAllocSharedMem block) is freed here, and the writer must not
 * touch it afterwards. A writer to another process's queue frees its block itself.
 *
 * ERROR_QUE_INVALID_HANDLE for an unknown handle; ERROR_QUE_NAME_NOT_EXIST or
 * ERROR_BROKEN_PIPE when the owner has gone (never a signal); ERROR_QUE_NO_MEMORY when the
 * owner does not take the element within about a second, or the element is too large for one
 * datagram. After such a time-out later writes do not wait until one gets through again. */
APIRET APIENTRY DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, PVOID pbData,
                              ULONG priority);

/* Reads the first element of a queue this process owns. *pRequest gets the writer's process
 * id and request word, *pcbData the element's signed length as written, *ppbuf a new block of
 * at least one byte with the element's bytes (free it with DosFreeMem), *ppriority the
 * element's priority. element must be 0 (the first one); hev must be 0, as no semaphore is
 * posted on this platform. fWait DCWW_WAIT blocks until an element comes; DCWW_NOWAIT answers
 * ERROR_QUE_EMPTY when there is none. A signal that interrupts the wait answers
 * ERROR_INTERRUPT. ERROR_QUE_INVALID_HANDLE for an unknown handle, ERROR_QUE_PROC_NOT_OWNED for
 * an opened (not owned) handle, ERROR_QUE_ELEMENT_NOT_EXIST for an element other than 0,
 * ERROR_NOT_SUPPORTED for a non-zero hev. */
APIRET APIENTRY DosReadQueue(HQUEUE hq, PREQUESTDATA pRequest, PULONG pcbData, PPVOID ppbuf,
                             ULONG element, BOOL fWait, PBYTE ppriority, HEV hev);

#ifdef __cplusplus
}
#endif
#endif
