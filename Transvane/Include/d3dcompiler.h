#pragma once

// The shader-compiler entry points of the translation library: compiled code passes through, source is
// answered with a pre-built shader.

#include <d3dcommon.h>

extern "C"
{
    HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                              const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                              LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);
    HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                                      LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                                      ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);
    HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob);
}
