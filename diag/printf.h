/* The trace channel.
 *
 * The program has no console: what it has to say about its work goes, line by line, to the
 * queue "\QUEUES\PRINTF32" that an outside trace viewer owns, and costs one failed queue
 * lookup when no viewer runs.
 *
 * The program's formats are those of its original 32-bit platform, where long is 32 bits:
 * "%lu" and "%ld" take a ULONG or LONG, as every trace and error text of the program does.
 * The channel reads the l length modifier that way, so the compiler's printf format check
 * (which assumes a 64-bit long) is not applied to these calls.
 *
 * Every module of the program traces by calling printf. That name must not take the C
 * library's printf away from the rest of the process (the runtime, the window system and
 * the tools print through it too), so the channel's function is TracePrintf and this header
 * maps the name printf onto it for the modules that include it, and only for them. It
 * includes <stdio.h> first, so a later include of <stdio.h> cannot undo the mapping. The
 * C++ library's <cstdio> removes any printf macro, so C++ code (tests) includes this header
 * after the C++ library's headers.
 */
#ifndef DIAG_PRINTF_H
#define DIAG_PRINTF_H

#include <stdarg.h>
#include <stdio.h>

#include "pm/os2def.h"

#define TRACE_QUEUE_NAME  "\\QUEUES\\PRINTF32"
#define TRACE_MAXTHREADS  55    /* threads 1..54 trace; slot 0 is never used          */
#define TRACE_CCHLINE     101   /* columns of one trace line                          */
#define TRACE_CCHFORMAT   300   /* characters one call formats at most                */

/* Formats like the C library's printf and adds the result to the calling thread's trace
 * line; a line feed or form feed sends it. Returns the number of characters formatted (at
 * most 300), 0 when no viewer's queue exists or the thread id is above 54, -1 when the
 * queue cannot be opened for another reason or no line buffer can be had, the formatting
 * error minus 1000, or the negative code of a failed send. */
LONG TracePrintf(const char *format, ...);

/* Formats like vsnprintf into pszBuf (cbBuf bytes with the terminating zero), reading the
 * l length modifier of the integer conversions (d, i, o, u, x, X, n) as 32 bits, as
 * TracePrintf does. Returns what vsnprintf returns: the length of the whole output, which
 * may be more than fits, or a negative value when formatting fails. For the error report,
 * which formats the same texts. */
LONG TraceVFormat(PCHAR pszBuf, ULONG cbBuf, const char *format, va_list args);

#define printf TracePrintf

/* The prefix every ordinary trace line starts with: function name and source line. */
#define TRACE_PREFIX "%s\t[%04i]\t"

#endif
