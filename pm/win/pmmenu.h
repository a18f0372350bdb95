#ifndef PM_WIN_PMMENU_H
#define PM_WIN_PMMENU_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
