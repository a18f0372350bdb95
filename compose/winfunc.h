/* Control functions of the windows, and the pointer test every window applies to a record
 * pointer before it uses it. */
#ifndef COMPOSE_WINFUNC_H
#define COMPOSE_WINFUNC_H

#include "pm/os2def.h"

/* TRUE when ptr designates at least Size bytes of allocated, committed memory of this
 * process; FALSE for a null pointer, a freed or foreign address, memory that is only
 * reserved, or a block smaller than Size. A failure other than a null pointer writes one
 * trace line and is otherwise silent. */
BOOL CheckPtr(PVOID ptr, ULONG Size);

#endif
