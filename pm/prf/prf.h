#ifndef PM_PRF_PRF_H
#define PM_PRF_PRF_H
#include "pm/os2def.h"
#endif
