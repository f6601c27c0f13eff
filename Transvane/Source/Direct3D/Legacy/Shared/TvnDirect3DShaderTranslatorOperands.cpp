// The operand layer of the translator: tokens, destinations and sources with their modifiers, register usage,
// literal constants and the constant table.
#include "Direct3D/Legacy/D3DX/TvnD3DXConstantTable.h"
#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Device/Vodir3DShaderReflection.h"

#include <algorithm>
#include <cstring>

namespace
{
// Operand tokens carry this top bit; GetDestOperand and GetSourceOperand report "Invalid operand
// found" for any token without it, including the 0 that ReadToken returns past the end.
constexpr unsigned kParameterBit = 0x80000000u;
// When bit 13 of a source token is set, GetSourceOperand indexes the register: with a0.x in
// version 1, or with the register and swizzle of one extra token read from the cursor in later
// versions.
constexpr unsigned kRelativeBit = 1u << 13;

// Index of the constant bookkeeping of a register type, or -1.
int ConstantKind(unsigned type)
{
    // The indices 0, 1 and 2 are the order of mConstants that FinalizeConstantUsage reads back as
    // floats, integers and booleans.
    switch (type)
    {
    case TVNXSPR_CONST: return 0;
    case TVNXSPR_CONSTINT: return 1;
    case TVNXSPR_CONSTBOOL: return 2;
    default: return -1;
    }
}

// Pairs a result-shift code from bits 24-27 of a destination token with the wrapper format pushed
// onto mDestModifiers and the macro that defines that wrapper in the output.
struct DestShift
{
    unsigned shift;
    const char* format;
    const char* definition;
};
// Codes 1-3 multiply by 2, 4 and 8, and codes 13-15 multiply by 0.125, 0.25 and 0.5; a code not
// listed here, 0 included, adds no wrapper.
const DestShift kDestShifts[] = {
    {1, "imod_x2(%s)", "\n#define imod_x2(a) (2.0 * (a))\n"},
    {2, "imod_x4(%s)", "\n#define imod_x4(a) (4.0 * (a))\n"},
    {3, "imod_x8(%s)", "\n#define imod_x8(a) (8.0 * (a))\n"},
    {13, "imod_d8(%s)", "\n#define imod_d8(a) (0.125 * (a))\n"},
    {14, "imod_d4(%s)", "\n#define imod_d4(a) (0.25 * (a))\n"},
    {15, "imod_d2(%s)", "\n#define imod_d2(a) (0.5 * (a))\n"},
};
} // namespace

// Reads without advancing; a null cursor, or one at or past mEnd, gives 0 rather than reading
// outside the token stream.
unsigned int TvnDirect3DShaderTranslator::PeekToken(const unsigned int* cursor) const
{
    return cursor != nullptr && cursor < mEnd ? *cursor : 0;
}

// Advances the caller's cursor only on success. Past the end it returns 0 and reports the error
// only once, because mReadPastEnd stays set, so a truncated shader gives one message rather than
// one per missing word.
unsigned int TvnDirect3DShaderTranslator::ReadToken(const unsigned int*& cursor)
{
    if (cursor != nullptr && cursor < mEnd)
        return *cursor++;
    if (!mReadPastEnd)
    {
        mReadPastEnd = true;
        Error("Shader instruction reads past the end of the shader");
    }
    return 0;
}

// Skips comment blocks so that callers see only instruction tokens. A token whose low 16 bits are
// TVNXSIO_COMMENT gives in bits 16-30 the number of words that follow it. The cursor reaching mEnd
// yields TVNXSIO_END.
unsigned int TvnDirect3DShaderTranslator::GetNextToken()
{
    for (;;)
    {
        if (mCursor == nullptr || mCursor >= mEnd)
            return TVNXSIO_END;
        const unsigned token = *mCursor;
        if ((token & 0xFFFF) != TVNXSIO_COMMENT)
        {
            ++mCursor;
            return token;
        }
        // For example, a comment token with length 3 skips 4 words. The skip is clamped to the
        // words that remain, so a length that runs past the end stops at mEnd and ends the loop.
        const size_t skip = 1 + size_t((token >> 16) & 0x7FFF);
        mCursor += std::min<size_t>(skip, size_t(mEnd - mCursor));
    }
}

unsigned int TvnDirect3DShaderTranslator::GetOpcodeLengthFromToken(const unsigned int* token)
{
    // A null token gives length 0.
    return token != nullptr ? TvnDirect3DShaderParser::GetOpcodeLengthFromToken(*token) : 0;
}

// Reads one token and ORs its write mask (bits 16-19) into the register's usage. It pushes the
// shift and saturate wrappers that ModifyExpression later applies, and stores mDestSwizzle for
// source operands of usage 12. It returns the register name plus mask, except for scalar outputs.
std::string TvnDirect3DShaderTranslator::GetDestOperand(const unsigned int*& cursor)
{
    const unsigned token = ReadToken(cursor);
    if ((token & kParameterBit) == 0)
    {
        Error("Invalid operand found");
        // Resetting mDestSwizzle keeps the previous instruction's mask from shaping this
        // instruction's sources.
        mDestSwizzle = TvnD3DShaderOperandSwizzle();
        return {};
    }
    const unsigned type = TvnDirect3DShaderParser::GetRegType(token);
    const unsigned number = TvnDirect3DShaderParser::GetRegNum(token);
    // The OR keeps whatever bits UseRegister stored earlier (16 for a read, 128 for a literal
    // definition) alongside the mask.
    if (mWriteUsage != nullptr)
        mWriteUsage->SetRegisterUsage(uint8_t(type), number,
                                      uint8_t(GetRegisterUsage(type, number) | ((token >> 16) & 0xF)));

    const unsigned shift = (token >> 24) & 0xF;
    for (const DestShift& entry : kDestShifts)
        if (entry.shift == shift)
        {
            mDestModifiers.push_back(entry.format);
            AddFunction(entry.definition);
        }
    // Bit 20 saturates. It is pushed after the shift, so ModifyExpression wraps the shifted value:
    // a shift code of 1 gives imod_sat(imod_x2(expr)).
    if (token & (1u << 20))
    {
        mDestModifiers.push_back("imod_sat(%s)");
        AddFunction("\n#define imod_sat(a) clamp(a, 0.0, 1.0)\n");
    }

    std::string text = GetRegisterName(_TVNXSHADER_PARAM_REGISTER_TYPE(type), int(number));
    // Depth output, rasterizer outputs 1 and 2, and in version 3 the output register used for
    // point size are single values, so they get no swizzle suffix.
    const bool scalar = type == TVNXSPR_DEPTHOUT || (type == TVNXSPR_RASTOUT && (number == 1 || number == 2)) ||
                        (type == TVNXSPR_OUTPUT && mMajorVersion == 3 && int(number) == mPointSizeRegister);
    mDestSwizzle = TvnD3DShaderOperandSwizzle(token, true, scalar);
    if (!scalar)
        text += mDestSwizzle.GetString(-1, 0);
    return text;
}

// Reads the operand token, plus one more for relative addressing after version 1. It records the
// read for constant ranges and references, registers samplers, and builds the register name. It
// then adds the swizzle chosen by usage and wraps the result in the modifier from bits 24-27.
std::string TvnDirect3DShaderTranslator::GetSourceOperand(const unsigned int*& cursor, TvnOperandUsage usage)
{
    const unsigned token = ReadToken(cursor);
    if ((token & kParameterBit) == 0)
    {
        Error("Invalid operand found");
        return {};
    }
    const unsigned type = TvnDirect3DShaderParser::GetRegType(token);
    const unsigned number = TvnDirect3DShaderParser::GetRegNum(token);
    // Passing false counts this as a read, so a constant register enters the referenced range that
    // FinalizeConstantUsage publishes.
    UseRegister(type, number, false);
    if (mWriteUsage != nullptr)
        mWriteUsage->SetRegisterReference(uint8_t(type), number, 16);
    if (type == TVNXSPR_SAMPLER)
    {
        // mCurrentSamplerType takes the texture type of the sampler that AddSampler returns; a
        // null return leaves it unchanged.
        if (const TvnShaderSampler* sampler = AddSampler(int(number), kShaderTexture2D))
            mCurrentSamplerType = sampler->mTextureType;
    }

    std::string reg;
    if ((token & kRelativeBit) == 0)
        reg = GetRegisterName(_TVNXSHADER_PARAM_REGISTER_TYPE(type), int(number));
    else
    {
        std::string address;
        if (mMajorVersion == 1)
            address = GetRegisterName(TVNXSPR_ADDR, 0) + ".x";
        else
        {
            const unsigned relative = ReadToken(cursor);
            address = GetRegisterName(_TVNXSHADER_PARAM_REGISTER_TYPE(TvnDirect3DShaderParser::GetRegType(relative)),
                                      int(TvnDirect3DShaderParser::GetRegNum(relative))) +
                      TvnDirect3DShaderParser::GetSwizzleString(relative, true);
        }
        reg = GetRegisterNameIndexed(_TVNXSHADER_PARAM_REGISTER_TYPE(type), int(number), address);
    }

    const TvnD3DShaderOperandSwizzle swizzle(token, false, false);
    std::string sw;
    // Usages 1, 2, 3 and 7 select four components, while 4, 5 and 6 select one, two and three.
    // Usage 12 follows the destination mask, but it is omitted when the destination writes all
    // four components and both swizzles are identity, since the suffix would change nothing. Other
    // usages add no suffix.
    switch (usage)
    {
    case 1:
    case 2:
    case 3:
    case 7: sw = swizzle.GetString(4, 0); break;
    case 4: sw = swizzle.GetString(1, 0); break;
    case 5: sw = swizzle.GetString(2, 0); break;
    case 6: sw = swizzle.GetString(3, 0); break;
    case 12:
        if (!(mDestSwizzle.GetCount() == 4 && mDestSwizzle.IsIdentity() && swizzle.IsIdentity()))
            sw = swizzle.GetStringFromOperandSwizzle(mDestSwizzle);
        break;
    default: break;
    }

    const char* r = reg.c_str();
    const char* s = sw.c_str();
    // Bias, as in codes 2 and 3, puts the swizzle after the parentheses. The other arithmetic
    // modifiers apply it to the register inside. For example, c0 with .xxxx and code 4 gives
    // "(c0.xxxx * 2.0 - 1.0)".
    switch ((token >> 24) & 0xF)
    {
    case 0:
    case 9:
    case 10: return reg + sw;
    case 1: return stringf("-%s%s", r, s);
    case 2: return stringf("(%s - 0.5)%s", r, s);
    case 3: return stringf("(0.5 - %s)%s", r, s);
    case 4: return stringf("(%s%s * 2.0 - 1.0)", r, s);
    case 5: return stringf("(1.0 - %s%s * 2.0)", r, s);
    case 6: return stringf("(1.0 - %s%s)", r, s);
    case 7: return stringf("(%s%s * 2.0)", r, s);
    case 8: return stringf("(%s%s * -2.0)", r, s);
    case 11: return stringf("abs(%s%s)", r, s);
    case 12: return stringf("-abs(%s%s)", r, s);
    case 13:
        if (type != TVNXSPR_CONSTBOOL)
            Error("Source register modifier TVNXSPSM_NOT not implemented");
        return reg;
    default: Error("Source register modifier not supported!"); return reg;
    }
}

// Wraps the text once for each format, in the order they were pushed, each format taking the
// previous result: ["imod_x2(%s)", "imod_sat(%s)"] turns "r0 + r1" into "imod_sat(imod_x2(r0 +
// r1))". A format without %s replaces the text entirely.
std::string TvnDirect3DShaderTranslator::ModifyExpression(const std::string& expression) const
{
    std::string text = expression;
    for (const std::string& format : mDestModifiers)
    {
        // The formats hold one %s: substitute without a fixed buffer, so long expressions stay whole.
        const size_t at = format.find("%s");
        text = at == std::string::npos ? format : format.substr(0, at) + text + format.substr(at + 2);
    }
    return text;
}

// For constant types, any use raises highest, but only reads (literal false) widen the referenced
// range, so a def alone never makes a register count as read. The usage byte is written only while
// it is still 0, so the first use wins: 128 for a definition, 16 for a read.
void TvnDirect3DShaderTranslator::UseRegister(unsigned type, unsigned number, bool literal)
{
    if (const int kind = ConstantKind(type); kind >= 0)
    {
        ConstantBookkeeping& c = mConstants[kind];
        c.highest = std::max(c.highest, int(number));
        if (!literal)
        {
            c.lowestReferenced = std::min(c.lowestReferenced, int(number));
            c.highestReferenced = std::max(c.highestReferenced, int(number));
        }
    }
    if (mWriteUsage != nullptr && GetRegisterUsage(type, number) == 0)
        mWriteUsage->SetRegisterUsage(uint8_t(type), number, literal ? 128 : 16);
}

bool TvnDirect3DShaderTranslator::IsLocalConstant(unsigned type, unsigned number) const
{
    // True only when a definition was the first recorded use. For example, def c5 before any read
    // of c5 leaves usage 128 and gives true, while a read before the def stores 16 and gives
    // false.
    return ConstantKind(type) >= 0 && GetRegisterUsage(type, number) == 128;
}

void TvnDirect3DShaderTranslator::AddFloatLiteral(int reg, const float* values)
{
    // The first definition of a register wins; later definitions of the same register are ignored.
    if (mFloatLiterals.count(reg) != 0)
        return;
    TvnShaderLiteral literal;
    literal.kind = TvnShaderLiteral::kFloat;
    literal.registerNumber = reg;
    std::memcpy(literal.values, values, sizeof(literal.values));
    mFloatLiterals.emplace(reg, literal);
}

void TvnDirect3DShaderTranslator::AddIntLiteral(int reg, const int* values)
{
    if (mIntLiterals.count(reg) != 0)
        return;
    TvnShaderLiteral literal;
    literal.kind = TvnShaderLiteral::kInteger;
    literal.registerNumber = reg;
    std::memcpy(literal.intValues, values, sizeof(literal.intValues));
    mIntLiterals.emplace(reg, literal);
}

// Consumes the destination token and four value words from mCursor. memcpy reinterprets the raw
// bits as floats, with no numeric conversion. A truncated instruction yields zero words.
void TvnDirect3DShaderTranslator::Opcode_DEF()
{
    const unsigned token = ReadToken(mCursor);
    uint32_t words[4];
    for (uint32_t& word : words)
        word = ReadToken(mCursor);
    float values[4];
    std::memcpy(values, words, sizeof(values));
    const int reg = int(TvnDirect3DShaderParser::GetRegNum(token));
    AddFloatLiteral(reg, values);
    UseRegister(TVNXSPR_CONST, unsigned(reg), true);
}

// Each value word is cast to int, which keeps its bit pattern.
void TvnDirect3DShaderTranslator::Opcode_DEFI()
{
    const unsigned token = ReadToken(mCursor);
    int values[4];
    for (int& value : values)
        value = int(ReadToken(mCursor));
    const int reg = int(TvnDirect3DShaderParser::GetRegNum(token));
    AddIntLiteral(reg, values);
    UseRegister(TVNXSPR_CONSTINT, unsigned(reg), true);
}

// Consumes the destination token and one value word; any nonzero word is true.
void TvnDirect3DShaderTranslator::Opcode_DEFB()
{
    const unsigned token = ReadToken(mCursor);
    const unsigned value = ReadToken(mCursor);
    const int reg = int(TvnDirect3DShaderParser::GetRegNum(token));
    if (mBoolLiterals.count(reg) == 0)
    {
        TvnShaderLiteral literal;
        literal.kind = TvnShaderLiteral::kBoolean;
        literal.registerNumber = reg;
        literal.boolValue = value != 0;
        mBoolLiterals.emplace(reg, literal);
    }
    UseRegister(TVNXSPR_CONSTBOOL, unsigned(reg), true);
}

// Drops literals whose register has no read reference in mReadUsage. With mReadUsage null, every
// literal is removed.
void TvnDirect3DShaderTranslator::StripUnusedLiterals()
{
    auto strip = [&](std::map<int, TvnShaderLiteral>& literals, unsigned type)
    {
        for (auto it = literals.begin(); it != literals.end();)
        {
            const bool referenced =
                mReadUsage != nullptr && mReadUsage->GetRegisterReference(uint8_t(type), unsigned(it->first)) != 0;
            it = referenced ? std::next(it) : literals.erase(it);
        }
    };
    strip(mFloatLiterals, TVNXSPR_CONST);
    strip(mIntLiterals, TVNXSPR_CONSTINT);
    strip(mBoolLiterals, TVNXSPR_CONSTBOOL);
}

void TvnDirect3DShaderTranslator::EmitConstantDeclarations()
{
    // With fixed-function constants, slot 3 of the reflection ranges gets 0-19 (20 registers) for
    // pixel shaders. For vertex shaders it gets mFFFirstRegister through mFFHighestRegister, with
    // a count measured from register 0: first 4 and highest 9 give count 10.
    if (mUsesFFConstants)
        if (Vodir3DShaderReflection* reflection = GetReflection())
        {
            Vodir3DShaderReflection::ConstantBufferRange range;
            if (mIsPixelShader)
            {
                range.first = 0;
                range.last = 19;
                range.count = 20;
            }
            else
            {
                range.first = mFFFirstRegister;
                range.last = mFFHighestRegister;
                range.count = mFFHighestRegister + 1;
            }
            reflection->constantBufferRanges[3] = range;
        }
    // Stripping runs before FinishEmitConstantDeclarations, so literals that no instruction reads
    // are never declared.
    StripUnusedLiterals();
    FinishEmitConstantDeclarations();
}

// Publishes into mWriteUsage the constant ranges the shader reads. Any use of a0 or of the loop
// register counts as relative addressing. In a vertex shader that can reach any register, so the
// float range becomes register 0 up to the device's last vertex float register, and the constant
// table's registers are marked too. A type is written only when highest is at least 0 and the
// referenced range is not inverted.
void TvnDirect3DShaderTranslator::FinalizeConstantUsage()
{
    if (mWriteUsage == nullptr)
        return;
    const bool relative = GetRegisterUsage(TVNXSPR_ADDR, 0) != 0 || GetRegisterUsage(TVNXSPR_LOOP, 0) != 0;
    const bool vertexRelative = relative && !mIsPixelShader;
    ConstantBookkeeping& floats = mConstants[0];
    if (vertexRelative)
    {
        // Every vertex float register the device keeps (2048 with software vertex processing).
        const size_t count = mTranslation.GetDirect3DDevice().GetConstants().floats[TvnDirect3DDevice::kVertex].size();
        // With 2048 device registers, highest becomes 2047.
        floats.highest = int(count) - 1;
    }
    if (floats.highest >= 0 && floats.highestReferenced >= floats.lowestReferenced)
    {
        if (vertexRelative)
        {
            UseConstantsFromCTAB();
            mWriteUsage->SetUsageConstantFRange(0, floats.highest);
        }
        else
            mWriteUsage->SetUsageConstantFRange(floats.lowestReferenced, floats.highestReferenced);
    }
    const ConstantBookkeeping& integers = mConstants[1];
    if (integers.highest >= 0 && integers.highestReferenced >= integers.lowestReferenced)
        mWriteUsage->SetUsageConstantIRange(integers.lowestReferenced, integers.highestReferenced);
    const ConstantBookkeeping& booleans = mConstants[2];
    if (booleans.highest >= 0 && booleans.highestReferenced >= booleans.lowestReferenced)
        mWriteUsage->SetUsageConstantBRange(booleans.lowestReferenced, booleans.highestReferenced);
    // With relative vertex addressing and the overlay setting on, the overlay is replaced by every
    // float literal, keyed by register number.
    if (vertexRelative && TvnDirect3DDevice::GetConfigOverlayLiterals())
    {
        mWriteUsage->mLiteralOverlay.clear();
        for (const auto& [reg, literal] : mFloatLiterals)
            mWriteUsage->mLiteralOverlay[unsigned(reg)] = literal;
    }
}

void TvnDirect3DShaderTranslator::FinalizeUsages()
{
    // This runs first because it returns on its own when mWriteUsage is null.
    FinalizeConstantUsage();
    if (mWriteUsage == nullptr)
        return;
    // In pixel shaders up to version 1, color output 0 is marked fully written (mask 0xF) whatever
    // masks the instructions used.
    if (mIsPixelShader && mMajorVersion <= 1)
        mWriteUsage->SetRegisterUsage(TVNXSPR_COLOROUT, 0, uint8_t(GetRegisterUsage(TVNXSPR_COLOROUT, 0) | 0xF));
    // A vertex shader that used rasterizer output 1 sets mWritesFog.
    if (!mIsPixelShader && GetRegisterUsage(TVNXSPR_RASTOUT, 1) != 0)
        mWriteUsage->mWritesFog = true;
    mWriteUsage->mSamplerTextureTypes = mUsedSamplerTypes;
    mWriteUsage->mSamplerMask = mUsedSamplerMask;
}

namespace
{
// The constant table of the translated shader, read within the binary's size; null without one.
ID3DXConstantTable* OpenConstantTable(const TvnDirect3DShaderTranslation& translation, HRESULT& result)
{
    // result stays D3DERR_INVALIDCALL when there is no shader, binary or token pointer; otherwise
    // it is Create's result, and a negative one gives null. A non-null table must be released by
    // the caller.
    const TvnDirect3DShader* shader = translation.GetShader();
    const TvnDirect3DShaderBinary* binary = shader != nullptr ? shader->GetBinary() : nullptr;
    ID3DXConstantTable* table = nullptr;
    result = D3DERR_INVALIDCALL;
    if (binary == nullptr || binary->GetTokens() == nullptr)
        return nullptr;
    result = TvnD3DXConstantTable::Create(binary->GetTokens(), size_t(binary->GetSize()), &table);
    return result < 0 ? nullptr : table;
}
} // namespace

// Marks as read every register that each float4, int4 and bool constant of the table covers; other
// register sets are skipped. It returns false without a table or when a description fails. A
// failing GetConstantDesc stops the loop, but registers of earlier constants stay marked. A null
// handle is skipped without failing.
bool TvnDirect3DShaderTranslator::UseConstantsFromCTAB()
{
    HRESULT result;
    ID3DXConstantTable* table = OpenConstantTable(mTranslation, result);
    if (table == nullptr)
        return false;
    D3DXCONSTANTTABLE_DESC desc{};
    bool complete = table->GetDesc(&desc) >= 0;
    for (UINT i = 0; complete && i < desc.Constants; ++i)
    {
        D3DXHANDLE handle = table->GetConstant(nullptr, i);
        if (handle == nullptr)
            continue;
        D3DXCONSTANT_DESC constant{};
        UINT count = 1;
        if (table->GetConstantDesc(handle, &constant, &count) < 0)
        {
            complete = false;
            break;
        }
        unsigned type;
        switch (constant.RegisterSet)
        {
        case D3DXRS_FLOAT4: type = TVNXSPR_CONST; break;
        case D3DXRS_INT4: type = TVNXSPR_CONSTINT; break;
        case D3DXRS_BOOL: type = TVNXSPR_CONSTBOOL; break;
        default: continue;
        }
        // Register numbers of the table are bounded like those of tokens.
        const unsigned first = std::min<unsigned>(constant.RegisterIndex, 0x7FF);
        // For example, RegisterIndex 2040 with count 16 gives first 2040 and last min(2056, 2048),
        // so registers 2040-2047 are marked.
        const unsigned last = std::min<unsigned>(first + constant.RegisterCount, 0x800);
        for (unsigned reg = first; reg < last; ++reg)
            UseRegister(type, reg, false);
    }
    table->Release();
    return complete;
}

// Writes the table into kPhaseComments as a header, an empty comment line, one line per constant
// and a blank line. Without a table, or when GetDesc fails, it returns that error. With zero
// constants it returns GetDesc's result and writes nothing. A null handle or failed description
// ends the list early, and D3D_OK is still returned.
long TvnDirect3DShaderTranslator::CreateCTABString()
{
    HRESULT result;
    ID3DXConstantTable* table = OpenConstantTable(mTranslation, result);
    if (table == nullptr)
        return result;
    D3DXCONSTANTTABLE_DESC desc{};
    result = table->GetDesc(&desc);
    if (result < 0 || desc.Constants == 0)
    {
        table->Release();
        return result;
    }
    const std::string comment = GetCommentToken();
    AddLineToPhase(stringf("%s Parameters:", comment.c_str()), kPhaseComments);
    AddLineToPhase(comment, kPhaseComments);
    for (UINT i = 0; i < desc.Constants; ++i)
    {
        D3DXHANDLE handle = table->GetConstant(nullptr, i);
        D3DXCONSTANT_DESC constant{};
        UINT count = 1;
        if (handle == nullptr || table->GetConstantDesc(handle, &constant, &count) < 0)
            break;
        std::string typeColumn = "unknown ";
        std::string registerColumn;
        const int index = int(constant.RegisterIndex);
        switch (constant.RegisterSet)
        {
        // Columns are padded to fixed widths. A float4 constant "World" at register 12 with count
        // 4 gives "<comment>  float4 c[ 12] World, register count: 4".
        case D3DXRS_BOOL: typeColumn = "   bool "; registerColumn = stringf("b%-2d    ", index); break;
        case D3DXRS_INT4: typeColumn = "   int4 "; registerColumn = stringf("i%-2d    ", index); break;
        case D3DXRS_FLOAT4: typeColumn = " float4 "; registerColumn = stringf("c[%3d] ", index); break;
        case D3DXRS_SAMPLER: typeColumn = "sampler "; registerColumn = stringf("s%-2d    ", index); break;
        default: break;
        }
        AddLineToPhase(stringf("%s %s%s%s, register count: %d", comment.c_str(), typeColumn.c_str(),
                               registerColumn.c_str(), constant.Name != nullptr ? constant.Name : "",
                               int(constant.RegisterCount)),
                       kPhaseComments);
    }
    AddLineToPhase("", kPhaseComments);
    table->Release();
    return D3D_OK;
}

// Accepts "i<n>" or "i<n>.<x|y|z|w>" with one to five digits, and returns the chosen component of
// the integer literal defined for register n (x when no suffix). On any mismatch, or when no
// literal exists, it returns false with found false and value untouched. For example, "i3.z" reads
// intValues[2] of register 3.
bool TvnDirect3DShaderTranslator::GetIntegerConstant(const char* text, bool& found, int& value) const
{
    found = false;
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    if (length < 2 || text[0] != 'i')
        return false;
    size_t digitsEnd = 1;
    while (digitsEnd < length && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
        ++digitsEnd;
    if (digitsEnd == 1 || digitsEnd > 6)
        return false;
    int component = 0;
    if (digitsEnd != length)
    {
        // The suffix must be exactly a dot followed by one character.
        if (digitsEnd + 2 != length || text[digitsEnd] != '.')
            return false;
        static const char kComponents[] = "xyzw";
        const char* at = std::strchr(kComponents, text[digitsEnd + 1]);
        // strchr also matches the terminating null of kComponents, which the *at test rejects.
        if (at == nullptr || *at == '\0')
            return false;
        component = int(at - kComponents);
    }
    const int reg = std::atoi(std::string(text + 1, digitsEnd - 1).c_str());
    auto literal = mIntLiterals.find(reg);
    if (literal == mIntLiterals.end())
        return false;
    value = literal->second.intValues[component];
    found = true;
    return true;
}
