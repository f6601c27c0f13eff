#pragma once

#include "Core/Vodir3DTypes.h"

#include <functional>
#include <string>

class TvnD3DShaderReflection;
class Vodir3DDevice;
class Vodir3DShaderReflection;

// What every shader translation job has: the device, the stage, the name, the output text and the failure
// flag, plus the process-wide override callback through which the game may patch translated shaders.
class TvnD3DShaderTranslation
{
  public:
    enum BinaryFormat : uint32_t
    {
        kFormatD3D9 = 0,
        kFormatDXBC = 1,
    };
    using OverrideCallback = std::function<bool(TvnD3DShaderTranslation&)>;
    using HintHook = std::function<void(const std::string&, const TvnD3DShaderReflection&, unsigned int&)>;

    TvnD3DShaderTranslation(Vodir3DDevice& device, Vodir3D::ShaderType stage, const std::string& name,
                            BinaryFormat format);
    virtual ~TvnD3DShaderTranslation() = default;
    TvnD3DShaderTranslation(const TvnD3DShaderTranslation&) = delete;
    TvnD3DShaderTranslation& operator=(const TvnD3DShaderTranslation&) = delete;

    virtual bool IsD3D12() const { return false; }
    virtual void Prepass() {}
    virtual void Translate() = 0;
    virtual const std::string& GetChecksumString() const = 0;
    // The reflection the job fills; null once a caller took it.
    virtual Vodir3DShaderReflection* GetShaderReflection() const = 0;

    Vodir3D::ShaderLanguage GetK3DShaderLanguage() const;
    void LogTranslationResult() const {}
    // Runs the installed callback; a true answer clears the failure flag.
    void OverrideTranslation();
    void OverrideHints(const TvnD3DShaderReflection& reflection, unsigned int& hints) const;
    // Replaces the process-wide callback (an empty function uninstalls it). Set once at start-up.
    static void SetOverrideCallback(OverrideCallback callback);
    static void SetHintHook(HintHook hook);

    Vodir3DDevice& GetDevice() const { return mDevice; }
    Vodir3D::ShaderType GetStage() const { return mStage; }
    const std::string& GetName() const { return mName; }
    BinaryFormat GetBinaryFormat() const { return mBinaryFormat; }
    std::string& GetText() { return mText; }
    const std::string& GetText() const { return mText; }
    std::string TakeText() { return std::move(mText); }
    bool IsFailed() const { return mFailed; }
    void SetFailed() { mFailed = true; }

  protected:
    Vodir3DDevice& mDevice;
    Vodir3D::ShaderType mStage;
    std::string mName;
    BinaryFormat mBinaryFormat;
    std::string mText;
    bool mFailed = false;
};
