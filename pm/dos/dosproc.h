/* Threads, thread and process information, the exit list, date and time, sleep and beeps.
 *
 * Thread ids are small integers: 1 is the process's initial thread, and the lowest free id is
 * handed out again once a thread has ended and been waited for (DosWaitThread). Threads the
 * layer did not start (a runner's or a library's thread) get an id from the same pool the first
 * time they ask for it, and give it back when they end.
 *
 * A thread's start argument is pointer-sized, so that a pointer can be handed to a new thread
 * on a 64-bit host: PFNTHREAD takes a uintptr_t. Entries that take no argument just ignore it.
 */
#ifndef PM_DOS_DOSPROC_H
#define PM_DOS_DOSPROC_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

/* ---- threads -------------------------------------------------------------------------- */

typedef VOID (APIENTRY *PFNTHREAD)(uintptr_t param);

/* DosCreateThread flags. The thread always starts at once; a stack is always committed as it
 * grows, so both stack flags are accepted and mean the same. */
#define CREATE_READY     0x0000
#define CREATE_SUSPENDED 0x0001 /* not supported: answered with ERROR_INVALID_PARAMETER */
#define STACK_SPARSE     0x0000
#define STACK_COMMITTED  0x0002

/* The stack size asked for is a minimum; it is never below THREAD_MIN_STACK, because the C
 * library and the display toolkit need far more than the few kilobytes the system asks for. */
#define THREAD_MIN_STACK (256u * 1024u)

/* Starts pfn(param) on a new thread; its id goes into *ptid before the thread runs.
 * ERROR_INVALID_PARAMETER for a null ptid or pfn or unknown flags, ERROR_MAX_THRDS_REACHED
 * when no thread or id can be had. */
APIRET APIENTRY DosCreateThread(PTID ptid, PFNTHREAD pfn, uintptr_t param, ULONG flags,
                                ULONG cbStack);

#define DCWW_WAIT   0
#define DCWW_NOWAIT 1

/* Waits for thread *ptid to end and releases its id.
 * 0: the thread has ended (its id is free from now on); ERROR_THREAD_NOT_TERMINATED: it still
 * runs (DCWW_NOWAIT only); ERROR_INVALID_THREADID: thread 1, the caller itself, an unknown id
 * or one already waited for. *ptid == 0 waits for any thread started with DosCreateThread and
 * returns its id in *ptid. */
APIRET APIENTRY DosWaitThread(PTID ptid, ULONG option);

/* Threads cannot be stopped safely from outside, so a killed thread is abandoned instead: it
 * keeps running and keeps its id until it really ends (ids are never shared), DosWaitThread
 * answers for it as for an ended thread, process end does not wait for it, and the window
 * layer is told so that it closes the thread's message queue.
 * ERROR_INVALID_THREADID for thread 1 or an unknown id, ERROR_BUSY for the caller itself. */
APIRET APIENTRY DosKillThread(TID tid);

/* ---- thread and process information blocks ------------------------------------------- */

typedef struct _TIB2 {
    ULONG tib2_ultid;        /* thread id */
    ULONG tib2_ulpri;        /* priority: class in the high byte, level in the low byte */
    ULONG tib2_version;
    USHORT tib2_usMCCount;
    USHORT tib2_fMCForceFlag;
} TIB2, *PTIB2;

typedef struct _TIB {
    PVOID tib_pexchain;      /* not used on this platform: always null */
    PVOID tib_pstack;        /* lowest address of the thread's stack */
    PVOID tib_pstacklimit;   /* one past its highest address */
    PTIB2 tib_ptib2;
    ULONG tib_version;
    ULONG tib_ordinal;       /* the thread's slot: the same number as its id */
} TIB, *PTIB;

typedef struct _PIB {
    ULONG pib_ulpid;         /* this process */
    ULONG pib_ulppid;        /* its parent */
    ULONG pib_hmte;          /* module handle of the executable: always 0 */
    PCHAR pib_pchcmd;        /* the command line: program name, NUL, arguments, NUL NUL */
    PCHAR pib_pchenv;        /* the environment: strings each ending in NUL, then NUL */
    ULONG pib_flstatus;
    ULONG pib_ultype;        /* 3: a windowed (PM) program */
} PIB, *PPIB;

/* The calling thread's TIB (valid for the thread's life) and the process's PIB. Either
 * pointer may be null. */
APIRET APIENTRY DosGetInfoBlocks(PTIB *pptib, PPIB *pppib);

/* ---- exit list ------------------------------------------------------------------------ */

typedef VOID (APIENTRY *PFNEXITLIST)(ULONG ulTermCode);

#define EXLST_ADD    1
#define EXLST_REMOVE 2
#define EXLST_EXIT   3

/* Termination codes handed to exit routines. */
#define TC_EXIT        0 /* main returned or exit() was called */
#define TC_HARDERROR   1
#define TC_TRAP        2
#define TC_KILLPROCESS 3 /* ended from outside: SIGTERM, SIGINT or SIGHUP */
#define TC_EXCEPTION   4

/* EXLST_ADD | (order << 8) adds pfn (adding it again only changes its order), EXLST_REMOVE
 * removes it, EXLST_EXIT tells from inside a routine that it is done. Routines run once each
 * at process end, in ascending order, routines of the same order in the order they were
 * added. A routine that hangs is given TVREDIT_EXIT_TIMEOUT_MS (default 10000) before the
 * process is ended without the rest.
 * ERROR_INVALID_FUNCTION for another function code or EXLST_EXIT outside the exit list,
 * ERROR_INVALID_PARAMETER for a null pfn or one not in the list (remove). */
APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn);

/* ---- process end ---------------------------------------------------------------------- */

#define EXIT_PROCESS 1

/* Ends the process with exit code result (from any thread; never returns): the exit list
 * runs with TC_EXIT, the display is stopped, stdio is flushed and the process leaves
 * without destroying static objects. The program's main ends with it. A thread ends by
 * returning from its function: EXIT_THREAD is not offered, and every action ends the
 * process. A return from main or exit() on the initial thread takes the same path in every
 * program that links this call or the display; exit() on another thread runs the exit list
 * too, but may meet the display toolkit's objects destroyed already. */
VOID APIENTRY DosExit(ULONG action, ULONG result);

/* ---- time ----------------------------------------------------------------------------- */

#pragma pack(push, 1)
/* Field order and packing are fixed: the system reads the first four bytes as one ULONG
 * (hours + minutes * 0x100 + seconds * 0x10000 + hundredths * 0x1000000). */
typedef struct _DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;  /* minutes west of UTC (UTC minus local time) */
    UCHAR weekday;   /* 0 = Sunday */
} DATETIME, *PDATETIME;
#pragma pack(pop)

/* Local date and time. */
APIRET APIENTRY DosGetDateTime(PDATETIME pdt);

/* Sleeps ms milliseconds; 0 gives up the rest of the time slice. */
APIRET APIENTRY DosSleep(ULONG ms);

/* ---- beeps ---------------------------------------------------------------------------- */

#define BEEP_MIN_FREQUENCY 0x25
#define BEEP_MAX_FREQUENCY 0x7FFF

/* A tone of freq Hz for ms milliseconds, sounded by the display when it can; returns at once.
 * ERROR_INVALID_FREQUENCY outside BEEP_MIN_FREQUENCY..BEEP_MAX_FREQUENCY. */
APIRET APIENTRY DosBeep(ULONG freq, ULONG ms);

#ifdef __cplusplus
}
#endif
#endif
