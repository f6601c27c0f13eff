// Operand text of the GLSL backend: names, indices, swizzles, modifiers and bit casts.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderTranslation.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Direct3D/Shared/TvnNVNReflection.h"
#include "OpenGL/COpenGLReflection.h"

namespace
{
// Operand type codes as GetType returns them, for the cases this file compares by value.
constexpr unsigned kTypeConstantBuffer = 8;
constexpr unsigned kTypeOutputCoverageMask = 15;
constexpr unsigned kTypeUnorderedAccessView = 30;

// Index of the lowest set bit among the low four bits. An empty mask also gives 0, the same result
// as a mask with only bit 0 set. Example: 0b1100 gives 2.
unsigned LowestMaskBit(uint8_t mask)
{
    for (unsigned c = 0; c < 4; ++c)
        if (mask >> c & 1)
            return c;
    return 0;
}
} // namespace

// Overrides the expected type of chosen operands for four opcode types and passes every other
// opcode to the reflection. The tables give the type by operand index, with one fixed type past
// index 2. None asks for no cast. AsRegister types a literal by its component type and leaves a
// register uncast when the caller passes return type 9.
TvnOperandType TvnDXBCShaderTranslatorGLSL::GetOperandType(unsigned int opcodeToken, unsigned int index) const
{
    switch (TvnD3DShaderReflection::GetOpcodeType(opcodeToken))
    {
    case 45:
    case 46:
    {
        static const TvnOperandType kTypes[] = {kTvnOperandFloat, kTvnOperandInt, kTvnOperandNone};
        return index < 3 ? kTypes[index] : kTvnOperandInt;
    }
    case 138:
    {
        static const TvnOperandType kTypes[] = {kTvnOperandUint, kTvnOperandInt, kTvnOperandInt};
        return index < 3 ? kTypes[index] : kTvnOperandUint;
    }
    case 140: return kTvnOperandInt;
    case 164:
    {
        static const TvnOperandType kTypes[] = {kTvnOperandNone, kTvnOperandInt, kTvnOperandAsRegister};
        return index < 3 ? kTypes[index] : kTvnOperandFloat;
    }
    default: return TvnD3DShaderReflection::GetOperandType(opcodeToken, index);
    }
}

// Looks up the declaration matching the operand's type, register number and mask, and returns its
// component type. Temps, indexable temps and output control points use the typeless register type.
// A found record whose type is unknown counts as not found, so the fallback applies: float for
// inputs and ordinary outputs, and the typeless type for outputs read in fork and join phases.
D3D_REGISTER_COMPONENT_TYPE TvnDXBCShaderTranslatorGLSL::GetOperandComponentType(
    const TvnDXBCShaderOperand& operand) const
{
    const unsigned type = operand.GetType();
    const auto orDefault = [](bool found, const iterator& it, D3D_REGISTER_COMPONENT_TYPE fallback)
    { return found && it->componentType != D3D_REGISTER_COMPONENT_UNKNOWN ? it->componentType : fallback; };
    TvnDXBCShaderRegister key;
    key.type = int32_t(type);
    key.reg = GetRegisterNumber(operand);
    key.mask = operand.GetMask();
    iterator it;
    switch (type)
    {
    case kTypeTemp:
    case kTypeIndexableTemp:
    case kTypeOutputControlPoint: return GetTypelessRegisterComponentType();
    case kTypeInput:
    case kTypeInputControlPoint: return orDefault(FindMatchingInput(key, it), it, D3D_REGISTER_COMPONENT_FLOAT32);
    case kTypeOutput:
        if (mPhase == kPhaseFork || mPhase == kPhaseJoin)
            return orDefault(FindMatchingVarying(key, it), it, GetTypelessRegisterComponentType());
        return orDefault(FindMatchingOutput(key, it), it, D3D_REGISTER_COMPONENT_FLOAT32);
    case kTypeOutputCoverageMask: return D3D_REGISTER_COMPONENT_SINT32;
    // Patch constants match on register number alone and ignore the mask. The first record with a
    // known type wins, so the order of mPatchConstants decides when several records share a
    // register.
    case kTypeInputPatchConstant:
        for (const TvnDXBCShaderRegister& record : mPatchConstants)
            if (record.reg == key.reg && record.componentType != D3D_REGISTER_COMPONENT_UNKNOWN)
                return record.componentType;
        return mPhase == kPhaseFork || mPhase == kPhaseJoin ? GetTypelessRegisterComponentType()
                                                             : D3D_REGISTER_COMPONENT_FLOAT32;
    default: return TvnDXBCShaderTranslator::GetOperandComponentType(operand);
    }
}

// Reads the return type of component 0 of the view named by the operand's first immediate index. A
// missing view marks the job failed and returns false, and callers then emit the operand with no
// cast.
bool TvnDXBCShaderTranslatorGLSL::GetViewReturnType(const TvnDXBCShaderOperand& operand, uint32_t& returnType) const
{
    const auto it = mViews.find(unsigned(operand.GetIndexImm32(0)));
    if (it == mViews.end())
    {
        // An undeclared view: the bytecode is damaged; no cast can be chosen.
        mJob.SetFailed();
        return false;
    }
    returnType = it->second.returnType[0];
    return true;
}

// Returns a format with one %s for the operand text that turns the register's stored type into
// int. For a view, return type 3 needs no cast, 4 and 9 take the int constructor GetCastForSize
// names for count lanes, and any other is reread from float bits. For other registers a uint value
// goes through that constructor, since GLSL int and uint constructors keep the bit pattern; any
// other non-sint type goes through floatBitsToInt.
std::string TvnDXBCShaderTranslatorGLSL::GetIntRegisterString(const TvnDXBCShaderOperand& operand,
                                                              unsigned char count) const
{
    const std::string ivec = GetCastForSize(kTvnOperandInt, count, kTvnMinPrecisionDefault);
    if (operand.GetType() == kTypeUnorderedAccessView)
    {
        uint32_t rt = 0;
        if (!GetViewReturnType(operand, rt))
            return "%s";
        if (rt == 3)
            return "%s";
        if (rt == 4 || rt == 9)
            return ivec + "(%s)";
        return "floatBitsToInt(%s)";
    }
    switch (GetOperandComponentType(operand))
    {
    case D3D_REGISTER_COMPONENT_UINT32: return ivec + "(%s)";
    case D3D_REGISTER_COMPONENT_SINT32: return "%s";
    default: return "floatBitsToInt(%s)";
    }
}

// Mirrors GetIntRegisterString toward uint. For a view, return type 3 takes the uint constructor,
// 4 or 9 need no cast, and the rest are reread from float bits. For other registers a sint value
// takes the constructor, and anything other than uint or sint goes through floatBitsToUint.
std::string TvnDXBCShaderTranslatorGLSL::GetUIntRegisterString(const TvnDXBCShaderOperand& operand,
                                                               unsigned char count) const
{
    const std::string uvec = GetCastForSize(kTvnOperandUint, count, kTvnMinPrecisionDefault);
    if (operand.GetType() == kTypeUnorderedAccessView)
    {
        uint32_t rt = 0;
        if (!GetViewReturnType(operand, rt))
            return "%s";
        if (rt == 3)
            return uvec + "(%s)";
        if (rt == 4 || rt == 9)
            return "%s";
        return "floatBitsToUint(%s)";
    }
    switch (GetOperandComponentType(operand))
    {
    case D3D_REGISTER_COMPONENT_UINT32: return "%s";
    case D3D_REGISTER_COMPONENT_SINT32: return uvec + "(%s)";
    default: return "floatBitsToUint(%s)";
    }
}

// No lane count is needed toward float, since intBitsToFloat and uintBitsToFloat accept any width.
// View return types other than 3, 4 and 9, and register types other than uint or sint, pass
// through unchanged.
std::string TvnDXBCShaderTranslatorGLSL::GetFloatRegisterString(const TvnDXBCShaderOperand& operand) const
{
    uint32_t rt = 0;
    if (operand.GetType() == kTypeUnorderedAccessView)
    {
        if (!GetViewReturnType(operand, rt))
            return "%s";
        return rt == 3 ? "intBitsToFloat(%s)" : rt == 4 || rt == 9 ? "uintBitsToFloat(%s)" : "%s";
    }
    switch (GetOperandComponentType(operand))
    {
    case D3D_REGISTER_COMPONENT_UINT32: return "uintBitsToFloat(%s)";
    case D3D_REGISTER_COMPONENT_SINT32: return "intBitsToFloat(%s)";
    default: return "%s";
    }
}

// Applies the operand's source modifier and casts text to type; the result is returned and also
// left in text. With the InFloat options the modifier works on a float view of the register, which
// is then turned back to the stored type. The cast to type follows, skipped for literals, NoCast,
// destinations and declarations. Other options apply the modifier after the cast. Example: uint
// register r, modifier 1, InFloatBeforeCast, float type gives
// uintBitsToFloat(floatBitsToUint(-uintBitsToFloat(r))).
std::string TvnDXBCShaderTranslatorGLSL::ResolveNegationAndBitCasting(const TvnDXBCShaderOperand& operand,
                                                                      TvnOperandApplyModifiersOption apply,
                                                                      std::string& text, TvnOperandUsage usage,
                                                                      TvnOperandType type, unsigned char count)
{
    const D3D_REGISTER_COMPONENT_TYPE component = GetOperandComponentType(operand);
    const unsigned modifier = operand.IsLiteral() ? 0 : operand.GetModifier();
    const bool inFloat = apply == kModifiersInFloatBeforeCast || apply == kModifiersInFloatNoCast;
    if (inFloat && modifier != 0)
    {
        // Driver bug 20 writes the negation as a multiply by -1 instead of a unary minus.
        const char* negate = HasDriverBug(20) ? "-1.f * " : "-";
        if (component == D3D_REGISTER_COMPONENT_UINT32)
            text = "uintBitsToFloat(" + text + ")";
        else if (component == D3D_REGISTER_COMPONENT_SINT32)
            text = "intBitsToFloat(" + text + ")";
        // Modifier 3 is negated abs, 2 is abs, and any other nonzero value is a plain negation.
        text = modifier == 3 ? negate + ("abs(" + text + ")")
               : modifier == 2 ? "abs(" + text + ")"
                               : negate + text;
        if (component == D3D_REGISTER_COMPONENT_UINT32)
            text = "floatBitsToUint(" + text + ")";
        else if (component == D3D_REGISTER_COMPONENT_SINT32)
            text = "floatBitsToInt(" + text + ")";
    }
    if (!operand.IsLiteral() && apply != kModifiersInFloatNoCast && usage != kUsageDestination &&
        usage != kUsageSecondDestination && !InDCLPhase())
    {
        if (type == kTvnOperandInt && component != D3D_REGISTER_COMPONENT_SINT32)
            text = Substitute(GetIntRegisterString(operand, count), text);
        else if (type == kTvnOperandUint && component != D3D_REGISTER_COMPONENT_UINT32)
            text = Substitute(GetUIntRegisterString(operand, count), text);
        else if (type == kTvnOperandFloat && component != D3D_REGISTER_COMPONENT_FLOAT32)
            text = Substitute(GetFloatRegisterString(operand), text);
    }
    if (!inFloat && modifier != 0)
        text = modifier == 3 ? "-abs(" + text + ")" : modifier == 2 ? "abs(" + text + ")" : "-" + text;
    return text;
}

// Fills name and returns true when the caller should append indices in brackets. False means name
// opens a function call, and the caller appends comma-separated indices and the closing
// parenthesis. A matched varying takes its record's name, skips the first index piece when the
// record's flag is set, and has the record's code subtracted from its first index.
bool TvnDXBCShaderTranslatorGLSL::GetOperandName(const TvnDXBCShaderOperand& operand, std::string& name,
                                                 VaryingDetails& details)
{
    const unsigned type = operand.GetType();
    if (IsVarying(operand) || IsBuiltInVarying(operand))
    {
        iterator it;
        if (SearchForVarying(operand, it))
        {
            name = it->name;
            details.skip = it->flag ? 1 : 0;
            details.base = it->code;
            return true;
        }
    }
    if (IsControlPointVarying(operand))
    {
        name = "vControlPoint";
        return true;
    }
    if (IsPerVertexInput(operand))
    {
        if (mProgramType == kGeometry)
            name = "v";
        else if (mPhase < 10 && mIndexedInputMarks[mPhase])
        {
            // Inputs indexed in a marked phase are read through a call. Phases 10 and above skip
            // the marks and use the plain vN name.
            name = "GetIndexedInput(";
            return false;
        }
        else
            name = stringf("v%d", int(GetRegisterNumber(operand)));
        return true;
    }
    if (IsPatchVarying(operand))
    {
        name = mProgramType == kHull ? "patchConstantTemp" : "vPatchConstant";
        // A directly indexed patch register raises mPatchConstantRegisterCount to cover it, so
        // register 5 makes the count at least 6. Relative indices leave the count unchanged.
        if (operand.GetIndexRepresentation(0) == 0)
            mPatchConstantRegisterCount = std::max(mPatchConstantRegisterCount, GetRegisterNumber(operand) + 1);
        return true;
    }
    switch (type)
    {
    // Three operand types all name gl_FragDepth. The coverage mask is written through the first
    // word of gl_SampleMask, and type 22 reads gl_InvocationID converted to uint.
    case 12:
    case 38:
    case 39: name = "gl_FragDepth"; return true;
    case kTypeOutputCoverageMask: name = "gl_SampleMask[0]"; return true;
    case 22: name = "uint(gl_InvocationID)"; return true;
    default: break;
    }
    name = mReflection.GetOperandTypeName(type, kTvnMinPrecisionDefault);
    // Outside Vulkan and NVN the stage suffix is appended to res, to cb unless the reflection maps
    // that slot to a uniform block, and to icb only under driver bugs 72 or 77.
    if (!IsVulkanOrNVN())
    {
        const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
        const unsigned slot = unsigned(operand.GetIndexImm32(0));
        if (name == "res" ||
            (name == "cb" && !(mGLReflection && mGLReflection->IsConstantBufferUBO(slot))) ||
            (name == "icb" && (HasDriverBug(72) || HasDriverBug(77))))
            name += suffix;
    }
    return true;
}

// Maps an interpolation mode to GLSL qualifiers. Centroid and sample are emitted only on Vulkan or
// NVN, and sample also needs cap 48. Elsewhere they are dropped, leaving only flat or
// noperspective: mode 5 gives noperspective centroid on Vulkan and noperspective otherwise.
// Unknown modes give no qualifier.
std::string TvnDXBCShaderTranslatorGLSL::GetInterpolationString(uint32_t mode) const
{
    const bool vulkanOrNVN = IsVulkanOrNVN();
    switch (mode)
    {
    case 1: return "flat";
    case 3: return vulkanOrNVN ? "centroid" : "";
    case 4: return "noperspective";
    case 5: return vulkanOrNVN ? "noperspective centroid" : "noperspective";
    case 6: return vulkanOrNVN && HasCap(48) ? "sample" : "";
    case 7: return vulkanOrNVN && HasCap(48) ? "noperspective sample" : "noperspective";
    default: return "";
    }
}

// True when the operand falls inside a declared index range; the range that was found is
// discarded.
bool TvnDXBCShaderTranslatorGLSL::InDeclaredIndexRange(const TvnDXBCShaderOperand& operand) const
{
    IndexRange range;
    return GetOperandIndexRange(operand, range);
}

// Returns the lowest component the operand touches, which picks the component start of a
// mixed-type varying. A null token pointer reads as token 0, a write mask with no bits set, and
// gives 0.
unsigned TvnDXBCShaderTranslatorGLSL::FirstUsedComponent(const TvnDXBCShaderOperand& operand,
                                                         TvnOperandUsage usage) const
{
    // Selection mode 0 is a write mask, 1 a swizzle, 2 one component.
    const unsigned int* tokens = operand.GetTokens();
    const uint32_t token = tokens ? tokens[0] : 0;
    const uint32_t mode = token >> 2 & 3;
    if (mode == 2)
        return token >> 4 & 3;
    if (mode == 1)
    {
        unsigned lowest = 3;
        // A swizzle counts only as many lanes as the usage reads: kUsageFirst1 to kUsageFirst4
        // give 1 to 4 lanes, and any other usage counts all 4. Example: .zyxw read with
        // kUsageFirst2 looks at z and y and returns 1.
        const unsigned n = usage >= kUsageFirst1 && usage <= kUsageFirst4 ? usage - kUsageFirst1 + 1 : 4;
        for (unsigned i = 0; i < n; ++i)
            lowest = std::min(lowest, unsigned(token >> (4 + 2 * i) & 3));
        return lowest;
    }
    return LowestMaskBit(uint8_t(token >> 4 & 0xF));
}

// Walks the operand's index words to find the nested operand that supplies the relative index of
// one dimension. Each dimension skips its immediates: two for representations 1 and 4, none for 2
// and one otherwise. Representations 2 and up are followed by a nested operand whose size is
// checked against the instruction end. Returns false if the tokens lie outside the current
// instruction, run past its end or hold a zero-size operand, or if the dimension has no relative
// part.
bool TvnDXBCShaderTranslatorGLSL::GetRelativeIndexOperand(const TvnDXBCShaderOperand& operand, unsigned dimension,
                                                          TvnDXBCShaderOperand& relative) const
{
    const unsigned int* tokens = operand.GetTokens();
    if (tokens == nullptr || !mCurrentLength)
        return false;
    const unsigned int* end = GetInstructionEnd();
    if (tokens < GetCurrentOpcodePtr() || tokens >= end)
        return false;
    const unsigned int* at = tokens + operand.GetHeaderLength();
    for (unsigned d = 0; d <= dimension && d < operand.GetIndexDimension(); ++d)
    {
        const unsigned representation = operand.GetIndexRepresentation(d);
        const unsigned immediates = representation == 1 || representation == 4 ? 2 : representation == 2 ? 0 : 1;
        at += immediates;
        if (at > end)
            return false;
        if (representation >= 2)
        {
            const unsigned size = at < end ? TvnDXBC::GetOperandSizeChecked(at, size_t(end - at)) : 0;
            if (size == 0)
                return false;
            if (d == dimension)
            {
                // The nested operand is bounded by the instruction end rather than by its own
                // size, and it is accepted only if it parses as valid.
                relative = TvnDXBCShaderOperand(at, unsigned(end - at));
                return relative.IsValid();
            }
            at += size;
        }
    }
    return false;
}

// Accepts raw tokens only inside the current instruction, wraps them in an operand bounded by the
// instruction end, and defers to the operand form. A pointer outside the instruction, or an
// invalid operand, fails the walk and yields an empty string.
std::string TvnDXBCShaderTranslatorGLSL::GetRegularOperandString(const unsigned int* tokens, TvnOperandUsage usage,
                                                                 TvnOperandApplyModifiersOption apply,
                                                                 TvnOperandRelativeOption relative,
                                                                 uint32_t returnType)
{
    if (tokens == nullptr || !mCurrentLength || tokens < GetCurrentOpcodePtr() || tokens >= GetInstructionEnd())
    {
        FailWalk();
        return {};
    }
    TvnDXBCShaderOperand operand(tokens, unsigned(GetInstructionEnd() - tokens));
    if (!operand.IsValid())
    {
        FailWalk();
        return {};
    }
    return GetRegularOperandString(operand, usage, apply, relative, returnType, nullptr);
}

// Builds the full text of one operand: either a literal, or a name followed by index pieces, a
// component suffix and a swizzle or scalar cast. The result then goes through
// ResolveNegationAndBitCasting. A relative index is always expected as int; otherwise the opcode
// and mOperandIndex decide the expected type. Return type 9 casts to the expected type, and any
// other value casts to the type of that resource return type.
std::string TvnDXBCShaderTranslatorGLSL::GetRegularOperandString(const TvnDXBCShaderOperand& operand,
                                                                 TvnOperandUsage usage,
                                                                 TvnOperandApplyModifiersOption apply,
                                                                 TvnOperandRelativeOption relative,
                                                                 uint32_t returnType, unsigned char*)
{
    TvnOperandType expected =
        relative == kRelativeIndexOperand ? kTvnOperandInt : GetOperandType(GetCurrentOpcodeToken(), mOperandIndex);
    unsigned char count = 0;
    std::string text;
    if (operand.IsLiteral())
    {
        TvnOperandType literalType = expected;
        // AsRegister literals take the component type GetOperandComponentType reports: uint, sint,
        // or float for anything else.
        if (expected == kTvnOperandAsRegister)
        {
            const D3D_REGISTER_COMPONENT_TYPE component = GetOperandComponentType(operand);
            literalType = component == D3D_REGISTER_COMPONENT_UINT32   ? kTvnOperandUint
                          : component == D3D_REGISTER_COMPONENT_SINT32 ? kTvnOperandInt
                                                                       : kTvnOperandFloat;
        }
        const unsigned int* tokens = operand.GetTokens();
        text = ParseAsLiteral(operand, count, tokens ? tokens[0] : 0, tokens, usage, literalType);
    }
    else
    {
        const unsigned type = operand.GetType();
        VaryingDetails details;
        const bool plainName = GetOperandName(operand, text, details);
        const unsigned slot = unsigned(operand.GetIndexImm32(0));
        const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
        const bool block = IsVulkanOrNVN() || (mGLReflection && mGLReflection->IsConstantBufferUBO(slot));
        // A constant buffer that is a uniform block, on Vulkan, NVN or a slot the GL reflection
        // marks as a UBO, becomes a member of an instance named tvn_uniforms followed by the slot
        // and the stage suffix.
        if (type == kTypeConstantBuffer && block)
            text = stringf("tvn_uniforms%u%s.%s", slot, suffix, text.c_str());
        // The immediate constant buffer is a constant array: a constant index must lie inside it.
        if (type == kTypeImmediateConstantBuffer &&
            (mImmediateConstantBufferVectors == 0 ||
             (operand.GetIndexRepresentation(0) == 0 && slot >= mImmediateConstantBufferVectors)))
            RefuseInstruction(stringf("icb[%u] outside the %u vectors of the immediate constant buffer", slot,
                                      mImmediateConstantBufferVectors));
        const bool indexed = IsOperandIndexed(operand);
        const auto cb = mConstantBuffers.find(slot);
        const uint32_t reg = GetRegisterNumber(operand);
        const bool perVertex = IsPerVertexInput(operand);
        const bool geometryPerVertex = perVertex && mProgramType == kGeometry;
        const bool inputVarying = IsInputVarying(operand);
        // A register that carries the position (or, in a geometry shader, clip distances) is a function-like
        // macro taking the vertex as its argument.
        const bool macro = (geometryPerVertex || (mProgramType == kHull && inputVarying)) && reg < 32 &&
                           (mPositionInputRegisters[reg] == 1 || (geometryPerVertex && mPositionInputRegisters[reg] == 2));
        const uint32_t opcode = GetCurrentOpcode();
        const bool declaration = TvnD3DShaderReflection::IsOpcodeDCL(GetCurrentOpcodeToken());
        std::vector<std::string> pieces;
        // A control-point varying is named by its register and indexed by the control point.
        const bool reversed = IsControlPointVarying(operand) && operand.GetIndexDimension() == 2;
        for (unsigned d = 0; d < operand.GetIndexDimension() && d < 3; ++d)
        {
            // reversed swaps dimensions 0 and 1 for two-dimensional control-point operands. The
            // first piece has the varying's base subtracted, so a varying with base 4 read at
            // register 6 prints 2.
            const unsigned dimension = reversed ? 1 - d : d;
            const unsigned representation = operand.GetIndexRepresentation(dimension);
            uint32_t value = uint32_t(operand.GetIndexImmediate(dimension)) - (d == 0 ? details.base : 0);
            // Function form uses no delimiters because its pieces become call arguments; a macro
            // register uses parentheses, and everything else uses brackets.
            const char* open = !plainName ? "" : macro ? "(" : "[";
            const char* close = !plainName ? "" : macro ? ")" : "]";
            if (representation == 0 || representation == 1)
            {
                if (d == 0 && !indexed && type != kTypeImmediateConstantBuffer)
                {
                    // The register number belongs to the name.
                    std::string piece = stringf("%u", value);
                    if (IsControlPointOutputVarying(operand) &&
                        (mPhase == kPhaseControlPointDeclarations || mPhase == kPhaseControlPoint))
                        piece += "[gl_InvocationID]";
                    pieces.push_back(piece);
                    continue;
                }
                // Declarations other than opcode 103 print no constant here. Opcode 97 adds
                // nothing, and the others add an unsized [] in bracket form.
                if (d == 0 && declaration && opcode != 103)
                {
                    // An array declared by its vertex count: sized by the stage, not by the bytecode.
                    pieces.push_back(opcode == 97 ? std::string() : std::string(plainName ? "[]" : ""));
                    continue;
                }
                if (d >= 1 && perVertex)
                {
                    // The register of a per-vertex input: a geometry input's name takes it, a macro or a hull
                    // input already has it.
                    pieces.push_back(geometryPerVertex && !macro ? stringf("%u", value) : std::string());
                    continue;
                }
                if (d == 1 && type == kTypeConstantBuffer && cb != mConstantBuffers.end())
                {
                    // Outside declarations a constant index past the block's last vector is
                    // clamped to it: with last 7, index 12 reads 7. During declarations a uniform
                    // block keeps its index, and any other buffer is clamped to last + 1.
                    const uint32_t limit = cb->second.last + (InDCLPhase() ? 1 : 0);
                    // A constant index past a block's end does not compile: read its last vector instead.
                    if ((!block || !InDCLPhase()) && value > limit)
                        value = limit;
                    // A dynamically indexed block is declared at the largest size a buffer can have.
                    if (block && opcode == 89 && cb->second.unsized && !HasDriverBug(109))
                        value = 4096;
                }
                pieces.push_back(stringf("%s%u%s", open, value, close));
            }
            else
            {
                TvnDXBCShaderOperand index;
                std::string indexText;
                // The relative index is built recursively as an int operand with return type 9, so
                // it is cast to int. Representation 3 adds the immediate, giving text of the form
                // offset + index. A failed lookup fails the walk but still emits the piece with
                // empty index text.
                if (GetRelativeIndexOperand(operand, dimension, index))
                    indexText = GetRegularOperandString(index, kUsageFirst1, kModifiersAfterCast,
                                                        kRelativeIndexOperand, 9, nullptr);
                else
                    FailWalk();
                std::string piece = representation == 3 ? stringf("%u + %s", value, indexText.c_str()) : indexText;
                if (representation == 2 && d == 0 && details.base != 0)
                    piece += stringf(" - %u", details.base);
                pieces.push_back(open + piece + close);
            }
        }
        // A geometry input names its register before the vertex: v1[2], v0(2).
        if (geometryPerVertex && pieces.size() >= 2)
            std::swap(pieces[0], pieces[1]);
        bool firstPiece = true;
        // Pieces start at details.skip and empty ones are dropped. In function form they are
        // joined with commas, and the call is closed just below.
        for (size_t i = details.skip; i < pieces.size(); ++i)
        {
            if (pieces[i].empty())
                continue;
            text += (!plainName && !firstPiece ? ", " : "") + pieces[i];
            firstPiece = false;
        }
        unsigned char shift = 0;
        if (!plainName)
            text += ")";
        else if ((type == kTypeInput || type == kTypeOutput || type == kTypeInputControlPoint) &&
                 (inputVarying || IsOutputVarying(operand)) && !macro && !IsBuiltInVarying(operand) &&
                 !InDeclaredIndexRange(operand))
        {
            const bool input = inputVarying;
            const uint32_t mixedMask =
                input ? mReflection.GetInputMixedTypeMask() : mReflection.GetOutputMixedTypeMask();
            // Mixed-type registers are split by component start. The suffix names the component
            // type and the largest start not past the first component read. Example: starts 0 and
            // 2 with first component 3 give shift 2, which is also passed to the swizzle builder.
            if (reg < 32 && (mixedMask >> reg & 1))
            {
                const auto& starts = input ? mInputComponentStarts : mOutputComponentStarts;
                const auto found = starts.find(reg);
                const unsigned first = FirstUsedComponent(operand, usage);
                if (found != starts.end())
                    for (uint8_t start : found->second)
                        if (start <= first && start >= shift)
                            shift = start;
                text += GetRegisterTypeSuffixString(GetOperandComponentType(operand)) + stringf("%u", shift);
            }
            // Outside Vulkan and NVN every varying that reaches this branch, mixed or not, is read
            // through a .v member.
            if (!IsVulkanOrNVN())
                text += ".v";
        }
        // A scalar operand is wrapped in the constructor from GetCastForScalar only when count
        // reaches two or more lanes.
        if (IsOperandScalar(operand))
        {
            const std::string cast = GetCastForScalar(operand, usage, expected, count);
            if (count >= 2)
                text = cast + "(" + text + ")";
        }
        else
            text += GetSwizzleStringForNonLiteralNonScalar(operand, usage, count, shift);
    }
    const TvnOperandType castType =
        returnType == 9 ? (expected == kTvnOperandAsRegister ? kTvnOperandNone : expected)
                        : ResourceReturnTypeToOperandType(returnType);
    return ResolveNegationAndBitCasting(operand, apply, text, usage, castType, count);
}

// ---- Textures and samplers ----

const TvnD3D1xShaderVariantKey* TvnDXBCShaderTranslatorGLSL::GetVariantKey() const
{
    // Null when the job is not a D3D1x translation, and every variant check below then reads as
    // off.
    const auto* job = dynamic_cast<const TvnD3D1xShaderTranslation*>(&mJob);
    return job ? &job->GetKey() : nullptr;
}

// Needs bit 2 of the device's variant features and the key's flag for this slot.
bool TvnDXBCShaderTranslatorGLSL::IsForcedNonArray(unsigned slot) const
{
    const TvnD3D1xShaderVariantKey* key = GetVariantKey();
    return (TvnDeviceFacts::GetShaderVariantFeatures(mDevice) >> 2 & 1) && key && key->IsPixelForcingNonArrayTexture(slot);
}

// Needs a sampler slot, bit 1 of the device's variant features, and a nonzero comparison function
// in the key for that sampler.
bool TvnDXBCShaderTranslatorGLSL::IsColorComparisonEmulated(int sampler) const
{
    const TvnD3D1xShaderVariantKey* key = GetVariantKey();
    return sampler >= 0 && (TvnDeviceFacts::GetShaderVariantFeatures(mDevice) >> 1 & 1) && key &&
           key->GetPixelColorComparison(unsigned(sampler)).function != 0;
}

// Returns the expression for a texture, with or without its sampler. Vulkan builds a combined
// sampler from resN and sM, remapping dimensions 7, 8, 9 and 10 to 2, 3, 4 and 6 when the slot is
// forced non-array. Slots past 127 read dimension 0 and return type 9. NVN takes the name from its
// reflection's binding, and OpenGL reuses or creates a record in the reflection's sampler list.
std::string TvnDXBCShaderTranslatorGLSL::GetResourceOperandString(unsigned resourceSlot, int samplerSlot)
{
    const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
    const uint32_t dimension = resourceSlot < 128 ? mReflection.mResourceRegisters[resourceSlot].dimension : 0;
    if (IsVulkan())
    {
        if (samplerSlot < 0)
            return stringf("res%u", resourceSlot);
        uint32_t declared = dimension;
        if (IsForcedNonArray(resourceSlot))
            declared = dimension == 7 ? 2 : dimension == 8 ? 3 : dimension == 9 ? 4 : dimension == 10 ? 6 : dimension;
        const uint32_t returnType = resourceSlot < 128 ? mReflection.mResourceRegisters[resourceSlot].returnType : 9;
        return stringf("%s(res%u, s%d)", GetSamplerTypeString(declared, returnType, samplerSlot).c_str(), resourceSlot,
                       samplerSlot);
    }
    if (samplerSlot >= 0)
        AddResourceSamplerPair(resourceSlot, unsigned(samplerSlot));
    // NVN names a texture by its position in the device reflection's texture list.
    if (IsNVN())
        return mNVNReflection && resourceSlot < 256
                   ? stringf("resourceSamplerPair_%u%s", mNVNReflection->GetTextureBinding(uint8_t(resourceSlot), samplerSlot),
                             suffix)
                   : std::string();
    if (!mGLReflection)
        return {};
    std::vector<COpenGLSamplerInfo>& records = mGLReflection->samplers;
    const bool comparison = samplerSlot >= 0 && samplerSlot < 32 && (mReflection.mComparisonSamplers >> samplerSlot & 1);
    // The first record for the resource decides. Without a sampler its name is returned, a record
    // with no sampler yet is claimed for this sampler, and a record with a different sampler is
    // skipped. Example: with no records, (3, 1) creates resourceSamplerPair_0 plus the suffix, and
    // (3, 2) then skips it and creates resourceSamplerPair_1.
    for (COpenGLSamplerInfo& record : records)
    {
        if (record.resourceSlot != resourceSlot)
            continue;
        if (samplerSlot < 0)
            return record.name;
        if (record.samplerSlot == samplerSlot)
            return record.name;
        if (record.samplerSlot == -1)
        {
            record.samplerSlot = samplerSlot;
            record.comparison = comparison;
            record.colorComparison = IsColorComparisonEmulated(samplerSlot);
            return record.name;
        }
    }
    COpenGLSamplerInfo record;
    record.samplerSlot = samplerSlot;
    record.resourceSlot = resourceSlot;
    record.resourceType = GetOpenGLSamplerResourceType(dimension);
    record.name = stringf("resourceSamplerPair_%zu%s", records.size(), suffix);
    record.deviceIndex = -1;
    record.comparison = samplerSlot >= 0 && comparison;
    record.colorComparison = samplerSlot >= 0 && IsColorComparisonEmulated(samplerSlot);
    records.push_back(record);
    return records.back().name;
}

// Coordinate count by dimension: 0 for slots past 127 and 2 for dimensions outside 1 to 12. A
// forced non-array texture of dimension 7 to 10 uses one coordinate fewer than the table, so
// dimension 9 gives 3 normally and 2 when forced.
unsigned TvnDXBCShaderTranslatorGLSL::GetTexCoordSize(unsigned resourceSlot) const
{
    if (resourceSlot > 127)
        return 0;
    static const unsigned kSizes[] = {1, 1, 2, 2, 3, 3, 2, 3, 3, 4, 1, 2};
    const uint32_t dimension = mReflection.mResourceRegisters[resourceSlot].dimension;
    if (dimension < 1 || dimension > 12)
        return 2;
    if (dimension >= 7 && dimension <= 10 && IsForcedNonArray(resourceSlot))
    {
        static const unsigned kForced[] = {1, 2, 2, 3};
        return kForced[dimension - 7];
    }
    return kSizes[dimension - 1];
}

// Names the emulated comparison from the sampler's key entry. The result is empty when emulation
// is off, the key is absent or the function lies outside 1 to 8. Function 5 names GREATER; with
// function argument 1 and a filter other than 0x80 it becomes GREATERLinear and sets the sampler's
// bit in mHalfTexelSamplerMask for slots below 32.
std::string TvnDXBCShaderTranslatorGLSL::GetComparisonFunctionEmulationSuffix(uint32_t function, int samplerSlot)
{
    const TvnD3D1xShaderVariantKey* key = GetVariantKey();
    if (samplerSlot < 0 || !(TvnDeviceFacts::GetShaderVariantFeatures(mDevice) >> 1 & 1) || !key)
        return {};
    const TvnD3DColorComparison comparison = key->GetPixelColorComparison(unsigned(samplerSlot));
    static const char* const kNames[] = {"NEVER", "LESS", "EQUAL", "LEQUAL", "GREATER", "NOTEQUAL", "GEQUAL", "ALWAYS"};
    if (comparison.function < 1 || comparison.function > 8)
        return {};
    std::string suffix = kNames[comparison.function - 1];
    if (comparison.filter != 0x80 && function == 1 && comparison.function == 5)
    {
        suffix += "Linear";
        if (samplerSlot < 32)
            mHalfTexelSamplerMask |= 1u << samplerSlot;
    }
    return suffix;
}

// Writes a destination-width expression in which each lane wraps one source component in before
// and after. Two or more lanes go inside vectorPrefix plus vecN(...), and a single lane stays
// bare. A failed destination parse returns before mExpressionText changes. A component position
// past 3 falls back to the lane's own index.
void TvnDXBCShaderTranslatorGLSL::Opcode_1_Operand_split_GLSL(const char* vectorPrefix, const char* before,
                                                             const char* after)
{
    ParseDestinationAtCursor();
    if (mWalkFailed)
        return;
    // Each written component reads the source's component at its own position: .zw of .xxxy reads x, then y.
    // The constructor already has the destination's width, so no mask follows it.
    const unsigned char n = mDestination.GetCount();
    std::string e;
    if (n >= 2)
        e = stringf("%svec%u(", vectorPrefix, unsigned(n));
    for (unsigned i = 0; i < n; ++i)
    {
        const unsigned long position = mDestination.GetComponent(i);
        if (i)
            e += ", ";
        e += before +
             CursorOperandString(TvnOperandUsage(kUsageComponent0 + (position < 4 ? position : i)), kModifiersAfterCast) +
             after;
    }
    if (n >= 2)
        e += ")";
    mExpressionText = e;
    MoveToNextOperand();
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}
