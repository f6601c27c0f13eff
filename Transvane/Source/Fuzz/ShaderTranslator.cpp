// Runs the shader-model 1-3 translator over arbitrary token streams: the first 16 bytes are a variant key, the
// rest the bytecode, attached through a bounded copy the way shader creation attaches it. A vertex and a pixel
// shader object translate it with loop unrolling off and on.

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DShader9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderBinary.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "NBundle.h"
#include "NData.h"
#include "NFile.h"
#include "NFileUtilities.h"
#include "Targets/iOS/Metal/CiOSMetalDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
class FuzzCore : public TvnDirect3DDevice
{
  public:
    FuzzCore() : TvnDirect3DDevice(kVersionD3D9) {}
};

// A device core over a capability-only Metal device, with a private bundle and registry.
FuzzCore* MakeCore()
{
    std::string folder = "/tmp/tvn-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    NFile bundle = NFile(folder.c_str()).GetChild("Bundle");
    const std::string info = "{\"VodirRegistryPath\": \"Prefs/registry.xml\"}";
    NFile(bundle.GetChild("Info.json")).SetData(NData(info.size(), info.data()));
    NBundle::SetMainFolder(bundle);
    NFileUtilities::SetHomeDirectory(NFile(folder.c_str()).GetChild("Home"));

    Vodir3DRegisterMetalBackend();
    static CVodirGPU sGPU;
    sGPU.supportedAPIs = uint32_t(Vodir3D::API::Metal);
    sGPU.modelName = "Fuzz GPU";
    CVodirGPU::SetCurrentGPU(&sGPU);
    Vodir3DConfig config;
    config.SetOption<K3DConfig::Core::API>(Vodir3D::API::Metal);
    config.SetOption<K3DConfig::Core::CapabilitiesOnly>(true);
    config.SetOption<K3DConfig::Core::CreationFlag>(true);
    config.UpdateDefaultValues();
    std::unique_ptr<Vodir3DDevice> device = Vodir3DDevice::Create(sGPU, nullptr, 0, 0, 0, 0, config);
    if (!device)
        std::abort();
    auto* core = new FuzzCore();
    core->AddRef();
    core->SetVodir3DDevice(std::move(device));
    return core;
}

template <typename Shader>
void Translate(FuzzCore& core, const std::vector<unsigned int>& tokens, const TvnShaderVariantKey& key)
{
    auto* shader = new Shader(core, nullptr);
    shader->AddRef();
    shader->AttachBinary(std::make_unique<TvnDirect3DShaderBinary>(tokens.data(), tokens.size() * 4));
    shader->GetVariant(key);
    shader->Release();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzCore* sCore = MakeCore();
    if (size < 20)
        return 0;
    TvnShaderVariantKey key;
    std::memcpy(&key.mSamplerTypes, data, 8);
    std::memcpy(&key.mFlags, data + 8, 8);
    std::vector<unsigned int> tokens((size - 16) / 4);
    std::memcpy(tokens.data(), data + 16, tokens.size() * 4);
    for (bool unroll : {false, true})
    {
        TvnDirect3DShaderTranslator::SetLoopUnrollPermitted(unroll);
        if (!tokens.empty() && TvnShaderIsBinaryPixelShader(tokens[0]))
            Translate<TvnDirect3DPixelShader9>(*sCore, tokens, key);
        else
            Translate<TvnDirect3DVertexShader9>(*sCore, tokens, key);
    }
    return 0;
}
