#pragma once

// Constants shared by the particle sources.

#include <d3dx9math.h>

namespace QV::Particles
{

inline const D3DXVECTOR3 kZ(0.0f, 0.0f, 1.0f);

} // namespace QV::Particles
