#pragma once

#include "COM/CBrixIUnknown.h"
#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXShaderTokens.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderBinary.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Direct3D/Legacy/Shared/TvnShaderUsage.h"

#include <tsl/hopscotch_map.h>

#include <memory>
#include <string>

class TvnDirect3DDevice;
class Vodir3DShaderReflection;

// A Direct3D 9 shader behind its COM facade: the bytecode with its hash, the usage found by the first
// translation, and one translated 3D-device shader per variant key. Holds an internal reference on its device.
class TvnDirect3DShader : public CBrixIUnknownMTNoCS
{
  public:
    using VariantMap = tsl::hopscotch_map<uint64_t, std::unique_ptr<Vodir3DShader>>;

    TvnDirect3DShader(TvnDirect3DDevice& device, Vodir3D::ShaderType stage);
    ~TvnDirect3DShader() override;

    // Takes ownership of the binary; false when it is not a shader.
    virtual bool AttachBinary(std::unique_ptr<TvnDirect3DShaderBinary> binary) = 0;
    virtual void FinalizeConstants(Vodir3DShader* variant) = 0;

    // The 3D-device shader of the key, translated on a miss; null when translation fails (nothing is stored).
    Vodir3DShader* GetVariant(TvnShaderVariantKey key);
    Vodir3DShader* CompileAndAddToMap(TvnShaderVariantKey& key, bool shareUsage);
    // Runs one translation of the key; false without reflection or text.
    bool Translate(const TvnShaderVariantKey& key, std::unique_ptr<Vodir3DShaderReflection>& reflection,
                   std::string& source, bool shareUsage);

    TvnDirect3DDevice& GetDevice() const { return mDevice; }
    Vodir3D::ShaderType GetStage() const { return mStage; }
    const TvnDirect3DShaderBinary* GetBinary() const { return mBinary.get(); }
    const std::string& GetName() const { return mName; }
    TvnShaderUsage& GetUsage() { return mUsage; }
    size_t GetVariantCount() const { return mVariants.size(); }

  protected:
    bool AttachBinaryBase(std::unique_ptr<TvnDirect3DShaderBinary> binary);

  private:
    TvnDirect3DDevice& mDevice;
    TvnShaderUsage mUsage;
    Vodir3D::ShaderType mStage;
    VariantMap mVariants{16};
    VariantMap::iterator mLastLookup = mVariants.end();
    std::unique_ptr<TvnDirect3DShaderBinary> mBinary;
    std::string mName;
};

class TvnDirect3DVertexShader : public TvnDirect3DShader
{
  public:
    using InputMap = tsl::hopscotch_map<uint16_t, unsigned>;

    explicit TvnDirect3DVertexShader(TvnDirect3DDevice& device);

    // The base's attach, then the declared inputs: the input map (usage × 256 + usage index → register) and
    // the input-signature id.
    bool AttachBinary(std::unique_ptr<TvnDirect3DShaderBinary> binary) override;
    void FinalizeConstants(Vodir3DShader* variant) override;
    // Writes the shader's float literals over the mapped float constants (16 bytes per register); registers
    // past `size` bytes are skipped.
    void OverlayLiterals(void* constants, size_t size);

    const InputMap& GetInputMap() const { return mInputMap; }
    const TvnShaderSemantics& GetSemantics() const { return mSemantics; }
    uint64_t GetInputSignatureId() const { return mInputSignatureId; }

  private:
    InputMap mInputMap{16};
    TvnShaderSemantics mSemantics;
    uint64_t mInputSignatureId = 0;
};

class TvnDirect3DPixelShader : public TvnDirect3DShader
{
  public:
    explicit TvnDirect3DPixelShader(TvnDirect3DDevice& device);

    bool AttachBinary(std::unique_ptr<TvnDirect3DShaderBinary> binary) override;
    void FinalizeConstants(Vodir3DShader* variant) override;
};
