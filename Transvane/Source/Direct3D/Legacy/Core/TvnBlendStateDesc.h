#pragma once

#include <d3d9.h>

#include "Device/Vodir3DStateDesc.h"

// The 3D device's blend description and blend colour for a table of 256 render states. Direct3D 9 devices
// take the write masks of targets 1-3 from their own states; older devices repeat target 0's on targets 1-7.
void TvnBuildBlendDesc(const DWORD (&renderStates)[256], bool direct3D9, Vodir3DBlendDesc& desc, float (&color)[4]);
Vodir3D::Blend TvnConvertBlendFactor(DWORD factor);
Vodir3D::BlendOp TvnConvertBlendOp(DWORD op);
