/* The user's directories, as the program may ask for them. */
#include "pm/dos/dosuser.h"
#include "pm/env.h"

#include <cstring>
#include <string>

extern "C" APIRET APIENTRY DosQueryUserDir(ULONG ulWhich, PCHAR pchBuf, ULONG cbBuf)
{
    if (pchBuf == nullptr || ulWhich != QUD_CONFIG)
        return ERROR_INVALID_PARAMETER;
    // ConfigDir also creates the directory, so this query can change the disk.
    const std::string dir = pm::ConfigDir();
    if (dir.empty())
        return ERROR_PATH_NOT_FOUND;
    // The + 1 is the terminating zero: a 10-character path needs cbBuf of at least 11.
    if (dir.size() + 1 > cbBuf)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pchBuf, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}
