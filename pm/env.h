/* Where the program's own files live on this platform. Layer-internal (C++). */
#ifndef PM_ENV_H
#define PM_ENV_H

#include <string>

namespace pm {

/* The user's configuration directory: $TVREDIT_CONFIG_DIR, else $XDG_CONFIG_HOME/tvredit,
 * else ~/.config/tvredit. Created (0700) on demand; empty string when it cannot be. */
std::string ConfigDir();

/* The private runtime directory for queues: $XDG_RUNTIME_DIR/tvredit, else
 * /tmp/tvredit-<uid>. Created 0700 and refused (empty string) when it exists but
 * belongs to another user or is open to others, so no one else can plant a queue. */
std::string RuntimeDir();

/* Directory of the running executable, without trailing slash. */
std::string ExecutableDir();

/* The installed data directory (resource libraries, help), fixed at build time. */
std::string DataDir();

} // namespace pm

#endif
