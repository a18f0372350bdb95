/* The trace channel.
 *
 * Each thread assembles its trace line in a buffer of its own (perthread) until a line feed
 * or form feed, or until the line is full; then the line travels as one queue element to the
 * viewer that owns "\QUEUES\PRINTF32". The queue is looked up first on every call, so with no
 * viewer running a call costs that one lookup and formats nothing.
 *
 * No lock is taken: a thread touches only its own perthread, found in tps under its own
 * thread id, and the handle and owner of the queue that its own lookup gave it.
 */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pm/os2.h"

#include "diag/printf.h"

#define TRACE_TABSTOP 5     /* TAB moves to the next multiple of this column             */
#define TRACE_CCHSPEC 512   /* formats up to this length are rewritten without allocating */

typedef struct _PERTHREAD {
    LONG lineindex;                 /* column where the next character goes               */
    LONG tidemark;                  /* highest column written in this line, -1: none      */
    LONG bell;                      /* the line contained a BEL                           */
    CHAR line[TRACE_CCHLINE + 1];   /* the line, and room for its terminating zero        */
} PERTHREAD, *PPERTHREAD;

static PPERTHREAD tps[TRACE_MAXTHREADS];

/* The lookup at the start of each call gives the calling thread the handle and owner it
 * sends with; kept per thread, so that a thread's send never uses another thread's lookup. */
static thread_local HQUEUE qhandle;
static thread_local PID servepid;

static LONG printf_(PPERTHREAD tp);

/* ---- the l modifier ------------------------------------------------------------------- */

/* Copies format to out, dropping the l of %ld, %li, %lo, %lu, %lx, %lX and %ln: the
 * program's long is 32 bits, and so is the int that vsnprintf then reads. out needs
 * strlen(format) + 1 bytes. */
static VOID RewriteFormat(PCHAR out, const char *format)
{
    const char *p = format;

    while (*p) {
        if (*p != '%') {
            *out++ = *p++;
            continue;
        }
        *out++ = *p++;
        if (*p == '%') {
            *out++ = *p++;
            continue;
        }
        while (*p && strchr("-+ #0'123456789.*$", *p))
            *out++ = *p++;
        if (p[0] == 'l' && p[1] && strchr("diouxXn", p[1]))
            p++;
    }
    *out = '\0';
}

LONG TraceVFormat(PCHAR pszBuf, ULONG cbBuf, const char *format, va_list args)
{
    CHAR szSpec[TRACE_CCHSPEC];
    PCHAR pszSpec = szSpec;
    size_t cch = strlen(format);
    LONG n;

    if (cch >= sizeof szSpec) {
        pszSpec = (PCHAR)malloc(cch + 1);
        if (pszSpec == NULL)
            return -1;
    }
    RewriteFormat(pszSpec, format);
    n = vsnprintf(pszBuf, cbBuf, pszSpec, args);
    if (pszSpec != szSpec)
        free(pszSpec);
    return n;
}

/* ---- the line buffer ------------------------------------------------------------------ */

static VOID ResetLine(PPERTHREAD tp)
{
    tp->lineindex = 0;
    tp->tidemark = -1;
    tp->bell = 0;
}

static PID PidFromInfoBlock(VOID)
{
    PPIB ppib = NULL;

    if (DosGetInfoBlocks(NULL, &ppib) || ppib == NULL)
        return 0;
    return ppib->pib_ulpid;
}

/* This process, for telling a viewer of our own from one in another process. Taken once;
 * the first calls of two threads may race for it, which the language's once-only
 * initialisation of a local static settles. */
static PID OurPid(VOID)
{
    static const PID ourpid = PidFromInfoBlock();
    return ourpid;
}

static TID CallingThread(VOID)
{
    PTIB ptib = NULL;

    if (DosGetInfoBlocks(&ptib, NULL) || ptib == NULL || ptib->tib_ptib2 == NULL)
        return 0;
    return ptib->tib_ptib2->tib2_ultid;
}

/* The calling thread's buffer, created on its first trace call and kept until the process
 * ends; a later thread with the same id goes on with it. Null when there is no memory. */
static PPERTHREAD ThreadBuffer(TID tid)
{
    PPERTHREAD tp = tps[tid];

    if (tp)
        return tp;
    tp = (PPERTHREAD)calloc(1, sizeof(PERTHREAD));
    if (tp == NULL)
        return NULL;
    ResetLine(tp);
    OurPid();
    tps[tid] = tp;
    return tp;
}

/* ---- assembling the line -------------------------------------------------------------- */

/* Blanks up to the next tab stop, but only where nothing was written yet, so that text to
 * the right of a carriage return's restart stays. */
static VOID TabTo(PPERTHREAD tp)
{
    LONG target = tp->lineindex + TRACE_TABSTOP - (tp->lineindex % TRACE_TABSTOP);

    if (target > TRACE_CCHLINE)
        target = TRACE_CCHLINE;
    while (tp->lineindex < target) {
        if (tp->lineindex > tp->tidemark) {
            tp->line[tp->lineindex] = ' ';
            tp->tidemark = tp->lineindex;
        }
        tp->lineindex++;
    }
}

/* Adds one character; 0, or the failure of a send. */
static LONG AddChar(PPERTHREAD tp, CHAR c)
{
    switch (c) {
    case '\r':
        tp->lineindex = 0;
        break;
    case '\n':
    case '\f':
        return printf_(tp);
    case '\t':
        TabTo(tp);
        break;
    case '\v':
        break;
    case '\b':
        /* Never left of the first column: a backspace there would leave a gap that the
         * line's zero cannot close. */
        if (tp->lineindex > 0)
            tp->lineindex--;
        break;
    case '\a':
        tp->bell = 1;
        break;
    default:
        tp->line[tp->lineindex] = c;
        if (tp->tidemark < tp->lineindex)
            tp->tidemark = tp->lineindex;
        tp->lineindex++;
        break;
    }
    if (tp->lineindex >= TRACE_CCHLINE)
        return printf_(tp);
    return 0;
}

LONG TracePrintf(const char *format, ...)
{
    CHAR szText[TRACE_CCHFORMAT + 1];
    PPERTHREAD tp;
    va_list args;
    APIRET rc;
    TID tid;
    LONG cch, i, rcSend;

    rc = DosOpenQueue(&servepid, &qhandle, TRACE_QUEUE_NAME);
    if (rc == ERROR_QUE_NAME_NOT_EXIST)
        return 0;
    if (rc)
        return -1;
    tid = CallingThread();
    if (tid == 0 || tid >= TRACE_MAXTHREADS)
        return 0;
    tp = ThreadBuffer(tid);
    if (tp == NULL)
        return -1;

    va_start(args, format);
    cch = TraceVFormat(szText, sizeof szText, format, args);
    va_end(args);
    if (cch < 0)
        return cch - 1000;
    if (cch > TRACE_CCHFORMAT)
        cch = TRACE_CCHFORMAT;

    for (i = 0; i < cch; i++) {
        rcSend = AddChar(tp, szText[i]);
        if (rcSend)
            return rcSend;
    }
    return cch;
}

/* ---- sending the line ----------------------------------------------------------------- */

/* Sends tp's line as one queue element. Whatever happens, the line is done with afterwards:
 * a line that could not be sent is dropped rather than kept at its full width, where the
 * next character would land beyond the buffer, and a line that reached the queue is never
 * sent again. */
static LONG printf_(PPERTHREAD tp)
{
    PVOID pb = NULL;
    LONG cb;
    BOOL fOther;

    tp->line[tp->tidemark + 1] = '\0';
    cb = tp->tidemark + 2;
    if (DosAllocSharedMem(&pb, NULL, (ULONG)cb, OBJ_GIVEABLE | PAG_COMMIT | PAG_WRITE)) {
        ResetLine(tp);
        return -2;
    }
    memcpy(pb, tp->line, (size_t)cb);

    fOther = servepid != OurPid();
    if (fOther && DosGiveSharedMem(pb, servepid, PAG_READ)) {
        DosFreeMem(pb);
        ResetLine(tp);
        return -3;
    }
    if (tp->bell)
        cb = -cb;
    if (DosWriteQueue(qhandle, (ULONG)time(NULL), (ULONG)cb, pb, 0)) {
        DosFreeMem(pb);
        ResetLine(tp);
        return -4;
    }
    /* A viewer of our own got the block with the element; one in another process has its
     * own copy, and ours is ours to free. */
    if (fOther && DosFreeMem(pb)) {
        ResetLine(tp);
        return -5;
    }
    ResetLine(tp);
    return 0;
}
