/* The loaded module behind a module handle, for the window layer that reads its resources. */
#ifndef PM_DOS_MODULE_INTERNAL_H
#define PM_DOS_MODULE_INTERNAL_H

#include "pm/dos/dosmod.h"

#include <span>
#include <string>

namespace pm {

/* The path of the module's file; empty for a handle that is not a loaded module. */
std::string ModulePath(HMODULE hmod);

/* The bytes of the module's file as read when it was loaded; empty for a handle that is not a
 * loaded module. They stay valid until the module's last DosFreeModule. */
std::span<const char> ModuleBytes(HMODULE hmod);

/* The language part of the resource library's file name for the current locale ("de", "en").
 * Exposed for the layer's tests. */
std::string ModuleLanguage();

} // namespace pm

#endif
