#pragma once

#include "Direct3D/Shared/TvnD3DShaderTranslation.h"

#include <memory>
#include <string>

class TvnDirect3DDevice;
class TvnDirect3DShader;
class TvnDirect3DShaderTranslatorMetal;
class TvnShaderUsage;
class TvnShaderVariantKey;
class TvnDirect3DVertexDeclaration;
struct TvnFixedFunctionPixelState;
struct TvnFixedFunctionVertexState;

// One translation of a shader-model 1-3 shader variant (or of the fixed-function state of a stage) into the
// device's shading language: owns the translator, the reflection and the checksum. Built on the stack by the
// caller, translated once, then the text and the reflection are moved out.
class TvnDirect3DShaderTranslation : public TvnD3DShaderTranslation
{
  public:
    TvnDirect3DShaderTranslation(TvnDirect3DDevice& device, Vodir3D::ShaderType stage, const std::string& name,
                                 TvnDirect3DShader* shader, const TvnShaderVariantKey& key, bool shareUsage);
    ~TvnDirect3DShaderTranslation() override;

    void InitTranslator();
    void Translate() override;
    void TranslateFixedFunction();
    const std::string& GetChecksumString() const override { return mChecksum; }
    Vodir3DShaderReflection* GetShaderReflection() const override { return mReflection.get(); }
    bool IsD3D12() const override { return false; }

    std::unique_ptr<Vodir3DShaderReflection> TakeReflection();
    TvnDirect3DDevice& GetDirect3DDevice() const { return mDirect3DDevice; }
    TvnDirect3DShader* GetShader() const { return mShader; }
    const TvnShaderVariantKey& GetVariantKey() const { return mKey; }
    TvnDirect3DShaderTranslatorMetal* GetTranslator() const { return mTranslator.get(); }

    // What the fixed-function generators read (not owned; set before TranslateFixedFunction).
    void SetFixedFunctionVertexInput(const TvnFixedFunctionVertexState* state,
                                     const TvnDirect3DVertexDeclaration* declaration)
    {
        mFFVertexState = state;
        mFFDeclaration = declaration;
    }
    void SetFixedFunctionPixelInput(const TvnFixedFunctionPixelState* state) { mFFPixelState = state; }
    const TvnFixedFunctionVertexState* GetFixedFunctionVertexState() const { return mFFVertexState; }
    const TvnDirect3DVertexDeclaration* GetFixedFunctionDeclaration() const { return mFFDeclaration; }
    const TvnFixedFunctionPixelState* GetFixedFunctionPixelState() const { return mFFPixelState; }

  private:
    std::unique_ptr<TvnDirect3DShaderTranslatorMetal> mTranslator;
    TvnDirect3DDevice& mDirect3DDevice;
    TvnDirect3DShader* mShader;
    const TvnShaderVariantKey& mKey;
    bool mShareUsage;
    std::unique_ptr<Vodir3DShaderReflection> mReflection;
    std::string mChecksum;
    std::unique_ptr<TvnShaderUsage> mPrivateUsage;
    const TvnFixedFunctionVertexState* mFFVertexState = nullptr;
    const TvnDirect3DVertexDeclaration* mFFDeclaration = nullptr;
    const TvnFixedFunctionPixelState* mFFPixelState = nullptr;
};
