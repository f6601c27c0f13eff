// The token, operand-type and operand-name operations of the reflection.
#include "Direct3D/Shared/TvnD3DShaderReflection.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include <cctype>
#include <cmath>
#include <iterator>
#include <cstring>

namespace
{
// Same opcode ranges as the listing's IsListingDeclaration; IsOpcodeDCL and GetOperandType both
// depend on them.
bool IsDeclarationOpcode(uint32_t opcode)
{
    return (opcode >= 88 && opcode <= 106) || (opcode >= 113 && opcode <= 116) || (opcode >= 143 && opcode <= 162) ||
           opcode == 206;
}

// A linear search; the lists in GetOperandType are short enough for that.
bool InList(uint32_t opcode, std::initializer_list<uint32_t> list)
{
    for (uint32_t entry : list)
        if (entry == opcode)
            return true;
    return false;
}

// Identifiers the generated source uses itself or the shading languages reserve.
bool IsReservedIdentifier(const char* name)
{
    // Exact matches only. The checks after the list also reject the "tvn", "Tvn", "__" and "gl_"
    // prefixes, so a reflection name cannot take over those identifiers.
    static const char* const kReserved[] = {
        "bool", "break", "case", "char", "class", "const", "constant", "continue", "default", "device", "discard",
        "do", "double", "else", "enum", "false", "float", "for", "fragment", "half", "if", "in", "inout", "input",
        "int", "kernel", "long", "main", "namespace", "out", "output", "return", "sampler", "short", "static",
        "struct", "switch", "template", "texture", "thread", "threadgroup", "true", "uint", "uniform", "using",
        "vertex", "void", "while"};
    for (const char* reserved : kReserved)
        if (std::strcmp(name, reserved) == 0)
            return true;
    return std::strncmp(name, "tvn", 3) == 0 || std::strncmp(name, "Tvn", 3) == 0 || std::strncmp(name, "__", 2) == 0 ||
           std::strncmp(name, "gl_", 3) == 0;
}

bool IsPlainIdentifier(const char* name)
{
    // Null or empty names fail here. The casts to uint8_t keep isalpha and isalnum from getting
    // negative char values, which they do not accept.
    if (name == nullptr || !(std::isalpha(uint8_t(name[0])) || name[0] == '_'))
        return false;
    for (const char* c = name; *c; ++c)
        if (!(std::isalnum(uint8_t(*c)) || *c == '_'))
            return false;
    return true;
}

// Register prefixes indexed by the operand type field (bits 12-19). Entries 6, 7, 8 and 30 ("s",
// "res", "cb", "u") are the types that BindingMatchesOperand and GetOperandIdentifier can replace
// with reflection names.
const char* const kOperandTypeNames[] = {"r",
                                         "v",
                                         "o",
                                         "x",
                                         "l",
                                         "d",
                                         "s",
                                         "res",
                                         "cb",
                                         "icb",
                                         "label",
                                         "vPrim",
                                         "oDepth",
                                         "null",
                                         "rasterizer",
                                         "oMask",
                                         "m",
                                         "function_body",
                                         "function_table",
                                         "interface",
                                         "function_input",
                                         "function_output",
                                         "vOutputControlPointID",
                                         "vForkInstanceID",
                                         "vJoinInstanceID",
                                         "vicp",
                                         "vocp",
                                         "input_patch_constant",
                                         "vDomain",
                                         "this",
                                         "u",
                                         "g",
                                         "vThreadID",
                                         "vThreadGroupID",
                                         "vThreadIDInGroup",
                                         "vCoverage",
                                         "vThreadIDInGroupFlattened",
                                         "vGSInstanceID",
                                         "oDepthGE",
                                         "oDepthLE",
                                         "vCycleCounter"};

// A name that the generated source gives a register of its own, such as r3 or cb0.
bool IsRegisterLikeName(const char* name)
{
    // A name is register-like when it is some prefix followed by one or more digits only. Example:
    // "cb0" and "res12" match, while "res" and "r0x" do not.
    for (const char* prefix : kOperandTypeNames)
    {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(name, prefix, length) == 0 && name[length] != 0 &&
            std::strspn(name + length, "0123456789") == std::strlen(name + length))
            return true;
    }
    // "h" followed by digits is reserved too, because GetOperandTypeName can spell temps with "h".
    return name[0] == 'h' && name[1] != 0 && std::strspn(name + 1, "0123456789") == std::strlen(name + 1);
}

// Which D3D_SHADER_INPUT_TYPE values an operand type is declared as.
bool BindingMatchesOperand(uint32_t bindingType, uint32_t operandType)
{
    // Links each input type to the operand type that refers to it: cbuffers to cb, samplers to s,
    // read-only resources to res, and every UAV kind to u. Any other input type never matches.
    switch (bindingType)
    {
    case D3D_SIT_CBUFFER: return operandType == 8;
    case D3D_SIT_TEXTURE:
    case D3D_SIT_STRUCTURED:
    case D3D_SIT_BYTEADDRESS: return operandType == 7;
    case D3D_SIT_SAMPLER: return operandType == 6;
    case D3D_SIT_UAV_RWTYPED:
    case D3D_SIT_UAV_RWSTRUCTURED:
    case D3D_SIT_UAV_RWBYTEADDRESS:
    case D3D_SIT_UAV_APPEND_STRUCTURED:
    case D3D_SIT_UAV_CONSUME_STRUCTURED:
    case D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER: return operandType == 30;
    default: return false;
    }
}
} // namespace

uint32_t TvnD3DShaderReflection::GetOpcodeSize(const unsigned int* token)
{
    // Custom data keeps its length in tokens[1], so two tokens must be readable. Other opcodes use
    // bits 24-30 of the first token.
    return GetOpcodeType(token[0]) == kCustomData ? token[1] : (token[0] >> 24) & 0x7F;
}

uint32_t TvnD3DShaderReflection::GetOpcodeTokenSize(const unsigned int* token)
{
    uint32_t size = 1;
    // Counts the opcode token and every extended token chained by bit 31. Example: bit 31 set on
    // the first token and clear on the second gives 2.
    for (unsigned int previous = token[0]; previous & 0x80000000u; previous = token[size - 1])
        ++size;
    return size;
}

uint32_t TvnD3DShaderReflection::GetOperandSize(const unsigned int* token)
{
    // SIZE_MAX is passed as the available count. The caller must make sure the whole operand lies
    // in the buffer.
    return TvnDXBC::GetOperandSizeChecked(token, SIZE_MAX);
}

// Bits 0-1: 1 means one component and 2 means four. 0 and 3 both give 0.
uint32_t TvnD3DShaderReflection::GetOperandComponentCount(uint32_t token)
{
    const uint32_t count = token & 3;
    return count == 2 ? 4 : count == 1 ? 1 : 0;
}

bool TvnD3DShaderReflection::IsOpcodeDCL(uint32_t token)
{
    const uint32_t opcode = GetOpcodeType(token);
    // Among custom data, only class 3 (the immediate constant buffer) counts as a declaration.
    if (opcode == kCustomData)
        return (token >> 11) == 3;
    return IsDeclarationOpcode(opcode);
}

// Gives the type a literal should be read as for operand position i of an opcode. Position 0 is
// the destination for most instructions. Opcodes not listed anywhere default to float.
TvnOperandType TvnD3DShaderReflection::GetOperandType(uint32_t opcodeToken, uint32_t i)
{
    const uint32_t op = GetOpcodeType(opcodeToken);
    const auto pick = [](bool condition, TvnOperandType a, TvnOperandType b) { return condition ? a : b; };
    // add div dp2 dp3 dp4 exp frc log mad min max mul round_* rsq sqrt sincos rcp deriv_*
    if (InList(op, {0, 14, 15, 16, 17, 25, 26, 47, 50, 51, 52, 56, 64, 65, 66, 67, 68, 75, 77, 129, 11, 12, 122, 123,
                    124, 125}))
        return kTvnOperandFloat;
    // and or xor not mov movc udiv umul umad umax umin ushr ubfe countbits firstbit_hi/lo bfi bfrev swapc breakc
    // continuec discard if ld_raw store_raw ld_structured store_structured atomics dmov dmovc
    if (InList(op, {1, 60, 87, 59, 54, 55, 78, 81, 82, 83, 84, 85, 138, 134, 135, 136, 140, 141, 142, 3, 8, 13, 31,
                    165, 166, 167, 168, 169, 170, 171, 172, 176, 177, 181, 182, 183, 188, 189, 199, 200}))
        return kTvnOperandUint;
    // iadd ieq ige ilt imad imax imin imul ine ineg ishl ishr ibfe case switch *_stream bufinfo
    if (InList(op, {30, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 139, 6, 76, 117, 118, 119, 121}))
        return kTvnOperandInt;
    // cut default else emit emitthencut endif endloop endswitch loop ret retc customdata, declarations
    if (InList(op, {9, 10, 18, 19, 20, 21, 22, 23, 48, 62, 63, 53}) || IsDeclarationOpcode(op))
        return kTvnOperandNone;
    // Conversions and comparisons differ between the destination and the sources. Example: ftoi
    // gives int for position 0 and float otherwise, so "l(1.5)" prints as a float.
    switch (op)
    {
    case 24: case 29: case 49: case 57: case 27: // eq ge lt ne ftoi
        return pick(i == 0, kTvnOperandInt, kTvnOperandFloat);
    case 28: case 130: // ftou f32tof16
        return pick(i == 0, kTvnOperandUint, kTvnOperandFloat);
    case 43: // itof
        return pick(i == 0, kTvnOperandFloat, kTvnOperandInt);
    case 86: case 131: // utof f16tof32
        return pick(i == 0, kTvnOperandFloat, kTvnOperandUint);
    case 79: case 80: // ult uge
        return pick(i == 0, kTvnOperandInt, kTvnOperandUint);
    case 137: // firstbit_shi
        return pick(i == 0, kTvnOperandUint, kTvnOperandInt);
    // For sample-style opcodes, positions 2 and 3 are the resource and sampler, so they get
    // kTvnOperandNone and no literal reading.
    case 69: case 70: case 71: case 72: case 73: case 74: case 108: case 109: case 126: // sample*, lod, gather4(_c)
        return pick(i == 2 || i == 3, kTvnOperandNone, kTvnOperandFloat);
    case 127: // gather4_po
        return i == 2 ? kTvnOperandInt : pick(i == 3 || i == 4, kTvnOperandNone, kTvnOperandFloat);
    case 45: case 46: // ld ld_ms
        return i == 0 ? kTvnOperandFloat : i == 2 ? kTvnOperandNone : kTvnOperandUint;
    case 61: // resinfo
        if (i == 0)
            return ((opcodeToken >> 11) & 3) == 2 ? kTvnOperandUint : kTvnOperandFloat;
        return pick(i == 1, kTvnOperandUint, kTvnOperandFloat);
    case 110: // sample_pos
        return i == 0 ? kTvnOperandFloat : i == 1 ? kTvnOperandNone : kTvnOperandInt;
    case 111: // sample_info
        return pick(i == 0, kTvnOperandFloat, kTvnOperandNone);
    case 163: // ld_uav_typed
        return i == 0 || i == 2 ? kTvnOperandNone : i == 1 ? kTvnOperandUint : kTvnOperandFloat;
    case 164: // store_uav_typed
        return i == 0 ? kTvnOperandNone : i == 1 ? kTvnOperandUint : i == 2 ? kTvnOperandAsRegister : kTvnOperandFloat;
    case 178: case 179: // imm_atomic_alloc imm_atomic_consume
        return pick(i == 0, kTvnOperandUint, kTvnOperandNone);
    case 173: case 174: case 175: // atomic_iadd atomic_imax atomic_imin
        return pick(i == 1, kTvnOperandUint, kTvnOperandInt);
    case 180: case 184: case 185: case 186: case 187: // imm_atomic_iadd exch cmp_exch imax imin
        return pick(i == 2, kTvnOperandUint, kTvnOperandInt);
    default:
        return kTvnOperandFloat;
    }
}

const char* TvnD3DShaderReflection::GetOperandTypeName(uint32_t operandType, TvnOperandMinPrecision precision) const
{
    // An r operand at float16 precision prints as "h" only when the device's capability bit 63 is
    // set. Otherwise it falls back to the table.
    if (operandType == 0 && precision == kTvnMinPrecisionFloat16 && mDevice)
    {
        const Vodir3DDevice* device = mDevice->GetVodir3DDevice();
        if (device && device->GetCapBits()[63])
            return "h";
    }
    return operandType < std::size(kOperandTypeNames) ? kOperandTypeNames[operandType] : "<<UNKNOWN>>";
}

std::string TvnD3DShaderReflection::GetOperandIdentifier(uint32_t operandType, uint32_t reg,
                                                         TvnOperandMinPrecision precision) const
{
    // Reflection names replace sN, resN, cbN and uN only when kFlagUseReflectionIdentifiers is set
    // in mFlags.
    if ((mFlags & kFlagUseReflectionIdentifiers) &&
        (operandType == 6 || operandType == 7 || operandType == 8 || operandType == 30))
    {
        for (const auto& binding : mBindings)
        {
            // The first binding with the same bind point and a matching kind decides. If its name
            // fails any check, break falls back to the numbered form and skips later bindings.
            if (binding.BindPoint != reg || !BindingMatchesOperand(binding.Type, operandType))
                continue;
            // A name goes into the source only when it is a plain identifier that clashes with nothing.
            if (IsPlainIdentifier(binding.Name) && !IsReservedIdentifier(binding.Name) &&
                !IsRegisterLikeName(binding.Name))
                return binding.Name;
            break;
        }
    }
    // The fallback is prefix and register number, such as "cb2", or "h5" under float16.
    size_t length = 0;
    const char* text = stringf(length, "%s%u", GetOperandTypeName(operandType, precision), reg);
    return std::string(text, length);
}

std::string TvnD3DShaderReflection::GetLiteral32String(uint32_t, uint32_t, const void* value, TvnOperandType type)
{
    uint32_t bits;
    std::memcpy(&bits, value, 4);
    size_t length = 0;
    const char* text;
    // Floats print as source-ready literals. 0, 1 and 2 are spelled short, NaN and infinities
    // become division expressions, and other values use "%#.9g" with an f suffix. Example: 0.5
    // gives "0.500000000f".
    if (type == kTvnOperandFloat)
    {
        float f;
        std::memcpy(&f, &bits, 4);
        if (f == 0.0f)
            return "0.f";
        if (f == 1.0f)
            return "1.f";
        if (f == 2.0f)
            return "2.f";
        if (std::isnan(f))
            return "(0.f / 0.f)";
        if (std::isinf(f))
            return f > 0 ? "(1.f / 0.f)" : "(-1.f / 0.f)";
        text = stringf(length, "%#.9gf", double(f));
    }
    else if (type == kTvnOperandInt)
    {
        // Ints 0 to 3 print as one digit. Other values go through int32_t, so 0xFFFFFFFF prints
        // "-1".
        if (bits <= 3)
            return std::string(1, char('0' + bits));
        text = stringf(length, "%d", int32_t(bits));
    }
    else
        text = stringf(length, "0x%08x", bits);
    return std::string(text, length);
}

std::string TvnD3DShaderReflection::GetLiteral64String(uint32_t, uint32_t, const void* value, TvnOperandType)
{
    unsigned long long bits;
    std::memcpy(&bits, value, 8);
    size_t length = 0;
    const char* text = stringf(length, "0x%16llx", bits);
    return std::string(text, length);
}

std::string TvnD3DShaderReflection::GetSwizzleString(uint32_t token)
{
    static const char kLetters[] = "xyzw";
    // Only four-component operands, with bits 0-1 equal to 2, have a swizzle. Others give an empty
    // string.
    if ((token & 3) != 2)
        return {};
    std::string text;
    switch ((token >> 2) & 3)
    {
    case 0:
        // Mask mode names each set bit among bits 4-7 in order. Example: bits 0b0101 give ".xz".
        for (uint32_t c = 0; c < 4; ++c)
            if (token & (1u << (4 + c)))
                text += kLetters[c];
        break;
    // Swizzle mode reads four 2-bit selectors from bit 4. Example: 0xE4 there gives ".xyzw".
    case 1:
        for (uint32_t c = 0; c < 4; ++c)
            text += kLetters[(token >> (4 + 2 * c)) & 3];
        break;
    // Select-one mode prints a single letter chosen by the 2-bit field at bit 4.
    case 2:
        text += kLetters[(token >> 4) & 3];
        break;
    default:
        break;
    }
    // An empty mask or mode 3 gives no dot at all.
    return text.empty() ? text : "." + text;
}
