/*
 * Keeps the shader and effect name hints per thread, so a hint set on one thread is never seen by
 * shaders created on another.
 */
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"

namespace
{
thread_local std::string sShaderNameHint;
thread_local std::string sEffectNameHint;
} // namespace

void TvnSetShaderNameHint(const char* name)
{
    // A null name clears the hint.
    sShaderNameHint = name != nullptr ? name : "";
}

void TvnSetShaderEffectNameHint(const char* name)
{
    sEffectNameHint = name != nullptr ? name : "";
}

const char* TvnGetShaderNameHint()
{
    return sShaderNameHint.empty() ? nullptr : sShaderNameHint.c_str();
}

const char* TvnGetShaderEffectNameHint()
{
    return sEffectNameHint.empty() ? nullptr : sEffectNameHint.c_str();
}

std::string TvnGetCombinedShaderNameHint()
{
    // Shader hint "Foo" with effect hint "Bar" gives "Foo_Bar"; with no shader hint the result is
    // "_Bar".
    std::string name = sShaderNameHint;
    if (!sEffectNameHint.empty())
        name += "_" + sEffectNameHint;
    return name;
}
