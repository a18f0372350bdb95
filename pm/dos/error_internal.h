/* The one translation of POSIX errors into the system's return codes, shared by every part
 * of the layer that talks to the kernel, so that the same failure reads the same everywhere. */
#ifndef PM_DOS_ERROR_INTERNAL_H
#define PM_DOS_ERROR_INTERNAL_H

#include "pm/os2def.h"

namespace pm {

/* errno -> APIRET. ENOENT answers ERROR_FILE_NOT_FOUND; a caller that knows a directory
 * is missing answers ERROR_PATH_NOT_FOUND itself. EEXIST answers ERROR_OPEN_FAILED, the
 * answer of an open that must not find the file. 0 answers NO_ERROR; anything without a
 * closer match ERROR_GEN_FAILURE. */
APIRET ApiretFromErrno(int err);

} // namespace pm

#endif
