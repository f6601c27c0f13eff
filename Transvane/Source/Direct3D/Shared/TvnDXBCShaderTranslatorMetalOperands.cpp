// The Metal backend's operand text: register names, index brackets, bit casts and modifiers.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCMetalHelperTexts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include "Core/Vodir3DFormat.h"
#include "Device/Vodir3DDevice.h"

#include <cstdlib>

namespace
{
using TvnDXBCMetalHelperTexts::kFunctionWidenSample;
using TvnDXBCMetalHelperTexts::kVectorHelpers;

// Packs how the operand's name is to be completed into one word. Bit 0 says whether immediate
// indices get square brackets. Bits 8–15 give the first index dimension to print. Bits 16–23 give
// a bias subtracted from the dimension 0 index. For example, PackName(true, 1, 3) yields 1 | 0x100
// | 0x30000 = 0x30101. Each field keeps only its low 8 bits.
uint32_t PackName(bool brackets, unsigned first, unsigned bias)
{
    return uint32_t(brackets) | (first & 0xFF) << 8 | (bias & 0xFF) << 16;
}

// The highest component the swizzle text selects, plus one; 4 for no text.
uint8_t SwizzleWidth(const std::string& swizzle)
{
    // Text shorter than two characters, such as an empty string, counts as all four components.
    if (swizzle.size() < 2)
        return 4;
    uint8_t widest = 0;
    // Index 0 is skipped, so the text is expected to carry a one-character prefix before the
    // component letters. For example, ".xz" gives 3.
    for (size_t i = 1; i < swizzle.size(); ++i)
    {
        const char c = swizzle[i];
        // Any character other than x, y or z counts as the fourth component.
        const uint8_t width = c == 'x' ? 1 : c == 'y' ? 2 : c == 'z' ? 3 : 4;
        widest = std::max(widest, width);
    }
    // Text of five characters (a prefix plus four letters) always reports 4, whatever letters it
    // holds.
    return swizzle.size() == 5 ? 4 : widest;
}
} // namespace

std::string TvnDXBCShaderTranslatorMetal::GetCastForSize(TvnOperandType type, unsigned char count,
                                                         TvnOperandMinPrecision precision) const
{
    // Each table is indexed by component count. Entry 0 gives the scalar type for the integer
    // tables, but the float and half tables have no type for a count of 0.
    static const char* const kUint[] = {"uint", "uint", "uint2", "uint3", "uint4"};
    static const char* const kInt[] = {"int", "int", "int2", "int3", "int4"};
    static const char* const kFloat[] = {"<< UNKNOWN >>", "float", "float2", "float3", "float4"};
    static const char* const kHalf[] = {"<< UNKNOWN >>", "half", "half2", "half3", "half4"};
    // A count above 4 would index past the four-component entry, so it returns the unknown marker
    // instead.
    if (count > 4)
        return "<< UNKNOWN >>";
    switch (type)
    {
    case kTvnOperandUint: return kUint[count];
    case kTvnOperandInt: return kInt[count];
    case kTvnOperandFloat:
        // Half types are chosen only when the operand asks for 16-bit minimum precision and the
        // device reports half-float support. Every other float request gets 32-bit float.
        return precision == kTvnMinPrecisionFloat16 && HasCap(kCapHalfFloats) ? kHalf[count] : kFloat[count];
    default: return "<< UNKNOWN >>";
    }
}

TvnOperandType TvnDXBCShaderTranslatorMetal::GetOperandType(unsigned int opcodeToken, unsigned int position) const
{
    // This one opcode type overrides the reflection table: operands at positions 1 and 2 are
    // unsigned and every other position is signed.
    if (TvnD3DShaderReflection::GetOpcodeType(opcodeToken) == 139)
        return position == 1 || position == 2 ? kTvnOperandUint : kTvnOperandInt;
    return TvnD3DShaderReflection::GetOperandType(opcodeToken, position);
}

D3D_REGISTER_COMPONENT_TYPE TvnDXBCShaderTranslatorMetal::GetOperandComponentType(
    const TvnDXBCShaderOperand& operand) const
{
    const unsigned type = operand.GetType();
    // A lookup that fails, or that finds a record with an unknown component type, falls back to
    // 32-bit float.
    const auto orFloat = [](bool found, const iterator& it)
    {
        return found && it->componentType != D3D_REGISTER_COMPONENT_UNKNOWN ? it->componentType
                                                                            : D3D_REGISTER_COMPONENT_FLOAT32;
    };
    TvnDXBCShaderRegister key;
    key.reg = GetRegisterNumber(operand);
    key.mask = operand.GetMask();
    iterator it;
    switch (type)
    {
    case kTypeTemp:
    // Temporaries carry no declared type, so the typeless register type decides.
    case kTypeIndexableTemp: return GetTypelessRegisterComponentType();
    case kTypeInput:
    case kTypeInputControlPoint:
        // Control-point inputs keep their own type in the lookup key only in hull and domain
        // programs. Elsewhere they are matched as plain inputs.
        key.type = type == kTypeInputControlPoint && (mProgramType == kHull || mProgramType == kDomain)
                       ? int32_t(kTypeInputControlPoint)
                       : int32_t(kTypeInput);
        // In a domain program, control-point inputs are read from the varyings table rather than
        // the input signature.
        if (type == kTypeInputControlPoint && mProgramType == kDomain)
            return orFloat(FindMatchingVarying(key, it), it);
        return orFloat(FindMatchingInput(key, it), it);
    case kTypeOutput:
        key.type = int32_t(type);
        // Hull control-point-phase outputs are matched among varyings. Outputs in any other hull
        // phase, or in any other program, go to the patch table when IsPatchVarying says so, and
        // to the output signature otherwise.
        if (mProgramType == kHull && mPhase == kPhaseControlPoint)
            return orFloat(FindMatchingVarying(key, it), it);
        if (IsPatchVarying(operand))
            return orFloat(FindMatchingPatch(key, it), it);
        return orFloat(FindMatchingOutput(key, it), it);
    default: return TvnDXBCShaderTranslator::GetOperandComponentType(operand);
    }
}

unsigned char TvnDXBCShaderTranslatorMetal::GetOperandUsedComponentMask(const TvnDXBCShaderOperand& operand,
                                                                       TvnOperandUsage usage) const
{
    // first and count select a run of positions in the operand's swizzle. The mask gets one bit
    // for each component found at those positions.
    unsigned first = 0, count = 0;
    switch (usage)
    {
    case kUsageFirst1:
    case kUsageFirst2:
    case kUsageFirst3:
    // For example, kUsageFirst2 gives count 2 starting at position 0.
    case kUsageFirst4: count = usage - kUsageFirst1 + 1; break;
    case kUsageComponent0:
    case kUsageComponent1:
    case kUsageComponent2:
    case kUsageComponent3:
        first = usage - kUsageComponent0;
        count = 1;
        break;
    case kUsageDestinationMask:
    case kUsageSecondDestinationMask:
    {
        // The source components at the positions the destination writes.
        const TvnDXBCShaderOperand& destination =
            usage == kUsageDestinationMask ? mDestination : mSecondDestination;
        unsigned char mask = 0;
        // Each component the destination lists is used as a position into this operand's swizzle.
        // For example, a destination listing components 1 and 3 picks the source components at
        // swizzle positions 1 and 3.
        for (unsigned k = 0; k < destination.GetCount(); ++k)
        {
            const unsigned long component = operand.GetComponent(destination.GetComponent(k));
            // Component values of 4 or more are dropped from the mask.
            if (component < 4)
                mask |= uint8_t(1u << component);
        }
        return mask;
    }
    // Any other usage takes the operand's own mask unchanged.
    default: return operand.GetMask();
    }
    unsigned char mask = 0;
    // For example, with kUsageFirst2 and a swizzle whose positions 0 and 1 hold components 2 and
    // 0, the mask is 0b101 = 5. The k < 4 bound stops a run from reading past the fourth position.
    for (unsigned k = first; k < first + count && k < 4; ++k)
    {
        const unsigned long component = operand.GetComponent(k);
        if (component < 4)
            mask |= uint8_t(1u << component);
    }
    return mask;
}

// Finds the operand token stream embedded as the index of one dimension and wraps it in relative.
// It returns false if the tokens lie outside the current instruction, if the walk runs off the
// instruction's end, or if that dimension carries no embedded operand.
bool TvnDXBCShaderTranslatorMetal::GetRelativeIndexOperand(const TvnDXBCShaderOperand& operand, unsigned dimension,
                                                           TvnDXBCShaderOperand& relative) const
{
    const unsigned int* tokens = operand.GetTokens();
    // Reading is allowed only while an instruction is current and only from tokens inside it.
    if (tokens == nullptr || !mCurrentLength)
        return false;
    const unsigned int* end = GetInstructionEnd();
    if (tokens < GetCurrentOpcodePtr() || tokens >= end)
        return false;
    const unsigned int* at = tokens + operand.GetHeaderLength();
    for (unsigned d = 0; d <= dimension && d < operand.GetIndexDimension(); ++d)
    {
        const unsigned representation = operand.GetIndexRepresentation(d);
        // Each index representation is preceded by a fixed number of immediate dwords.
        // Representations 1 and 4 have two, representation 2 has none, and the others have one.
        // These immediates are skipped before any embedded operand.
        const unsigned immediates = representation == 1 || representation == 4 ? 2 : representation == 2 ? 0 : 1;
        at += immediates;
        if (at > end)
            return false;
        // Representations 2 and above are followed by an embedded operand. Its checked size is
        // needed to step over it to the next dimension.
        if (representation >= 2)
        {
            // A size of 0, which also covers an operand that would start exactly at the
            // instruction end, aborts the search.
            const unsigned size = at < end ? TvnDXBC::GetOperandSizeChecked(at, size_t(end - at)) : 0;
            if (size == 0)
                return false;
            if (d == dimension)
            {
                // The embedded operand is given every token up to the instruction end, so it ends
                // where its own length says.
                relative = TvnDXBCShaderOperand(at, unsigned(end - at));
                return relative.IsValid();
            }
            at += size;
        }
    }
    // Reached when the requested dimension is beyond the operand's index count or uses
    // representation 0 or 1.
    return false;
}

// Sets name to the base text of the operand and returns a PackName word telling the caller how to
// append the index dimensions. Control-point and per-vertex operands get prebuilt text. Signature
// and patch registers take the name from the matching record. Everything else gets a reflection
// name.
uint32_t TvnDXBCShaderTranslatorMetal::GetOperandName(const TvnDXBCShaderOperand& operand, std::string& name,
                                                      unsigned char usedMask)
{
    const unsigned type = operand.GetType();
    const unsigned first = unsigned(operand.GetIndexImm32(0));
    const auto fromRecord = [&](bool found, const iterator& it)
    {
        // When no record matches, name is left as the caller passed it and only brackets are
        // requested.
        if (!found)
            return PackName(true, 0, 0);
        name = it->name;
        // The record's flag skips dimension 0 when set, and its code becomes the bias removed from
        // the dimension 0 index.
        return PackName(true, it->flag ? 1 : 0, it->code);
    };

    if (IsControlPointVarying(operand))
    {
        if (type == kTypeOutputControlPoint || type == kTypeOutput)
        {
            // In the control-point phase, the output row comes from the global control-point ID
            // and the register number is written into the name.
            if (mPhase == kPhaseControlPoint)
                name = stringf("output[globalOutputControlPointID].o%d", int(first));
            else if (mPhase == kPhaseFork || mPhase == kPhaseJoin)
            {
                // In fork and join phases, the text ends in ".o" and printing starts at dimension
                // 1 without brackets, so the caller appends the bare register number. For example,
                // first 2 and register 5 give "output[globalOutputControlPointOffset + 2].o5". The
                // flag records that the offset is used.
                name = stringf("output[globalOutputControlPointOffset + %d].o", int(first));
                mOutputControlPointsOffset = true;
                return PackName(false, 1, 0);
            }
        }
        else
            name = stringf("input.cp[%d].v", int(first));
        // The other cases return no brackets from dimension 0. The caller moves the start to
        // dimension 1 for two-dimensional operands, so "input.cp[2].v" followed by register 5
        // becomes "input.cp[2].v5".
        return PackName(false, 0, 0);
    }
    if (IsPerVertexInput(operand))
    {
        const unsigned representation = operand.GetIndexRepresentation(0);
        if (mProgramType == kGeometry)
        {
            // With a relative vertex index, the name is just "input". The caller then brackets the
            // index, adds ".v" and appends the register without brackets.
            if (representation == 2)
            {
                name = "input";
                return PackName(true, 0, 0);
            }
            // With an immediate vertex index, the vertex is written here and printing resumes at
            // dimension 1 without brackets. For example, vertex 1 and register 3 give
            // "input[1].v3".
            if (representation == 0)
            {
                name = stringf("input[%d].v", int(first));
                return PackName(false, 1, 0);
            }
            FailTranslation();
            return PackName(true, 0, 0);
        }
        // Per-vertex inputs outside geometry programs are named only in the control-point, fork
        // and join phases. Other phases get a placeholder name.
        if (mPhase != kPhaseControlPoint && mPhase != kPhaseFork && mPhase != kPhaseJoin)
        {
            name = "<<unhandledPerVertex>>";
            return PackName(true, 0, 0);
        }
        if (representation == 2 || representation == 3)
        {
            name = "vicp";
            return PackName(true, 0, 0);
        }
        if (representation == 0)
        {
            name = stringf("vicp[groupInputControlPointOffset + %d].v", int(first));
            (mPhase == kPhaseControlPoint ? mControlPointPhaseInputOffset : mForkJoinPhaseInputOffset) = true;
            return PackName(false, 1, 0);
        }
        FailTranslation();
        return PackName(true, 0, 0);
    }

    TvnDXBCShaderRegister key;
    key.type = int32_t(type);
    key.reg = GetRegisterNumber(operand);
    // The used-component mask from the caller takes part in the match, so the lookup depends on
    // which components the instruction reads.
    key.mask = usedMask;
    iterator it;
    if (IsPatchVarying(operand))
    {
        // A patch varying without a matching record gets a placeholder name.
        if (!FindMatchingPatch(key, it))
        {
            name = "<<unhandledPatchConstant>>";
            return PackName(true, 0, 0);
        }
        return fromRecord(true, it);
    }
    switch (type)
    {
    case kTypeInput: return fromRecord(FindMatchingInput(key, it), it);
    case kTypeOutput: return fromRecord(FindMatchingOutput(key, it), it);
    // These operand types are looked up among varyings.
    case 12: case 15: case 32: case 33: case 34: case 35: case 36: case 38: case 39:
        return fromRecord(FindMatchingVarying(key, it), it);
    // These operand types use only the reflection's type name. Their indices, if any, are appended
    // in brackets by the caller.
    case kTypeImmediateConstantBuffer: case 11: case 14: case 22: case 23: case 24: case 28:
        name = mReflection.GetOperandTypeName(type, kTvnMinPrecisionDefault);
        return PackName(true, 0, 0);
    default:
        // Indexed operands take the type name so their indices can be appended. Non-indexed ones
        // get a full identifier built from the register number and minimum precision.
        if (IsOperandIndexed(operand))
            name = mReflection.GetOperandTypeName(type, kTvnMinPrecisionDefault);
        else
            name = mReflection.GetOperandIdentifier(type, first, TvnOperandMinPrecision(operand.GetMinPrecision()));
        return PackName(true, 0, 0);
    }
}

std::string TvnDXBCShaderTranslatorMetal::GetRegularOperandString(const unsigned int* tokens, TvnOperandUsage usage,
                                                                  TvnOperandApplyModifiersOption apply,
                                                                  TvnOperandRelativeOption relative,
                                                                  uint32_t returnType)
{
    // The token pointer must be non-null, an instruction must be current, and the pointer must lie
    // inside that instruction. Otherwise the walk is failed and an empty string is returned.
    if (tokens == nullptr || !mCurrentLength || tokens < GetCurrentOpcodePtr() || tokens >= GetInstructionEnd())
    {
        FailWalk();
        return {};
    }
    // The operand may use every remaining token of the instruction, up to its end.
    TvnDXBCShaderOperand operand(tokens, unsigned(GetInstructionEnd() - tokens));
    if (!operand.IsValid())
    {
        FailWalk();
        return {};
    }
    // The operand's position comes from mOperandIndex, which picks the expected type from the
    // opcode's operand table.
    return GetRegularOperandString(mOperandIndex, operand, usage, apply, relative, returnType, nullptr);
}

std::string TvnDXBCShaderTranslatorMetal::GetRegularOperandString(const TvnDXBCShaderOperand& operand,
                                                                  TvnOperandUsage usage,
                                                                  TvnOperandApplyModifiersOption apply,
                                                                  TvnOperandRelativeOption relative,
                                                                  uint32_t returnType, unsigned char* count)
{
    return GetRegularOperandString(mOperandIndex, operand, usage, apply, relative, returnType, count);
}

std::string TvnDXBCShaderTranslatorMetal::GetRegularOperandString(unsigned int position,
                                                                  const TvnDXBCShaderOperand& operand,
                                                                  TvnOperandUsage usage,
                                                                  TvnOperandApplyModifiersOption apply,
                                                                  TvnOperandRelativeOption relative,
                                                                  uint32_t returnType, unsigned char* countOut)
{
    // Operands used as a relative index are always read as signed integers. Other operands take
    // the type the current opcode gives their position.
    const TvnOperandType expected =
        relative == kRelativeIndexOperand ? kTvnOperandInt : GetOperandType(GetCurrentOpcodeToken(), position);
    unsigned char count = 0;
    std::string text;
    if (operand.IsLiteral())
    {
        TvnOperandType literalType = expected;
        if (expected == kTvnOperandAsRegister)
            literalType = operand.GetType() == 4 ? kTvnOperandUint : kTvnOperandFloat;
        const unsigned int* tokens = operand.GetTokens();
        text = ParseAsLiteral(operand, count, tokens ? tokens[0] : 0, tokens, usage, literalType);
    }
    else
    {
        const unsigned type = operand.GetType();
        const uint32_t packed = GetOperandName(operand, text, GetOperandUsedComponentMask(operand, usage));
        // Unpacks the PackName fields returned by GetOperandName. brackets can still be turned off
        // below after a per-vertex index is written.
        bool brackets = (packed & 0xFF) != 0;
        unsigned firstPrinted = (packed >> 8) & 0xFF;
        const int bias = int((packed >> 16) & 0xFF);
        // The immediate constant buffer is a constant array: a constant index must lie inside it.
        if (type == kTypeImmediateConstantBuffer && mICBVectors != 0 && operand.GetIndexRepresentation(0) == 0 &&
            uint32_t(operand.GetIndexImm32(0)) >= mICBVectors)
            RefuseInstruction(stringf("icb[%u] outside the %u vectors of the immediate constant buffer",
                                      uint32_t(operand.GetIndexImm32(0)), mICBVectors));
        const bool indexed = IsOperandIndexed(operand);
        const bool perVertex = IsPerVertexInput(operand);
        const bool hullPerVertex = perVertex && mProgramType == kHull;
        // Two-dimensional control-point varyings already have their first index in the name, so
        // printing starts at dimension 1.
        if (IsControlPointVarying(operand) && operand.GetIndexDimension() == 2 && firstPrinted == 0)
            firstPrinted = 1;
        // At most three index dimensions are printed.
        for (unsigned d = firstPrinted; d < operand.GetIndexDimension() && d < 3; ++d)
        {
            const unsigned representation = operand.GetIndexRepresentation(d);
            // The bias from the name record is taken from the dimension 0 index only. For example,
            // an immediate 5 with bias 2 prints "[3]".
            const int value = int(uint32_t(operand.GetIndexImmediate(d))) - (d == 0 ? bias : 0);
            char digits[16];
            switch (representation)
            {
            case 0:
                // An immediate dimension 0 index is printed only for indexed operands. For the
                // others, the register number is already part of the identifier.
                if (d != 0 || indexed)
                {
                    std::snprintf(digits, sizeof(digits), "%d", value);
                    text += brackets ? "[" + std::string(digits) + "]" : std::string(digits);
                }
                break;
            case 2:
            case 3:
            {
                TvnDXBCShaderOperand index;
                std::string indexText;
                // The index operand is rendered by recursion as a single component. Its relative
                // option makes it signed, and return type 9 keeps that expected type for the cast.
                // If it cannot be found, the walk fails and the index text stays empty.
                if (GetRelativeIndexOperand(operand, d, index))
                    indexText = GetRegularOperandString(position, index, kUsageFirst1, kModifiersAfterCast,
                                                        kRelativeIndexOperand, 9, nullptr);
                else
                    FailWalk();
                if (brackets)
                    text += "[";
                if (hullPerVertex)
                {
                    text += "groupInputControlPointOffset + ";
                    (mPhase == kPhaseControlPoint ? mControlPointPhaseInputOffset : mForkJoinPhaseInputOffset) = true;
                }
                // Representation 3 prints an immediate offset plus the relative index, such as "[4
                // + r1.x]". Representation 2 prints only the relative index, less any bias.
                if (representation == 3)
                {
                    std::snprintf(digits, sizeof(digits), "%d", value);
                    text += std::string(digits) + " + " + indexText;
                }
                else
                {
                    text += indexText;
                    if (d == 0 && bias != 0)
                        text += stringf(" - %u", unsigned(bias));
                }
                if (brackets)
                    text += "]";
                // A per-vertex index closes the vertex selection with ".v". Any later dimension,
                // such as the register number, is then appended without brackets.
                if (perVertex)
                {
                    text += ".v";
                    brackets = false;
                }
                break;
            }
            default: break;
            }
        }

        if (!IsOperandScalar(operand))
        {
            const std::string swizzle = GetSwizzleStringForNonLiteralNonScalar(operand, usage, count, 0);
            // For indexable temporaries outside hull programs, the widest component read is
            // recorded on the array's entry, if it has one.
            if (type == kTypeIndexableTemp && mProgramType != kHull)
            {
                const auto it = mIndexables.find(unsigned(operand.GetIndexImm32(0)));
                if (it != mIndexables.end())
                    it->second.widest = std::max(it->second.widest, SwizzleWidth(swizzle));
            }
            else if (type == kTypeImmediateConstantBuffer)
            {
                // Reads of the immediate constant buffer record the widest component used, insert
                // the helper texts and wrap the element in TvnWidenSample before the swizzle is
                // appended.
                mICBComponents = std::max(mICBComponents, SwizzleWidth(swizzle));
                InsertHelperFunction(kVectorHelpers);
                InsertHelperFunction(kFunctionWidenSample);
                text = "TvnWidenSample(" + text + ")";
            }
            text += swizzle;
        }
        else
        {
            // A scalar operand read into two or more components is wrapped in the constructor that
            // GetCastForScalar returns, which widens it.
            const std::string cast = GetCastForScalar(operand, usage, expected, count);
            if (count >= 2)
                text = cast + "(" + text + ")";
        }
    }

    // Return type 9 means the cast follows the expected type, with "as register" meaning no cast.
    // Any other value is mapped as a resource return type.
    const TvnOperandType castType =
        returnType == 9 ? (expected == kTvnOperandAsRegister ? kTvnOperandNone : expected)
                        : ResourceReturnTypeToOperandType(returnType);
    // Literals are cast only when they were read as registers.
    text = ResolveNegationAndBitCasting(operand, apply, text, usage, castType, count,
                                        expected == kTvnOperandAsRegister);
    if (countOut)
        *countOut = count;
    return text;
}

std::string TvnDXBCShaderTranslatorMetal::GetFloatRegisterString(const TvnDXBCShaderOperand& operand,
                                                                 unsigned char count) const
{
    // Only registers declared as 32-bit integers need reinterpreting into float. Float and any
    // other type are returned as the bare placeholder.
    const D3D_REGISTER_COMPONENT_TYPE type = GetOperandComponentType(operand);
    if (type == D3D_REGISTER_COMPONENT_UINT32 || type == D3D_REGISTER_COMPONENT_SINT32)
        return "as_type<" + GetCastForSize(kTvnOperandFloat, count, kTvnMinPrecisionDefault) + ">(%s)";
    return "%s";
}

std::string TvnDXBCShaderTranslatorMetal::GetIntRegisterString(const TvnDXBCShaderOperand& operand,
                                                               unsigned char count) const
{
    const D3D_REGISTER_COMPONENT_TYPE type = GetOperandComponentType(operand);
    // Unsigned and float registers are reinterpreted as signed integers, keeping their bits.
    if (type == D3D_REGISTER_COMPONENT_UINT32 || type == D3D_REGISTER_COMPONENT_FLOAT32)
        return "as_type<" + GetCastForSize(kTvnOperandInt, count, kTvnMinPrecisionDefault) + ">(%s)";
    return "%s";
}

std::string TvnDXBCShaderTranslatorMetal::GetUIntRegisterString(const TvnDXBCShaderOperand& operand,
                                                                unsigned char count) const
{
    const D3D_REGISTER_COMPONENT_TYPE type = GetOperandComponentType(operand);
    const std::string uintType = GetCastForSize(kTvnOperandUint, count, kTvnMinPrecisionDefault);
    if (type == D3D_REGISTER_COMPONENT_SINT32)
        return "as_type<" + uintType + ">(%s)";
    if (type == D3D_REGISTER_COMPONENT_FLOAT32)
    {
        // A float operand whose min-precision value is 1 is first converted to full float, and
        // those bits are then reinterpreted as unsigned.
        if (operand.GetMinPrecision() == 1)
            return "as_type<" + uintType + ">(" + GetCastForSize(kTvnOperandFloat, count, kTvnMinPrecisionDefault) +
                   "(%s))";
        return "as_type<" + uintType + ">(%s)";
    }
    return "%s";
}

// Applies the operand's source modifier and the bit cast to the requested type, in an order chosen
// by apply. text is updated in place and also returned.
std::string TvnDXBCShaderTranslatorMetal::ResolveNegationAndBitCasting(const TvnDXBCShaderOperand& operand,
                                                                       TvnOperandApplyModifiersOption apply,
                                                                       std::string& text, TvnOperandUsage usage,
                                                                       TvnOperandType type, unsigned char count,
                                                                       bool castLiteral)
{
    const D3D_REGISTER_COMPONENT_TYPE component = GetOperandComponentType(operand);
    // Literals never carry a modifier. Values 1, 2 and 3 give negation, absolute value and negated
    // absolute value.
    const unsigned modifier = operand.IsLiteral() ? 0 : operand.GetModifier();
    const auto applyModifier = [modifier](const std::string& value)
    {
        switch (modifier)
        {
        case 1: return "-" + value;
        case 2: return "abs(" + value + ")";
        case 3: return "-abs(" + value + ")";
        default: return value;
        }
    };
    const auto substitute = [](const std::string& format, const std::string& value)
    {
        const size_t at = format.find("%s");
        // Only the first "%s" is replaced. A format without one comes back unchanged.
        return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
    };
    const bool modifiersInFloat = apply == kModifiersInFloatBeforeCast || apply == kModifiersInFloatNoCast;
    // Here the modifier has to act on float bits. A non-float register is reinterpreted as float,
    // modified, and reinterpreted back. For example, a negated signed register becomes
    // as_type<int>(-as_type<float>(r)).
    if (modifiersInFloat && modifier != 0)
    {
        const bool isFloat = component == D3D_REGISTER_COMPONENT_FLOAT32;
        if (!isFloat)
            text = "as_type<" + GetCastForSize(kTvnOperandFloat, count, kTvnMinPrecisionDefault) + ">(" + text + ")";
        text = applyModifier(text);
        if (!isFloat)
            text = "as_type<" + GetCastForSize(ComponentTypeToTvnOperandType(component), count, kTvnMinPrecisionDefault) +
                   ">(" + text + ")";
    }
    // The cast is skipped for destinations, during declaration processing, when apply forbids it,
    // and for literals not read as registers. It is applied only when the register's component
    // type differs from the requested one.
    if ((!operand.IsLiteral() || castLiteral) && apply != kModifiersInFloatNoCast && usage != kUsageDestination &&
        usage != kUsageSecondDestination && !InDCLPhase())
    {
        if (type == kTvnOperandUint && component != D3D_REGISTER_COMPONENT_UINT32)
            text = substitute(GetUIntRegisterString(operand, count), text);
        else if (type == kTvnOperandInt && component != D3D_REGISTER_COMPONENT_SINT32)
            text = substitute(GetIntRegisterString(operand, count), text);
        else if (type == kTvnOperandFloat && component != D3D_REGISTER_COMPONENT_FLOAT32)
            text = substitute(GetFloatRegisterString(operand, count), text);
    }
    // In the other modes the modifier wraps the already-cast text. For example, a negated unsigned
    // register read as int gives "-as_type<int>(r)".
    if (!modifiersInFloat && modifier != 0)
        text = applyModifier(text);
    return text;
}

// Works on the current destination operand.
void TvnDXBCShaderTranslatorMetal::AddDestinationModifiers(TvnOperandType type, TvnOperandMinPrecision precision)
{
    AddDestinationModifiers(type, mDestination, precision);
}

// Rewrites mExpressionText in place, so the full right-hand expression must be built before this
// is called.
void TvnDXBCShaderTranslatorMetal::AddDestinationModifiers(TvnOperandType type,
                                                           const TvnDXBCShaderOperand& destination,
                                                           TvnOperandMinPrecision precision)
{
    if (type == kTvnOperandAsRegister)
        type = GetOperandType(GetCurrentOpcodeToken(), 0);
    const TvnOperandType target = ComponentTypeToTvnOperandType(GetOperandComponentType(destination));
    const unsigned char n = destination.GetCount();
    std::string& e = mExpressionText;
    bool saturatedNonFloat = false;
    if (IsCurrentOpcodeSAT())
    {
        // saturate works on floats, so a non-float result is first reinterpreted as float, and the
        // flag records that it must be reinterpreted back.
        if (type != kTvnOperandFloat)
        {
            e = "as_type<" + GetCastForSize(kTvnOperandFloat, n, kTvnMinPrecisionDefault) + ">(" + e + ")";
            saturatedNonFloat = true;
        }
        e = "saturate(" + e + ")";
    }
    const bool known = type == kTvnOperandFloat || type == kTvnOperandInt || type == kTvnOperandUint;
    // The result is reinterpreted into the destination's component type when a known type differs
    // from it. It is also reinterpreted when a saturated non-float result would otherwise stay
    // float. For example, an int result saturated into an int destination gives
    // as_type<int>(saturate(as_type<float>(e))).
    if ((known && type != target) || ((type == target || type == kTvnOperandNone) && saturatedNonFloat))
        e = "as_type<" + GetCastForSize(target, n, kTvnMinPrecisionDefault) + ">(" + e + ")";
    // After the bit casts, a value converts into the destination's float precision. A
    // default-precision value written to a destination whose min precision is 1 goes to half, when
    // the device supports it, and a half value written to a default destination goes to float.
    if (precision == kTvnMinPrecisionDefault && destination.GetMinPrecision() == 1)
        e = GetCastForSize(kTvnOperandFloat, n, kTvnMinPrecisionFloat16) + "(" + e + ")";
    else if (precision == kTvnMinPrecisionFloat16 && destination.GetMinPrecision() == 0)
        e = GetCastForSize(kTvnOperandFloat, n, kTvnMinPrecisionDefault) + "(" + e + ")";
}

const char* TvnDXBCShaderTranslatorMetal::GetUnpackFunctionForBufferTexture(Vodir3D::Format format)
{
    // Maps the numeric format value to the Metal function or type name used to turn a stored
    // element into shader values. Unlisted formats give an empty string.
    switch (uint32_t(format))
    {
    case 5: case 12: return "uint";
    case 6: case 13: return "int";
    case 14: return "float";
    case 17: case 42: return "unpack_unorm4x8_to_float";
    case 18: case 44: return "unpack_snorm4x8_to_float";
    case 19: case 37: return "uint2";
    case 20: case 38: return "int2";
    case 22: return "unpack_unorm565_to_float";
    case 35: return "unpack_unorm2x16_to_float";
    case 36: return "unpack_snorm2x16_to_float";
    case 40: return "float2";
    case 43: return "unpack_unorm4x8_srgb_to_float";
    case 45: case 71: return "uint4";
    case 46: case 72: return "int4";
    case 58: return "unpack_unorm10a2_to_float";
    case 60: return "unpack_uint10a2_to_uint4";
    case 74: return "float4";
    case 76: return "uint3";
    case 77: return "int3";
    case 78: return "float3";
    default: return "";
    }
}

const char* TvnDXBCShaderTranslatorMetal::GetPackFunctionForBufferTexture(Vodir3D::Format format)
{
    // Maps the numeric format value to the Metal function or type name used to turn shader values
    // into a stored element. Unlisted formats give an empty string, and this table lists fewer
    // formats than the unpack table.
    switch (uint32_t(format))
    {
    case 5: return "uchar";
    case 6: return "char";
    case 12: return "ushort";
    case 13: return "short";
    case 14: return "half";
    case 19: return "uchar2";
    case 20: return "char2";
    case 22: return "pack_float_to_unorm565";
    case 35: return "pack_float_to_unorm2x16";
    case 36: return "pack_float_to_snorm2x16";
    case 37: return "ushort2";
    case 38: return "short2";
    case 40: return "half2";
    case 42: return "pack_float_to_unorm4x8";
    case 43: return "pack_float_to_srgb_unorm4x8";
    case 44: return "pack_float_to_snorm4x8";
    case 45: return "uchar4";
    case 46: return "char4";
    case 58: return "pack_float_to_unorm10a2";
    case 60: return "pack_uint4_to_uint10a2";
    case 71: return "ushort4";
    case 72: return "short4";
    case 74: return "half4";
    case 76: return "packed_uint3";
    case 77: return "packed_int3";
    case 78: return "packed_float3";
    default: return "";
    }
}

const char* TvnDXBCShaderTranslatorMetal::GetElementTypeForBufferTexture(Vodir3D::Format format)
{
    // Gives the Metal type of one stored element per format. Several packed formats are stored as
    // a single ushort or uint word, and unlisted formats give the unimplemented marker rather than
    // an empty string.
    switch (uint32_t(format))
    {
    case 5: return "uchar";
    case 6: return "char";
    case 12: case 17: case 18: case 22: return "ushort";
    case 13: return "short";
    case 14: return "half";
    case 19: return "uchar2";
    case 20: return "char2";
    case 31: case 35: case 36: case 42: case 43: case 44: case 58: case 60: return "uint";
    case 32: return "int";
    case 33: return "float";
    case 37: return "ushort2";
    case 38: return "short2";
    case 40: return "half2";
    case 45: return "uchar4";
    case 46: return "char4";
    case 65: return "uint2";
    case 66: return "int2";
    case 67: return "float2";
    case 71: return "ushort4";
    case 72: return "short4";
    case 74: return "half4";
    case 76: return "packed_uint3";
    case 77: return "packed_int3";
    case 78: return "packed_float3";
    case 80: return "uint4";
    case 81: return "int4";
    case 82: return "float4";
    default: return "<< UNIMPLEMENTED >>";
    }
}
