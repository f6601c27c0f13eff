#pragma once

// The common header of every object that a D3DXHANDLE can point at: parameters, annotations, elements,
// members, techniques, passes and parameter blocks. Live objects are kept in a process-wide registry, so a
// handle is told from a name string without reading through the pointer.

#include <d3dx9effect.h>

#include <cstdint>
#include <memory>
#include <vector>

class TvnD3DXEffect;
class TvnD3DXPARAMETER;
class TvnD3DXANNOTATION;
class TvnD3DXTECHNIQUE;
class TvnD3DXPASS;
class TvnD3DXPARAMETERBLOCK;

class TvnD3DXHANDLE
{
  public:
    static constexpr uint32_t kMarker = 0x01020304;

    TvnD3DXHANDLE(TvnD3DXEffect* effect, uint32_t entry);
    TvnD3DXHANDLE(const TvnD3DXHANDLE&) = delete;
    TvnD3DXHANDLE& operator=(const TvnD3DXHANDLE&) = delete;
    virtual ~TvnD3DXHANDLE();

    // The live handle object at this address, or null (never reads through the pointer).
    static TvnD3DXHANDLE* FromLive(const void* address);
    // True for any address inside the memory that handle objects live in, live or destroyed: such an
    // address is never a name.
    static bool IsHandleMemory(const void* address);

    // Handle objects come from memory of their own that is never handed to anything else, so a stale
    // handle is recognised without reading it.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    D3DXHANDLE AsHandle() const { return reinterpret_cast<D3DXHANDLE>(this); }

    virtual TvnD3DXPARAMETER* AsParam() { return nullptr; }
    virtual TvnD3DXTECHNIQUE* AsTechnique() { return nullptr; }
    virtual TvnD3DXPARAMETERBLOCK* AsParamBlock() { return nullptr; }
    virtual const char* GetName() const { return nullptr; }
    TvnD3DXANNOTATION* GetAnnotation(UINT index) const;
    TvnD3DXANNOTATION* GetAnnotationByName(const char* name) const;

    virtual HRESULT SetValue(const void*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetValue(void*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetParameterDesc(D3DXPARAMETER_DESC*) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetTechniqueDesc(D3DXTECHNIQUE_DESC*) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetPassDesc(D3DXPASS_DESC*) { return D3DERR_INVALIDCALL; }
    virtual TvnD3DXPASS* GetPass(UINT) { return nullptr; }
    virtual HRESULT GetString(LPCSTR*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetString(LPCSTR, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetInt(INT*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetInt(INT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetBool(BOOL*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetBool(BOOL, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetFloat(float*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetFloat(float, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetFloatArray(const float*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetFloatArray(float*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetVector(const D3DXVECTOR4*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetVector(D3DXVECTOR4*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetVectorArray(const D3DXVECTOR4*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetVectorArray(D3DXVECTOR4*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetMatrix(const D3DXMATRIX*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetMatrix(D3DXMATRIX*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetMatrixArray(const D3DXMATRIX*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetMatrixArray(D3DXMATRIX*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetMatrixPointerArray(const D3DXMATRIX**, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetMatrixPointerArray(D3DXMATRIX**, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetMatrixTranspose(const D3DXMATRIX*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetMatrixTranspose(D3DXMATRIX*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetMatrixTransposeArray(const D3DXMATRIX*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetMatrixTransposeArray(D3DXMATRIX*, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetMatrixTransposePointerArray(const D3DXMATRIX**, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetMatrixTransposePointerArray(D3DXMATRIX**, UINT, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT SetTexture(IDirect3DBaseTexture9*, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetTexture(IDirect3DBaseTexture9**, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9**, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9**, UINT) { return D3DERR_INVALIDCALL; }
    virtual HRESULT ValidateTechnique() { return D3DERR_INVALIDCALL; }

    TvnD3DXEffect* GetEffect() const { return mEffect; }
    uint32_t GetEntry() const { return mEntry; }
    UINT GetAnnotationCount() const { return UINT(mAnnotations.size()); }

  protected:
    // Creates count annotation objects from the 2-word entries at offset; false when they lie outside.
    bool CreateAnnotations(uint32_t offset, uint32_t count);
    bool ParseAnnotations();

    uint32_t mMarker = kMarker;
    TvnD3DXEffect* mEffect;
    uint32_t mEntry;
    std::vector<std::unique_ptr<TvnD3DXANNOTATION>> mAnnotations;
};
