// Feeds arbitrary bytes to the effect parser as a compiled effect binary (the version tag is forced so that
// most inputs reach the parse), then reads every parameter and runs every pass of every technique.

#include "../Tests/TvnDevice9Stubs.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXEffect.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXParameter.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXTechnique.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{

class QuietDevice : public TvnTestEnvironment::Device9Stubs
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        *caps = D3DCAPS9{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return S_OK; }
};

void ReadParameter(TvnD3DXEffect& fx, D3DXHANDLE h, unsigned depth)
{
    if (h == nullptr || depth > 8)
        return;
    D3DXPARAMETER_DESC desc{};
    if (fx.GetParameterDesc(h, &desc) != S_OK)
        return;
    std::vector<uint8_t> value(size_t(desc.Bytes) + 16);
    fx.GetValue(h, value.data(), desc.Bytes);
    D3DXVECTOR4 v;
    D3DXMATRIX m;
    float f[4];
    LPCSTR text;
    fx.GetVector(h, &v);
    fx.SetVector(h, &v);
    fx.GetMatrix(h, &m);
    fx.SetMatrix(h, &m);
    fx.GetFloatArray(h, f, 4);
    fx.GetString(h, &text);
    for (UINT i = 0; i < 4; ++i)
    {
        ReadParameter(fx, fx.GetParameter(h, i), depth + 1);
        ReadParameter(fx, fx.GetParameterElement(h, i), depth + 1);
        ReadParameter(fx, fx.GetAnnotation(h, i), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    if (file.size() >= 4)
    {
        const uint32_t tag = TvnD3DXEffect::kVersionTag;
        std::memcpy(file.data(), &tag, 4);
    }
    QuietDevice device;
    auto* fx = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, nullptr, 0);
    fx->ExternalAddRef();
    if (fx->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr) == S_OK)
    {
        for (UINT p = 0; p < 64; ++p)
            ReadParameter(*fx, fx->GetParameter(nullptr, p), 0);
        for (TvnD3DXTECHNIQUE* technique : fx->GetTechniques())
            for (UINT p = 0; p < technique->GetPassCount() && p < 16; ++p)
            {
                technique->BeginPass(p);
                technique->CommitChanges();
                technique->EndPass();
            }
    }
    fx->ExternalRelease();
    return 0;
}
