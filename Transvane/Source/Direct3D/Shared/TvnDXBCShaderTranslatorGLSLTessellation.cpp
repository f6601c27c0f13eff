// Hull and domain shaders of the GLSL backend: the per-control-point and patch varyings, the pass-through
// control-point phase and the hull shader's main, which runs the Direct3D phases in order.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Direct3D/Shared/TvnDXBCTokens.h"
#include <algorithm>
#include <map>

namespace
{
// Driver-bug index that adds barriers between hull phases. Signature registers at 32 or above are
// ignored throughout this file.
constexpr unsigned kDriverBugHullBarriers = 9;
constexpr uint32_t kMaxSignatureRegisters = 32;

// Component type of each register by the first signature entry that names it.
template <typename Read> std::vector<uint32_t> RegisterTypes(Read read, uint32_t& highest, bool& any)
{
    std::vector<uint32_t> types(kMaxSignatureRegisters, 0);
    std::vector<bool> seen(kMaxSignatureRegisters, false);
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    highest = 0;
    any = false;
    // Reads entries until read stops returning S_OK, skipping out-of-range and repeated registers.
    // For example, registers 0, 2, 2 give highest 2 and any true, and register 1 keeps type 0.
    for (uint32_t i = 0; read(i, &desc) == S_OK; ++i)
    {
        if (desc.Register >= kMaxSignatureRegisters || seen[desc.Register])
            continue;
        seen[desc.Register] = true;
        types[desc.Register] = desc.ComponentType;
        highest = std::max(highest, desc.Register);
        any = true;
    }
    return types;
}
} // namespace

// Every varying is a four-component vector. ES floats get highp, and any other type yields a
// marker string instead of a type name.
static std::string VaryingType(uint32_t componentType, bool gles)
{
    switch (componentType)
    {
    case D3D_REGISTER_COMPONENT_UINT32: return "uvec4";
    case D3D_REGISTER_COMPONENT_SINT32: return "ivec4";
    case D3D_REGISTER_COMPONENT_FLOAT32: return gles ? "highp vec4" : "vec4";
    default: return "<< UNKNOWN RRT >>";
    }
}

// Declares the hull shader's per-control-point inputs and outputs and records them in mInputs,
// mVaryings and mOutputs. The output count is then passed to AddPatchVaryings as the first free
// location.
void TvnDXBCShaderTranslatorGLSL::AddHullShaderVaryings()
{
    std::vector<bool> handled(kMaxSignatureRegisters, false);
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    for (uint32_t i = 0; mReflection.GetInputParameterDesc(i, &desc) == S_OK; ++i)
    {
        const uint32_t reg = desc.Register;
        if (reg >= kMaxSignatureRegisters || handled[reg])
            continue;
        handled[reg] = true;
        TvnDXBCShaderRegister record;
        record.type = 25;
        record.reg = reg;
        record.mask = uint8_t(desc.Mask);
        record.componentType = D3D_REGISTER_COMPONENT_TYPE(desc.ComponentType);
        // Position is not declared as a varying. A macro reads gl_in[x].gl_Position through
        // GLtoD3D, and mInputPositionUsed makes AddVertexEpilog redeclare gl_in.
        if (desc.SystemValueType == D3D_NAME_POSITION)
        {
            AddLineToPhase(stringf("#define v%u(x) GLtoD3D(gl_in[x].gl_Position)", reg), kPhaseDeclarations, false);
            mPositionInputRegisters[reg] = 1;
            mInputPositionUsed = true;
            record.name = stringf("v%u", reg);
            mInputs.insert(record);
            mVaryings.insert(record);
            continue;
        }
        const std::string type = VaryingType(desc.ComponentType, IsGLES());
        const char* interpolation = desc.ComponentType == D3D_REGISTER_COMPONENT_FLOAT32 ? "" : "flat ";
        const std::string layout = stringf("layout(location = %d) ", int(reg));
        // Vulkan and NVN get a plain array per register. Other targets get a block per register,
        // read as v<reg>[i].v, which is the form the .v accesses in the control-point phase and
        // GetIndexedInput expect.
        if (IsVulkanOrNVN())
            AddLineToPhase(stringf("%sin %s%s v%u[];", layout.c_str(), interpolation, type.c_str(), reg),
                           kPhaseDeclarations, false);
        else
            AddLineToPhase(stringf("%sin %stvn_Varying%u { %s%s v; } v%u[];", layout.c_str(), "struct ", reg,
                                   interpolation, type.c_str(), reg),
                           kPhaseDeclarations, false);
        mInputs.insert(record);
    }

    uint32_t highest = 0;
    bool any = false;
    const std::vector<uint32_t> types = RegisterTypes(
        [this](uint32_t i, _TVNXD3D_SIGNATURE_PARAMETER_DESC* d) { return mReflection.GetOutputParameterDesc(i, d); },
        highest, any);
    // The count runs through the highest register. With no outputs, vControlPoint0 is still
    // declared. For example, registers 0 and 3 give four declarations.
    const uint32_t count = any ? highest + 1 : 1;
    for (uint32_t r = 0; r < count; ++r)
    {
        const std::string layout = IsVulkanOrNVN() ? stringf("layout(location = %u) ", r) : std::string();
        AddLineToPhase(stringf("%sout %s vControlPoint%u[];", layout.c_str(), VaryingType(types[r], IsGLES()).c_str(), r),
                       kPhaseDeclarations, false);
        TvnDXBCShaderRegister record;
        record.type = 26;
        record.reg = r;
        record.mask = 15;
        record.componentType = D3D_REGISTER_COMPONENT_TYPE(types[r]);
        mOutputs.insert(record);
    }
    // Patch constants take the locations after the control-point outputs.
    AddPatchVaryings(count);
}

// Mirrors the hull outputs as vControlPoint inputs by register. With no input signature, only the
// patch varyings are declared, starting at location 0, and unlike the hull case an empty read
// gives a count of 0.
void TvnDXBCShaderTranslatorGLSL::AddDomainShaderInputVaryings()
{
    _TVNXD3D_SHADER_DESC shader = {};
    mReflection.GetDesc(&shader);
    if (shader.InputParameters == 0)
    {
        AddPatchVaryings(0);
        return;
    }
    uint32_t highest = 0;
    bool any = false;
    const std::vector<uint32_t> types = RegisterTypes(
        [this](uint32_t i, _TVNXD3D_SIGNATURE_PARAMETER_DESC* d) { return mReflection.GetInputParameterDesc(i, d); },
        highest, any);
    const uint32_t count = any ? highest + 1 : 0;
    for (uint32_t r = 0; r < count; ++r)
    {
        const std::string layout = IsVulkanOrNVN() ? stringf("layout(location = %u) ", r) : std::string();
        AddLineToPhase(stringf("%sin %s vControlPoint%u[];", layout.c_str(), VaryingType(types[r], IsGLES()).c_str(), r),
                       kPhaseDeclarations, false);
        TvnDXBCShaderRegister record;
        record.type = 25;
        record.reg = r;
        record.mask = 15;
        record.componentType = D3D_REGISTER_COMPONENT_TYPE(types[r]);
        mInputs.insert(record);
    }
    AddPatchVaryings(count);
}

// Declares vPatchConstant varyings, out for hull and in for domain, and records them in
// mPatchConstants. When the patch signature is empty it returns before resetting
// mPatchConstantRegisterCount.
void TvnDXBCShaderTranslatorGLSL::AddPatchVaryings(unsigned int firstLocation)
{
    if (mProgramType != kHull && mProgramType != kDomain)
        return;
    _TVNXD3D_SHADER_DESC shader = {};
    mReflection.GetDesc(&shader);
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    if (mReflection.GetPatchConstantParameterDesc(0, &desc) != S_OK)
        return;
    mPatchConstantRegisterCount = 0;
    std::vector<uint32_t> types(kMaxSignatureRegisters, 0);
    std::vector<bool> present(kMaxSignatureRegisters, false);
    for (uint32_t i = 0; mReflection.GetPatchConstantParameterDesc(i, &desc) == S_OK; ++i)
    {
        // The tessellation factors are built-ins, not patch variables.
        if (desc.SystemValueType != 0 || desc.Register >= kMaxSignatureRegisters || present[desc.Register])
            continue;
        present[desc.Register] = true;
        types[desc.Register] = desc.ComponentType;
        mPatchConstantRegisterCount = std::max(mPatchConstantRegisterCount, desc.Register + 1);
    }
    if (mPatchConstantRegisterCount == 0)
        return;
    // Hull phases write patchConstantTemp, typed like the temporaries; AddHullShaderMain copies it
    // into the typed outputs at the end.
    if (mProgramType == kHull)
        AddLineToPhase(stringf("%s patchConstantTemp[%u];",
                               GetCastForSize(ComponentTypeToTvnOperandType(GetTypelessRegisterComponentType()), 4,
                                              kTvnMinPrecisionDefault)
                                   .c_str(),
                               mPatchConstantRegisterCount),
                       kPhaseDeclarations, false);
    // Registers that are gaps below the count get no declaration. For example, registers 0 and 2
    // give a count of 3 and declare vPatchConstant0 and vPatchConstant2 at firstLocation and
    // firstLocation + 2.
    for (uint32_t i = 0; i < mPatchConstantRegisterCount; ++i)
    {
        if (!present[i])
            continue;
        const std::string layout =
            IsVulkanOrNVN() ? stringf("layout(location = %u) ", firstLocation + i) : std::string();
        AddLineToPhase(stringf("%spatch %s %s vPatchConstant%u;", layout.c_str(), mProgramType == kHull ? "out" : "in",
                               VaryingType(types[i], IsGLES()).c_str(), i),
                       kPhaseDeclarations, false);
        TvnDXBCShaderRegister record;
        record.type = mProgramType == kHull ? 2 : 27;
        record.reg = i;
        record.mask = 15;
        record.componentType = D3D_REGISTER_COMPONENT_TYPE(types[i]);
        mPatchConstants.insert(record);
    }
}

// Writes to mControlPoint a pass-through HSControlPointPhase that copies each input to its output
// for the current invocation.
void TvnDXBCShaderTranslatorGLSL::AddAutomaticControlPointPhase()
{
    std::string& text = mControlPoint;
    text += "void HSControlPointPhase()\n{\n";
    std::vector<bool> handled(kMaxSignatureRegisters, false);
    _TVNXD3D_SIGNATURE_PARAMETER_DESC input = {}, output = {};
    // Inputs and outputs pair by their position in the two signatures.
    for (uint32_t k = 0; mReflection.GetInputParameterDesc(k, &input) == S_OK &&
                         mReflection.GetOutputParameterDesc(k, &output) == S_OK;
         ++k)
    {
        if (input.Register >= kMaxSignatureRegisters || handled[input.Register])
            continue;
        handled[input.Register] = true;
        if (input.SystemValueType == D3D_NAME_POSITION)
        {
            mInputPositionUsed = true;
            text += stringf("\tvControlPoint%u[gl_InvocationID] = GLtoD3D(gl_in[gl_InvocationID].gl_Position);\n",
                            output.Register);
        }
        else
            text += stringf(IsVulkanOrNVN() ? "\tvControlPoint%u[gl_InvocationID] = v%u[gl_InvocationID];\n"
                                            : "\tvControlPoint%u[gl_InvocationID] = v%u[gl_InvocationID].v;\n",
                            output.Register, input.Register);
    }
    text += "}\n\n";
}

// Case i returns v<i> at vertex idx0, where i is the entry's position in the signature; any other
// idx1 returns zero.
void TvnDXBCShaderTranslatorGLSL::Add2DIndexedInputVaryingFunction()
{
    mGLSLText += "vec4 GetIndexedInput(int idx0, int idx1)\n{\n\tswitch (idx1)\n\t{\n";
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    for (uint32_t i = 0; mReflection.GetInputParameterDesc(i, &desc) == S_OK; ++i)
        mGLSLText += stringf(IsVulkanOrNVN() ? "\t\tcase %u: return v%u[idx0];\n" : "\t\tcase %u: return v%u.v[idx0];\n",
                             i, i);
    mGLSLText += "\t\tdefault: return vec4(0, 0, 0, 0);\n\t}\n}\n";
}

// Emits main in Direct3D phase order: the control-point phase, an optional barrier, the fork
// phases, an optional barrier, the join phases, the typed patch-constant copies, and finally
// VertexEpilog.
void TvnDXBCShaderTranslatorGLSL::AddHullShaderMain()
{
    SetCurrentPhase(kPhaseMain);
    const bool driverBarriers = HasDriverBug(kDriverBugHullBarriers);
    if (GetOutputControlPointCount() != 0)
    {
        AddLine("HSControlPointPhase();");
        // A barrier follows when the bytecode requests one, or under the driver bug when any fork
        // or join phase follows.
        if (mControlPointBarrier || (driverBarriers && (!mForks.empty() || !mJoins.empty())))
            AddLine("barrier();\n");
        // The automatic phase's text goes to mControlPoint, not to main, so it can be generated
        // after its call is emitted.
        if (!mHasControlPointPhase)
            AddAutomaticControlPointPhase();
    }
    // Instance counts pair with phases in order, and a missing count means one. For example,
    // counts {1, 3} for two forks give HSForkPhase_0(0u) and then a loop calling HSForkPhase_1(i)
    // for i from 0 to 2.
    const auto calls = [this](const std::list<std::string>& texts, const std::list<uint32_t>& counts, const char* name)
    {
        auto count = counts.begin();
        size_t i = 0;
        for (auto text = texts.begin(); text != texts.end(); ++text, ++i)
        {
            const uint32_t instances = count != counts.end() ? *count++ : 1;
            if (instances < 2)
                AddLine(stringf("%s_%zu(0u);", name, i));
            else
            {
                AddLine(stringf("for (uint i = 0u; i < %uu; i ++)", instances));
                AddLine(stringf("\t%s_%zu(i);", name, i));
            }
        }
    };
    calls(mForks, mForkInstanceCounts, "HSForkPhase");
    if (!mForks.empty() && (mForkBarrier || (driverBarriers && !mJoins.empty())))
        AddLine("barrier();\n");
    calls(mJoins, mJoinInstanceCounts, "HSJoinPhase");

    const D3D_REGISTER_COMPONENT_TYPE temporaries = GetTypelessRegisterComponentType();
    // The first record of each register below the count, in register order; the count can come from the
    // bytecode's own indices, so walk the records rather than the registers.
    std::map<uint32_t, const TvnDXBCShaderRegister*> first;
    // emplace never overwrites, so the first record for each register wins.
    for (const TvnDXBCShaderRegister& record : mPatchConstants)
        if (record.reg < mPatchConstantRegisterCount && !record.builtIn)
            first.emplace(record.reg, &record);
    for (const auto& [i, found] : first)
    {
        if (found->componentType == D3D_REGISTER_COMPONENT_UNKNOWN)
            continue;
        // The copy bit-casts when the temporaries' type differs from the register's type. For
        // example, float temporaries with a uint register use floatBitsToUint.
        const char* format = "vPatchConstant%u = patchConstantTemp[%u];";
        if (temporaries == D3D_REGISTER_COMPONENT_SINT32)
        {
            // An unsigned patch constant takes the integer bits as uvec4.
            if (found->componentType == D3D_REGISTER_COMPONENT_UINT32)
                format = "vPatchConstant%u = uvec4(patchConstantTemp[%u]);";
            else if (found->componentType == D3D_REGISTER_COMPONENT_FLOAT32)
                format = "vPatchConstant%u = intBitsToFloat(patchConstantTemp[%u]);";
        }
        else
        {
            if (found->componentType == D3D_REGISTER_COMPONENT_UINT32)
                format = "vPatchConstant%u = floatBitsToUint(patchConstantTemp[%u]);";
            else if (found->componentType == D3D_REGISTER_COMPONENT_SINT32)
                format = "vPatchConstant%u = floatBitsToInt(patchConstantTemp[%u]);";
        }
        AddLine(stringf(format, i, i));
    }
    // Every hull main ends with this call.
    AddLine("VertexEpilog();");
}
