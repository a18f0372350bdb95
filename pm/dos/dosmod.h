#ifndef PM_DOS_DOSMOD_H
#define PM_DOS_DOSMOD_H
#include "pm/os2def.h"
#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif
#endif
