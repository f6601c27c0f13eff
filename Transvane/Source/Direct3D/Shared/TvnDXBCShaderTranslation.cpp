/*
 * Drives one DXBC shader translation job. Prepass checks that the device supports the stage and
 * picks a translator for the device's shader language. Translate runs that translator, then the
 * override callback, and then reports the outcome to the reflection. Translate calls Prepass
 * itself when no translator exists yet. The file also maps DXBC program-type and
 * resource-dimension numbers to device types.
 */
#include "Direct3D/Shared/TvnDXBCShaderTranslation.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

namespace
{
constexpr unsigned kCapGeometryShaders = 35;
constexpr unsigned kCapTessellation = 36;
constexpr unsigned kCapComputeShaders = 37;
constexpr unsigned kCapUntypedBuffers = 41;
} // namespace

TvnDXBCShaderTranslation::TvnDXBCShaderTranslation(Vodir3DDevice& device, Vodir3D::ShaderType stage,
                                                   const std::string& name, TvnD3DShaderReflection& reflection)
    : TvnD3DShaderTranslation(device, stage, name, kFormatDXBC), mReflection(reflection)
{
}

TvnDXBCShaderTranslation::~TvnDXBCShaderTranslation() = default;

std::unique_ptr<TvnDXBCShaderTranslator> TvnDXBCShaderTranslation::CreateTranslator(Vodir3D::ShaderLanguage language)
{
    // Language value 1 gets the GLSL translator and value 3 the Metal translator; any other value
    // gives null.
    if (uint32_t(language) == 1)
        return std::make_unique<TvnDXBCShaderTranslatorGLSL>(*this);
    if (uint32_t(language) == 3)
        return std::make_unique<TvnDXBCShaderTranslatorMetal>(*this);
    return nullptr;
}

void TvnDXBCShaderTranslation::Prepass()
{
    const Vodir3D::ShaderLanguage language = GetK3DShaderLanguage();
    const auto& caps = mDevice.GetCapBits();
    // Hull and domain stages need tessellation, while geometry and compute each need their own
    // capability; other stages need none here.
    switch (mStage)
    {
    case Vodir3D::ShaderType::Hull:
    case Vodir3D::ShaderType::Domain:
        if (!caps[kCapTessellation])
            SetFailed();
        break;
    case Vodir3D::ShaderType::Geometry:
        if (!caps[kCapGeometryShaders])
            SetFailed();
        break;
    case Vodir3D::ShaderType::Compute:
        if (!caps[kCapComputeShaders])
            SetFailed();
        break;
    default:
        break;
    }
    if (IsFailed())
        return;
    if (uint32_t(language) != 1 && uint32_t(language) != 3)
    {
        SetFailed();
        return;
    }
    mTranslator = CreateTranslator(language);
    if (!mTranslator)
    {
        SetFailed();
        return;
    }
    if (IsFailed())
        return;
    mTranslator->Prepass();
}

void TvnDXBCShaderTranslation::Translate()
{
    if (!IsFailed())
    {
        // A failed Prepass leaves a null translator, but the failure check above keeps Prepass
        // from running a second time.
        if (!mTranslator)
            Prepass();
        if (!IsFailed() && mTranslator)
        {
            mTranslator->Translate();
            OverrideTranslation();
        }
    }
    // The reflection is told the result on every path, failed or not, so it always gets
    // TranslationFinished.
    mReflection.SetTranslationFailed(IsFailed());
    mReflection.TranslationFinished();
    LogTranslationResult();
}

const std::string& TvnDXBCShaderTranslation::GetChecksumString() const
{
    return mReflection.GetChecksum();
}

Vodir3D::ShaderType TvnDXBC::GetK3DShaderType(uint32_t programType)
{
    static const Vodir3D::ShaderType kStages[] = {Vodir3D::ShaderType::Pixel,    Vodir3D::ShaderType::Vertex,
                                                  Vodir3D::ShaderType::Geometry, Vodir3D::ShaderType::Hull,
                                                  Vodir3D::ShaderType::Domain,   Vodir3D::ShaderType::Compute};
    // Program types 0 to 5 map in order to pixel, vertex, geometry, hull, domain and compute; any
    // larger value falls back to pixel.
    return programType < 6 ? kStages[programType] : Vodir3D::ShaderType::Pixel;
}

Vodir3D::ResourceType TvnDXBC::GetK3DResourceType(const Vodir3DDevice& device, uint32_t dimension)
{
    using RT = Vodir3D::ResourceType;
    switch (dimension)
    {
    case 1: return RT::TextureBuffer;
    case 2: return RT::Texture1D;
    case 3: return RT::Texture2D;
    case 4: return RT::Texture2DMS;
    case 5: return RT::Texture3D;
    case 6: return RT::TextureCube;
    case 7: return RT::Texture1DArray;
    case 8: return RT::Texture2DArray;
    case 9: return RT::Texture2DMSArray;
    // A cube array becomes a 2D texture array on a device without cube-array support. Dimensions
    // 11 and 12 likewise become texture buffers on a device without untyped-buffer support.
    case 10: return device.GetCapBits()[kCapCubeArrays] ? RT::TextureCubeArray : RT::Texture2DArray;
    case 11:
    case 12: return device.GetCapBits()[kCapUntypedBuffers] ? RT::Buffer : RT::TextureBuffer;
    default: return RT::None;
    }
}
