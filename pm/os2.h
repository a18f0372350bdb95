/* The OS/2-style API as the system code sees it: one include for everything.
 * Only pm/ implements it; only pm/ includes POSIX or Qt headers. */
#ifndef PM_OS2_H
#define PM_OS2_H

#include "pm/os2def.h"
#include "pm/dos/dosfile.h"
#include "pm/dos/dosmem.h"
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "pm/dos/dosqueue.h"
#include "pm/dos/dosmod.h"
#include "pm/prf/prf.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmmenu.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmptr.h"
#include "pm/win/pmmle.h"
#include "pm/win/pmcnr.h"
#include "pm/win/pmvs.h"
#include "pm/win/pmbook.h"
#include "pm/win/pmhelp.h"
#include "pm/win/pmfiledlg.h"
#include "pm/win/pmdrag.h"

#endif /* PM_OS2_H */
