#pragma once

#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"

#include <set>
#include <string>
#include <vector>

class CMetalReflection;

// A vertex input register as a member of the Metal stage-input structure.
class TvnShaderAttributeMetal : public TvnShaderAttribute
{
  public:
    TvnShaderAttributeMetal(int reg, int components, bool bgra) : mRegister(reg), mComponents(components), mBGRA(bgra) {}
    std::string GetDeclaration() const override;
    std::string GetName(bool raw) const override;
    std::string GetBodyDeclaration() const override;

    int mRegister;
    int mComponents;
    bool mBGRA;
};

// A varying with its Metal member name and attribute.
class TvnShaderVaryingMetal : public TvnShaderVarying
{
  public:
    TvnShaderVaryingMetal(int reg, TvnDeclUsage usage, unsigned index, bool output, bool flat, bool pixelShader);
    // The structure member; empty for a varying Metal has no member for.
    std::string GetDeclaration() const;

    std::string mShortName;
    std::string mAttribute;
};

class TvnShaderSamplerMetal : public TvnShaderSampler
{
  public:
    TvnShaderSamplerMetal(int reg, eShaderTextureType type);
    std::string GetSamplerDeclaration() const override;
    std::string GetResourceDeclaration() const override;
};

// Orders stage-structure members by the text after their first blank (their name and attribute).
struct registerStringCompare
{
    bool operator()(const std::string& a, const std::string& b) const;
};

// The Metal Shading Language backend of the shader-model 1-3 translator: drives the walk, lays out the program
// (header, stage structures, entry point, constant buffers, samplers, uniform block) and records every binding
// in the job's CMetalReflection.
class TvnDirect3DShaderTranslatorMetal : public TvnDirect3DShaderTranslator
{
  public:
    TvnDirect3DShaderTranslatorMetal(TvnDirect3DShaderTranslation& translation, TvnShaderUsage* write,
                                     const TvnShaderUsage* read);
    ~TvnDirect3DShaderTranslatorMetal() override;

    std::string GetCastForSize(TvnOperandType type, unsigned char components) const override;
    void Translate() override;
    int InitTranslation() override;
    TvnShaderAttribute* AddAttribute(int reg, int components, bool bgra) override;
    TvnShaderSampler* AddSamplerCore(int reg, eShaderTextureType type) override;
    TvnShaderVarying* AddVaryingUsageCore(TvnDeclUsage usage, unsigned index, bool output, bool flat) override;
    TvnShaderVarying* AddVaryingMap(int reg, TvnDeclUsage usage, unsigned index, bool output, bool flat) override;
    std::string GetTranslatedOperation(_TVNXSHADER_INSTRUCTION_OPCODE_TYPE opcode) const override;
    std::string GetSampleOperation(int textureType, bool projected, int sampler, const std::string& coordinates,
                                   const std::string& samplerName) override;
    std::string GetSampleOperationWithBias(int textureType, int sampler, const std::string& coordinates,
                                           const std::string& samplerName) override;
    std::string GetSampleOperationLOD(int textureType, int sampler, const std::string& coordinates,
                                      const std::string& samplerName) override;
    std::string GetSampleOperationGradient(int textureType, int sampler, const std::string& coordinates,
                                           const std::string& samplerName, const std::string& ddx,
                                           const std::string& ddy) override;
    std::string GetRegisterName(_TVNXSHADER_PARAM_REGISTER_TYPE type, int number) override;
    std::string GetRegisterNameIndexed(_TVNXSHADER_PARAM_REGISTER_TYPE type, int number,
                                       const std::string& address) override;
    void GenerateYUVConversion(unsigned stage) override;
    void EmitTvnUniformDeclaration() override;
    std::string GetCommentToken() const override { return "//"; }
    void Opcode_DCL_SV_Finalize(_TVNXSHADER_MISCTYPE_OFFSETS kind) override;
    std::string GetBodyStartString() override;
    std::string GetBodyEndString() override;
    void FinishEmitConstantDeclarations() override;
    void EmitSamplerDeclarations() override;
    void EmitVertexAttributeDeclarations() override;
    void EmitVaryingDeclaration(const TvnShaderVarying& varying) override;
    void FinishEmitVaryings() override;
    void EmitVertexShaderClipPlaneFF(unsigned plane, bool enabled) override;
    void EmitVertexShaderClipPlanes() override;
    void EmitVertexShaderPosition() override;

    void Opcode_2_Operands();
    void Opcode_TEXKILL();
    void EmitStageStructs();

    const std::vector<std::string>& GetParameters() const { return mParameters; }

  private:
    CMetalReflection* GetMetalReflection() const;
    // The name of the position output, made when the shader never wrote it.
    std::string GetOutputPositionName();
    // Wraps a finished sampling call for shadow textures and BGRx samplers.
    std::string FinishSample(int textureType, int sampler, const std::string& call) const;
    std::string GetBiasOption(int sampler, const std::string& coordinates);
    bool HasCap(unsigned bit) const;
    bool HasDriverBug(unsigned bit) const;

    std::vector<std::string> mParameters;
    std::string mConstantBufferDefinition;
    std::set<std::string, registerStringCompare> mInputMembers;
    std::set<std::string, registerStringCompare> mOutputMembers;
    std::string mEntryPoint;
};
