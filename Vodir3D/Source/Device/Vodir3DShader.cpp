/*
 * Maps shader stages to name suffixes, builds a shader around its reflection, reads a checksum
 * from a source header and reports failed compiles to analytics. The constructor reads stage and
 * language from the reflection after moving it in. This works because mReflection is declared
 * before mType and mLanguage. The reflection passed in must not be null.
 */
#include "Device/Vodir3DShader.h"

#include "Analytics/CVodirAnalyticsEvent.h"

#include <string_view>

namespace Vodir3D
{
const char* GetShaderTypeAppendixString(ShaderType type)
{
    static const char* const kAppendices[] = {"_vs", "_hs", "_ds", "_gs", "_ps", "_cs"};
    const uint32_t index = uint32_t(type);
    return index < kStageCount ? kAppendices[index] : "_??";
}
} // namespace Vodir3D

Vodir3DShader::Vodir3DShader(Vodir3DDevice& device, std::unique_ptr<Vodir3DShaderReflection> reflection)
    : Vodir3DResource(device, Vodir3D::ResourceType::None), mReflection(std::move(reflection)),
      mType(mReflection->shaderType), mLanguage(mReflection->shaderLanguage)
{
}

std::string Vodir3DShader::GetSourceChecksum(const std::string& source) const
{
    static constexpr std::string_view kMarker = "\n// Checksum: ";
    // Only the first 135 characters are searched. At least 2 characters must follow the marker,
    // and up to 35 of them are returned.
    const std::string_view examined = std::string_view(source).substr(0, 135);
    const size_t at = examined.find(kMarker);
    if (at != std::string_view::npos)
    {
        const size_t start = at + kMarker.size();
        if (examined.size() >= start + 2)
            return std::string(examined.substr(start, 35));
    }
    return kNoChecksum;
}

void Vodir3DShader::LogFailedCompile(const char* source, const char* name, const char* message)
{
    if (source == nullptr)
        return;
    CVodirAnalyticsEvent event("Vodir.Vodir3D.CompileFailed");
    event.SetValue("name", name != nullptr ? name : "");
    event.SetValue("source", source);
    if (message != nullptr)
        event.SetValue("message", message);
    event.Submit();
}
