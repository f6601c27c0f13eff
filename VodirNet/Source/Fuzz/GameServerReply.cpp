// Game-server logon replies from outside: success only with a non-zero id.
#include "GameServer/CGameServerResponders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVodirNetGameServerID id;
    if (CCreateGameServerResponder::ReadReply(NData(size, data), id) == kKNetErr_None && id.GetID() == 0)
        __builtin_trap();
    return 0;
}
