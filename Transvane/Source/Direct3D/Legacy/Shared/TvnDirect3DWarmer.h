#pragma once

#include "Core/Vodir3DTypes.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Warmer/Vodir3DWarmerClient.h"

#include <cstddef>
#include <string>

class TvnDirect3DDevice;
class Vodir3DShader;

// The Direct3D 9 layer's warmer client: every translated variant is compiled through it and recorded (its
// bytecode and variant key) unless the warmer is closed, and recorded variants are made again through the
// device when the warmer replays them. One per device core, from its 3D device's creation on.
class TvnDirect3DWarmer : public Vodir3DWarmerClient
{
  public:
    explicit TvnDirect3DWarmer(TvnDirect3DDevice& device);
    ~TvnDirect3DWarmer() override;

    // Compiles the variant and records it; the compile result.
    bool Compile(const TvnShaderVariantKey& key, const void* bytecode, size_t bytecodeSize, const std::string& name,
                 Vodir3D::ShaderType stage, Vodir3DShader& shader);

    // Whether the warmer this client registered with is still its device's.
    bool IsCurrent() const;

    NStatus StatePrepare(Vodir3DWarmerObject&) override { return 0; }
    void NativeCreate(Vodir3DWarmerObject& object) override;
    void NativeDestroy(Vodir3DWarmerObject&) override {}

  private:
    TvnDirect3DDevice& mDevice;
};
