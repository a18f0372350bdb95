#ifndef PM_WIN_PMDLG_H
#define PM_WIN_PMDLG_H

#include "pm/win/pmwin.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
