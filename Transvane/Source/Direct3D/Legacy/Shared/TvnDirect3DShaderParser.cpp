/*
 * Turns shader-model 1-3 token streams into assembly-style text. SetBinary copies the tokens and
 * caches the version fields, and SelectRow maps an opcode to a row of the opcode table, choosing
 * by version among rows that share an opcode. DasmOperand renders one parameter token with its
 * modifiers, register name, relative address, write mask or swizzle. OpcodeString joins these into
 * one instruction, and Disassemble walks the whole copy calling it. Reads of the copy are bounded
 * by a count of available words, and missing operand tokens read as zero.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderParser.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

namespace
{
// Rows of name, operand count and opcode, ended by a null-name row that every lookup stops at.
// Some opcodes have several rows (tex/texld, texcoord/texcrd, sincos). A search by opcode alone
// finds only the first of them, so SelectRow picks the others by name and count.
const shaderOpcode_t sOpcodeList[] = {
    {"def", 5, 81},          {"defi", 5, 48},         {"defb", 2, 47},        {"dcl", 2, 31},
    {"add", 3, 2},           {"dp3", 3, 8},           {"dp4", 3, 9},          {"dst", 3, 17},
    {"frc", 2, 19},          {"lit", 2, 16},          {"mad", 4, 4},          {"max", 3, 11},
    {"min", 3, 10},          {"mov", 2, 1},           {"mul", 3, 5},          {"nop", 0, 0},
    {"rcp", 2, 6},           {"rsq", 2, 7},           {"sge", 3, 13},         {"slt", 3, 12},
    {"sub", 3, 3},           {"exp", 2, 14},          {"expp", 2, 78},        {"log", 2, 15},
    {"logp", 2, 79},         {"m3x2", 3, 24},         {"m3x3", 3, 23},        {"m3x4", 3, 22},
    {"m4x3", 3, 21},         {"m4x4", 3, 20},         {"abs", 2, 35},         {"break", 0, 44},
    {"breakp", 1, 96},       {"breakc", 2, 45},       {"crs", 3, 33},         {"lrp", 4, 18},
    {"mova", 2, 46},         {"nrm", 2, 36},          {"pow", 3, 32},         {"sgn", 4, 34},
    {"sincos", 4, 37},       {"sincos", 2, 37},       {"call", 1, 25},        {"callnz", 2, 26},
    {"else", 0, 42},         {"endif", 0, 43},        {"endloop", 0, 29},     {"endrep", 0, 39},
    {"if", 1, 40},           {"if_comp", 2, 41},      {"label", 1, 30},       {"loop", 2, 27},
    {"rep", 1, 38},          {"ret", 0, 28},          {"setp", 3, 94},        {"bem", 3, 89},
    {"cmp", 4, 88},          {"cnd", 4, 80},          {"dp2add", 4, 90},      {"dsx", 2, 91},
    {"dsy", 2, 92},          {"phase", 0, 65533},     {"tex", 1, 66},         {"texld", 2, 66},
    {"texld", 3, 66},        {"texldd", 5, 93},       {"texkill", 1, 65},     {"texcoord", 1, 64},
    {"texcrd", 2, 64},       {"texdepth", 1, 87},     {"texdp3", 2, 85},      {"texdp3tex", 2, 83},
    {"texm3x2depth", 2, 84}, {"texm3x2pad", 2, 71},   {"texm3x2tex", 2, 72},  {"texm3x3", 2, 86},
    {"texm3x3pad", 2, 73},   {"texm3x3spec", 3, 76},  {"texm3x3tex", 2, 74},  {"texm3x3vspec", 2, 77},
    {"texreg2ar", 2, 69},    {"texreg2gb", 2, 70},    {"texreg2rgb", 2, 82},  {"texbem", 2, 67},
    {"texbeml", 2, 68},      {"texldl", 3, 95},       {nullptr, 0, 0},
};
// The count includes the terminator: 86 instruction rows plus the null row, so adding or removing
// a row means changing this number.
static_assert(std::size(sOpcodeList) == 87);

// A register prefix used in disassembly. It matches a register type and, when number is not
// negative, only that exact register number.
struct RegisterName
{
    const char* name;
    unsigned int type;
    int number; // -1: any number, printed
};
// Searched in order, so the first row of a type wins: type 3 prints as a and type 6 as oT unless
// DasmOperand overrides them. Type 4 matches only numbers 0-2, so any other number prints as
// unknown. Type 17 gives vPos for 0 and vFace for 1.
const RegisterName sRegisterList[] = {
    {"r", 0, -1},     {"v", 1, -1},      {"c", 2, -1},     {"a", 3, -1},     {"t", 3, -1},    {"oPos", 4, 0},
    {"oFog", 4, 1},   {"oPts", 4, 2},    {"oD", 5, -1},    {"oT", 6, -1},    {"o", 6, -1},    {"i", 7, -1},
    {"oC", 8, -1},    {"oDepth", 9, 0},  {"s", 10, -1},    {"b", 14, -1},    {"aL", 15, 0},   {"vFace", 17, 1},
    {"vPos", 17, 0},  {"l", 18, -1},     {"p", 19, -1},    {nullptr, 0, 0},
};

// Indexed by the declaration's four-bit usage field; usages 14 and 15 fall outside and print no
// suffix.
const char* const sUsageMapping[14] = {"position", "blendweight", "blendindices", "normal",   "psize",
                                       "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                       "color",    "fog",         "depth",        "sample"};

// Four-bit destination shift field: 1-3 print x2, x4, x8 and 15, 14, 13 print d2, d4, d8. Zero and
// every other value print nothing.
const char* DstShiftName(unsigned shift)
{
    switch (shift)
    {
    case 1: return "x2";
    case 2: return "x4";
    case 3: return "x8";
    case 15: return "d2";
    case 14: return "d4";
    case 13: return "d8";
    default: return nullptr;
    }
}

// Both tables are indexed by the three-bit comparison field. Index 0 has no operator and its
// suffix prints as UNKNOWN; OpcodeString also sends 7 to index 0.
const char* const kConditionalMapping[7] = {nullptr, ">", "==", ">=", "<", "!=", "<="};
const char* const kConditionalSuffix[7] = {"UNKNOWN", "gt", "eq", "ge", "lt", "ne", "le"};

// Formatting limited to 2,048 characters per call.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf stops at the 2,049-byte buffer and still terminates the text, so longer output is cut
// short, not written past the end.
std::string FormatLine(const char* format, ...)
{
    char buffer[2049];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Linear search that returns null when no row matches; DasmOperand prints that case as << UNKNOWN
// >>.
const RegisterName* FindRegister(unsigned type, unsigned number)
{
    for (const RegisterName* row = sRegisterList; row->name != nullptr; ++row)
        if (row->type == type && (row->number < 0 || unsigned(row->number) == number))
            return row;
    return nullptr;
}

// Component letters, indexed 0-3 by write-mask bit positions and by swizzle selectors.
const char kComponents[] = "xyzw";
} // namespace

// The copy is cleared first, so a rejected stream leaves it empty while the version fields from
// the previous successful call stay as they were.
void TvnDirect3DShaderParser::SetBinary(const unsigned int* tokens, size_t byteLimit)
{
    mTokens.clear();
    // Needs one whole token, and a first token at or above 0xFFFE0000, the same range OpcodeString
    // prints as a version.
    if (tokens == nullptr || byteLimit < 4 || tokens[0] < 0xFFFE0000u)
        return;
    mVersionToken = tokens[0];
    // Example: 0xFFFF0300 gives minor 0, major 3 and, because bit 16 is set, a pixel shader;
    // 0xFFFE0101 is a 1.1 vertex shader.
    mMinorVersion = mVersionToken & 0xFF;
    mMajorVersion = (mVersionToken >> 8) & 0xFF;
    mIsPixelShader = (mVersionToken & 0x10000) != 0;
    const size_t size = TvnGetShaderSize(tokens, byteLimit);
    // The size is in bytes, and any bytes past the last whole token are dropped by the division.
    mTokens.assign(tokens, tokens + size / 4);
}

// Bit 31 marks a parameter, and 0xE4 is the identity swizzle, which GetSwizzleString prints as
// nothing. The five type bits are split back into the two fields GetRegType reads: bits 0-2 go to
// 28-30 and bits 3-4 go to 11-12. The number is masked to 11 bits. Example: type 10, number 2
// gives 0x20000000, 0x800 and 2, which makes 0xA0E40802.
unsigned int TvnDirect3DShaderParser::MakeSourceOperand(_TVNXSHADER_PARAM_REGISTER_TYPE type, unsigned int number)
{
    return 0x80000000u | (0xE4u << 16) | ((unsigned(type) & 7) << 28) | ((unsigned(type) & 0x18) << 8) |
           (number & 0x7FF);
}

// An unknown opcode returns the terminator row, whose null name callers test for. Shared opcodes
// are settled by name and operand count: opcode 66 is texld with 3 operands from major 2, texld
// with 2 for 1.4, and tex with 1 otherwise. Opcode 64 is texcrd for 1.4 and texcoord otherwise.
// Opcode 37 is sincos with 2 operands for major 3 and with 4 otherwise.
const shaderOpcode_t* TvnDirect3DShaderParser::SelectRow(unsigned int opcode) const
{
    const shaderOpcode_t* row = sOpcodeList;
    while (row->name != nullptr && row->opcode != opcode)
        ++row;
    if (row->name == nullptr)
        return row;
    // Major and minor packed together; for example, 1.4 gives 0x104.
    const unsigned version = (mMajorVersion << 8) | mMinorVersion;
    // Falls back to the terminator row when no row has both that name and that count.
    auto find = [](const char* name, unsigned operands)
    {
        const shaderOpcode_t* r = sOpcodeList;
        while (r->name != nullptr && !(std::string_view(r->name) == name && r->operandCount == operands))
            ++r;
        return r;
    };
    switch (opcode)
    {
    case 66:
        if (mMajorVersion >= 2)
            return find("texld", 3);
        return version == 0x104 ? find("texld", 2) : find("tex", 1);
    case 64: return version == 0x104 ? find("texcrd", 2) : find("texcoord", 1);
    case 37: return mMajorVersion == 3 ? find("sincos", 2) : find("sincos", 4);
    default: return row;
    }
}

// The chosen row is copied even when the result is false, so `out` then holds the null-name
// terminator.
bool TvnDirect3DShaderParser::FindOpcodeDesc(unsigned int opcode, shaderOpcode_t* out) const
{
    const shaderOpcode_t* row = SelectRow(opcode);
    if (out != nullptr)
        *out = *row;
    return row->name != nullptr;
}

// The mask sits in bits 16-19. A full mask prints nothing; otherwise the set components print in
// xyzw order, so 0x5 gives .xz and an empty mask leaves a lone dot.
std::string TvnDirect3DShaderParser::GetWritemaskString(unsigned int token)
{
    const unsigned mask = (token >> 16) & 0xF;
    if (mask == 0xF)
        return {};
    std::string text = ".";
    for (unsigned i = 0; i < 4; ++i)
        if ((mask & (1u << i)) != 0)
            text += kComponents[i];
    return text;
}

// Four two-bit selectors sit in bits 16-23, lowest first. Equal selectors, or `single`, print only
// the first one. Example: 0x00 gives .x and 0x1B gives selectors 3, 2, 1, 0, so .wzyx.
std::string TvnDirect3DShaderParser::GetSwizzleString(unsigned int token, bool single)
{
    const unsigned swizzle = (token >> 16) & 0xFF;
    if (swizzle == 0xE4)
        return {};
    unsigned selectors[4];
    for (unsigned i = 0; i < 4; ++i)
        selectors[i] = (swizzle >> (2 * i)) & 3;
    std::string text = ".";
    const bool replicated = selectors[0] == selectors[1] && selectors[1] == selectors[2] && selectors[2] == selectors[3];
    if (single || replicated)
        text += kComponents[selectors[0]];
    else
        for (unsigned selector : selectors)
            text += kComponents[selector];
    return text;
}

// Returns null for 0 or anything above 6, so no operator is produced for those values.
const char* TvnDirect3DShaderParser::GetConditionalNameGLSL(_TVNXSHADER_COMPARISON comparison)
{
    return comparison >= 1 && comparison <= 6 ? kConditionalMapping[comparison] : nullptr;
}

// For a destination, the shift, _sat, _pp and _centroid suffixes come first, because they attach
// to the instruction name, and then a space. For a source, the space comes first, then a prefix
// taken from the modifier field. After that come the register with any relative address, then the
// write mask, or the source suffix and swizzle. A token without bit 31 gives empty text.
std::string TvnDirect3DShaderParser::DasmOperand(unsigned int token, unsigned int relativeToken, bool isDestination,
                                                 bool* usedRelativeToken) const
{
    // Cleared first, so OpcodeString never skips a token on a stale true, including on the early
    // return below.
    if (usedRelativeToken != nullptr)
        *usedRelativeToken = false;
    if ((token & 0x80000000u) == 0)
        return {};
    std::string text;
    // Bits 24-27 hold the shift for a destination and the source modifier for a source.
    const unsigned modifier = (token >> 24) & 0xF;
    if (isDestination)
    {
        if (const char* shift = DstShiftName(modifier))
            text += FormatLine("_%s", shift);
        if (token & (1u << 20))
            text += "_sat";
        if (token & (1u << 21))
            text += "_pp";
        if (token & (1u << 22))
            text += "_centroid";
    }
    // Separates the instruction name, or the comma OpcodeString writes, from the register text.
    text += ' ';
    if (!isDestination)
    {
        // Modifiers 1, 3, 5 and 8 print a minus and 6 prints 1-. Modifiers 11 and 12 open an abs
        // that is closed after the swizzle at the end, and 13 prints !.
        switch (modifier)
        {
        case 1:
        case 3:
        case 5:
        case 8: text += '-'; break;
        case 6: text += "1-"; break;
        case 11: text += "abs("; break;
        case 12: text += "-abs("; break;
        case 13: text += '!'; break;
        default: break;
        }
    }

    const unsigned type = GetRegType(token);
    const unsigned number = GetRegNum(token);
    const char* name = nullptr;
    bool printsNumber = true;
    // These overrides take precedence over the table: type 3 prints as t in pixel shaders, and
    // type 6 prints as o in shader model 3.
    if (type == TVNXSPR_TEXTURE && mIsPixelShader)
        name = "t";
    else if (type == TVNXSPR_OUTPUT && mMajorVersion == 3)
        name = "o";
    else if (const RegisterName* row = FindRegister(type, number))
    {
        name = row->name;
        // Rows with a fixed number, such as oPos or vFace, print no number.
        printsNumber = row->number < 0;
    }
    if (name == nullptr)
        text += FormatLine("<< UNKNOWN >>%u", number);
    else
    {
        text += name;
        if (printsNumber)
        {
            // Bit 13 marks relative addressing. Shader model 1 always prints a0.x and reads no
            // extra token. Later models describe the address register in the following token and
            // report it as used, so the caller skips it.
            if ((token & (1u << 13)) == 0)
                text += FormatLine("%d", int(number));
            else
            {
                std::string address;
                if (mMajorVersion == 1)
                    address = "a0.x";
                else
                {
                    const unsigned relType = GetRegType(relativeToken);
                    const unsigned relNumber = GetRegNum(relativeToken);
                    const RegisterName* rel = FindRegister(relType, relNumber);
                    address = rel != nullptr ? rel->name : "<< UNKNOWN >>";
                    // Only type 3 address registers print their number; others, such as aL, print
                    // the name alone before the swizzle.
                    if (relType == TVNXSPR_ADDR)
                        address += FormatLine("%u", relNumber);
                    address += GetSwizzleString(relativeToken, false);
                    if (usedRelativeToken != nullptr)
                        *usedRelativeToken = true;
                }
                // Input and constant registers print as an indexed name, for example c5[a0.x].
                // Other types print as [a0.x + 5].
                if (type == TVNXSPR_INPUT || type == TVNXSPR_CONST || type == TVNXSPR_CONSTINT ||
                    type == TVNXSPR_CONSTBOOL)
                    text += FormatLine("%d[%s]", int(number), address.c_str());
                else
                    text += FormatLine("[%s + %d]", address.c_str(), int(number));
            }
        }
    }

    if (isDestination)
        text += GetWritemaskString(token);
    else
    {
        // Modifiers 3, 5 and 8 combine the minus printed earlier with the suffix printed here.
        switch (modifier)
        {
        case 2:
        case 3: text += "_bias"; break;
        case 4:
        case 5: text += "_bx2"; break;
        case 7:
        case 8: text += "_x2"; break;
        case 9: text += "_dz"; break;
        case 10: text += "_dw"; break;
        default: break;
        }
        text += GetSwizzleString(token, false);
        if (modifier == 11 || modifier == 12)
            text += ')';
    }
    return text;
}

// std::less gives a total order, so comparing a pointer from outside the copy against the copy's
// range is well defined. Inside the copy, the available count runs to its end; outside it, the
// count is effectively unbounded.
std::string TvnDirect3DShaderParser::GetOpcodeString(const unsigned int* token) const
{
    if (token == nullptr)
        return {};
    size_t available = SIZE_MAX / sizeof(unsigned int);
    if (!mTokens.empty() && std::less_equal<>()(mTokens.data(), token) &&
        std::less<>()(token, mTokens.data() + mTokens.size()))
        available = size_t(mTokens.data() + mTokens.size() - token);
    return OpcodeString(token, available);
}

// Reads stay within `available` or fall back to zero, so a truncated instruction prints with zeros
// or fewer operands, and a truncated comment gives empty text.
std::string TvnDirect3DShaderParser::OpcodeString(const unsigned int* token, size_t available) const
{
    // Comments are skipped.
    while (available > 0 && (token[0] & 0xFFFF) == kTvnOpComment)
    {
        // The comment length in bits 16-30 counts words after the comment token itself, so one
        // word is added for the token.
        const size_t words = 1 + size_t((token[0] >> 16) & 0x7FFF);
        if (words > available)
            return {};
        token += words;
        available -= words;
    }
    if (available == 0)
        return {};
    const unsigned t = token[0];
    // Version token text, for example 0xFFFF0200 prints as ps_2_0.
    if (t >= 0xFFFE0000u)
        return FormatLine("%s_%u_%u", (t & 0x10000) != 0 ? "ps" : "vs", (t >> 8) & 0xFF, t & 0xFF);
    if (t == kTvnOpEnd)
        return "<end>";

    // Words past the end read as zero, so a cut-off def prints zeros.
    auto at = [&](size_t i) -> unsigned { return i < available ? token[i] : 0u; };
    const unsigned opcode = GetOpcodeFromToken(t);
    // A dcl instruction is followed by a declaration token and then the register token.
    if (opcode == kTvnOpDcl)
    {
        const unsigned declaration = at(1);
        const unsigned reg = at(2);
        const unsigned type = GetRegType(reg);
        // The usage is in bits 0-3 and the usage index in bits 16-19.
        const unsigned usage = declaration & 0xF;
        const unsigned usageIndex = (declaration >> 16) & 0xF;
        std::string text = "dcl";
        auto usageSuffix = [&]
        {
            if (usage < std::size(sUsageMapping))
                text += FormatLine("_%s%d", sUsageMapping[usage], int(usageIndex));
        };
        // Inputs of 2.x pixel shaders print no usage, and texture and misc registers never do.
        // Samplers print the texture kind from bits 27-30. Every other register prints usage and
        // index, so usage 5 with index 1 gives _texcoord1.
        if (type == TVNXSPR_INPUT)
        {
            if (!(mIsPixelShader && mMajorVersion == 2))
                usageSuffix();
        }
        else if (type == TVNXSPR_TEXTURE || type == TVNXSPR_MISCTYPE)
        {
        }
        else if (type == TVNXSPR_SAMPLER)
        {
            switch ((declaration >> 27) & 0xF)
            {
            case 2: text += "_2d"; break;
            case 3: text += "_cube"; break;
            case 4: text += "_volume"; break;
            default: break;
            }
        }
        else
            usageSuffix();
        // The register is rendered as a destination, so its write mask follows, as in
        // dcl_texcoord1 v1.xy.
        return text + DasmOperand(reg, 0, true, nullptr);
    }
    if (opcode == kTvnOpDefB)
        return FormatLine("defb%s, %s", DasmOperand(at(1), 0, true, nullptr).c_str(),
                          at(2) != 0 ? "true" : "false");
    if (opcode == kTvnOpDefI)
        return FormatLine("defi%s, %d, %d, %d, %d", DasmOperand(at(1), 0, true, nullptr).c_str(), int(at(2)),
                          int(at(3)), int(at(4)), int(at(5)));
    // The four words are reinterpreted as floats; nine significant digits are enough for each
    // float to round-trip.
    if (opcode == kTvnOpDef)
        return FormatLine("def%s, %.9g, %.9g, %.9g, %.9g", DasmOperand(at(1), 0, true, nullptr).c_str(),
                          double(std::bit_cast<float>(at(2))), double(std::bit_cast<float>(at(3))),
                          double(std::bit_cast<float>(at(4))), double(std::bit_cast<float>(at(5))));

    std::string text;
    // Bit 30 prints as a leading plus.
    if (t & (1u << 30))
        text += '+';
    // An opcode that is not in the table prints no name, but its operands are still listed.
    const shaderOpcode_t* row = SelectRow(opcode);
    if (row->name != nullptr)
    {
        const unsigned comparison = GetComparisonFromToken(t);
        // A comparison value of 7 is outside the table and prints as UNKNOWN.
        const char* suffix = kConditionalSuffix[comparison <= 6 ? comparison : 0];
        if (opcode == 41)
            text += FormatLine("if_%s", suffix);
        else if (opcode == 45)
            text += FormatLine("break_%s", suffix);
        else if (opcode == 66 && mMajorVersion >= 2 && ((t >> 16) & 0xFF) == 2)
            text += "texldb";
        else if (opcode == 66 && mMajorVersion >= 2 && ((t >> 16) & 0xFF) == 1)
            text += "texldp";
        else
            text += row->name;
    }
    // Shader model 1 takes the count from the table, and later models from bits 24-27. The loop
    // treats the count as tokens, so a consumed relative-address token counts as written. Example:
    // mov r0, c0[a0.x] in shader model 2 has length 3.
    const size_t operands = mMajorVersion == 1 ? row->operandCount : GetOpcodeLengthFromToken(t);
    // loop, rep, if, if_comp and breakc have no destination, so their first operand is rendered as
    // a source.
    const bool firstIsSource = opcode == 27 || opcode == 38 || opcode == 40 || opcode == 41 || opcode == 45;
    size_t index = 1;
    for (size_t written = 0; written < operands && index < available; ++written)
    {
        bool usedRelative = false;
        const bool destination = written == 0 && !firstIsSource;
        if (written > 0)
            text += ',';
        text += DasmOperand(token[index], at(index + 1), destination, &usedRelative);
        index += usedRelative ? 2 : 1;
        if (usedRelative)
            ++written;
    }
    return text;
}

// Comments produce no line. The first token prints as the version and advances one word. After it,
// each instruction advances by TvnShaderInstructionWords, and a count of zero stops the walk so a
// malformed stream cannot loop forever. The walk also stops after printing the end token.
std::vector<std::string> TvnDirect3DShaderParser::Disassemble() const
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < mTokens.size())
    {
        const unsigned t = mTokens[at];
        if ((t & 0xFFFF) == kTvnOpComment)
        {
            const size_t words = TvnShaderInstructionWords(&mTokens[at], mTokens.size() - at);
            if (words == 0)
                break;
            at += words;
            continue;
        }
        lines.push_back(OpcodeString(&mTokens[at], mTokens.size() - at));
        // The end token is only looked for after the version token.
        if (at > 0 && t == kTvnOpEnd)
            break;
        size_t words = 1;
        if (at > 0)
        {
            // Shader model 2 and later: the length field; shader model 1: the operand tokens.
            words = TvnShaderInstructionWords(&mTokens[at], mTokens.size() - at);
            if (words == 0)
                break;
        }
        at += words;
    }
    return lines;
}
