#pragma once

// D3D11CreateDevice and CreateDXGIFactory* are declared in d3d11.h and dxgi.h.
namespace TvnD3D11
{
// Tests only: gives back the unique device's references and reads "ForceUniqueTvnD3D11Device" again on the
// next call. The process's unique device otherwise lives to its end.
void ResetUniqueDeviceForTesting();
} // namespace TvnD3D11
