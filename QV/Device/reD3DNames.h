#pragma once

// Names of Direct3D pools and usage bits for the renderer's messages.

#include <d3d9.h>

#include <string>

namespace QV
{
const char* PoolName(D3DPOOL pool);
// The usage bits joined by '|', "0" for none.
std::string UsageName(unsigned usage);
} // namespace QV
