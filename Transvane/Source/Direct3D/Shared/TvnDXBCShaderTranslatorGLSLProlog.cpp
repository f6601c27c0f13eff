// The GLSL program's head (version, extensions, precision) and the position conversion functions.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "OpenGL/COpenGLReflection.h"

#include <cctype>

namespace
{
// Hint indices passed to HasHint: the first stops AddPosFixupMappings from adding the viewport
// offset, and the second lets Vulkan targets enable the control-flow attributes extension.
constexpr unsigned kHintDisablePositionFixup = 14;
constexpr unsigned kHintLoopAttributes = 15;
} // namespace

namespace
{
// Drivers that mistranslate a bit cast of a float get it through a vec4 or vec2 temporary.
const char* const kDriverWorkaroundFloatBitsToInt = R"(
// Work around Nvidia bug.
int fbtoi(float f) { vec4 temp = vec4(f, 0.0, 0.0, 0.0); ivec4 i = floatBitsToInt(temp); return i.x; }
ivec2 fbtoi(vec2 f) { vec4 temp = vec4(f, 0.0, 0.0); ivec4 i = floatBitsToInt(temp); return i.xy; }
ivec3 fbtoi(vec3 f) { vec4 temp = vec4(f, 0.0); ivec4 i = floatBitsToInt(temp); return i.xyz; }
ivec4 fbtoi(vec4 f) { vec4 temp = f; ivec4 i = floatBitsToInt(temp); return i; }
#define floatBitsToInt(f) fbtoi(f)
)";
// The scalar overload goes through a vec2 temporary and the wider ones call the built-in directly.
// The macro is defined after the helper bodies, so those bodies still reach the real built-in, and
// only shader text that follows the macro is redirected.
const char* const kDriverWorkaroundFloatBitsToUint = R"(
// Work around Nvidia bug.
uint fbtoui(float f) { vec2 temp = vec2(f, 0.0); uvec2 i = floatBitsToUint(temp); return i.x; }
uvec2 fbtoui(vec2 f) { return floatBitsToUint(f); }
uvec3 fbtoui(vec3 f) { return floatBitsToUint(f); }
uvec4 fbtoui(vec4 f) { return floatBitsToUint(f); }
#define floatBitsToUint(f) fbtoui(f)
)";
// Same shape as the unsigned helper: only the scalar passes through a vec2, and the macro comes
// last so the helpers themselves call the built-in.
const char* const kDriverWorkaroundNegateAndBitcast = R"(
// Workaround for kBug_Switch_NVN_NegateAndBitcastFailure
int floatBitsToIntWorkaround(float f) { vec2 temp = vec2(f, 0.0); ivec2 i = floatBitsToInt(temp); return i.x; }
ivec2 floatBitsToIntWorkaround(vec2 f) { return floatBitsToInt(f); }
ivec3 floatBitsToIntWorkaround(vec3 f) { return floatBitsToInt(f); }
ivec4 floatBitsToIntWorkaround(vec4 f) { return floatBitsToInt(f); }
#define floatBitsToInt(f) floatBitsToIntWorkaround(f)
)";
} // namespace

// Builds the head of the generated shader in a fixed order: the version line, identifying comment
// lines, the extension directives needed for the version and capabilities, precision statements,
// workaround helpers, an optional early-tests layout, and finally mPrologTail.
std::string TvnDXBCShaderTranslatorGLSL::BuildGLSLProlog() const
{
    // The version picks the directive suffix. Below 150 there is none, ES gets "es", and every
    // other target gets "core". For example, 100 gives "#version 100", 310 on ES gives "#version
    // 310 es", and 450 on desktop gives "#version 450 core".
    const uint32_t v = mGLSLVersion;
    const bool vulkanOrNVN = IsVulkanOrNVN();
    std::string text;
    if (v < 150)
        text += stringf("#version %u\n", v);
    else if (IsGLES())
        text += stringf("#version %u es\n", v);
    else
        text += stringf("#version %u core\n", v);
    // These are only comment lines, so they do not affect compilation, but they let a dumped
    // shader be matched to its checksum and job name.
    text += "// " + TvnD3DShaderReflection::GetVersionString(mVersionToken);
    text += "// Checksum: " + mReflection.GetChecksum() + "\n";
    if (!mJob.GetName().empty())
        text += "// Name: " + mJob.GetName() + "\n";

    // Every directive uses "enable" rather than "require", so a compiler that lacks the extension
    // warns instead of rejecting the shader.
    const auto extension = [&text](const char* name) { text += std::string("#extension ") + name + " : enable\n"; };
    // Each block below only adds directives for versions under its threshold, so newer versions
    // emit fewer lines. The ES and desktop branches use separate thresholds.
    if (IsGLES())
    {
        if (v < 300)
        {
            if (vulkanOrNVN)
                extension("GL_ARB_explicit_attrib_location");
            if (HasCap(39))
                extension("GL_ARB_shader_bit_encoding");
        }
        if (v < 320)
        {
            if (HasCap(48))
                extension("GL_OES_sample_variables");
            if (HasCap(36))
                extension("GL_EXT_tessellation_shader");
            // Geometry shaders, and the interface blocks these stages pass their varyings in, are extensions
            // before 3.20.
            if (HasCap(35) && mProgramType == kGeometry)
                extension("GL_EXT_geometry_shader");
            // Within this block this applies only to versions 3.10 through 3.19, and only to
            // program types from kGeometry through kDomain in the enumeration's order.
            if (v >= 310 && mProgramType >= kGeometry && mProgramType <= kDomain)
                extension("GL_EXT_shader_io_blocks");
        }
    }
    else
    {
        // Below 1.30 on desktop, the else means at most one of these two extensions is enabled,
        // and capability 33 takes precedence.
        if (v < 130)
        {
            if (HasCap(33))
                extension("GL_EXT_gpu_shader4");
            else if (vulkanOrNVN)
                extension("GL_ARB_shader_texture_lod");
        }
        if (v < 330)
        {
            if (vulkanOrNVN)
                extension("GL_ARB_explicit_attrib_location");
            if (HasCap(39))
                extension("GL_ARB_shader_bit_encoding");
        }
        if (v < 400)
        {
            if (HasCap(48))
                extension("GL_ARB_sample_shading");
            if (HasCap(12))
                extension("GL_ARB_texture_cube_map_array");
        }
        // This is enabled for every desktop version below 4.10, with no capability test.
        if (v < 410)
        {
            extension("GL_ARB_separate_shader_objects");
            if (HasCap(34))
                extension("GL_ARB_gpu_shader5");
        }
        if (v < 420)
        {
            if (HasCap(44))
                extension("GL_ARB_shader_atomic_counters");
            if (HasCap(42))
                text += "#extension GL_ARB_shader_image_load_store  : enable\n";
            if (vulkanOrNVN)
                extension("GL_ARB_shading_language_420pack");
        }
        if (v < 430)
        {
            if (HasCap(41))
                extension("GL_ARB_shader_storage_buffer_object");
            if (HasCap(43))
                extension("GL_ARB_shader_image_size");
            // Enabled on NVN for any version below 4.30, on Vulkan only when capability 35 is
            // present, and never on other targets.
            if (IsNVN() || (IsVulkan() && HasCap(35)))
                extension("GL_ARB_fragment_layer_viewport");
            if (HasCap(17))
                extension("GL_ARB_texture_query_levels");
        }
        if (v < 440 && vulkanOrNVN)
            extension("GL_ARB_enhanced_layouts");
        if (v < 450 && vulkanOrNVN)
        {
            extension("GL_ARB_shader_texture_image_samples");
            extension("GL_EXT_shader_integer_mix");
        }
        if (HasCap(49) && mProgramType == kVertex)
            extension("GL_ARB_shader_draw_parameters");
        if (IsVulkan())
        {
            extension("GL_EXT_samplerless_texture_functions");
            if (HasHint(kHintLoopAttributes))
                extension("GL_EXT_control_flow_attributes");
        }
    }
    // This sits outside the ES/desktop split, so both languages get the subgroup extensions
    // whenever quad discard is hinted and either deferred-discard flag is set.
    if (HasHint(kHintQuadDiscard) && (mDeferredDiscard[0] || mDeferredDiscard[1]))
    {
        extension("GL_KHR_shader_subgroup_ballot");
        extension("GL_KHR_shader_subgroup_quad");
    }
    // The workaround functions use float, which OpenGL ES fragment shaders only have after the precision
    // statements.
    if (IsGLES())
        text += "precision highp float;\nprecision highp int;\n";
    // The workaround helpers come after the precision statements and before mPrologTail, so all
    // shader text appended from mPrologTail on sees the redefined bit-cast names.
    if (HasDriverBug(110))
        text += kDriverWorkaroundFloatBitsToInt;
    if (HasDriverBug(13))
        text += kDriverWorkaroundFloatBitsToUint;
    if (HasDriverBug(115))
        text += kDriverWorkaroundNegateAndBitcast;
    // Early fragment tests are forced only for pixel shaders, and only with capability 42, the
    // same capability that enables image load/store above.
    if (HasHint(kHintForceEarlyFragmentTests) && mProgramType == kPixel && HasCap(42))
        text += "\nlayout(early_fragment_tests) in;\n";
    text += "\n" + mPrologTail;
    return text;
}

// Prepends to mGLSLText the two functions D3DtoGL and GLtoD3D. Each step appended to toGL is
// prepended to toD3D in inverse form, so GLtoD3D undoes the steps in reverse order.
void TvnDXBCShaderTranslatorGLSL::AddPosFixupMappings()
{
    // Conventions 0 and 2 flip y directly. Conventions 1 and 3 leave y alone and instead scale the
    // y offset by −w.
    const int convention = mDevice.GetCoordinateSystem();
    std::string toGL, toD3D;
    if (convention == 0 || convention == 2)
    {
        toGL += "\tpos.y = -pos.y;\n";
        toD3D = "\tpos.y = -pos.y;\n" + toD3D;
    }
    // The offset is skipped when hinted off, for D3D12 jobs and on NVN. Otherwise a per-stage
    // uniform named tvn_Viewport plus the stage suffix is declared and registered with the job.
    if (!HasHint(kHintDisablePositionFixup) && !mJob.IsD3D12() && !IsNVN())
    {
        const std::string uniform =
            std::string("tvn_Viewport") + Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
        mJob.SetPositionFixup(uniform, -0.01f);
        // Vulkan declares the uniform as an 8-byte vec2 and other targets as a 16-byte vec4; only
        // .xy is read either way.
        if (IsVulkan())
            AddTvnUniform("vec2", 8, uniform);
        else
            AddTvnUniform("vec4", 16, uniform);
        const char* scale = convention == 1 || convention == 3 ? "vec2(pos.w, -pos.w)" : "pos.ww";
        const std::string offset = stringf("%s.xy * %s", uniform.c_str(), scale);
        toGL += stringf("\tpos.xy += %s;\n", offset.c_str());
        toD3D = stringf("\tpos.xy -= %s;\n", offset.c_str()) + toD3D;
    }
    // Only convention 0 remaps depth. The mapping z' = 2z − w sends z = 0 to −w and z = w to w,
    // and (z' + w) / 2 restores z.
    if (convention == 0)
    {
        toGL += "\tpos.z = pos.z * 2.0 - pos.w;\n";
        toD3D = "\tpos.z = (pos.z + pos.w) / 2.0f;\n" + toD3D;
    }
    // Worked case, convention 0 with uniform xy (a, b): D3DtoGL negates y, adds (a·w, b·w), then
    // sets z to 2z − w. GLtoD3D first sets z to (z + w) / 2, then subtracts the offset, then
    // negates y back.
    mGLSLText = "vec4 D3DtoGL(in vec4 pos)\n{\n" + toGL + "\treturn pos;\n}\n\nvec4 GLtoD3D(in vec4 pos)\n{\n" + toD3D +
                "\treturn pos;\n}\n\n" + mGLSLText;
}

namespace
{
// Used when alpha-to-coverage is emulated: a fragment whose o0.w is 0.5 or less is discarded.
const char* const kAtoCEpilog = "\tif (o0.w <= 0.5)\n\t\tdiscard;\n";

// mix with a boolean selector picks the linear segment below each threshold. sRGBToLinear clamps
// the input of the power branch to at most 1 and the linear branch to at least 0.
// sRGBTexelToLinear converts rgb only when control is true and always keeps alpha.
const char* const kFunctionSRGBConversion = R"(float LinearTosRGB(float v) { return mix(1.055f * pow(v, 1.0f/2.4f) - 0.055f, v * 12.92f, v < 0.0031308f); }
vec2 LinearTosRGB(vec2 v) { return mix(1.055f * pow(v, vec2(1.0f/2.4f)) - 0.055f, v * 12.92f, lessThan(v, vec2(0.0031308f))); }
vec3 LinearTosRGB(vec3 v) { return mix(1.055f * pow(v, vec3(1.0f/2.4f)) - 0.055f, v * 12.92f, lessThan(v, vec3(0.0031308f))); }
float sRGBToLinear(float v) { return mix(pow((min(v, 1.0f) / 1.055f) + 0.055f / 1.055f, 2.4f), max(v, 0) / 12.92f, v < 0.04045f); }
vec2 sRGBToLinear(vec2 v) { return mix(pow((min(v, 1.0f) / 1.055f) + 0.055f / 1.055f, vec2(2.4f)), max(v, 0) / 12.92f, lessThan(v, vec2(0.04045f))); }
vec3 sRGBToLinear(vec3 v) { return mix(pow((min(v, 1.0f) / 1.055f) + 0.055f / 1.055f, vec3(2.4f)), max(v, 0) / 12.92f, lessThan(v, vec3(0.04045f))); }
vec4 sRGBTexelToLinear(bool control, vec4 v) { return control ? vec4(sRGBToLinear(v.rgb), v.a) : v; }
)";

// Matches the whole semantic name against SV_TARGET, ignoring case, and returns false for null.
// For example, "sv_Target" matches, while "SV_TARGET1" does not, because the index lives in the
// separate SemanticIndex field.
bool IsTarget(const char* name)
{
    if (name == nullptr)
        return false;
    std::string upper = name;
    // The cast to unsigned char keeps negative char values out of std::toupper, where they would
    // be undefined.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "SV_TARGET";
}
} // namespace

// Appends a VertexEpilog function to mGLSLText. The AddHullShaderMain in the tessellation file
// also ends with a call to it. The gl_PerVertex redeclarations go into the declarations phase
// rather than into the function body.
void TvnDXBCShaderTranslatorGLSL::AddVertexEpilog()
{
    std::string body;
    // The position is converted back to GL space before mEpilogLines, so those lines see the
    // converted gl_Position.
    if (mOutputPositionFixup)
        body += "\tgl_Position = D3DtoGL(gl_Position);\n";
    body += mEpilogLines;
    bool clipWritten = false;
    if (mProgramType == kVertex)
    {
        // Each non-empty source fills four consecutive clip distances from its xyzw, and empty
        // sources do not advance d. For example, sources {"", "o3", "o5"} give
        // gl_ClipDistance[0..3] from o3 and [4..7] from o5.
        int d = 0;
        for (const std::string& source : mClipDistanceSources)
        {
            if (source.empty())
                continue;
            for (int c = 0; c < 4; ++c)
                body += stringf("\tgl_ClipDistance[%d] = %s.%c;\n", d + c, source.c_str(), "xyzw"[c]);
            d += 4;
            clipWritten = true;
        }
    }
    if (mLayerWritten)
        body += "\tgl_Layer = tvn_Layer;\n";
    // Point primitives always get a point size of 1, and the output block below then also declares
    // gl_PointSize.
    const bool points = mJob.IsPointPrimitiveType();
    if (points)
        body += "\tgl_PointSize = 1.f;\n";

    // OpenGL ES has no clip distances; gl_PerVertex is an interface block, redeclared only where blocks exist.
    if (IsGLES() && (clipWritten || mInputClipDistancesUsed))
        FailTranslation("gl_ClipDistance");
    // gl_in is redeclared only when position or clip distances are read, and only where interface
    // blocks exist. The array is sized gl_MaxPatchVertices for program types 3 and 4 and is
    // unsized otherwise.
    if ((mInputPositionUsed || mInputClipDistancesUsed) && HasInterfaceBlocks())
    {
        AddLineToPhase("\nin gl_PerVertex {", kPhaseDeclarations, false);
        if (mInputPositionUsed)
            AddLineToPhase("\tvec4 gl_Position;", kPhaseDeclarations, false);
        if (mInputClipDistancesUsed)
            AddLineToPhase("\tfloat gl_ClipDistance[];", kPhaseDeclarations, false);
        AddLineToPhase(mProgramType == 3 || mProgramType == 4 ? "} gl_in[gl_MaxPatchVertices];" : "} gl_in[];",
                       kPhaseDeclarations, false);
    }
    // The output block lists only the members this shader writes; gl_PointSize appears only when
    // the block itself is emitted.
    if ((mOutputPositionFixup || clipWritten) && HasInterfaceBlocks())
    {
        AddLineToPhase("\nout gl_PerVertex {", kPhaseDeclarations, false);
        if (mOutputPositionFixup)
            AddLineToPhase("\tvec4 gl_Position;", kPhaseDeclarations, false);
        if (clipWritten)
            AddLineToPhase("\tfloat gl_ClipDistance[];", kPhaseDeclarations, false);
        if (points)
            AddLineToPhase("\tfloat gl_PointSize;", kPhaseDeclarations, false);
        AddLineToPhase("};", kPhaseDeclarations, false);
    }
    mGLSLText += "void VertexEpilog()\n{\n" + body + "}\n";
}

// Builds a PixelEpilog function from the output signature in this order: the deferred discard, the
// alpha-to-coverage test, NaN discards, and the per-target gamma adjustment.
void TvnDXBCShaderTranslatorGLSL::AddPixelEpilog()
{
    std::string body;
    if (mDeferredDiscard[0] || mDeferredDiscard[1])
        body += "\tif (discarded)\n\t\tdiscard;\n";
    // Descriptors whose read returns a negative result are dropped, so every loop below sees only
    // the entries that were read.
    _TVNXD3D_SHADER_DESC desc = {};
    mReflection.GetDesc(&desc);
    std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC> outputs;
    for (uint32_t i = 0; i < desc.OutputParameters; ++i)
    {
        _TVNXD3D_SIGNATURE_PARAMETER_DESC element = {};
        if (mReflection.GetOutputParameterDesc(i, &element) >= 0)
            outputs.push_back(element);
    }
    // Only the first target with semantic index 0 emits the test; the break keeps a duplicate
    // entry from emitting it again.
    if (mJob.IsEmulatingAtoC())
        for (const auto& element : outputs)
            if (element.SemanticIndex == 0 && IsTarget(element.SemanticName))
            {
                body += kAtoCEpilog;
                break;
            }
    // For each float target, a component is tested when its ReadWriteMask bit is clear. For
    // example, mask 0b1100 tests x and y.
    if (ReadCheckForNaNOnce())
        for (const auto& element : outputs)
        {
            if (!IsTarget(element.SemanticName) || element.ComponentType != D3D_REGISTER_COMPONENT_FLOAT32)
                continue;
            const std::string o = stringf("o%u", element.SemanticIndex);
            for (int c = 0; c < 4; ++c)
                if (!(element.ReadWriteMask >> c & 1))
                    body += "\tif (isnan(" + o + "." + "xyzw"[c] + "))\n\t\tdiscard;\n";
        }
    // Gamma adjustment runs only under HasDriverBug(6) and only when there is more than one
    // output.
    if (HasDriverBug(6) && outputs.size() > 1)
    {
        InsertHelperFunction(kFunctionSRGBConversion);
        for (const auto& element : outputs)
        {
            // Targets above 7 are skipped because two vec4 uniforms give eight slots: target n
            // reads component n % 4 of tvn_AdjustGamma(n / 4 + 1). For example, target 5 reads
            // tvn_AdjustGamma2.y.
            if (!IsTarget(element.SemanticName) || element.SemanticIndex > 7)
                continue;
            const char* toFloat = "";
            const char* back = "";
            // Integer targets are bit-cast to float around the conversion and back again; for
            // float targets both names stay empty, so the value passes through unchanged.
            if (element.ComponentType == D3D_REGISTER_COMPONENT_SINT32)
            {
                toFloat = "intBitsToFloat";
                back = "floatBitsToInt";
            }
            else if (element.ComponentType == D3D_REGISTER_COMPONENT_UINT32)
            {
                toFloat = "uintBitsToFloat";
                back = "floatBitsToUint";
            }
            std::string swizzle;
            // Only x, y and z are candidates, so alpha is never adjusted. A component is included
            // when its ReadWriteMask bit is clear, and a target with all three bits set is
            // skipped.
            for (int c = 0; c < 3; ++c)
                if (!(element.ReadWriteMask >> c & 1))
                    swizzle += "xyzw"[c];
            if (swizzle.empty())
                continue;
            // The constructor casts the overload's result to the swizzle's width: one component
            // gives float, two give vec2, three give vec3.
            const char* vector = swizzle.size() == 1 ? "float" : swizzle.size() == 2 ? "vec2" : "vec3";
            const unsigned n = element.SemanticIndex;
            const std::string g = stringf("tvn_AdjustGamma%u.%c", n / 4 + 1, "xyzw"[n % 4]);
            const std::string r = stringf("o%u.%s", n, swizzle.c_str());
            // A gamma value of zero leaves the target unchanged, a value above 2.1 converts sRGB
            // to linear, and any other nonzero value converts linear to sRGB.
            body += "\tif( " + g + " != 0 )\n\t{\n\t\tif( " + g + " > 2.1f )\n\t\t{\n\t\t\t" + r + " = " + back + "( " +
                    vector + "(sRGBToLinear(" + toFloat + "(" + r + "))) );\n\t\t}\n\t\telse\n\t\t{\n\t\t\t" + r + " = " +
                    back + "( " + vector + "(LinearTosRGB(" + toFloat + "(" + r + "))) );\n\t\t}\n\t}\n";
        }
        // The uniforms are declared even if every target was skipped. The GL reflection, when
        // present, is flagged to supply both of them.
        AddTvnUniform("vec4", 16, "tvn_AdjustGamma1");
        AddTvnUniform("vec4", 16, "tvn_AdjustGamma2");
        if (mGLReflection)
        {
            mGLReflection->adjustGamma = 1;
            mGLReflection->gammaUniform1 = "tvn_AdjustGamma1";
            mGLReflection->gammaUniform2 = "tvn_AdjustGamma2";
        }
    }
    mGLSLText += "\nvoid PixelEpilog()\n{\n" + body + "}\n";
}
