// The fixed-function vertex pipeline as a generated vertex shader: transforms with vertex blending, texture
// coordinates, per-vertex lighting, vertex colours and the fog coordinate, reading tvn_ff_constants.
#include "Direct3D/Legacy/Core/TvnFixedFunctionVertexState.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DVertexDeclaration.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Device/Vodir3DDevice.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Shader-variant feature bit of the 3D device: BGRA vertex colours are swizzled in shaders.

// Constant registers of the fixed-function vertex shader.
constexpr unsigned kWorldView = 0;
// World-view rows sit in registers 0–3 and projection rows in 4–7, one register per matrix row; a
// pre-transformed declaration starts its constant range here and leaves the world-view rows out.
constexpr unsigned kProjection = 4;
// Texture stage i uses the four registers from 8 + 4i, so stage 2 reads 16–19 and stage 7 ends at
// 39; vertex-blend matrices m = 1..3 sit at 36 + 4m, that is 40–51, just below the clip planes.
constexpr unsigned kTextureMatrix = 8;
// Three normal-matrix rows fill 58–60, so the material colours follow at 61–64 and the global
// ambient at 65.
constexpr unsigned kNormalMatrix = 58;
constexpr unsigned kMaterialDiffuse = 61;
constexpr unsigned kMaterialSpecular = 62;
constexpr unsigned kMaterialAmbient = 63;
constexpr unsigned kMaterialEmissive = 64;
constexpr unsigned kGlobalAmbient = 65;
// Each of the eight lights takes seven registers from 66 + 7j, ending at 121: offset 0 feeds
// ambientSum, 1 diffuseSum, 3 the position, 4 the direction, 5 the spot cone and 6 the attenuation
// coefficients.
constexpr unsigned kLights = 66;
// Blend normal matrices use three rows each from 122 + 3k, so three extra weights reach register
// 130.
constexpr unsigned kBlendNormalMatrices = 122;
// One register per user clip plane, planes 0–5 in 52–57.
constexpr unsigned kClipPlanes = 52;

// Attribute register of a declaration element, or -1 when the fixed-function shader does not read it.
int AttributeRegister(const _TVNXVERTEXELEMENT& element)
{
    // Pre-transformed and untransformed positions share register 0; COLOR with any usage index
    // other than 0 lands on 6, and TEXCOORD0–7 map to 7–14, e.g. TEXCOORD3 to 10.
    switch (element.Usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return 0;
    case D3DDECLUSAGE_BLENDWEIGHT: return 1;
    case D3DDECLUSAGE_NORMAL: return 3;
    case D3DDECLUSAGE_COLOR: return element.UsageIndex == 0 ? 5 : 6;
    case D3DDECLUSAGE_TEXCOORD: return element.UsageIndex < 8 ? 7 + element.UsageIndex : -1;
    default: return -1;
    }
}

// Returns 0 when the setting is absent, otherwise the string value parsed with strtof, or the
// integer value when the string is empty; text strtof cannot parse also yields 0, which turns the
// adjustment off.
float PositionFudgeFactor()
{
    const NString name("PositionFudgeFactor");
    if (!TvnD3DConfigRegistry::Has(name))
        return 0.0f;
    const NString text = TvnD3DConfigRegistry().GetString(name);
    return text.IsEmpty() ? float(TvnD3DConfigRegistry::GetInteger(name)) : std::strtof(text.GetUTF8(), nullptr);
}
} // namespace

// Fetches the state and declaration, registers one attribute per declared element, then runs the
// generators in a fixed order: position first because it declares cameraSpacePosition and
// blendWeights that the texture and lighting code read, colours before fog because fog reads
// mFFSpecular, and constant finalisation last, once every generator has raised mFFHighestRegister.
void TvnDirect3DShaderTranslator::TranslateFFVertexPipeline()
{
    mFFVertex = mTranslation.GetFixedFunctionVertexState();
    const TvnDirect3DVertexDeclaration* declaration = mTranslation.GetFixedFunctionDeclaration();
    if (mFFVertex == nullptr || declaration == nullptr)
    {
        Error("Fixed-function vertex state missing");
        return;
    }
    mIsPixelShader = false;
    mUsesFFConstants = true;
    mFFPreTransformed = declaration->mPreTransformed;
    InitTranslation();
    for (const _TVNXVERTEXELEMENT& element : declaration->mElements)
    {
        // Stream 0xFF marks the declaration's end element; nothing after it is read.
        if (element.Stream == 0xFF)
            break;
        const int reg = AttributeRegister(element);
        if (reg < 0)
            continue;
        // The map filled below is how later stages tell whether an attribute was supplied and how
        // many components it has.
        const int components = int(TvnDirect3DVertexDeclaration::GetNumElementsForType(element.Type));
        AddAttribute(reg, components, false);
        // emplace keeps the first entry, so when COLOR1 and COLOR2 both map to register 6 the
        // component count of the first one stays.
        mFFAttributeComponents.emplace(reg, components);
    }
    // A pre-transformed position is only projected, so the world-view rows 0–3 are left out of the
    // constant range.
    mFFFirstRegister = mFFPreTransformed ? kProjection : kWorldView;
    // Starts at 7 because the projection rows 4–7 are read on every path.
    mFFHighestRegister = 7;
    IncreaseIndent();
    GenerateFixedFunctionPosition();
    GenerateFixedFunctionTexCoords();
    GenerateFixedFunctionColors();
    GenerateFixedFunctionFogFactor();
    FinalizeConstantUsage();
    EmitConstantDeclarations();
    EmitVertexAttributeDeclarations();
    FinalizeVaryings();
    ComposeBody();
}

namespace
{
// Holds a reference to mFFHighestRegister, so each Constant() call updates the member directly
// while a generator builds its lines.
struct FFText
{
    TvnDirect3DShaderTranslator& translator;
    unsigned& highest;

    // "tvn_ff_constants[n]", raising the highest register read.
    std::string Constant(unsigned reg)
    {
        highest = std::max(highest, reg);
        return TvnDirect3DShaderTranslator::stringf("tvn_ff_constants[%u]", reg);
    }
    // Declarations go to the locals phase and code to the body, so a local such as spotFactor can
    // be declared after the body lines that use it are written.
    void Local(const std::string& line) { translator.AddLineToPhase(line, TvnDirect3DShaderTranslator::kPhaseLocals); }
    void Body(const std::string& line) { translator.AddLineToPhase(line, TvnDirect3DShaderTranslator::kPhaseBody); }
};

// Empty string when the declaration supplied no element for reg.
std::string AttributeOrEmpty(const std::map<int, int>& components, TvnDirect3DShaderTranslator& translator, int reg)
{
    return components.count(reg) != 0 ? translator.GetAttributeName(reg) : std::string();
}
} // namespace

void TvnDirect3DShaderTranslator::GenerateFixedFunctionPosition()
{
    FFText out{*this, mFFHighestRegister};
    const std::string float4 = GetCastForSize(kTvnOperandFloat, 4);
    const std::string p = AttributeOrEmpty(mFFAttributeComponents, *this, 0);
    const char* P = p.c_str();
    const unsigned weights = mFFVertex->vertexBlendCount;
    static const char kAxes[] = "xyzw";
    // Pre-transformed positions are taken as they are with w forced to 1; the original w divides
    // the projected result further down.
    if (mFFPreTransformed)
        out.Local(stringf("%s cameraSpacePosition = %s(%s.xyz, 1.0f);", float4.c_str(), float4.c_str(), P));
    else if (weights >= 1 && weights <= 3)
    {
        // Blending with n weights uses n + 1 matrices and the last weight is one minus the others:
        // with n = 2 and weights (0.3, 0.5), blendWeights[2] = 1 − 0.3 − 0.5 = 0.2, and the
        // matrices come from registers 0, 40 and 44.
        out.Local(stringf("%s cameraSpacePosition = %s(0.f);", float4.c_str(), float4.c_str()));
        out.Local(stringf("%s blendWeights;", float4.c_str()));
        out.Local(stringf("%s tempPos;", float4.c_str()));
        const std::string w = AttributeOrEmpty(mFFAttributeComponents, *this, 1);
        out.Body(stringf("blendWeights[%d] = 1.f;", int(weights)));
        for (unsigned i = 0; i < weights; ++i)
        {
            out.Body(stringf("blendWeights[%d] = %s[%d];", int(i), w.c_str(), int(i)));
            out.Body(stringf("blendWeights[%d] -= %s[%d];", int(weights), w.c_str(), int(i)));
        }
        for (unsigned m = 0; m <= weights; ++m)
        {
            // m = 0 is the world-view matrix; m ≥ 1 maps to 36 + 4m, e.g. m = 3 to 48–51.
            const unsigned base = m == 0 ? kWorldView : 36 + 4 * m;
            for (unsigned axis = 0; axis < 4; ++axis)
                out.Body(stringf("tempPos.%c = dot(%s, %s);", kAxes[axis], out.Constant(base + axis).c_str(), P));
            out.Body(stringf("tempPos *= blendWeights[%d];", int(m)));
            out.Body("cameraSpacePosition += tempPos;");
        }
    }
    else
    {
        // Blend counts of 0 or above 3 land here and use the world-view matrix alone.
        out.Local(stringf("%s cameraSpacePosition;", float4.c_str()));
        for (unsigned axis = 0; axis < 4; ++axis)
            out.Body(stringf("cameraSpacePosition.%c = dot(%s, %s);", kAxes[axis],
                             out.Constant(kWorldView + axis).c_str(), P));
    }
    // Bits 0–5 select planes; once any is set all six are emitted with their enabled flag, and
    // only enabled ones widen the constant range.
    if ((mFFVertex->clipPlaneMask & 0x3F) != 0)
        for (unsigned plane = 0; plane < 6; ++plane)
        {
            const bool enabled = (mFFVertex->clipPlaneMask >> plane & 1) != 0;
            EmitVertexShaderClipPlaneFF(plane, enabled);
            if (enabled)
                mFFHighestRegister = std::max(mFFHighestRegister, kClipPlanes + plane);
        }
    const TvnShaderVarying* position = AddVaryingUsage(kTvnUsagePosition, 0, true, false);
    const std::string o = position != nullptr ? position->mName : std::string(kUnknownName);
    for (unsigned axis = 0; axis < 4; ++axis)
        out.Body(stringf("%s.%c = dot(%s, cameraSpacePosition);", o.c_str(), kAxes[axis],
                         out.Constant(kProjection + axis).c_str()));
    // The divide is skipped for w = 0; a w of 2 halves every output component.
    if (mFFPreTransformed)
        out.Body(stringf("if (%s.w != 0.0f) %s /= %s.w;", P, o.c_str(), P));
    // A non-zero fudge factor is added to the output y after projection.
    if (const float fudge = PositionFudgeFactor(); fudge != 0.0f)
        out.Body(stringf("%s.y += %f;", o.c_str(), double(fudge)));
    out.Body("");
}

void TvnDirect3DShaderTranslator::GenerateFixedFunctionTexCoords()
{
    FFText out{*this, mFFHighestRegister};
    const std::string float4 = GetCastForSize(kTvnOperandFloat, 4);
    const std::string zero = stringf("%s(0.f)", float4.c_str());
    for (unsigned i = 0; i < 8; ++i)
    {
        // The high 16 bits hold the mode and the low 16 the coordinate set: mode 0 reads set 0–7
        // from registers 7–14, mode 2 uses cameraSpacePosition for any set, and other modes or
        // values above 0x4FFFF give float4(0); 0x20001 has mode 2.
        const uint32_t index = mFFVertex->texCoordIndices[i];
        std::string source = zero;
        if (index <= 0x4FFFF)
        {
            const unsigned mode = index >> 16;
            const unsigned set = index & 0xFFFF;
            if (mode == 0 && set < 8)
            {
                const int reg = int(7 + set);
                auto found = mFFAttributeComponents.find(reg);
                if (found != mFFAttributeComponents.end())
                {
                    const std::string a = GetAttributeName(reg);
                    const char* A = a.c_str();
                    // The component after the last supplied one becomes 1: (u) turns into (u, 1,
                    // 0, 0) and (u, v) into (u, v, 1, 0).
                    switch (found->second)
                    {
                    case 1: source = stringf("%s(%s.x, 1.f, 0.f, 0.f)", float4.c_str(), A); break;
                    case 2: source = stringf("%s(%s.x, %s.y, 1.f, 0.f)", float4.c_str(), A, A); break;
                    case 3: source = stringf("%s(%s.x, %s.y, %s.z, 1.f)", float4.c_str(), A, A, A); break;
                    default: source = a; break;
                    }
                }
            }
            else if (mode == 2)
                source = "cameraSpacePosition";
        }
        const TvnShaderVarying* varying = AddVaryingUsage(kTvnUsageTexCoord, i, true, false);
        const std::string t = varying != nullptr ? varying->mName : std::string(kUnknownName);
        const char* T = t.c_str();
        const char* S = source.c_str();
        const unsigned count = mFFVertex->textureTransformFlags[i];
        // Pre-transformed vertices and a transform count of 0 copy the source unchanged.
        if (mFFPreTransformed || count == 0)
        {
            out.Body(stringf("%s = %s;", T, S));
            continue;
        }
        // Rows past the first are written as "base + k" in the text rather than through
        // Constant(), so the range is raised by hand below to 4i + 11, the last row; for stage 2
        // that is 19.
        const unsigned base = kTextureMatrix + 4 * i;
        out.Body(stringf("%s.x = dot(tvn_ff_constants[%u], %s);", T, base, S));
        // Only the first count components go through the matrix; with count 2, z and w are set to
        // 0.
        out.Body(count >= 2 ? stringf("%s.y = dot(tvn_ff_constants[%u + 1], %s);", T, base, S) : stringf("%s.y = 0.f;", T));
        out.Body(count >= 3 ? stringf("%s.z = dot(tvn_ff_constants[%u + 2], %s);", T, base, S) : stringf("%s.z = 0.f;", T));
        out.Body(count >= 4 ? stringf("%s.w = dot(tvn_ff_constants[%u + 3], %s);", T, base, S) : stringf("%s.w = 0.f;", T));
        mFFHighestRegister = std::max(mFFHighestRegister, 4 * i + 11);
    }
    out.Body("");
}

void TvnDirect3DShaderTranslator::GenerateFixedFunctionColors()
{
    FFText out{*this, mFFHighestRegister};
    const std::string float4 = GetCastForSize(kTvnOperandFloat, 4);
    const std::string float3 = GetCastForSize(kTvnOperandFloat, 3);
    const std::string float1 = GetCastForSize(kTvnOperandFloat, 1);
    const TvnDirect3DVertexDeclaration* declaration = mTranslation.GetFixedFunctionDeclaration();
    const bool swizzle = (TvnDeviceFacts::GetShaderVariantFeatures(mTranslation.GetDevice()) >> kFeatureBGRASwizzle & 1) != 0;
    // Returns the constant fallback when the element index is negative or no attribute reached the
    // register; a D3DCOLOR element under the swizzle feature is copied into a .zyxw local and that
    // local's name is returned.
    auto color = [&](int element, int reg, const char* fallback, const char* bgraName)
    {
        if (element < 0 || mFFAttributeComponents.count(reg) == 0)
            return stringf("%s(%s)", float4.c_str(), fallback);
        const std::string name = GetAttributeName(reg);
        if (swizzle && size_t(element) < declaration->mElements.size() &&
            declaration->mElements[size_t(element)].Type == D3DDECLTYPE_D3DCOLOR)
        {
            out.Local(stringf("%s %s = %s.zyxw;", float4.c_str(), bgraName, name.c_str()));
            return std::string(bgraName);
        }
        return name;
    };
    // A missing diffuse colour defaults to float4(1.f), a missing specular to float4(0.f).
    const std::string d = color(declaration->mColor0Element, 5, "1.f", "diffuseBGRA");
    // Kept as a member because GenerateFixedFunctionFogFactor reads its alpha.
    mFFSpecular = color(declaration->mColor1Element, 6, "0.f", "specularBGRA");
    const std::string& s = mFFSpecular;
    const bool flat = mFFVertex->flatShading != 0;
    const TvnShaderVarying* c0Varying = AddVaryingUsage(kTvnUsageColor, 0, true, flat);
    const TvnShaderVarying* c1Varying = AddVaryingUsage(kTvnUsageColor, 1, true, flat);
    const std::string c0 = c0Varying != nullptr ? c0Varying->mName : std::string(kUnknownName);
    const std::string c1 = c1Varying != nullptr ? c1Varying->mName : std::string(kUnknownName);
    // Unlit or pre-transformed vertices copy the vertex colours straight to the outputs, and no
    // lighting locals are declared.
    if (mFFVertex->lighting == 0 || mFFPreTransformed)
    {
        out.Body(stringf("%s = %s;", c0.c_str(), d.c_str()));
        out.Body(stringf("%s = %s;", c1.c_str(), s.c_str()));
        return;
    }

    const bool normal = declaration->mHasNormal;
    // Tracks whether Ldir already has a declaration, so spot lights without normals declare it
    // only once.
    bool directionDeclared = normal;
    if (normal)
    {
        out.Local(stringf("%s Ldir;", float3.c_str()));
        out.Local(stringf("%s N;", float3.c_str()));
    }
    out.Local(stringf("%s diffuseSum  = %s(0.f);", float3.c_str(), float3.c_str()));
    out.Local(stringf("%s specularSum = %s(0.f);", float3.c_str(), float3.c_str()));
    // The global ambient is the starting value; each active light then adds its own ambient term.
    out.Local(stringf("%s ambientSum = %s(%s);", float3.c_str(), float3.c_str(), out.Constant(kGlobalAmbient).c_str()));
    // Source 0 reads the material register, 1 the diffuse vertex colour and 2 the specular; the
    // specular material gets alpha 0, and any other value puts "<<UNKNOWN>>" into the text.
    auto source = [&](uint32_t which, unsigned materialRegister, bool specular)
    {
        switch (which)
        {
        case 0:
            return specular ? stringf("%s(%s.rgb, 0)", float4.c_str(), out.Constant(materialRegister).c_str())
                            : out.Constant(materialRegister);
        case 1: return d;
        case 2: return s;
        default: return std::string("<<UNKNOWN>>");
        }
    };
    // The float3 casts keep only rgb for the ambient and emissive sources, while diffuse and
    // specular keep alpha for the outputs.
    out.Local(stringf("%s ambientMaterialSource = %s(%s);", float3.c_str(), float3.c_str(),
                      source(mFFVertex->ambientSource, kMaterialAmbient, false).c_str()));
    out.Local(stringf("%s emissiveMaterialSource = %s(%s);", float3.c_str(), float3.c_str(),
                      source(mFFVertex->emissiveSource, kMaterialEmissive, false).c_str()));
    out.Local(stringf("%s diffuseMaterialSource = %s;", float4.c_str(),
                      source(mFFVertex->diffuseSource, kMaterialDiffuse, false).c_str()));
    out.Local(stringf("%s specularMaterialSource = %s;", float4.c_str(),
                      source(mFFVertex->specularSource, kMaterialSpecular, true).c_str()));

    static const char kAxes[] = "xyz";
    if (normal)
    {
        const std::string n = GetAttributeName(3);
        for (unsigned axis = 0; axis < 3; ++axis)
            out.Body(stringf("N.%c = dot(%s, %s);", kAxes[axis], out.Constant(kNormalMatrix + axis).c_str(), n.c_str()));
        const unsigned weights = mFFVertex->vertexBlendCount;
        // Lighting runs only for non-pre-transformed vertices, where the position stage declared
        // blendWeights for counts 1–3; N from the normal matrix is kept and each extra matrix k
        // adds its transform scaled by blendWeights[k + 1].
        if (weights >= 1 && weights <= 3)
        {
            out.Local(stringf("%s tempNormal;", float3.c_str()));
            for (unsigned k = 0; k < weights; ++k)
            {
                const unsigned base = kBlendNormalMatrices + 3 * k;
                for (unsigned axis = 0; axis < 3; ++axis)
                    out.Body(stringf("tempNormal.%c = dot(%s, %s);", kAxes[axis], out.Constant(base + axis).c_str(),
                                     n.c_str()));
                out.Body(stringf("tempNormal *= blendWeights[%d];", int(k + 1)));
                out.Body("N += tempNormal;");
            }
        }
        if (mFFVertex->normalizeNormals != 0)
            out.Body("N = normalize(N);");
        out.Body("");
    }

    bool anyLight = false;
    bool anyDistance = false;
    bool anySpot = false;
    // Light j is active only for types from D3DLIGHT_POINT to D3DLIGHT_DIRECTIONAL; slot 2, for
    // example, reads registers 80–86.
    for (unsigned j = 0; j < 8; ++j)
    {
        const uint32_t type = mFFVertex->lightTypes[j];
        if (type < D3DLIGHT_POINT || type > D3DLIGHT_DIRECTIONAL)
            continue;
        anyLight = true;
        const unsigned b = kLights + 7 * j;
        if (type == D3DLIGHT_POINT || type == D3DLIGHT_SPOT)
        {
            if (normal)
            {
                anyDistance = true;
                // Attenuation is 1 / (a.x + a.y·d + a.z·d²): with a = (1, 0.5, 0) and d = 2 it is
                // 1 / 2 = 0.5.
                out.Body(stringf("Ldir = %s.xyz - cameraSpacePosition.xyz;", out.Constant(b + 3).c_str()));
                out.Body("lightDistance = length(Ldir);");
                out.Body("Ldir = normalize(Ldir);");
                const std::string a = out.Constant(b + 6);
                out.Body(stringf("attenuation = 1.f / (%s.x + %s.y * lightDistance + %s.z * lightDistance * "
                                 "lightDistance);",
                                 a.c_str(), a.c_str(), a.c_str()));
            }
            else
                out.Body("attenuation = 1.f;");
            if (type == D3DLIGHT_POINT)
                out.Body("spotFactor = 1.f;");
            else
            {
                anySpot = true;
                if (!normal)
                {
                    // The spot cone needs the direction to the light even where there is no normal to light.
                    if (!directionDeclared)
                        out.Local(stringf("%s Ldir;", float3.c_str()));
                    directionDeclared = true;
                    out.Body(stringf("Ldir = normalize(%s.xyz - cameraSpacePosition.xyz);", out.Constant(b + 3).c_str()));
                }
                const std::string sp = out.Constant(b + 5);
                const char* SP = sp.c_str();
                // rho above .z gives full intensity, at or below .w none, and between them a
                // falloff raised to .y: with z = 0.9, w = 0.7, y = 1 and rho = 0.8 the factor is
                // 0.1 / 0.2 = 0.5.
                out.Body(stringf("rho = dot(-Ldir, normalize(%s.xyz));", out.Constant(b + 4).c_str()));
                out.Body(stringf("if (rho > %s.z) spotFactor = 1.f;", SP));
                out.Body(stringf("else if (rho <= %s.w) spotFactor = 0.f;", SP));
                out.Body(stringf("else spotFactor = pow((rho - %s.w) / (%s.z - %s.w), %s.y);", SP, SP, SP, SP));
            }
        }
        else
        {
            // Directional lights have no attenuation or cone; Ldir points against the light
            // direction.
            out.Body("spotFactor = 1.f;");
            out.Body("attenuation = 1.f;");
            if (normal)
                out.Body(stringf("Ldir = -normalize(%s.xyz);", out.Constant(b + 4).c_str()));
        }
        out.Body(stringf("ambientSum += %s.xyz * %s(spotFactor * attenuation);", out.Constant(b).c_str(),
                         float3.c_str()));
        // Diffuse needs N, so vertices without normals gather only ambient terms; N·L is clamped
        // to 0..1.
        if (normal)
            out.Body(stringf("diffuseSum += %s.xyz * clamp(dot(Ldir, N), 0.f, 1.f) * %s(spotFactor * attenuation);",
                             out.Constant(b + 1).c_str(), float3.c_str()));
        out.Body("");
    }
    // Light temporaries are declared after the loop and only when some light needed them; the
    // locals phase still places them ahead of the body.
    if (anyLight)
    {
        out.Local(stringf("%s spotFactor;", float1.c_str()));
        out.Local(stringf("%s attenuation;", float1.c_str()));
    }
    if (anyDistance)
        out.Local(stringf("%s lightDistance;", float1.c_str()));
    if (anySpot)
        out.Local(stringf("%s rho;", float1.c_str()));

    // Diffuse output is material diffuse times diffuseSum plus ambient material times ambientSum
    // plus emissive, clamped to 0..1, with alpha from the diffuse source.
    out.Body(stringf("%s.xyz = clamp(diffuseMaterialSource.xyz * diffuseSum + ambientMaterialSource * ambientSum + "
                     "emissiveMaterialSource, 0.0, 1.0);",
                     c0.c_str()));
    out.Body(stringf("%s.w = clamp(diffuseMaterialSource.w, 0.0f, 1.0f);", c0.c_str()));
    out.Body(stringf("%s.xyz = clamp(specularMaterialSource.xyz * specularSum, 0.0, 1.0);", c1.c_str()));
    out.Body(stringf("%s.w = clamp(specularMaterialSource.w, 0.0f, 1.0f);", c1.c_str()));
    out.Body("");
}

// Writes the fog varying only when fogMode is non-zero: mode 2 takes camera-space depth, mode 1
// the alpha of the specular colour expression, and other modes write kUnknownName.
void TvnDirect3DShaderTranslator::GenerateFixedFunctionFogFactor()
{
    const uint32_t fog = mFFVertex->fogMode;
    if (fog == 0)
        return;
    const TvnShaderVarying* varying = AddVaryingUsage(kTvnUsageFog, 0, true, false);
    const std::string g = varying != nullptr ? varying->mName : std::string(kUnknownName);
    std::string value;
    if (fog == 2)
        value = "cameraSpacePosition.z";
    else if (fog == 1)
        value = stringf("%s.w", mFFSpecular.c_str());
    else
        value = kUnknownName; // range fog has no coordinate here
    AddLineToPhase(stringf("%s = %s;", g.c_str(), value.c_str()), kPhaseBody);
    AddLineToPhase("", kPhaseBody);
}
