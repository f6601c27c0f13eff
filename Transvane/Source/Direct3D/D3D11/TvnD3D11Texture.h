/*
 * Direct3D 11 texture objects for one, two and three dimensions, each layered over a TvnD3D1x core
 * texture through TvnD3D11Resource. TvnD3D11TextureFacade supplies the shared interface lookup.
 * Each concrete class passes its own interface identifiers to Answer, which hands out the object
 * itself for those and for ID3D11Resource. Every other identifier goes to the resource base.
 * Descriptor queries are answered from the core texture: directly in the 1D case, and through
 * out-of-line GetDesc and GetDesc1 for 2D and 3D.
 */
#pragma once

#include "Direct3D/D3D11/TvnD3D11Resource.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"

// The Direct3D 11 texture facades; each answers its own interface identifiers.
template <typename Interface, typename Core>
class TvnD3D11TextureFacade : public TvnD3D11Resource<Interface, Core>
{
  public:
    using TvnD3D11Resource<Interface, Core>::TvnD3D11Resource;

  protected:
    // Matches riid against the caller's list and against ID3D11Resource. A match adds an external
    // reference and returns the object cast to Interface, so ID3D11Resource resolves to the same
    // pointer as the texture interface. A null ppv fails with E_POINTER before any lookup.
    HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<const GUID*> own)
    {
        if (ppv == nullptr)
            return E_POINTER;
        for (const GUID* iid : own)
        {
            if (riid == *iid || riid == IID_ID3D11Resource)
            {
                this->AddRef();
                *ppv = static_cast<Interface*>(this);
                return S_OK;
            }
        }
        // Any identifier not matched above is left to the resource base's QueryInterface.
        return TvnD3D11Resource<Interface, Core>::QueryInterface(riid, ppv);
    }
};

class TvnD3D11Texture1D final : public TvnD3D11TextureFacade<ID3D11Texture1D, TvnD3D1xTexture1D>
{
  public:
    TvnD3D11Texture1D(TvnD3D11Device& device, const D3D11_TEXTURE1D_DESC& desc,
                      const D3D11_SUBRESOURCE_DATA* initialData)
        : TvnD3D11TextureFacade(device, desc, initialData, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // The 1D texture answers only the one texture identifier, plus ID3D11Resource through
        // Answer.
        return Answer(riid, ppv, {&IID_ID3D11Texture1D});
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE1D_DESC* pDesc) override
    {
        // The core texture's GetDesc fills the caller's record; the facade adds nothing.
        TvnD3D1xTexture1D::GetDesc(pDesc);
    }
};

class TvnD3D11Texture2D final : public TvnD3D11TextureFacade<ID3D11Texture2D1, TvnD3D1xTexture2D>
{
  public:
    // Without cube-map arrays, a cube of more than 6 slices becomes a plain 2D array.
    // swapChain: the swap chain whose back buffer the texture is; null otherwise.
    static TvnD3D11Texture2D* Create(TvnD3D11Device& device, const D3D11_TEXTURE2D_DESC& desc,
                                     const D3D11_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain = nullptr);
    static TvnD3D11Texture2D* Create(TvnD3D11Device& device, const D3D11_TEXTURE2D_DESC1& desc,
                                     const D3D11_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain = nullptr);

    TvnD3D11Texture2D(TvnD3D11Device& device, const D3D1x_TEXTURE2D_DESC& desc,
                      const D3D11_SUBRESOURCE_DATA* initialData, TvnDXGISwapChain* swapChain = nullptr)
        : TvnD3D11TextureFacade(device, desc, initialData, false, swapChain)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        // The object implements ID3D11Texture2D1, so both the plain and the 1-suffixed identifier
        // return it; the 3D class does the same.
        return Answer(riid, ppv, {&IID_ID3D11Texture2D, &IID_ID3D11Texture2D1});
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE2D_DESC1* pDesc) override;
};

class TvnD3D11Texture3D final : public TvnD3D11TextureFacade<ID3D11Texture3D1, TvnD3D1xTexture3D>
{
  public:
    static TvnD3D11Texture3D* Create(TvnD3D11Device& device, const D3D11_TEXTURE3D_DESC1& desc,
                                     const D3D11_SUBRESOURCE_DATA* initialData);

    TvnD3D11Texture3D(TvnD3D11Device& device, const D3D1x_TEXTURE3D_DESC& desc,
                      const D3D11_SUBRESOURCE_DATA* initialData)
        : TvnD3D11TextureFacade(device, desc, initialData, false)
    {
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, ppv, {&IID_ID3D11Texture3D, &IID_ID3D11Texture3D1});
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE3D_DESC1* pDesc) override;
};
