#pragma once

#include <d3dx9shader.h>

#include "COM/CBrixIUnknown.h"
#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

// The ID3DXConstantTable view of a shader's "CTAB" comment. Handles are private copies of the constant names,
// compared by address. The float setters write the registers of the shader's stage through the device.
class TvnD3DXConstantTable : public ID3DXConstantTable, public CBrixIUnknownST
{
  public:
    // A table over the CTAB block of `tokens`, reading nothing past `byteLimit` bytes. D3DXERR_INVALIDDATA for
    // null arguments or a block whose offsets, counts or strings lie outside it, D3DERR_INVALIDCALL without a
    // block. The creator string points into the bytecode, which must outlive the table.
    static HRESULT Create(const DWORD* tokens, size_t byteLimit, ID3DXConstantTable** table);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return InternalQueryInterface(riid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return nullptr; }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return 0; }

    HRESULT STDMETHODCALLTYPE GetDesc(D3DXCONSTANTTABLE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, UINT* count) override;
    UINT STDMETHODCALLTYPE GetSamplerIndex(D3DXHANDLE handle) override;
    D3DXHANDLE STDMETHODCALLTYPE GetConstant(D3DXHANDLE parent, UINT index) override;
    D3DXHANDLE STDMETHODCALLTYPE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override;
    D3DXHANDLE STDMETHODCALLTYPE GetConstantElement(D3DXHANDLE, UINT) override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetDefaults(LPDIRECT3DDEVICE9) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetValue(LPDIRECT3DDEVICE9, D3DXHANDLE, LPCVOID, UINT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetBool(LPDIRECT3DDEVICE9, D3DXHANDLE, BOOL) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetBoolArray(LPDIRECT3DDEVICE9, D3DXHANDLE, const BOOL*, UINT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetInt(LPDIRECT3DDEVICE9, D3DXHANDLE, INT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetIntArray(LPDIRECT3DDEVICE9, D3DXHANDLE, const INT*, UINT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetFloat(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, FLOAT f) override;
    HRESULT STDMETHODCALLTYPE SetFloatArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const FLOAT* values,
                                            UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVector(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const D3DXVECTOR4* vector) override;
    HRESULT STDMETHODCALLTYPE SetVectorArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const D3DXVECTOR4* vectors,
                                             UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrix(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const D3DXMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetMatrixArray(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle, const D3DXMATRIX* matrices,
                                             UINT count) override;
    HRESULT STDMETHODCALLTYPE SetMatrixPointerArray(LPDIRECT3DDEVICE9, D3DXHANDLE, const D3DXMATRIX**, UINT) override
    {
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTranspose(LPDIRECT3DDEVICE9 device, D3DXHANDLE handle,
                                                 const D3DXMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetMatrixTransposeArray(LPDIRECT3DDEVICE9, D3DXHANDLE, const D3DXMATRIX*, UINT) override
    {
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMatrixTransposePointerArray(LPDIRECT3DDEVICE9, D3DXHANDLE, const D3DXMATRIX**,
                                                             UINT) override
    {
        return D3D_OK;
    }

  private:
    struct Constant
    {
        std::unique_ptr<char[]> handle;
        std::unique_ptr<char[]> name;
        std::vector<uint8_t> defaultValue;
        D3DXCONSTANT_DESC desc{};
    };

    TvnD3DXConstantTable() = default;
    ~TvnD3DXConstantTable() override = default;
    // False when the block is malformed.
    bool Load(const uint8_t* block, size_t size, bool pixelShader);
    const D3DXCONSTANT_DESC* Find(D3DXHANDLE handle) const;
    // Float registers from `start` of the shader's stage.
    void WriteRegisters(IDirect3DDevice9* device, UINT start, const float* data, UINT count) const;

    const char* mCreator = nullptr;
    DWORD mVersion = 0;
    UINT mConstantCount = 0;
    std::vector<std::unique_ptr<Constant>> mConstants; // table order
    std::map<const char*, const Constant*> mByHandle;
    std::map<const char*, UINT> mSamplers;
    bool mPixelShader = false;
};
