#ifndef PM_DOS_DOSFILE_H
#define PM_DOS_DOSFILE_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
#endif
