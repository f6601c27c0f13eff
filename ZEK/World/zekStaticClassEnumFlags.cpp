/*
 * Defines the class-fixed enum flag set with its built-in starting bits.
 */
#include "zekStaticClassEnumFlags.h"

namespace ZEK
{

uint32_t g_StaticClassEnumFlags = 0x0020AB03u;

} // namespace ZEK
