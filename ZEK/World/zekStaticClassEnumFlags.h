#pragma once

#include <cstdint>

namespace ZEK
{

// The enum flags that classes fix for all their objects; object queries take these from the classes they are
// asked for. Start-up code may add flags.
extern uint32_t g_StaticClassEnumFlags;

} // namespace ZEK
