#pragma once

// D3DX9 core: byte buffers, macros and the include callback.

#include "d3d9.h"

#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905)
#endif

DEFINE_GUID(IID_ID3DXBuffer, 0x8BA5FB08, 0x5195, 0x40E2, 0xAC, 0x58, 0x0D, 0x98, 0x9C, 0x3A, 0x01, 0x02);

struct ID3DXBuffer : public IUnknown
{
    virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
    virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

struct D3DXMACRO
{
    LPCSTR Name;
    LPCSTR Definition;
};

enum D3DXINCLUDE_TYPE : DWORD
{
    D3DXINC_LOCAL = 0,
    D3DXINC_SYSTEM = 1,
    D3DXINC_FORCE_DWORD = 0x7fffffff
};

struct ID3DXInclude
{
    virtual HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                                           LPCVOID* ppData, UINT* pBytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID pData) = 0;
};

extern "C"
{
// D3DXCreateBuffer: a zero-filled buffer of the size with one reference; a null out gives E_OUTOFMEMORY.
HRESULT WINAPI Transvane_D3DXCreateBuffer_9(DWORD NumBytes, ID3DXBuffer** ppBuffer);
}
