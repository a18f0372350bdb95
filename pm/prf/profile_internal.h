/* Layer-internal hooks of the profile files. */
#ifndef PM_PRF_PROFILE_INTERNAL_H
#define PM_PRF_PROFILE_INTERNAL_H

#include "pm/os2def.h"

#include <string>
#include <string_view>

namespace pm {

/* The steps of replacing a profile file that a test can make fail, as a full disk or a
 * directory without room for the temporary copy would. */
enum class ProfileFault { None, CreateTemp, Write, Sync, Rename };

/* Every following write fails at the given step until reset with ProfileFault::None. */
void SetProfileFault(ProfileFault fault);

/* The native path a profile name opens: a bare name in the configuration directory, a
 * name with a directory part through the file name translation, made absolute. Empty when
 * the name cannot name a profile. */
std::string ResolveProfileName(std::string_view name);

} // namespace pm

#endif
