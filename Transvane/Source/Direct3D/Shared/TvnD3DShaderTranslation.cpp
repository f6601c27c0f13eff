/*
 * Keeps two process-wide hooks, an override callback and a hint hook, each behind an accessor
 * function, and lets every translation job run them on itself. The setters replace the stored
 * function, and the run methods read it at the time of the call, so a job sees whatever was
 * installed last.
 */
#include "Direct3D/Shared/TvnD3DShaderTranslation.h"

#include "Device/Vodir3DDevice.h"

namespace
{
TvnD3DShaderTranslation::OverrideCallback& OverrideCallbackSlot()
{
    // A function-local static is built on its first call, so the slot already exists even when a
    // setter runs during another file's static initialisation.
    static TvnD3DShaderTranslation::OverrideCallback sCallback;
    return sCallback;
}

TvnD3DShaderTranslation::HintHook& HintHookSlot()
{
    static TvnD3DShaderTranslation::HintHook sHook;
    return sHook;
}
} // namespace

TvnD3DShaderTranslation::TvnD3DShaderTranslation(Vodir3DDevice& device, Vodir3D::ShaderType stage,
                                                 const std::string& name, BinaryFormat format)
    : mDevice(device), mStage(stage), mName(name), mBinaryFormat(format)
{
}

Vodir3D::ShaderLanguage TvnD3DShaderTranslation::GetK3DShaderLanguage() const
{
    return mDevice.GetShaderLanguage(mStage);
}

void TvnD3DShaderTranslation::OverrideTranslation()
{
    const OverrideCallback& callback = OverrideCallbackSlot();
    // A true answer clears the flag even when Translate had already failed.
    if (callback && callback(*this))
        mFailed = false;
}

void TvnD3DShaderTranslation::OverrideHints(const TvnD3DShaderReflection& reflection, unsigned int& hints) const
{
    if (const HintHook& hook = HintHookSlot())
        hook(mName, reflection, hints);
}

void TvnD3DShaderTranslation::SetOverrideCallback(OverrideCallback callback)
{
    OverrideCallbackSlot() = std::move(callback);
}

void TvnD3DShaderTranslation::SetHintHook(HintHook hook)
{
    HintHookSlot() = std::move(hook);
}
