/*
 * Forms the default user agent from the program's short invocation name, or "Nano" when that is
 * empty.
 */
#include "NNetworkManager.h"

#include <cerrno>

NString NNetworkManager::GetDefaultUserAgent()
{
    const char* program = program_invocation_short_name;
    if (program == nullptr || *program == 0)
        program = "Nano";
    return NString::Format("%s/1.0 (Linux)", program);
}
