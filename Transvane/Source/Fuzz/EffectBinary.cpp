// Feeds arbitrary bytes to the effect parser as a compiled effect binary (the version tag is forced so that
// most inputs reach the parse), then reads every parameter and runs every pass of every technique. Then two
// effects of the same bytes share a pool, are walked, and are released in an order the input chooses.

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

// A shader the device hands out for any stream, so that shader constants and preshaders are read too.
template <class Interface>
class QuietShader : public Interface
{
  public:
    // These return fixed values without keeping a count, since the two instances below are shared
    // by every effect of every run, and GetDevice and GetFunction leave their arguments untouched.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFunction(void*, UINT*) override { return S_OK; }
};

// Single static objects that CreateVertexShader and CreatePixelShader hand out for any bytecode,
// so no shader is ever freed and every effect ends up holding the same two pointers.
QuietShader<IDirect3DVertexShader9> sVertexShader;
QuietShader<IDirect3DPixelShader9> sPixelShader;

class QuietDevice : public TvnTestEnvironment::Device9Stubs
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // A zero-filled caps structure makes every capability read as zero or absent, so the effect
    // takes the paths for a device with nothing.
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override
    {
        *caps = D3DCAPS9{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD*, IDirect3DVertexShader9** out) override
    {
        *out = &sVertexShader;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) override
    {
        *out = &sPixelShader;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9*) override { return S_OK; }
    // Float and integer registers are four 4-byte components, so count 3 reads 48 bytes. Boolean
    // registers are one 4-byte value each.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT, const float* data, UINT count) override
    {
        return Touch(data, 16 * size_t(count));
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT, const int* data, UINT count) override
    {
        return Touch(data, 16 * size_t(count));
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT, const BOOL* data, UINT count) override
    {
        return Touch(data, 4 * size_t(count));
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT, const float* data, UINT count) override
    {
        return Touch(data, 16 * size_t(count));
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT, const int* data, UINT count) override
    {
        return Touch(data, 16 * size_t(count));
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT, const BOOL* data, UINT count) override
    {
        return Touch(data, 4 * size_t(count));
    }

  private:
    // Reads what a device would read, so that the sanitizer sees an upload past its buffer.
    static HRESULT Touch(const void* data, size_t bytes)
    {
        // Volatile keeps the read loop from being dropped, and the sum wraps modulo 256.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < bytes; ++i)
            sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
        return S_OK;
    }
};

// Each level tries indices 0 to 3 as member, element and annotation, so up to 12 children per
// handle, down to depth 8. A null handle or a failing description stops a branch.
void ReadParameter(TvnD3DXEffect& fx, D3DXHANDLE h, unsigned depth)
{
    if (h == nullptr || depth > 8)
        return;
    D3DXPARAMETER_DESC desc{};
    if (fx.GetParameterDesc(h, &desc) != S_OK)
        return;
    // The 16 spare bytes give a zero-byte parameter a non-empty buffer, and GetValue is asked for
    // exactly desc.Bytes.
    std::vector<uint8_t> value(size_t(desc.Bytes) + 16);
    fx.GetValue(h, value.data(), desc.Bytes);
    D3DXVECTOR4 v;
    D3DXMATRIX m;
    float f[4];
    LPCSTR text;
    // Return codes are ignored, so each accessor is tried on every parameter class and type
    // mismatches run too. The Set calls write back what the Get calls produced.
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

// The reference is taken before _Create and dropped again on failure, so the caller gets either a
// created effect with one reference or nullptr.
TvnD3DXEffect* MakeEffect(QuietDevice& device, const std::vector<uint8_t>& file, ID3DXEffectPool* pool)
{
    auto* fx = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, pool, 0);
    fx->ExternalAddRef();
    if (fx->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr) == S_OK)
        return fx;
    fx->ExternalRelease();
    return nullptr;
}

// Null is accepted because MakeEffect fails on most inputs.
void WalkParameters(TvnD3DXEffect* fx)
{
    if (fx != nullptr)
        for (UINT p = 0; p < 64; ++p)
            ReadParameter(*fx, fx->GetParameter(nullptr, p), 0);
}

// Two effects over one pool, released in the order bit 0 of the last byte gives, the pool in between.
void SharePool(QuietDevice& device, const std::vector<uint8_t>& file, bool secondFirst)
{
    ID3DXEffectPool* pool = nullptr;
    D3DXCreateEffectPool(&pool);
    TvnD3DXEffect* first = MakeEffect(device, file, pool);
    TvnD3DXEffect* second = MakeEffect(device, file, pool);
    WalkParameters(first);
    WalkParameters(second);
    // A last byte of 0x01 gives secondFirst true: the second effect is released first, then the
    // pool, and the first is walked again and released last.
    TvnD3DXEffect* order[2] = {secondFirst ? second : first, secondFirst ? first : second};
    if (order[0] != nullptr)
        order[0]->ExternalRelease();
    pool->Release();
    // The survivor is read again after its sibling and this function's pool reference have been
    // dropped.
    WalkParameters(order[1]);
    if (order[1] != nullptr)
        order[1]->ExternalRelease();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A writable copy, since the version tag is written over its start.
    std::vector<uint8_t> file(data, data + size);
    if (file.size() >= 4)
    {
        // Inputs shorter than 4 bytes keep their bytes and reach _Create unchanged.
        const uint32_t tag = TvnD3DXEffect::kVersionTag;
        std::memcpy(file.data(), &tag, 4);
    }
    QuietDevice device;
    auto* fx = new TvnD3DXEffect(&device, file.data(), UINT(file.size()), nullptr, nullptr, 0);
    // This reference is balanced by the single ExternalRelease below, whether or not _Create
    // succeeded.
    fx->ExternalAddRef();
    if (fx->_Create(file.data(), UINT(file.size()), nullptr, nullptr, nullptr, nullptr) == S_OK)
    {
        for (UINT p = 0; p < 64; ++p)
            ReadParameter(*fx, fx->GetParameter(nullptr, p), 0);
        // At most 16 passes per technique, each run as BeginPass, CommitChanges, EndPass in that
        // order.
        for (TvnD3DXTECHNIQUE* technique : fx->GetTechniques())
            for (UINT p = 0; p < technique->GetPassCount() && p < 16; ++p)
            {
                technique->BeginPass(p);
                technique->CommitChanges();
                technique->EndPass();
            }
        UINT passes = 0;
        // End is called only after Begin succeeded, and pass 0 only when Begin reported at least
        // one pass.
        if (fx->Begin(&passes, 0) == S_OK)
        {
            if (passes > 0 && fx->BeginPass(0) == S_OK)
            {
                fx->CommitChanges();
                fx->EndPass();
            }
            fx->End();
        }
    }
    fx->ExternalRelease();
    // The order bit comes from the unmodified input, so for inputs of 4 bytes or fewer it can
    // differ from the tagged copy's last byte. An empty input releases the first effect first.
    SharePool(device, file, size > 0 && (data[size - 1] & 1) != 0);
    return 0;
}
