#ifndef PM_WIN_PMPTR_H
#define PM_WIN_PMPTR_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
