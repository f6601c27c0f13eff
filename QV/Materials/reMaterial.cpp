/*
 * Builds a material's texture ids, render flags and shader feature word, either from a persisted
 * material record or from raw material data whose strings are offsets into a pool, and looks up
 * its shaders. The material owns its texture ids, which Unload hands back to the texture manager.
 * It also owns a heap array of sub-materials, which copying duplicates deeply. The top byte of the
 * feature word holds the instance count minus one. GetShader clears that byte for the lookup and
 * restores the word afterwards, while GetInstShader keeps it.
 */
#include "reMaterial.h"
#include "reRenderConfig.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "reGameSwitches.h"
#include "reMaterialPersist.h"
#include "reRenderDevice.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderVars.h"
#include "reTextureManager.h"

namespace QV
{

namespace
{
// When this is null, GetShaderCache falls back to the engine's cache.
IShaderCache* g_shaderCache = nullptr;

// Top byte of the feature word: instance count minus one.
constexpr uint64_t kMaxInstMask = 0xFF00000000000000ull;
// Marks an empty texture slot, and also an absent offset in raw material data.
constexpr uint32_t kNone = 0xFFFFFFFFu;
} // namespace

void Material::SetShaderCache(IShaderCache* cache)
{
    g_shaderCache = cache;
}

IShaderCache* Material::GetShaderCache()
{
    return g_shaderCache != nullptr ? g_shaderCache : GetEngineShaderCache();
}

Material::Material(const Material& other) : MaterialData()
{
    *this = other;
}

Material& Material::operator=(const Material& other)
{
    // Without this guard, Unload would delete the very sub-materials about to be copied.
    if (this == &other)
        return *this;
    Unload();
    // The priority weight belongs to this object and survives the assignment.
    const float weight = texPriorityWeight;
    Material* subs = nullptr;
    if (other.subMaterialCount > 0 && other.subMaterials != nullptr)
    {
        // Sub-materials are copied one by one before the base copy. That copy brings over the
        // other object's array pointer, which is then replaced with the new array.
        subs = new Material[size_t(other.subMaterialCount)];
        for (int i = 0; i < other.subMaterialCount; ++i)
            subs[i] = other.subMaterials[i];
    }
    static_cast<MaterialData&>(*this) = other;
    subMaterials = subs;
    // A positive count on the other object with no array becomes zero here.
    subMaterialCount = subs != nullptr ? other.subMaterialCount : 0;
    texPriorityWeight = weight;
    return *this;
}

Material::~Material()
{
    Unload();
}

void Material::Unload()
{
    // Each held id goes back to the texture manager and its slot is marked empty, so a later
    // Unload releases nothing twice.
    for (uint32_t& id : textures)
    {
        if (id != kNone && g_pTextureManager != nullptr)
            g_pTextureManager->Uncache(id);
        id = kNone;
    }
    def = TShaderDef();
    // Deleting the array runs each sub-material's destructor, which unloads it in turn.
    delete[] subMaterials;
    subMaterials = nullptr;
    subMaterialCount = 0;
}

void Material::InitShaders2(YOK::StrID name, const TShaderDef& d)
{
    shaderName = name;
    // Geometry is shifted into bits 32 and up, and existing feature bits are kept. Example:
    // geometry 2 adds 0x200000000.
    SetFeatures(GetFeatures() | (uint64_t(d.geometry) << 32) | d.features);
}

void Material::GetTexRemap(float& uOffset, float& vOffset, float& uSize, float& vSize) const
{
    uOffset = texRemap[0];
    vOffset = texRemap[1];
    uSize = texRemap[2];
    vSize = texRemap[3];
}

void Material::RemoveInstancing()
{
    instanceCount = 1;
    SetFeatures(GetFeatures() & ~kMaxInstMask);
}

void Material::ApplyInstanceCount(int count)
{
    // MAX_INST has shader variants only up to 32 instances.
    count = std::min({count, RenderConfig::MaxInstanceCap.load(), kMaxMaterialInstances});
    instanceCount = count;
    // Below two, the top byte is left as it was. Example: a count of 8 stores 7 << 56.
    if (count >= 2)
    {
        const uint64_t f = (GetFeatures() & ~kMaxInstMask) | (uint64_t(count - 1) << 56);
        SetFeatures(f);
    }
}

void Material::SetPassFromFlags(int flags)
{
    const unsigned f = unsigned(flags);
    uint16_t pass = 0;
    // No pass bit is set unless the flags contain one of 0x2, 0x10, 0x80, 0x100 or 0x200. Example:
    // flags 0x92 give 0x4 from 0x80 and 0x8 from 0x2, but no 0x2 because 0x4 is missing, so the
    // pass is 0xC.
    if ((f & 0x392u) != 0)
    {
        if (f & 0x80u)
            pass |= 0x4;
        if ((f & 0x10u) && (f & 0x4u))
            pass |= 0x2;
        if (f & 0x2u)
            pass |= 0x8;
        // Pass 0x10 needs 0x10000 set with 0x20000 clear, plus a def feature bit within 0x6.
        if ((f & 0x30000u) == 0x10000u && (def.features & 0x6u) != 0)
            pass |= 0x10;
    }
    def.pass = pass;
}

Shader* Material::GetShader(int renderOpFlags)
{
    SetPassFromFlags(renderOpFlags);
    IShaderCache* cache = GetShaderCache();
    if (cache == nullptr)
        return nullptr;
    // The lookup sees the feature word without the instance byte, plus 0x8000000 when the render
    // flags carry 0x80000. The stored word is restored after the lookup.
    const uint64_t saved = GetFeatures();
    uint64_t f = saved & ~kMaxInstMask;
    if (unsigned(renderOpFlags) & 0x80000u)
        f |= 0x8000000u;
    SetFeatures(f);
    YOK::RCPtr<Shader> s = cache->GetShader(shaderName, def, IsRenderThread());
    SetFeatures(saved);
    return s.Get();
}

bool Material::GetInstShader(int renderOpFlags, Shader** out)
{
    SetPassFromFlags(renderOpFlags);
    // Only a material with an instance byte and without def feature 0x800 goes on to the lookup.
    if ((GetFeatures() & kMaxInstMask) == 0 || (def.features & 0x800u) != 0)
        return false;
    Shader* s = nullptr;
    if (IShaderCache* cache = GetShaderCache())
        s = cache->GetShader(shaderName, def, IsRenderThread()).Get();
    // A shader with an instance capacity of one or less is turned down, and the caller gets null
    // and false.
    if (s != nullptr && s->GetInstanceCapacity() <= 1)
    {
        *out = nullptr;
        return false;
    }
    *out = s;
    return true;
}

bool Material::InitFromMaterialData(const char* strings, size_t size)
{
    // Offsets were copied from the record into the id and name slots; every one must name a terminated
    // string inside the pool.
    auto at = [strings, size](uint32_t offset, const char*& out) {
        out = nullptr;
        // An absent offset is not an error; its slot resolves to null.
        if (offset == kNone)
            return true;
        // memchr looks for the terminator only within the pool's remaining bytes, so the string
        // that is returned ends inside the pool.
        if (strings == nullptr || offset >= size || std::memchr(strings + offset, 0, size - offset) == nullptr)
            return false;
        out = strings + offset;
        return true;
    };
    const char* names[MtlTextureCount];
    // All offsets are checked before any slot is overwritten. A failing record therefore leaves
    // the offsets in place and loads no texture.
    for (int i = 0; i < MtlTextureCount; ++i)
        if (!at(textures[i], names[i]))
            return false;
    const char* matName = nullptr;
    const char* shader = nullptr;
    if (!at(nameOffset, matName) || !at(shaderOffset, shader))
        return false;

    const bool noGloss = ShaderVars::ReadInt("qv.ForceGlossMapsOff", 0) != 0;
    const TextureManager::Mode mode = noStreaming ? TextureManager::ModeLoad : TextureManager::ModeStream;
    for (int i = 0; i < MtlTextureCount; ++i)
    {
        textures[i] = kNone;
        // Empty names stay empty, and so does the CMask map when qv.ForceGlossMapsOff is nonzero.
        if (names[i] == nullptr || names[i][0] == 0 || (i == MtlCMaskMap && noGloss))
            continue;
        if (g_pTextureManager != nullptr)
            textures[i] = g_pTextureManager->GetTextureID(names[i], mode);
    }
    if (renderFlags & MTL_ALPHA_TEST)
        def.features |= 0x10000u;
    // This is the same clamp as ApplyInstanceCount, but the count is OR'd into the top byte
    // without clearing it first.
    const int count = std::min({instanceCount, RenderConfig::MaxInstanceCap.load(), kMaxMaterialInstances});
    instanceCount = count;
    if (count >= 2)
        SetFeatures(GetFeatures() | (uint64_t(count - 1) << 56));
    def.defines = (renderFlags & MTL_MASKED_CM) ? YOK::StrID("|MASKED_CM") : YOK::StrID();
    name = YOK::StrID(matName != nullptr ? matName : "");
    // The game draws its vegetation two-sided.
    if (ShouldEnableTwoSidedShader(matName))
        renderFlags |= MTL_TWO_SIDED;
    shaderName = YOK::StrID(shader != nullptr ? shader : "");
    return true;
}

} // namespace QV

namespace QV
{

bool Material::LoadFrom(const MaterialPersist* p, const char* materialName)
{
    if (p == nullptr)
        return false;
    // Releases the old textures and sub-materials before the record's values replace them.
    Unload();
    name = YOK::StrID(materialName != nullptr ? materialName : "");
    // When DtmDisable is set or compression is 1 or 2, textures are loaded whole instead of
    // streamed.
    noStreaming = (p->DtmDisable || p->Compression == 1 || p->Compression == 2) ? 1 : 0;
    def = TShaderDef();
    uint64_t features = 0;
    std::string defines;

    const bool noGloss = ShaderVars::ReadInt("qv.ForceGlossMapsOff", 0) != 0;
    const TextureManager::Mode mode = noStreaming ? TextureManager::ModeLoad : TextureManager::ModeStream;
    const struct
    {
        PersistTexture from;
        MaterialTexture to;
        uint64_t bit, mcBit;
    } kMaps[] = {{PT_DiffuseMap, MtlDiffuseMap, 0x1, 0x1},
                 {PT_NormalMap, MtlNormalMap, 0x2, 0x4},
                 {PT_CMaskMap, MtlCMaskMap, 0x8, 0x10},
                 {PT_ColorizationMap, MtlColorizationMap, 0x800, 0x800},
                 {PT_EnvMaskMap, MtlEnvMaskMap, 0x400, 0x1000000},
                 {PT_AmbientOcclusionMap, MtlAmbientOcclusionMap, 0x20, 0x40},
                 {PT_SIMap, MtlSIMap, 0x80, 0x100}};
    for (const auto& m : kMaps)
    {
        if (m.to == MtlCMaskMap && noGloss)
            continue;
        const std::string& tex = p->textures[m.from];
        textures[m.to] = !tex.empty() && g_pTextureManager != nullptr ? g_pTextureManager->GetTextureID(tex.c_str(), mode)
                                                                      : kNone;
        // A loaded map sets its mcBit when the record's mc entry is nonzero, and its plain bit
        // otherwise. Example: a normal map gives 0x4 with mc set and 0x2 without.
        if (textures[m.to] != kNone)
            features |= p->mc[m.from] != 0 ? m.mcBit : m.bit;
    }

    renderFlags = 0;
    const struct
    {
        int value;
        uint32_t flag;
        uint64_t feature;
    } kProps[] = {{p->TwoSided, MTL_TWO_SIDED, 0},
                  {p->Water, MTL_WATER, 0},
                  {p->DepthWrite, MTL_DEPTH_WRITE, 0},
                  {p->CastShadow, MTL_CAST_SHADOW, 0},
                  {p->ReceiveShadow, MTL_RECEIVE_SHADOW, 0},
                  {p->AlphaTest, MTL_ALPHA_TEST, 0x10000},
                  {p->SelfIllum, MTL_SELF_ILLUM, 0x40000},
                  {p->ViewDependentOpacity, MTL_VIEW_DEP_OPACITY, 0x8000},
                  {p->EyeSpecular, MTL_EYE_SPECULAR, 0x2000},
                  {p->SpecularPower, MTL_SPECULAR_POWER, 0x1000},
                  {p->RimLighting, MTL_RIM_LIGHTING, 0x4000},
                  {p->TerrainShaded, MTL_TERRAIN_SHADED, 0x20000},
                  {p->EnvMapped, MTL_ENV_MAPPED, 0x200},
                  {p->MaskedCM, MTL_MASKED_CM, 0}};
    // Every nonzero property sets its render flag, and a nonzero feature entry in the table also
    // sets a feature bit.
    for (const auto& pr : kProps)
        if (pr.value != 0)
        {
            renderFlags |= pr.flag;
            features |= pr.feature;
        }
    if (p->MaskedCM != 0)
        defines += "|MASKED_CM";

    wind = p->Wind;
    if (wind != 0)
        features |= 1ull << 38;
    texRemap[0] = p->UOffset;
    texRemap[1] = p->VOffset;
    texRemap[2] = p->USize;
    texRemap[3] = p->VSize;
    // This is written before ApplyInstanceCount, which reads the word back and adds the instance
    // byte to it.
    SetFeatures(features);
    ApplyInstanceCount(p->NumInstances);

    alphaBlendMode = p->AlphaBlend;
    // Modes 1 to 3 fit in bits 30 and 31. Any other value clears the blended flag.
    if (alphaBlendMode >= 1 && alphaBlendMode <= 3)
    {
        SetFeatures(GetFeatures() | (uint64_t(alphaBlendMode) << 30));
        renderFlags |= MTL_ALPHA_BLENDED;
    }
    else
        renderFlags &= ~MTL_ALPHA_BLENDED;
    texScrollTime = p->TexScrollTime;
    opacity = p->Opacity;

    if (!p->subMaterials.empty())
    {
        subMaterials = new Material[p->subMaterials.size()];
        subMaterialCount = int(p->subMaterials.size());
        // Each sub-material loads from its own record but takes the parent's name.
        for (size_t i = 0; i < p->subMaterials.size(); ++i)
            subMaterials[i].LoadFrom(&p->subMaterials[i], materialName);
    }
    if (!defines.empty())
        def.defines = YOK::StrID(defines.c_str());
    // The shader name is set last, once the feature word is complete.
    if (!p->shader.empty())
        InitShaders2(YOK::StrID(p->shader.c_str()), TShaderDef());
    return true;
}

} // namespace QV
