/*
 * Builds compiled effect files in memory for the built-in shaders and returns the one whose prefix
 * starts a load hint. EffectWriter appends words to one body and returns the byte offset of each
 * record. Callers therefore first write type records, value blocks and names, then hand those
 * offsets to Finish. Finish writes the info block: parameters, techniques with their passes and
 * states, and references that bind a state or sampler to a named parameter. It then prefixes the
 * tag and the info offset.
 */
#include "reBuiltinEffects.h"

#include <d3dx9effect.h>

#include "reShaderEnv.h"

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

namespace QV
{

namespace
{

// First word of every file Finish produces, copied in host byte order.
constexpr uint32_t kEffectTag = 0xFEFF0901;

// Effect-state operations of the compiled format.
constexpr uint32_t kOpZWriteEnable = 3;
constexpr uint32_t kOpCullMode = 8;
constexpr uint32_t kOpZFunc = 9;
constexpr uint32_t kOpAlphaBlendEnable = 13;
constexpr uint32_t kOpSrcBlend = 6;
constexpr uint32_t kOpDestBlend = 7;
constexpr uint32_t kOpStencilEnable = 22;
constexpr uint32_t kOpStencilRef = 27;
constexpr uint32_t kOpSamplerTexture = 164;
constexpr uint32_t kOpProjectionTransform = 123;
constexpr uint32_t kOpViewTransform = 124;
constexpr uint32_t kOpWorldTransform = 125;
constexpr uint32_t kOpSampler = 178;
// Written into every reference record right after its state index.
constexpr uint32_t kUsageParameter = 1;
// Placed in a reference's technique field, it makes the record address a parameter, whose index
// sits in the pass field, instead of a pass state. For example, {kParameterRecord, 1, 0,
// "DiffuseMap"} binds parameter 1, the sampler, to DiffuseMap.
constexpr uint32_t kParameterRecord = 0xFFFFFFFF;

// A compiled effect laid out as the effect loader reads it: tag, offset of the info block, then the body
// (data first, names as a length word and the padded text; offset 0 means none).
class EffectWriter
{
  public:
    // The four words of one state record as Finish writes them; type and value are byte offsets of
    // a type record and a value block.
    struct State
    {
        uint32_t operation, index, type, value;
    };
    // Byte offsets of a parameter's type record and its value block.
    struct Param
    {
        uint32_t type, value;
    };
    // name is the offset of a String record; the states are written right after the pass header.
    struct Pass
    {
        uint32_t name;
        std::vector<State> states;
    };
    struct Technique
    {
        uint32_t name;
        std::vector<Pass> passes;
    };
    // A state whose value comes from a named parameter.
    struct Reference
    {
        // technique, pass and state are indices into the lists given to Finish. parameter is
        // written as text after the record, so it must stay valid until Finish returns.
        uint32_t technique, pass, state;
        const char* parameter;
    };

    // The braces make a one-word vector holding zero, so no record can start at offset 0 and 0
    // stays free to mean none; the first record starts at 4.
    EffectWriter() : m_words{0} {}

    // Counted from the start of the body, which follows the 8-byte header Finish adds.
    uint32_t Here() const { return uint32_t(m_words.size() * 4); }
    // Returns the offset of the first appended word.
    uint32_t Words(std::initializer_list<uint32_t> words)
    {
        const uint32_t at = Here();
        m_words.insert(m_words.end(), words);
        return at;
    }
    // The length word counts the terminator, and the text is zero-padded to whole words. "P0"
    // gives length 3 and one text word, 8 bytes in all; the returned offset is the length word's.
    uint32_t String(const char* text)
    {
        const uint32_t at = Words({uint32_t(std::strlen(text) + 1)});
        Bytes(text, std::strlen(text) + 1);
        return at;
    }
    // Object types take five words, other classes seven, ending with 1 row and 1 column. A null
    // name writes offset 0, making the anonymous types used as state types. The name is written
    // first, so the returned offset lies past it.
    uint32_t Typedef(D3DXPARAMETER_TYPE type, D3DXPARAMETER_CLASS cls, const char* name)
    {
        const uint32_t nameAt = name != nullptr ? String(name) : 0;
        if (cls == D3DXPC_OBJECT)
            return Words({uint32_t(type), uint32_t(cls), nameAt, 0, 0});
        return Words({uint32_t(type), uint32_t(cls), nameAt, 0, 0, 1, 1});
    }
    // A float vector (1 x columns) or matrix (rows x columns) and a zero value block of its size.
    uint32_t FloatTypedef(D3DXPARAMETER_CLASS cls, uint32_t rows, uint32_t columns, const char* name,
                          uint32_t& value)
    {
        const uint32_t nameAt = String(name);
        // The value block starts right after this record with rows * columns zero words: 16 words
        // (64 bytes) for 4 x 4, 4 for 1 x 4, 1 for a scalar.
        const uint32_t at = Words({uint32_t(D3DXPT_FLOAT), uint32_t(cls), nameAt, 0, 0, rows, columns});
        value = Here();
        m_words.resize(m_words.size() + rows * columns, 0);
        return at;
    }

    // Every offset passed in must already be written, because Finish appends the info block after
    // them.
    std::vector<uint8_t> Finish(const std::vector<Param>& params, const std::vector<Technique>& techniques,
                                const std::vector<Reference>& references)
    {
        // This offset goes into the header; the last two words of the block stay zero.
        const uint32_t info = Words({uint32_t(params.size()), uint32_t(techniques.size()), 0, 0});
        for (const Param& p : params)
            Words({p.type, p.value, 0, 0});
        for (const Technique& t : techniques)
        {
            // Each technique header is followed at once by its passes, and each pass header by its
            // states, so records nest in list order.
            Words({t.name, 0, uint32_t(t.passes.size())});
            for (const Pass& p : t.passes)
            {
                Words({p.name, 0, uint32_t(p.states.size())});
                for (const State& s : p.states)
                    Words({s.operation, s.index, s.type, s.value});
            }
        }
        // A zero word, then the number of reference records that follow.
        Words({0, uint32_t(references.size())});
        for (const Reference& r : references)
        {
            // Like String, the length counts the terminator and the text is padded to whole words.
            const size_t length = std::strlen(r.parameter) + 1;
            Words({r.technique, r.pass, 0, r.state, kUsageParameter, uint32_t(length)});
            Bytes(r.parameter, length);
        }
        // The 8-byte header comes first, so the file holds 8 + Here() bytes; info stays relative
        // to the body, not to the file.
        std::vector<uint8_t> file(8 + Here());
        std::memcpy(file.data(), &kEffectTag, 4);
        std::memcpy(file.data() + 4, &info, 4);
        std::memcpy(file.data() + 8, m_words.data(), Here());
        return file;
    }

  private:
    // Rounds up to whole words, and resize zero-fills, so padding bytes are zero: 5 bytes take 2
    // words.
    void Bytes(const void* data, size_t size)
    {
        const size_t start = m_words.size();
        m_words.resize(start + (size + 3) / 4, 0);
        std::memcpy(m_words.data() + start, data, size);
    }

    std::vector<uint32_t> m_words;
};

// Appends one sampler parameter per (sampler, texture) pair, each reading its texture parameter; returns their
// references.
std::vector<EffectWriter::Reference> AddSamplers(EffectWriter& w, std::vector<EffectWriter::Param>& params,
                                                 uint32_t textureRef, uint32_t zero,
                                                 std::initializer_list<std::pair<const char*, const char*>> samplers)
{
    std::vector<EffectWriter::Reference> references;
    for (const auto& [sampler, texture] : samplers)
    {
        // A value block of one state, a count of 1 then one state record whose type is textureRef.
        const uint32_t value = w.Words({1, kOpSamplerTexture, 256, textureRef, zero});
        // params.size() read before push_back is the index the sampler parameter receives, so
        // every earlier parameter must already be in params.
        references.push_back({kParameterRecord, uint32_t(params.size()), 0, texture});
        params.push_back({w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, sampler), value});
    }
    return references;
}

// A pass's transform state taken from a matrix parameter: drawing without a vertex shader places the
// geometry with the scene's camera.
struct TransformState
{
    // operation is one of the transform operations; parameter names the matrix it reads.
    uint32_t operation;
    const char* parameter;
};

// Appends the transform states to the pass and their references to the list.
void AddTransformStates(EffectWriter& w, EffectWriter::Pass& pass, std::vector<EffectWriter::Reference>& references,
                        std::initializer_list<TransformState> transforms)
{
    // One anonymous 4 x 4 row-matrix type and one identity block are shared by every state
    // appended here; each state holds identity until its reference binds the named matrix.
    const uint32_t matrixRef = w.Words({uint32_t(D3DXPT_FLOAT), uint32_t(D3DXPC_MATRIX_ROWS), 0, 0, 0, 4, 4});
    constexpr uint32_t one = 0x3F800000; // 1.0f
    const uint32_t identity = w.Words({one, 0, 0, 0, 0, one, 0, 0, 0, 0, one, 0, 0, 0, 0, one});
    for (const TransformState& t : transforms)
    {
        // pass.states.size() before the push is the new state's index. Technique and pass are
        // always 0, so the pass has to be the first pass of the first technique.
        references.push_back({0, 0, uint32_t(pass.states.size()), t.parameter});
        pass.states.push_back({t.operation, 0, matrixRef, identity});
    }
}

} // namespace

std::vector<uint8_t> BuildGrEffect()
{
    EffectWriter w;
    const uint32_t intType = w.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr);
    const uint32_t boolType = w.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    // One zero word shared as the value of textures, false booleans and states whose value comes
    // from a reference.
    const uint32_t zero = w.Words({0});

    const uint32_t diffuse = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, "DiffuseMap");
    const uint32_t sampler = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, "DiffuseSampler");
    // The sampler's one state: Texture = <DiffuseMap>.
    const uint32_t samplerValue = w.Words({1, kOpSamplerTexture, 256, textureRef, zero});
    const uint32_t zfunc = w.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "ZFunc");
    const uint32_t zfuncValue = w.Words({D3DCMP_ALWAYS});
    const uint32_t zwrite = w.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "ZWriteEnable");
    const uint32_t blend = w.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, "AlphaBlendEnable");
    const uint32_t cull = w.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "CullMode");
    const uint32_t cullValue = w.Words({D3DCULL_NONE});
    const uint32_t technique = w.String("gr");
    const uint32_t pass = w.String("P0");

    // The five pass states are bound in order to the parameters of the same names: ZFunc always,
    // no depth writes, no alpha blending, no culling, and the sampler that reads DiffuseMap.
    return w.Finish({{diffuse, zero},
                     {sampler, samplerValue},
                     {zfunc, zfuncValue},
                     {zwrite, zero},
                     {blend, zero},
                     {cull, cullValue}},
                    {{technique,
                      {{pass,
                        {{kOpZFunc, 0, intType, zero},
                         {kOpZWriteEnable, 0, boolType, zero},
                         {kOpAlphaBlendEnable, 0, boolType, zero},
                         {kOpCullMode, 0, intType, zero},
                         {kOpSampler, 0, samplerRef, zero}}}}}},
                    {{kParameterRecord, 1, 0, "DiffuseMap"},
                     {0, 0, 0, "ZFunc"},
                     {0, 0, 1, "ZWriteEnable"},
                     {0, 0, 2, "AlphaBlendEnable"},
                     {0, 0, 3, "CullMode"},
                     {0, 0, 4, "DiffuseSampler"}});
}

std::vector<uint8_t> BuildErrorEffect()
{
    EffectWriter w;
    const uint32_t technique = w.String("Error");
    const uint32_t pass = w.String("P0");
    // One technique with one empty pass and no parameters or references.
    return w.Finish({}, {{technique, {{pass, {}}}}}, {});
}

std::vector<uint8_t> BuildSkyboxEffect()
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    const uint32_t diffuse = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, "DiffuseMap");
    const uint32_t sampler = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, "DiffuseSampler");
    const uint32_t samplerValue = w.Words({1, kOpSamplerTexture, 256, textureRef, zero});
    uint32_t viewValue, projValue, texRemapValue, skyboxRemapValue, modulationValue;
    const uint32_t view = w.FloatTypedef(D3DXPC_MATRIX_ROWS, 4, 4, "matView", viewValue);
    const uint32_t proj = w.FloatTypedef(D3DXPC_MATRIX_ROWS, 4, 4, "matProj", projValue);
    const uint32_t texRemap = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "TexRemap", texRemapValue);
    const uint32_t skyboxRemap = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "SkyboxRemap", skyboxRemapValue);
    const uint32_t modulation = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "diff_modulation", modulationValue);
    const uint32_t technique = w.String("Skybox");
    const uint32_t pinned = w.String("P0");
    const uint32_t free = w.String("P1");
    const uint32_t sprites = w.String("P2");
    // The single sampler state copied into each of the three passes; one reference per pass binds
    // it to DiffuseSampler.
    const EffectWriter::State sample{kOpSampler, 0, samplerRef, zero};
    return w.Finish({{diffuse, zero},
                     {sampler, samplerValue},
                     {view, viewValue},
                     {proj, projValue},
                     {texRemap, texRemapValue},
                     {skyboxRemap, skyboxRemapValue},
                     {modulation, modulationValue}},
                    {{technique, {{pinned, {sample}}, {free, {sample}}, {sprites, {sample}}}}},
                    {{kParameterRecord, 1, 0, "DiffuseMap"},
                     {0, 0, 0, "DiffuseSampler"},
                     {0, 1, 0, "DiffuseSampler"},
                     {0, 2, 0, "DiffuseSampler"}});
}

std::vector<uint8_t> BuildBillboardEffect()
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    const uint32_t image = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, "image");
    const uint32_t sampler = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, "ImageSampler");
    const uint32_t samplerValue = w.Words({1, kOpSamplerTexture, 256, textureRef, zero});
    uint32_t positionValue, colourValue;
    const uint32_t position = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "position", positionValue);
    const uint32_t colour = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "color", colourValue);
    const uint32_t technique = w.String("Billboard");
    const uint32_t pass = w.String("P0");
    // Parameter 1 is ImageSampler, which reads image; the pass's only state samples through it.
    return w.Finish({{image, zero}, {sampler, samplerValue}, {position, positionValue}, {colour, colourValue}},
                    {{technique, {{pass, {{kOpSampler, 0, samplerRef, zero}}}}}},
                    {{kParameterRecord, 1, 0, "image"}, {0, 0, 0, "ImageSampler"}});
}

// No samplers or references: five empty passes and four parameters with zeroed values.
std::vector<uint8_t> BuildBBObjectEffect()
{
    EffectWriter w;
    const uint32_t zero = w.Words({0});
    const uint32_t diffuse = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, "DiffuseMap");
    const uint32_t normal = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, "NormalMap");
    uint32_t distanceValue, offsetValue;
    const uint32_t distance = w.FloatTypedef(D3DXPC_SCALAR, 1, 1, "DistanceModifier", distanceValue);
    const uint32_t offset = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "PatchOffset", offsetValue);
    const uint32_t technique = w.String("BBObject");
    std::vector<EffectWriter::Pass> passes;
    // Written in loop order, so pass i is named "P" followed by i.
    for (const char* name : {"P0", "P1", "P2", "P3", "P4"})
        passes.push_back({w.String(name), {}});
    return w.Finish({{diffuse, zero}, {normal, zero}, {distance, distanceValue}, {offset, offsetValue}},
                    {{technique, passes}}, {});
}

std::vector<uint8_t> BuildGenBBEffect()
{
    EffectWriter w;
    uint32_t tangentValue, grannyValue, nmapValue;
    const uint32_t tangent = w.FloatTypedef(D3DXPC_SCALAR, 1, 1, "TangentSpace", tangentValue);
    const uint32_t granny = w.FloatTypedef(D3DXPC_SCALAR, 1, 1, "Granny", grannyValue);
    const uint32_t nmap = w.FloatTypedef(D3DXPC_SCALAR, 1, 1, "GenerateNMap", nmapValue);
    const uint32_t technique = w.String("GenBB");
    const uint32_t pass = w.String("P0");
    // Three zeroed float parameters and one empty pass.
    return w.Finish({{tangent, tangentValue}, {granny, grannyValue}, {nmap, nmapValue}}, {{technique, {{pass, {}}}}},
                    {});
}

std::vector<uint8_t> BuildPreciseSelectionEffect()
{
    EffectWriter w;
    const uint32_t intType = w.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr);
    const uint32_t boolType = w.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, nullptr);
    // Fixed state values, with no parameters or references: stencil on with reference 255, source
    // and destination blend both one.
    const uint32_t on = w.Words({TRUE});
    const uint32_t full = w.Words({255});
    const uint32_t one = w.Words({D3DBLEND_ONE});
    const uint32_t technique = w.String("PreciseSelection");
    const uint32_t pass = w.String("P0");
    return w.Finish({},
                    {{technique,
                      {{pass,
                        {{kOpStencilEnable, 0, boolType, on},
                         {kOpStencilRef, 0, intType, full},
                         {kOpSrcBlend, 0, intType, one},
                         {kOpDestBlend, 0, intType, one}}}}}},
                    {});
}

std::vector<uint8_t> BuildGrassEffect()
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    const uint32_t diffuse = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, "DiffuseMap");
    const uint32_t sampler = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, "DiffuseSampler");
    const uint32_t samplerValue = w.Words({1, kOpSamplerTexture, 256, textureRef, zero});
    uint32_t coefValue, windValue, unpackValue, modifierValue, rangeValue;
    const uint32_t coef = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "GrassCoef", coefValue);
    const uint32_t wind = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "WindPhase", windValue);
    const uint32_t unpack = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "UnpackCoef", unpackValue);
    const uint32_t modifier = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, "ColorModifier", modifierValue);
    const uint32_t range = w.FloatTypedef(D3DXPC_SCALAR, 1, 1, "ShadowRangeSq", rangeValue);
    const uint32_t technique = w.String("Grass");
    const uint32_t pass = w.String("P0");
    return w.Finish({{diffuse, zero},
                     {sampler, samplerValue},
                     {coef, coefValue},
                     {wind, windValue},
                     {unpack, unpackValue},
                     {modifier, modifierValue},
                     {range, rangeValue}},
                    {{technique, {{pass, {{kOpSampler, 0, samplerRef, zero}}}}}},
                    {{kParameterRecord, 1, 0, "DiffuseMap"}, {0, 0, 0, "DiffuseSampler"}});
}

std::vector<uint8_t> BuildMinimapEffect()
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    // Parameters 0–8 are vectors and 9–14 textures, so AddSamplers places the three samplers at
    // 15–17.
    std::vector<EffectWriter::Param> params;
    for (const char* name : {"sky_col", "sun_col", "height_fog", "sun_dir", "scale_rot", "trans", "mask_map",
                             "inf_scale", "BuildObjsScale"})
    {
        uint32_t value = 0;
        const uint32_t type = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, name, value);
        params.push_back({type, value});
    }
    for (const char* name : {"NormalMap", "Terrain", "Objects", "Mask", "InfMap", "InfPalette"})
        params.push_back({w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, name), zero});
    // Samplers of the terrain, objects and influence textures.
    std::vector<EffectWriter::Reference> references = AddSamplers(
        w, params, textureRef, zero,
        {{"TerrainSampler", "Terrain"}, {"ObjectsSampler", "Objects"}, {"InfSampler", "InfMap"}});
    const uint32_t technique = w.String("Minimap");
    const EffectWriter::State sample{kOpSampler, 0, samplerRef, zero};
    std::vector<EffectWriter::Pass> passes;
    const char* const names[6] = {"Terrain", "Unused", "Objects", "Footprint", "Influence", "BuildObjects"};
    for (int i = 0; i < 6; ++i)
    {
        // Only Terrain, Objects and Influence (passes 0, 2, 4) carry the sampler state; the
        // references below name these indices.
        const bool samples = i == 0 || i == 2 || i == 4;
        passes.push_back({w.String(names[i]), samples ? std::vector<EffectWriter::State>{sample}
                                                      : std::vector<EffectWriter::State>{}});
    }
    references.push_back({0, 0, 0, "TerrainSampler"});
    references.push_back({0, 2, 0, "ObjectsSampler"});
    references.push_back({0, 4, 0, "InfSampler"});
    return w.Finish(params, {{technique, passes}}, references);
}

namespace
{

// One technique "PostProcess" of the named passes, each sampling "tex0" through sampler 0.
std::vector<uint8_t> BuildPostEffect(std::initializer_list<const char*> passNames)
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    std::vector<EffectWriter::Param> params;
    for (const char* name : {"params", "data", "TexParams0", "TexParams1", "TexParams2", "TexParams3",
                             "SunBeamsParams"})
    {
        uint32_t value = 0;
        const uint32_t type = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, name, value);
        params.push_back({type, value});
    }
    for (const char* name : {"tex0", "tex1", "tex2", "tex3", "noise_norm"})
        params.push_back({w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, name), zero});
    std::vector<EffectWriter::Reference> references = AddSamplers(w, params, textureRef, zero, {{"Sampler0", "tex0"}});
    const uint32_t technique = w.String("PostProcess");
    const EffectWriter::State sample{kOpSampler, 0, samplerRef, zero};
    std::vector<EffectWriter::Pass> passes;
    for (const char* name : passNames)
    {
        // passes.size() before the push is this pass's index, so every pass gets its own binding
        // of state 0 to Sampler0.
        references.push_back({0, uint32_t(passes.size()), 0, "Sampler0"});
        passes.push_back({w.String(name), {sample}});
    }
    return w.Finish(params, {{technique, passes}}, references);
}

} // namespace

std::vector<uint8_t> BuildPostCopyEffect()
{
    // Two passes.
    return BuildPostEffect({"Copy", "Tint"});
}

std::vector<uint8_t> BuildPostCommonEffect()
{
    // Four passes.
    return BuildPostEffect({"down_4x", "vgauss", "hgauss", "copy"});
}

std::vector<uint8_t> BuildTerrainEffect()
{
    // Parameters: 8 textures, 8 vectors, InvWorldSize, View and Projection, so DiffuseSampler
    // lands at index 19.
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    std::vector<EffectWriter::Param> params;
    for (const char* name : {"DiffuseMap", "SplatMap", "NormalMap", "GlossMap", "IsoMap", "AOMap", "EnvMap",
                             "NoiseMap"})
        params.push_back({w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, name), zero});
    for (const char* name : {"PatchInfo", "AngleInfo", "SplatCoef", "BakedData", "DebugInfo", "THeightFogCoef",
                             "SplatRemap", "SpecularColor"})
    {
        uint32_t value = 0;
        const uint32_t type = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, name, value);
        params.push_back({type, value});
    }
    uint32_t invSizeValue = 0;
    params.push_back({w.FloatTypedef(D3DXPC_SCALAR, 1, 1, "InvWorldSize", invSizeValue), invSizeValue});
    for (const char* name : {"View", "Projection"})
    {
        uint32_t value = 0;
        const uint32_t type = w.FloatTypedef(D3DXPC_MATRIX_ROWS, 4, 4, name, value);
        params.push_back({type, value});
    }
    std::vector<EffectWriter::Reference> references =
        AddSamplers(w, params, textureRef, zero, {{"DiffuseSampler", "DiffuseMap"}});
    // Binds state 0; AddTransformStates then appends View and Projection as states 1 and 2.
    references.push_back({0, 0, 0, "DiffuseSampler"});
    const uint32_t technique = w.String("Terrain");
    EffectWriter::Pass pass{w.String("P0"), {{kOpSampler, 0, samplerRef, zero}}};
    // The patches set their world transform on the device themselves.
    AddTransformStates(w, pass, references,
                       {{kOpViewTransform, "View"}, {kOpProjectionTransform, "Projection"}});
    return w.Finish(params, {{technique, {pass}}}, references);
}

std::vector<uint8_t> BuildTerrainBakeEffect()
{
    // Base samples DiffuseMap. Layer samples both maps and blends by source alpha, and its two
    // sampler states are bound as states 0 and 1. DiffuseSampler and SplatSampler become
    // parameters 6 and 7.
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t intType = w.Typedef(D3DXPT_INT, D3DXPC_SCALAR, nullptr);
    const uint32_t boolType = w.Typedef(D3DXPT_BOOL, D3DXPC_SCALAR, nullptr);
    const uint32_t zero = w.Words({0});
    const uint32_t on = w.Words({TRUE});
    const uint32_t srcAlpha = w.Words({D3DBLEND_SRCALPHA});
    const uint32_t invSrcAlpha = w.Words({D3DBLEND_INVSRCALPHA});
    std::vector<EffectWriter::Param> params;
    for (const char* name : {"DiffuseMap", "SplatMap"})
        params.push_back({w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, name), zero});
    for (const char* name : {"PatchMapping", "SplatMapping", "DiffTransX", "DiffTransY"})
    {
        uint32_t value = 0;
        const uint32_t type = w.FloatTypedef(D3DXPC_VECTOR, 1, 4, name, value);
        params.push_back({type, value});
    }
    std::vector<EffectWriter::Reference> references = AddSamplers(
        w, params, textureRef, zero, {{"DiffuseSampler", "DiffuseMap"}, {"SplatSampler", "SplatMap"}});
    references.push_back({0, 0, 0, "DiffuseSampler"});
    references.push_back({0, 1, 0, "DiffuseSampler"});
    references.push_back({0, 1, 1, "SplatSampler"});
    const uint32_t technique = w.String("TerrainBake");
    const uint32_t base = w.String("Base");
    const uint32_t layer = w.String("Layer");
    return w.Finish(params,
                    {{technique,
                      {{base, {{kOpSampler, 0, samplerRef, zero}}},
                       {layer,
                        {{kOpSampler, 0, samplerRef, zero},
                         {kOpSampler, 1, samplerRef, zero},
                         {kOpAlphaBlendEnable, 0, boolType, on},
                         {kOpSrcBlend, 0, intType, srcAlpha},
                         {kOpDestBlend, 0, intType, invSrcAlpha}}}}}},
                    references);
}

namespace
{

// The parameters of a sampled effect, by kind; a name given twice is declared once.
struct SampledParams
{
    // Null entries are allowed; BuildSampledEffect skips them.
    std::vector<const char*> textures, matrices, vectors, floats;

    // The scene's and the object's transforms, vectors and floats the shader environment sets.
    void AddEnvironment()
    {
        // Appends one name per enum value of each kind.
        for (int i = 0; i < STP_Count; ++i)
            matrices.push_back(ShaderEnv::GetTransformName(ShaderTransParam(i)));
        for (int i = 0; i < SVP_Count; ++i)
            vectors.push_back(ShaderEnv::GetVectorName(ShaderVectorParam(i)));
        for (int i = 0; i < SFP_Count; ++i)
            floats.push_back(ShaderEnv::GetFloatName(ShaderFloatParam(i)));
    }
};

// One technique of one pass "P0" sampling the texture parameter `sampled` through sampler 0; with `placed` the
// pass also takes the object's and the camera's transforms from World, View and Projection.
std::vector<uint8_t> BuildSampledEffect(const char* techniqueName, const char* sampled, const SampledParams& p,
                                        bool placed = false)
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    std::set<std::string> declared;
    std::vector<EffectWriter::Param> params;
    // True only the first time a non-null name is seen in any list. Textures are read first, then
    // matrices, vectors and floats, so a name in two lists takes the kind read first.
    auto fresh = [&](const char* name) { return name != nullptr && declared.insert(name).second; };
    auto floats = [&](const std::vector<const char*>& names, D3DXPARAMETER_CLASS cls, uint32_t rows,
                      uint32_t columns) {
        for (const char* name : names)
            if (fresh(name))
            {
                uint32_t value = 0;
                const uint32_t type = w.FloatTypedef(cls, rows, columns, name, value);
                params.push_back({type, value});
            }
    };
    for (const char* name : p.textures)
        if (fresh(name))
            params.push_back({w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, name), zero});
    floats(p.matrices, D3DXPC_MATRIX_ROWS, 4, 4);
    floats(p.vectors, D3DXPC_VECTOR, 1, 4);
    floats(p.floats, D3DXPC_SCALAR, 1, 1);
    // "DiffuseMap" gives "DiffuseMapSampler".
    const std::string samplerName = std::string(sampled) + "Sampler";
    std::vector<EffectWriter::Reference> references =
        AddSamplers(w, params, textureRef, zero, {{samplerName.c_str(), sampled}});
    // Holds samplerName's pointer, which stays valid because samplerName outlives the Finish call.
    references.push_back({0, 0, 0, samplerName.c_str()});
    const uint32_t technique = w.String(techniqueName);
    EffectWriter::Pass pass{w.String("P0"), {{kOpSampler, 0, samplerRef, zero}}};
    // The World, View and Projection states become states 1, 2 and 3 of the pass.
    if (placed)
        AddTransformStates(w, pass, references,
                           {{kOpWorldTransform, "World"},
                            {kOpViewTransform, "View"},
                            {kOpProjectionTransform, "Projection"}});
    return w.Finish(params, {{technique, {pass}}}, references);
}

} // namespace

std::vector<uint8_t> BuildMeshEffect()
{
    SampledParams p;
    p.textures = {"DiffuseMap", "NormalMap", "GlossMap",       "EnvMap",        "ColorizationMap",
                  "EnvMaskMap", "AOMap",     "SIMap",          "ShadowMap",     "LinearDepthMap"};
    p.vectors = {"DiffuseRemap", "ColorizationRemap", "EnvMaskRemap", "NormalRemap", "AORemap", "GlossRemap",
                 "SIRemap",      "UnpackCoef",        "LightPos",     "LightParams", "LPos",    "LColor",
                 "LPar"};
    p.floats = {"UniformScale"};
    p.AddEnvironment();
    // The only built-in sampled effect with transform states.
    return BuildSampledEffect("Mesh", "DiffuseMap", p, true);
}

std::vector<uint8_t> BuildParticleEffect()
{
    SampledParams p;
    p.textures = {"DiffuseMap", "NormalMap", "ShadowMap", "LinearDepthMap", "EnvMap"};
    p.vectors = {"DiffuseRemap", "NormalRemap", "ColorModifier"};
    p.floats = {"MaxParticleSize", "Softness", "UniformScale"};
    p.AddEnvironment();
    // Not placed: the pass has only its sampler state.
    return BuildSampledEffect("Particle", "DiffuseMap", p);
}

std::vector<uint8_t> BuildWaterEffect()
{
    SampledParams p;
    p.textures = {"WaterBump", "WaterBump2", "WaterBump3", "WaterRefl", "WaterRefr", "LinDepth",
                  "FoamMap",   "WaterSpec",  "WaterEnv",   "GlobalBump", "ShadowMap", "LinearDepthMap", "EnvMap"};
    p.vectors = {"HeightFog", "BullOffset", "InvRTSize", "WaterParams"};
    p.AddEnvironment();
    // Samples GlobalBump, so its sampler is named GlobalBumpSampler.
    return BuildSampledEffect("Water", "GlobalBump", p);
}

std::vector<uint8_t> BuildLinearDepthEffect()
{
    SampledParams p;
    p.textures = {"Tex"};
    p.matrices = {"ProjectionIT"};
    // One texture and one matrix, without the shader environment's names.
    return BuildSampledEffect("LinearDepth", "Tex", p);
}

std::vector<uint8_t> BuildUILEffect()
{
    EffectWriter w;
    const uint32_t samplerRef = w.Typedef(D3DXPT_SAMPLER2D, D3DXPC_OBJECT, nullptr);
    const uint32_t textureRef = w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, nullptr);
    const uint32_t zero = w.Words({0});
    // The six textures become parameters 0–5, so TexSampler and MovieSampler become 6 and 7.
    std::vector<EffectWriter::Param> params;
    for (const char* name : {"tex", "tex2wrap", "tex2clamp", "tex_Y", "tex_Cr", "tex_Cb"})
        params.push_back({w.Typedef(D3DXPT_TEXTURE, D3DXPC_OBJECT, name), zero});
    // Quads sample "tex", movies their luma plane "tex_Y".
    const char* const samplers[2] = {"TexSampler", "MovieSampler"};
    std::vector<EffectWriter::Reference> references =
        AddSamplers(w, params, textureRef, zero, {{samplers[0], "tex"}, {samplers[1], "tex_Y"}});
    const uint32_t technique = w.String("UIL");
    const EffectWriter::State sample{kOpSampler, 0, samplerRef, zero};
    std::vector<EffectWriter::Pass> passes;
    const char* const names[4] = {"Textured", "TexturedWrap", "Movie", "MovieBlend"};
    for (int i = 0; i < 4; ++i)
    {
        // Passes 0 and 1 bind TexSampler, passes 2 and 3 bind MovieSampler.
        references.push_back({0, uint32_t(i), 0, samplers[i < 2 ? 0 : 1]});
        passes.push_back({w.String(names[i]), {sample}});
    }
    return w.Finish(params, {{technique, passes}}, references);
}

// rfind(prefix, 0) == 0 is a case-sensitive starts-with test, and the first entry in table order
// wins. The effect is built anew on every call and left untouched when nothing matches and false
// is returned.
bool FindBuiltinEffect(const std::string& hint, std::vector<uint8_t>& effect)
{
    // Looked up by the prefix of the load hint.
    static const struct
    {
        const char* prefix;
        std::vector<uint8_t> (*build)();
    } kEffects[] = {{"shaders-qv-minimap.fx+", BuildMinimapEffect},
                    {"shaders-qv-ppcopy.fx+", BuildPostCopyEffect},
                    {"shaders-qv-postproccommon.fx+", BuildPostCommonEffect},
                    {"shaders-qv-terrain.fx+", BuildTerrainEffect},
                    {"shaders-qv-terrainbake.fx+", BuildTerrainBakeEffect},
                    {"shaders-qv-preciseselection.fx+", BuildPreciseSelectionEffect},
                    {"shaders-qv-bbobject.fx+", BuildBBObjectEffect},
                    {"shaders-qv-genbb.fx+", BuildGenBBEffect},
                    {"shaders-qv-grass.fx+", BuildGrassEffect},
                    {"shaders-qv-skybox.fx+", BuildSkyboxEffect},
                    {"shaders-qv-billboard.fx+", BuildBillboardEffect},
                    {"shaders-qv-gr.fx+", BuildGrEffect},
                    {"shaders-qv-meshshader.fx+", BuildMeshEffect},
                    {"shaders-qv-particlefc.fx+", BuildParticleEffect},
                    {"shaders-qv-particlefn.fx+", BuildParticleEffect},
                    {"shaders-qv-water.fx+", BuildWaterEffect},
                    {"shaders-qv-uil.fx+", BuildUILEffect},
                    {"shaders-qv-lineardepth.fx+", BuildLinearDepthEffect},
                    {"shaders-qv-errorshader.fx+", BuildErrorEffect}};
    for (const auto& e : kEffects)
        if (hint.rfind(e.prefix, 0) == 0)
        {
            effect = e.build();
            return true;
        }
    return false;
}

} // namespace QV
