// Input and output declarations of the GLSL backend.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "OpenGL/COpenGLReflection.h"

#include <algorithm>

namespace
{
// Capability and driver-bug indices passed to HasCap and HasDriverBug below.
constexpr unsigned kCapLayerInFragmentGLSL = 35;
constexpr unsigned kCapDrawParameters = 49;
constexpr unsigned kDriverBugNoPerspective = 14;

// Returns the index of the lowest set bit among the four component bits. For example, mask 0xC
// gives 2, and an empty mask gives 0.
unsigned LowestBit(uint8_t mask)
{
    for (unsigned c = 0; c < 4; ++c)
        if (mask >> c & 1)
            return c;
    return 0;
}
} // namespace

// Returns the GLSL type of a varying. With no signature entry the type is vec4. A mixed-type
// register on Vulkan or NVN is sized to the mask's component count: mask 0x6 gives a two-component
// type of the signature's component type. Otherwise the type is four-wide by component type, with
// highp for float on OpenGL ES.
std::string TvnDXBCShaderTranslatorGLSL::GetVaryingTypeText(bool found, const _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc,
                                                             bool mixed, uint8_t mask) const
{
    if (!found)
        return "vec4";
    if (mixed && IsVulkanOrNVN())
    {
        unsigned count = 0;
        for (unsigned c = 0; c < 4; ++c)
            count += mask >> c & 1;
        return GetCastForSize(ComponentTypeToTvnOperandType(D3D_REGISTER_COMPONENT_TYPE(desc.ComponentType)), (unsigned char)count,
                              kTvnMinPrecisionDefault);
    }
    switch (desc.ComponentType)
    {
    case D3D_REGISTER_COMPONENT_UINT32: return "uvec4";
    case D3D_REGISTER_COMPONENT_FLOAT32: return IsGLES() ? "highp vec4" : "vec4";
    case D3D_REGISTER_COMPONENT_SINT32: return "ivec4";
    default: return "<< UNKNOWN RRT >>";
    }
}

// On GL and GLES a varying is a struct instance with member v. Stripping the trailing ".v" leaves
// the instance name that the declarations need. Vulkan and NVN names are kept as printed.
std::string TvnDXBCShaderTranslatorGLSL::GetVaryingInstanceName(const TvnDXBCShaderOperand& operand)
{
    std::string name = GetRegularOperandString(operand, kUsageNoSwizzle, kModifiersAfterCast, kOrdinaryOperand, 9,
                                               nullptr);
    if (!IsVulkanOrNVN() && name.size() >= 2 && name.compare(name.size() - 2, 2, ".v") == 0)
        name.resize(name.size() - 2);
    return name;
}

std::string TvnDXBCShaderTranslatorGLSL::GetRegisterName(const TvnDXBCShaderOperand& operand)
{
    return GetRegularOperandString(operand, kUsageNoSwizzle, kModifiersAfterCast, kOrdinaryOperand, 9, nullptr);
}

// Records the operand type, register, write mask and component type of a declared varying in the
// given set.
void TvnDXBCShaderTranslatorGLSL::RecordDeclared(VaryingSet& set, const TvnDXBCShaderOperand& operand, uint32_t reg,
                                                 D3D_REGISTER_COMPONENT_TYPE type)
{
    TvnDXBCShaderRegister record;
    record.type = int32_t(operand.GetType());
    record.reg = reg;
    record.mask = operand.GetMask();
    record.componentType = type;
    set.insert(record);
}

// Handles dcl_input for every stage. System-value operand types become GL built-ins, #define
// aliases or hull barrier flags. Hull shaders declare nothing further. Vertex shaders declare
// attributes. Other stages declare one varying per register, except mixed-type registers, which
// get one declaration per component group.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INPUT_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    // An operand of type 36 is replaced by one built from this single constant token. The switch
    // below then dispatches on the replacement's type.
    static const unsigned int kFlattenedToken = 0x0002400A;
    if (operand.GetType() == 36)
        operand = TvnDXBCShaderOperand(&kFlattenedToken, 1);
    // The built-ins listed here are all read as uint values.
    const auto builtIn = [&](const char* name) { AddBuiltInVarying(operand, name, D3D_REGISTER_COMPONENT_UINT32, 0, true); };
    switch (operand.GetType())
    {
    // Geometry shaders read the incoming primitive ID from gl_PrimitiveIDIn. Every other stage
    // reads gl_PrimitiveID.
    case 11: AddLine(mProgramType == kGeometry ? "#define vPrim gl_PrimitiveIDIn" : "#define vPrim gl_PrimitiveID"); return;
    // These operand types only set the hull-shader barrier flags. They declare no variable.
    case 22:
        if (mProgramType == kHull)
            mControlPointBarrier = true;
        return;
    case 27:
        if (mProgramType == kHull)
            mForkBarrier = true;
        return;
    case 23:
    case 24:
    case 25: return;
    case 28: AddLine("#define vDomain gl_TessCoord"); return;
    case 32: builtIn("gl_GlobalInvocationID"); return;
    case 33: builtIn("gl_WorkGroupID"); return;
    case 34: builtIn("gl_LocalInvocationID"); return;
    case 35: AddLine("#define vCoverage uint(gl_SampleMaskIn[0])"); return;
    case 36: builtIn("gl_LocalInvocationIndex"); return;
    default: break;
    }
    if (mProgramType == kHull)
        return;

    const uint32_t reg = GetRegisterNumber(operand);
    // Registers at or beyond kMaxVaryingRegisters refuse the instruction, so no table below is
    // indexed out of range.
    if (reg >= kMaxVaryingRegisters)
    {
        RefuseInstruction(stringf("input register %u", reg));
        return;
    }
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    const bool found = mReflection.GetSignatureDescForRegister(reg, operand.GetMask(), false, desc);
    // On Vulkan a signed input whose semantic contains BLENDINDICES, in any letter case, is
    // declared as unsigned.
    if (found && IsVulkan() && desc.ComponentType == D3D_REGISTER_COMPONENT_SINT32 && desc.SemanticName)
    {
        std::string semantic = desc.SemanticName;
        std::transform(semantic.begin(), semantic.end(), semantic.begin(), ::toupper);
        if (semantic.find("BLENDINDICES") != std::string::npos)
            desc.ComponentType = D3D_REGISTER_COMPONENT_UINT32;
    }
    const D3D_REGISTER_COMPONENT_TYPE component = found ? D3D_REGISTER_COMPONENT_TYPE(desc.ComponentType) : D3D_REGISTER_COMPONENT_UNKNOWN;
    // Only registers 0 to 31 can be mixed-type, since the mask has 32 bits.
    const bool mixed = reg < 32 && (mReflection.GetInputMixedTypeMask() >> reg & 1);
    const std::string type = GetVaryingTypeText(found, desc, mixed, operand.GetMask());
    // The input is recorded even when the indexed case below returns without a declaration.
    RecordDeclared(mInputs, operand, reg, component);

    const bool perVertex = IsPerVertexInput(operand);
    std::string interpolation;
    bool mayPrefix = true;
    // Non-float per-vertex inputs must be flat. Below GLSL 420 they get no layout prefix.
    if (perVertex && component != D3D_REGISTER_COMPONENT_FLOAT32)
    {
        interpolation = "flat ";
        mayPrefix = mGLSLVersion >= 420;
    }
    else if (!perVertex && IsOperandIndexed(operand))
        return;
    std::string prefix;
    // A mixed-type register is declared once per component group, each at its first component.
    // Example: mask 0xC gives "layout(location = R, component = 2)", and 2 is added to
    // mInputComponentStarts[R].
    if (mayPrefix && IsVulkanOrNVN() && reg != 0xFFFFFFFFu)
    {
        if (mixed)
        {
            const unsigned first = LowestBit(operand.GetMask());
            prefix = stringf("layout(location = %d, component = %d) ", int(reg), int(first));
            mInputComponentStarts[reg].push_back(uint8_t(first));
        }
        else
            prefix = stringf("layout(location = %d) ", int(reg));
    }
    // Per-vertex arrays go into the declarations phase. Everything else goes into the phase being
    // translated.
    const TvnShaderPhase phase = perVertex ? kPhaseDeclarations : mPhase;

    if (mProgramType == kVertex)
    {
        const std::string name = GetRegisterName(operand);
        const TvnD3D1xShaderVariantKey* key = GetVariantKey();
        std::string attribute = name;
        if ((TvnDeviceFacts::GetShaderVariantFeatures(mDevice) >> 7 & 1) && key && key->IsVertexBGRAInput(reg))
        {
            // BGRA vertex data: the attribute comes in under its own name and the register reads it swizzled.
            attribute = name + "_unswizzled";
            AddLineToPhase(stringf("%s%sin %s %s;", prefix.c_str(), interpolation.c_str(), type.c_str(), attribute.c_str()),
                           phase, true);
            AddLineToPhase(stringf("%s %s;", type.c_str(), name.c_str()), phase, true);
            // The copy runs at shader start, so every later read of the register sees the
            // components in .zyxw order.
            InsertInitialiseLine(stringf("%s = %s.zyxw;", name.c_str(), attribute.c_str()));
        }
        else
            AddLineToPhase(stringf("%s%sin %s %s;", prefix.c_str(), interpolation.c_str(), type.c_str(), name.c_str()),
                           phase, true);
        // The job learns which attribute slots the shader reads.
        mJob.SetAttribSlotUsed(reg);
        // The device binds the attribute by the name it is declared under.
        if (mGLReflection)
            mGLReflection->SetVertexAttributeName(reg, attribute.c_str());
        return;
    }
    // A plain register is declared once, by its first dcl_input. Later declarations of the same
    // register only add entries to mInputs.
    if (reg < 32 && (mixed || !mDeclaredInputs[reg]))
    {
        mDeclaredInputs[reg] = true;
        AddVarying(operand, component);
        const std::string name = GetVaryingInstanceName(operand);
        // Vulkan and NVN declare a plain variable. GL declares a struct instance tvn_VaryingN with
        // member v, which is why the instance name drops ".v".
        if (IsVulkanOrNVN())
            AddLineToPhase(stringf("%sin %s%s %s;", prefix.c_str(), interpolation.c_str(), type.c_str(), name.c_str()),
                           phase, true);
        else
            AddLineToPhase(stringf("%sin %stvn_Varying%u { %s%s v; } %s;", prefix.c_str(), "struct ", reg,
                                   interpolation.c_str(), type.c_str(), name.c_str()),
                           phase, true);
    }
}

// Handles dcl_input_siv for position, clip distance and tessellation factors. Per-vertex position
// and clip distances become function-like macros indexed by vertex. Factors map to
// gl_TessLevelOuter and gl_TessLevelInner.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INPUT_SIV_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, value = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, value))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    switch (value)
    {
    case 1:
    case 2:
    {
        const std::string name = stringf("v%d", int(reg));
        AddBuiltInVarying(operand, name, D3D_REGISTER_COMPONENT_FLOAT32, 0, true);
        // The system value of position and clip-distance registers is kept in
        // mPositionInputRegisters, for registers 0 to 31.
        if (reg < 32)
            mPositionInputRegisters[reg] = value;
        if (value == 1)
        {
            // GLtoD3D converts each vertex's gl_Position as it is read.
            AddLine(stringf("#define %s(x) GLtoD3D(gl_in[x].gl_Position)", name.c_str()));
            mInputPositionUsed = true;
        }
        else
        {
            // The register holds four distances, from four times its semantic index on.
            _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
            // Example: semantic index 1 reads gl_ClipDistance[4] through [7]. A missing entry or
            // an index of 2 or more starts at 0.
            const uint32_t first =
                mReflection.GetSignatureDescForRegister(reg, operand.GetMask(), false, desc) && desc.SemanticIndex < 2
                    ? desc.SemanticIndex * 4
                    : 0;
            AddLine(stringf("#define %s(x) vec4(gl_in[x].gl_ClipDistance[%u], gl_in[x].gl_ClipDistance[%u], "
                            "gl_in[x].gl_ClipDistance[%u], gl_in[x].gl_ClipDistance[%u])",
                            name.c_str(), first, first + 1, first + 2, first + 3));
            mInputClipDistancesUsed = true;
        }
        break;
    }
    case 17:
    case 18:
    case 19:
        // Value 17 maps to outer factor 0, value 18 to outer factor 1, and value 19 to outer
        // factor 2.
        AddBuiltInVarying(operand, stringf("gl_TessLevelOuter[%d]", int(value - 17)), D3D_REGISTER_COMPONENT_FLOAT32,
                          0, true);
        break;
    case 20: AddBuiltInVarying(operand, "gl_TessLevelInner[0]", D3D_REGISTER_COMPONENT_FLOAT32, 0, true); break;
    default: break;
    }
}

// Handles dcl_input_sgv for instance ID (value 8) and vertex ID (value 6). Any other value
// declares nothing. Each expression subtracts the draw's base, which comes from the ARB
// draw-parameter built-ins when the device has that capability and from a translator uniform
// otherwise.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INPUT_SGV_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, value = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, value))
        return;
    const auto offsetUniform = [this](const char* name)
    {
        // A uniform is declared only the first time its name is requested, so asking for both IDs,
        // or asking twice, adds no duplicate.
        if (std::find(mIDOffsetUniforms.begin(), mIDOffsetUniforms.end(), name) == mIDOffsetUniforms.end())
        {
            mIDOffsetUniforms.push_back(name);
            AddTvnUniform("uint", 4, name);
        }
        // The device writes the draw's offsets into these uniforms.
        if (Vodir3DShaderReflection* reflection = GetJob().GetShaderReflection())
        {
            // Both uniform names are set in the reflection whichever ID was requested, so the
            // device can fill both values.
            reflection->takesBaseVertexAndInstance = true;
            reflection->baseVertexName = kVertexIDOffsetUniform;
            reflection->baseInstanceName = kInstanceIDOffsetUniform;
        }
        return stringf("int(%s)", name);
    };
    std::string expression;
    switch (value)
    {
    case 8:
        // On Vulkan, gl_InstanceIndex has the base instance subtracted. GL uses gl_InstanceID
        // unchanged.
        if (IsVulkan())
            expression = "uint(gl_InstanceIndex - " +
                         (HasCap(kCapDrawParameters) ? std::string("gl_BaseInstanceARB") : offsetUniform(kInstanceIDOffsetUniform)) + ")";
        else
            expression = "uint(gl_InstanceID)";
        break;
    case 6:
        // For the vertex ID, both APIs subtract the base vertex.
        expression = std::string("uint(") + (IsVulkan() ? "gl_VertexIndex" : "gl_VertexID") + " - " +
                     (HasCap(kCapDrawParameters) ? std::string("gl_BaseVertexARB") : offsetUniform(kVertexIDOffsetUniform)) + ")";
        break;
    default: return;
    }
    AddBuiltInVarying(operand, expression, D3D_REGISTER_COMPONENT_UINT32, 0, true);
}

// Handles pixel-shader dcl_input. The interpolation mode comes from bits 11 to 14 of the opcode
// token. The declaration form depends on the API and on interface-block support. Under the
// noperspective driver bug, a "real_" input is declared and divided by tvn_PositionW at shader
// start.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INPUT_PS_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    const uint32_t reg = uint32_t(operand.GetIndexImm32(0));
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    const bool found = mReflection.GetSignatureDescForRegister(reg, operand.GetMask(), false, desc);
    const D3D_REGISTER_COMPONENT_TYPE component = found ? D3D_REGISTER_COMPONENT_TYPE(desc.ComponentType) : D3D_REGISTER_COMPONENT_UNKNOWN;
    if (reg >= kMaxVaryingRegisters)
    {
        RefuseInstruction(stringf("input register %u", reg));
        return;
    }
    const bool mixed = (mReflection.GetInputMixedTypeMask() >> reg & 1) != 0;
    // A non-mixed register already declared only gets its record added to mInputs.
    if (!mixed && mDeclaredInputs[reg])
    {
        RecordDeclared(mInputs, operand, reg, component);
        return;
    }
    mDeclaredInputs[reg] = true;
    uint32_t mode = GetCurrentOpcodeToken() >> 11 & 0xF;
    // Emulated noperspective: interpolate perspective-correct the value the producer multiplied by w.
    const bool emulate = HasDriverBug(kDriverBugNoPerspective) && (mode == 4 || mode == 5);
    // Example: mode 4 becomes 2 and mode 5 becomes 3.
    if (emulate)
        mode -= 2;
    // OpenGL ES fails translation for modes 4, 5 and 7.
    if (IsGLES() && (mode == 4 || mode == 5 || mode == 7))
        FailTranslation("noperspective interpolation");
    const char* real = emulate ? "real_" : "";
    std::string interpolation = GetInterpolationString(mode);
    if (!interpolation.empty())
        interpolation += " ";
    const std::string type = GetVaryingTypeText(found, desc, mixed, operand.GetMask());
    if (found)
        AddVarying(operand, component);
    std::string prefix;
    // Below GLSL 420 with interface blocks, mode 1 inputs get no location. Otherwise a location is
    // added wherever varying locations are available.
    if (!(mode == 1 && mGLSLVersion < 420 && HasInterfaceBlocks()) && HasVaryingLocations())
    {
        if (IsVulkanOrNVN() && mixed)
        {
            const unsigned first = LowestBit(operand.GetMask());
            prefix = stringf("layout(location = %d, component = %d) ", int(reg), int(first));
            mInputComponentStarts[reg].push_back(uint8_t(first));
        }
        else
            prefix = stringf("layout(location = %d) ", int(reg));
    }
    const std::string name = GetVaryingInstanceName(operand);
    const std::string suffix = mixed ? GetRegisterTypeSuffixString(component) : std::string();
    // There are three forms. Vulkan and NVN declare a plain variable. GL with a location, or
    // without interface blocks, declares an anonymous-typed struct instance. Otherwise GL declares
    // an interface block whose name carries the type suffix for mixed registers.
    if (IsVulkanOrNVN())
        AddLine(stringf("%sin %s%s %s%s;", prefix.c_str(), interpolation.c_str(), type.c_str(), real, name.c_str()));
    else if (!prefix.empty() || !HasInterfaceBlocks())
        AddLine(stringf("%s%sin struct tvn_Varying%u%s { %s v; } %s%s;", prefix.c_str(), interpolation.c_str(), reg,
                        suffix.c_str(), type.c_str(), real, name.c_str()));
    else
        AddLine(stringf("in tvn_Varying%u%s { %s%s v; } %s%s;", reg, suffix.c_str(), interpolation.c_str(), type.c_str(),
                        real, name.c_str()));
    if (!emulate)
        return;
    if (!mPositionWDeclared)
    {
        // tvn_PositionW is declared once, however many inputs are emulated.
        mPositionWDeclared = true;
        AddLineToPhase("in float tvn_PositionW;", kPhaseDeclarations, true);
    }
    // Vulkan and NVN read the register as a plain variable, GL and GLES through its member v.
    if (IsVulkanOrNVN())
    {
        AddLine(stringf("%s %s;", type.c_str(), name.c_str()));
        // The division runs at shader start, so code reading the register gets the value divided
        // by w, never the raw interpolated one.
        InsertInitialiseLine(stringf("%s = real_%s / tvn_PositionW;", name.c_str(), name.c_str()));
    }
    else
    {
        AddLine(stringf("struct { %s v; } %s;", type.c_str(), name.c_str()));
        InsertInitialiseLine(stringf("%s.v = real_%s.v / tvn_PositionW;", name.c_str(), name.c_str()));
    }
}

// Handles pixel-shader dcl_input_ps_siv for position (value 1) and for render-target array index
// or viewport index (values 4 and 5).
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INPUT_PS_SIV_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, value = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, value))
        return;
    const uint32_t reg = uint32_t(operand.GetIndexImm32(0));
    switch (value)
    {
    case 1:
    {
        // Mode 7 on the position needs per-sample evaluation. Vulkan asks the job for per-sample
        // execution when sample shading is available. GL redeclares gl_FragCoord with the sample
        // qualifier, which needs the GPU shader 5 capability.
        if ((GetCurrentOpcodeToken() >> 11 & 0xF) == 7)
        {
            if (IsVulkan())
            {
                if (HasCap(kCapSampleShading))
                    mJob.SetPerSampleExecution();
            }
            // OpenGL ES cannot redeclare gl_FragCoord.
            else if (HasCap(kCapGPUShader5) && !IsGLES())
                AddLineToPhase("sample in vec4 gl_FragCoord;", kPhaseDeclarations, false);
        }
        const std::string name = stringf("v%d", int(reg));
        AddBuiltInVarying(operand, name, D3D_REGISTER_COMPONENT_FLOAT32, 0, true);
        AddLine(stringf("vec4 %s;", name.c_str()));
        // The fourth component becomes 1 / gl_FragCoord.w. Example: w = 0.25 stores 4.0.
        InsertInitialiseLine(stringf("%s = vec4(gl_FragCoord.xyz, 1.0 / gl_FragCoord.w);", name.c_str()));
        break;
    }
    case 4:
    case 5:
    {
        // Without native support the value arrives in a flat int input that
        // Opcode_DCL_OUTPUT_SIV_GLSL declares as an output on the producing side.
        const bool native = IsNVN() || (IsVulkan() && HasCap(kCapLayerInFragmentGLSL));
        const char* builtIn = value == 4 ? "gl_Layer" : "gl_ViewportIndex";
        const char* emulated = value == 4 ? "tvn_Layer" : "tvn_ViewportIndex";
        if (!native)
            AddLine(stringf("flat in int %s;", emulated));
        AddBuiltInVarying(operand, native ? builtIn : emulated, D3D_REGISTER_COMPONENT_SINT32, 0, true);
        break;
    }
    default: break;
    }
}

// Handles pixel-shader dcl_input_ps_sgv for primitive ID (value 7), sample index (value 10) and
// front facing (value 9).
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INPUT_PS_SGV_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, value = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, value))
        return;
    switch (value)
    {
    case 7: AddBuiltInVarying(operand, "uint(gl_PrimitiveID)", D3D_REGISTER_COMPONENT_UINT32, 0, true); break;
    case 10:
        // Reading the sample index makes the job run per sample. Without sample shading the index
        // is always 0.
        if (HasCap(kCapSampleShading))
        {
            AddBuiltInVarying(operand, "uint(gl_SampleID)", D3D_REGISTER_COMPONENT_UINT32, 0, true);
            mJob.SetPerSampleExecution();
        }
        else
            AddBuiltInVarying(operand, "uint(0)", D3D_REGISTER_COMPONENT_UINT32, 0, true);
        break;
    case 9:
        AddLine("uint tvn_FrontFacing;");
        // Front facing becomes an all-ones or all-zero uint, so it can be used as a bit mask.
        InsertInitialiseLine("tvn_FrontFacing = uint(gl_FrontFacing ? 0xffffffffu : 0u);");
        AddBuiltInVarying(operand, "tvn_FrontFacing", D3D_REGISTER_COMPONENT_UINT32, 0, true);
        break;
    default: break;
    }
}

// Handles dcl_output. Pixel shaders declare render targets and conservative-depth outputs. Other
// stages declare each varying register once, like the input side, with interpolation taken from
// the consuming pixel shader's recorded mode. Under the noperspective driver bug the value is
// multiplied by w at the epilog.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_OUTPUT_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    const unsigned operandType = operand.GetType();
    std::string type;
    uint32_t reg = 0;
    D3D_REGISTER_COMPONENT_TYPE component = D3D_REGISTER_COMPONENT_FLOAT32;
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    bool found = false;
    bool mixed = false;
    // Types 12, 38 and 39 are declared float and type 15 int, with no signature lookup and
    // register 0.
    if (operandType == 12 || operandType == 38 || operandType == 39)
        type = "float";
    else if (operandType == 15)
    {
        type = "int";
        component = D3D_REGISTER_COMPONENT_SINT32;
    }
    else
    {
        reg = GetRegisterNumber(operand);
        // Inside fork or join declarations the register is looked up in the patch-constant
        // signature. Everywhere else the output signature is used.
        found = mPhase == kPhaseForkDeclarations || mPhase == kPhaseJoinDeclarations
                    ? mReflection.GetPatchDescForRegister(reg, operand.GetMask(), desc)
                    : mReflection.GetSignatureDescForRegister(reg, operand.GetMask(), true, desc);
        component = found ? D3D_REGISTER_COMPONENT_TYPE(desc.ComponentType) : D3D_REGISTER_COMPONENT_UNKNOWN;
        mixed = reg < 32 && (mReflection.GetOutputMixedTypeMask() >> reg & 1);
        type = GetVaryingTypeText(found, desc, mixed, operand.GetMask());
    }

    if (mProgramType == kPixel)
    {
        const std::string name = GetRegisterName(operand);
        switch (operandType)
        {
        case 12:
        // Types 12 and 15 get only a comment line, with no declaration.
        case 15: AddLine(stringf("// out %s %s", type.c_str(), name.c_str())); return;
        case 38:
        case 39:
            // These depth layouts fail translation outside Vulkan and NVN, but the line is still
            // emitted.
            if (!IsVulkanOrNVN())
                FailTranslation();
            AddLine(stringf(operandType == 38 ? "layout(depth_greater) out %s %s;" : "layout(depth_less) out %s %s;",
                            type.c_str(), name.c_str()));
            return;
        default: break;
        }
        // Targets at or beyond kMaxRenderTargets refuse the instruction before anything is
        // recorded.
        if (reg >= kMaxRenderTargets)
        {
            RefuseInstruction(stringf("render target %u", reg));
            return;
        }
        RecordDeclared(mOutputs, operand, reg, component);
        if (IsVulkanOrNVN())
        {
            AddLine(stringf("layout(location = %d) out %s %s;", int(reg), type.c_str(), name.c_str()));
            return;
        }
        // GL declares the output as tvn_FragDataN and aliases the register name to it. The GL
        // reflection gets the name so it can be bound to target N.
        const std::string target = stringf("tvn_FragData%d", int(reg));
        // OpenGL ES cannot bind fragment outputs by name, and needs locations once there are several.
        const std::string location = IsGLES() ? stringf("layout(location = %d) ", int(reg)) : std::string();
        AddLine(stringf("%sout %s %s;", location.c_str(), type.c_str(), target.c_str()));
        AddLine(stringf("#define %s %s", name.c_str(), target.c_str()));
        if (mGLReflection)
            mGLReflection->SetFragmentOutputName(reg, target.c_str());
        return;
    }

    // Outputs that are not varyings get nothing here.
    if (!IsOutputVarying(operand))
        return;
    if (reg >= kMaxVaryingRegisters)
    {
        RefuseInstruction(stringf("output register %u", reg));
        return;
    }
    // A non-mixed register already declared only gets its record added to mOutputs.
    if (!mixed && mDeclaredOutputs[reg])
    {
        RecordDeclared(mOutputs, operand, reg, component);
        return;
    }
    mDeclaredOutputs[reg] = true;
    // The mode is the one recorded for the pixel shader's input at this register, so both sides
    // interpolate the same way.
    uint32_t mode = mJob.GetPixelInputInterpolation(uint8_t(reg));
    // Only float outputs are emulated, and mode 4 becomes 2 and mode 5 becomes 3, as on the input
    // side.
    const bool emulate = component == D3D_REGISTER_COMPONENT_FLOAT32 && HasDriverBug(kDriverBugNoPerspective) &&
                         (mode == 4 || mode == 5);
    if (emulate)
        mode -= 2;
    AddVarying(operand, component, emulate);
    std::string prefix;
    if (mixed && IsVulkanOrNVN())
    {
        const unsigned first = LowestBit(operand.GetMask());
        prefix = stringf("layout(location = %d, component = %d) ", int(reg), int(first));
        mOutputComponentStarts[reg].push_back(uint8_t(first));
    }
    else if (!(component != D3D_REGISTER_COMPONENT_FLOAT32 && mGLSLVersion < 420 && HasInterfaceBlocks()) &&
             HasVaryingLocations())
        prefix = stringf("layout(location = %d) ", int(reg));
    if (IsGLES() && component == D3D_REGISTER_COMPONENT_FLOAT32 && (mode == 4 || mode == 5 || mode == 7))
        FailTranslation("noperspective interpolation");
    // Non-float outputs are always flat, whatever the recorded mode.
    std::string interpolation = component != D3D_REGISTER_COMPONENT_FLOAT32 ? "flat" : GetInterpolationString(mode);
    if (!interpolation.empty())
        interpolation += " ";
    const std::string name = GetVaryingInstanceName(operand);
    const std::string suffix = mixed ? GetRegisterTypeSuffixString(component) : std::string();
    if (IsVulkanOrNVN())
        AddLine(stringf("%sout %s%s %s;", prefix.c_str(), interpolation.c_str(), type.c_str(), name.c_str()));
    else if (!prefix.empty() || !HasInterfaceBlocks())
    {
        TvnDXBCShaderRegister key;
        key.type = 1;
        key.reg = reg;
        key.mask = operand.GetMask();
        iterator it;
        // A geometry shader that already has a matching varying reuses the struct type
        // tvn_VaryingN instead of defining it a second time.
        if (mProgramType == kGeometry && FindMatchingVarying(key, it))
            AddLine(stringf("%sout tvn_Varying%u %s;", prefix.c_str(), reg, name.c_str()));
        else
            AddLine(stringf("%s%sout struct tvn_Varying%u { %s v; } %s;", prefix.c_str(), interpolation.c_str(), reg,
                            type.c_str(), name.c_str()));
    }
    else
        AddLine(stringf("%sout tvn_Varying%u%s { %s%s v; } %s;", prefix.c_str(), reg, suffix.c_str(),
                        interpolation.c_str(), type.c_str(), name.c_str()));
    if (!emulate)
        return;
    // The consumer divides by w again after a perspective-correct interpolation.
    if (!mPositionWDeclared)
    {
        // tvn_PositionW is declared and written once. Its epilog assignment is inserted before any
        // of the multiplications below.
        mPositionWDeclared = true;
        AddLineToPhase("out float tvn_PositionW;", kPhaseDeclarations, true);
        InsertEpilogLine("tvn_PositionW = gl_Position.w;");
    }
    // The multiply runs in the epilog, after the shader has written its final value.
    InsertEpilogLine(stringf(IsVulkanOrNVN() ? "%s *= tvn_PositionW;" : "%s.v *= tvn_PositionW;", name.c_str()));
}

// Handles dcl_output_siv for position, clip distance, render-target array index or viewport index,
// and the tessellation factors. Any other system value declares a plain vec4 output and fails
// translation.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_OUTPUT_SIV_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, value = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, value))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    // A factor is also registered as an input patch constant, so that later phases reading it back reach the
    // same built-in.
    const auto factor = [&](const char* name, uint32_t base)
    {
        AddBuiltInVarying(operand, name, D3D_REGISTER_COMPONENT_FLOAT32, uint8_t(base), false);
        // The copy spans the operand's tokens, from its first token up to where the operand ends.
        std::vector<unsigned int> copy(operand.GetTokens(), GetCurrentOpcodePtr() + after);
        // The 8-bit type field at bits 12 to 19 is overwritten with the input patch-constant type.
        // The register and indices are kept.
        copy[0] = (copy[0] & ~(0xFFu << 12)) | (kTypeInputPatchConstant << 12);
        const TvnDXBCShaderOperand patchConstant(copy.data(), unsigned(copy.size()));
        if (patchConstant.IsValid())
            AddBuiltInVarying(patchConstant, name, D3D_REGISTER_COMPONENT_FLOAT32, uint8_t(base), false);
    };
    switch (value)
    {
    case 1:
        // mOutputPositionFixup is set whenever gl_Position is written.
        mOutputPositionFixup = true;
        AddLine("// gl_Position");
        AddBuiltInVarying(operand, "gl_Position", D3D_REGISTER_COMPONENT_FLOAT32, 0, true);
        break;
    case 2:
    {
        _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
        // A clip distance without a signature entry declares nothing.
        if (!mReflection.GetSignatureDescForRegister(reg, operand.GetMask(), true, desc))
            break;
        // Each register gets the next numbered temporary, starting at clipDistanceTemp0, and its
        // name is kept in mClipDistanceSources.
        const std::string name = stringf("clipDistanceTemp%zu", mClipDistanceSources.size());
        mClipDistanceSources.push_back(name);
        AddBuiltInVarying(operand, name, D3D_REGISTER_COMPONENT_FLOAT32, 0, true);
        AddLine(stringf("vec4 %s;", name.c_str()));
        break;
    }
    case 4:
    case 5:
    {
        const bool native = IsNVN() || (IsVulkan() && HasCap(kCapLayerInFragmentGLSL));
        const char* builtIn = value == 4 ? "gl_Layer" : "gl_ViewportIndex";
        const char* emulated = value == 4 ? "tvn_Layer" : "tvn_ViewportIndex";
        if (!native)
        {
            // The emulated value leaves as a flat int, which is read by the tvn_Layer or
            // tvn_ViewportIndex input that Opcode_DCL_INPUT_PS_SIV_GLSL declares.
            AddLine(stringf("flat out int %s;", emulated));
            if (value == 4)
                mLayerWritten = true;
        }
        AddBuiltInVarying(operand, native ? builtIn : emulated, D3D_REGISTER_COMPONENT_SINT32, 0, true);
        break;
    }
    // The base element is the register minus the factor's position in its group. Example: value 13
    // in register 5 gives base 5 + 11 - 13 = 3.
    case 11: case 12: case 13: case 14: factor("gl_TessLevelOuter", reg + 11 - value); break;
    case 15: case 16: factor("gl_TessLevelInner", reg + 15 - value); break;
    case 17: case 18: case 19: factor("gl_TessLevelOuter", reg + 17 - value); break;
    case 20: factor("gl_TessLevelInner", reg); break;
    default:
    {
        // Cull distances and the other system values have no GLSL output here.
        AddLine(stringf("out vec4 %s;", GetRegisterName(operand).c_str()));
        // The output is still recorded, so later lookups of the register find it.
        RecordDeclared(mOutputs, operand, reg, D3D_REGISTER_COMPONENT_FLOAT32);
        FailTranslation();
        break;
    }
    }
}
