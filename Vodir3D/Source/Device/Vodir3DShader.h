#pragma once

#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DResource.h"
#include "Device/Vodir3DShaderReflection.h"
#include "NDigest.h"

#include <memory>
#include <string>

namespace Vodir3D
{
// "_vs", "_hs", "_ds", "_gs", "_ps", "_cs" for the stages; "_??" beyond them.
const char* GetShaderTypeAppendixString(ShaderType type);
} // namespace Vodir3D

// A shader of the device: owns its reflection, knows its stage and language and carries the 128-bit id its
// translator gave it (all zero when none). Created, then given source, then compiled, by the backend.
class Vodir3DShader : public Vodir3DResource
{
  public:
    static constexpr const char* kNoChecksum = "00000000_00000000_00000000_00000000";

    Vodir3DShader(Vodir3DDevice& device, std::unique_ptr<Vodir3DShaderReflection> reflection);

    virtual void AttachSource(std::string&& source) = 0;
    virtual bool Compile() = 0;
    virtual void Dump() = 0;
    virtual Vodir3DBuffer* GetPatchFactorBuffer(unsigned long) { return nullptr; }

    Vodir3D::ShaderType GetShaderType() const { return mType; }
    Vodir3D::ShaderLanguage GetShaderLanguage() const { return mLanguage; }
    const Vodir3DShaderReflection& GetReflection() const { return *mReflection; }
    Vodir3DShaderReflection& GetReflection() { return *mReflection; }
    const NDigest128& GetID() const { return mID; }
    void SetID(const NDigest128& id) { mID = id; }
    bool HasSource() const { return mHasSource; }
    bool IsCompiled() const { return mIsCompiled; }

    // The checksum of the source's header line ("\n// Checksum: " in its first 135 characters), else
    // kNoChecksum.
    std::string GetSourceChecksum(const std::string& source) const;
    // Reports a failed compilation as the analytics event "Vodir.Vodir3D.CompileFailed"; nothing without
    // source.
    static void LogFailedCompile(const char* source, const char* name, const char* message);

  protected:
    bool mHasSource = false;
    bool mIsCompiled = false;

  private:
    std::unique_ptr<Vodir3DShaderReflection> mReflection;
    Vodir3D::ShaderType mType;
    Vodir3D::ShaderLanguage mLanguage;
    NDigest128 mID;
};
