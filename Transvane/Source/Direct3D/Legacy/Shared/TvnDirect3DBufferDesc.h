#pragma once

#include "Device/Vodir3DResourceDesc.h"

#include <cstdint>

// The 3D device's description of a vertex or index buffer from the Direct3D usage and the object usage, and the
// map flags of a Direct3D lock.
Vodir3DBufferDesc TvnMakeBufferDesc(bool indexBuffer, uint32_t length, uint32_t usage, uint32_t objectUsage);
uint32_t TvnLockFlagsToBufferMap(uint32_t lockFlags, uint32_t objectUsage);
