#pragma once

// Materials: textures, effect, feature flags and render-state flags of a mesh, and the shaders they select
// per render-op flag set.

#include <cstdint>

#include "qvForward.h"
#include "reShaderDef.h"
#include "crStrID.h"

namespace QV
{

class Shader;
class IShaderCache;
class MaterialPersist;

enum MtlVarType : int
{
    MtlVarFloat = 0,
    MtlVarVector = 1,
    MtlVarMatrix = 2,
    MtlVarInt = 3,
};

enum MaterialTexture : int
{
    MtlDiffuseMap = 0,
    MtlNormalMap,
    MtlCMaskMap,
    MtlColorizationMap,
    MtlEnvMaskMap,
    MtlAmbientOcclusionMap,
    MtlSIMap,
    MtlTextureCount
};

// Material render flags.
enum : uint32_t
{
    MTL_TWO_SIDED = 0x1,
    MTL_ALPHA_TEST = 0x2,
    MTL_ALPHA_BLENDED = 0x4,
    MTL_DEPTH_WRITE = 0x8,
    MTL_SELF_ILLUM = 0x10,
    MTL_WATER = 0x20,
    MTL_TERRAIN_SHADED = 0x40,
    MTL_ENV_MAPPED = 0x80,
    MTL_VIEW_DEP_OPACITY = 0x100,
    MTL_CAST_SHADOW = 0x200,
    MTL_RECEIVE_SHADOW = 0x400,
    MTL_EYE_SPECULAR = 0x800,
    MTL_SPECULAR_POWER = 0x1000,
    MTL_RIM_LIGHTING = 0x2000,
    MTL_MASKED_CM = 0x4000,
};

// Instance counts above this have no shader variant.
constexpr int kMaxMaterialInstances = 32;

struct MaterialData
{
    uint32_t textures[MtlTextureCount] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    YOK::StrID name;
    YOK::StrID shaderName;
    TShaderDef def;
    uint32_t renderFlags = 0x0A;
    int32_t opacity = 100;
    int32_t instanceCount = 1;
    int32_t alphaBlendMode = 0;
    int32_t texScrollTime = 0;
    int32_t wind = 0;
    float texRemap[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    uint8_t noStreaming = 0;
    int32_t subMaterialCount = 0;
    class Material* subMaterials = nullptr;
    float texPriorityWeight = 1.0f;
    // Binary records: offsets of the material and shader names in the strings pool until resolved.
    uint32_t nameOffset = 0xFFFFFFFFu;
    uint32_t shaderOffset = 0xFFFFFFFFu;
};

class Material : public MaterialData
{
  public:
    Material() = default;
    Material(const Material& other);
    Material& operator=(const Material& other);
    ~Material();

    bool LoadFrom(const MaterialPersist* persist, const char* name);
    // Resolves the string offsets copied from a binary record against a strings pool of `size` bytes; false
    // when an offset leaves the pool or its name is not terminated inside it.
    bool InitFromMaterialData(const char* strings, size_t size);
    void InitShaders2(YOK::StrID shaderName, const TShaderDef& def);
    bool AreShadersInitialized() const { return shaderName.c_str()[0] != 0; }

    Shader* GetShader(int renderOpFlags);
    bool GetInstShader(int renderOpFlags, Shader** out);
    void RemoveInstancing();

    int GetNumSubMaterials() const { return subMaterialCount + 1; }
    Material* GetSubMaterial(int n) { return n == 0 ? this : &subMaterials[n - 1]; }
    void SetDiffuseMap(unsigned id) { textures[MtlDiffuseMap] = id; }
    void GetTexRemap(float& uOffset, float& vOffset, float& uSize, float& vSize) const;
    void Unload();

    uint64_t GetFeatures() const { return (uint64_t(def.geometry) << 32) | def.features; }
    void SetFeatures(uint64_t f)
    {
        def.features = uint32_t(f);
        def.geometry = uint32_t(f >> 32);
    }
    uint32_t GetRenderFlags() const { return renderFlags; }
    float GetTexPriorityWeight() const { return texPriorityWeight; }

    // The shader cache every lookup asks; set by the material manager.
    static void SetShaderCache(IShaderCache* cache);
    static IShaderCache* GetShaderCache();

  private:
    void SetPassFromFlags(int renderOpFlags);
    void ApplyInstanceCount(int count);
};

// One named shader variable of a render op with its effect handles per render mode.
class InstanceShaderVar
{
  public:
    YOK::StrID name;
    void* data = nullptr;
    MtlVarType type = MtlVarFloat;
    const char* handles[4] = {};
    const char* instHandles[4] = {};
    size_t count = 0;

    void SetHandle(int mode, const char* handle)
    {
        if (mode >= 0 && mode <= 3)
            handles[mode] = handle;
    }
    void SetInstHandle(int mode, const char* handle)
    {
        if (mode >= 0 && mode <= 3)
            instHandles[mode] = handle;
    }
};

} // namespace QV
