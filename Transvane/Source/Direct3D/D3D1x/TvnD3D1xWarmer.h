#pragma once

#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "NData.h"
#include "Warmer/Vodir3DWarmerClient.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TvnD3D1xDevice;
class TvnD3D1xShader;
class TvnD3DShaderReflection;
class Vodir3DShader;

// The Direct3D 10/11 warmer client: every variant that compiles is recorded (its DXBC bytecode and its key
// in a fixed binary form) while the warmer is open, and recorded variants are made again through the
// device's own shader creation when the warmer replays them. One per device core.
class TvnD3D1xWarmer : public Vodir3DWarmerClient
{
  public:
    static constexpr uint32_t kBytecodeState = 0x64786263; // 'dxbc'
    static constexpr uint32_t kVariantState = 0x76726e74;  // 'vrnt'
    static constexpr size_t kVariantStateSize = 1024;
    static constexpr uint8_t kVariantStateVersion = 6;
    // Bytecode shorter than this is stored zero-padded to it.
    static constexpr size_t kMinimumBytecodeSize = 32;

    // Replaces the Direct3D 10 device's own creation of a shader of a 3D-layer shader type (vertex, geometry or
    // pixel): one COM reference returned, or null. Unset, the device's Create*Shader methods make it.
    using D3D10ShaderFactory = TvnD3D1xShader* (*)(TvnD3D1xDevice& device, uint32_t shaderType,
                                                   const void* bytecode, size_t length);
    static D3D10ShaderFactory sCreateD3D10Shader;

    // Set on a thread while it makes again an object the warmer loaded from its store.
    static thread_local bool mIsPreloading;

    explicit TvnD3D1xWarmer(TvnD3D1xDevice& device);
    ~TvnD3D1xWarmer() override;

    // Compiles the variant and records it; false when the compile fails. Called under the shader's variant lock.
    bool CompileShaderVariant(TvnD3DShaderReflection& reflection, Vodir3DShader& shader,
                              const TvnD3D1xShaderVariantKey& key);

    NStatus StatePrepare(Vodir3DWarmerObject&) override { return 0; }
    void NativeCreate(Vodir3DWarmerObject& object) override;
    // The shader object made for the warm stays alive until the application releases the device.
    void NativeDestroy(Vodir3DWarmerObject&) override {}

    // Makes the recorded shader through the device front and compiles the recorded variant, holding the device's
    // thread ownership; null when it cannot.
    static Vodir3DShader* CreateShaderVariant(TvnD3D1xDevice& device, Vodir3DWarmerObject& object, void* unused);

    // The 1024-byte variant state of a key (version 6).
    static std::vector<uint8_t> EncodeVariantState(const TvnD3D1xShaderVariantKey& key);
    // The key of a variant state of any version; the empty key for an empty, version-0 or truncated block.
    static TvnD3D1xShaderVariantKey DecodeVariantState(const uint8_t* data, size_t size);
    // The smallest block a version's facts fit in; 0 for version 0.
    static size_t GetVariantStateMinimumSize(uint8_t version);

    static const char* GetShaderClass(uint32_t shaderType);
    // The 3D-layer shader's name; empty for "<unnamed>".
    static std::string GetShaderName(const Vodir3DShader& shader);
    // The 'dxbc' block, then the variant state (empty for the empty key).
    static std::pair<NData, NData> GetShaderState(const TvnD3DShaderReflection& reflection, const Vodir3DShader& shader,
                                                  const TvnD3D1xShaderVariantKey& key);

    // The application's last release of the device: closes the warmer and drops the shader objects re-creation
    // made, whose references on the device would otherwise keep it alive for ever.
    void ReleaseRecreatedShaders();
    size_t GetRecreatedShaderCount();

  private:
    void KeepRecreatedShader(TvnD3D1xShader* shader);

    TvnD3D1xDevice& mDevice;
    std::mutex mShadersLock;
    std::vector<TvnD3D1xShader*> mShaders;
};
