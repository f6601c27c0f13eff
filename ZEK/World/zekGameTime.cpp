/*
 * Starts osTime at the current tick count; the other clocks use member defaults.
 */
#include "zekGameTime.h"

#include <windows.h>

namespace ZEK
{

GameTime::GameTime() : osTime(int32_t(GetTickCount()))
{
}

} // namespace ZEK
