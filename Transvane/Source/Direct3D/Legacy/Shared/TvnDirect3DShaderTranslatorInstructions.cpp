// The instruction handlers of the translator: each reads its operands and leaves a destination and an
// expression for the walk, or writes whole lines itself.
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslation.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderTranslator.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderVariantKey.h"
#include "Metal/CMetalDevice.h"

#include <algorithm>

namespace
{
// Driver-bug flag of the 3D device: derivatives in y come out flipped.
constexpr unsigned kDriverBugFlippedDerivative = 0;

// Only a CMetalDevice reports driver bugs; any other device type yields false.
bool HasDriverBug(const Vodir3DDevice& device, unsigned bit)
{
    const auto* metal = dynamic_cast<const CMetalDevice*>(&device);
    return metal != nullptr && metal->HasDriverBug(bit);
}
} // namespace

// Resets per-instruction state so an instruction that sets no destination writes nothing.
void TvnDirect3DShaderTranslator::ClearInstructionState()
{
    mDestModifiers.clear();
    mDestination.clear();
    mExpression.clear();
    mCurrentSamplerType = kShaderTextureUnused;
    mDestSwizzle = TvnD3DShaderOperandSwizzle();
}

// Handlers that write their own lines clear mDestination, which skips this write.
void TvnDirect3DShaderTranslator::WriteInstructionResult()
{
    if (!mDestination.empty())
        AddLineToPhase(mDestination + " = " + ModifyExpression(mExpression) + ";", kPhaseBody);
}

// Widens a scalar result to the destination width, e.g. a three-component destination gets the
// three-component float cast around the expression; one component or fewer leaves it as is.
std::string TvnDirect3DShaderTranslator::Broadcast(const std::string& expression) const
{
    const unsigned n = DestinationCount();
    if (n <= 1)
        return expression;
    return GetCastForSize(kTvnOperandFloat, uint8_t(n)) + "(" + expression + ")";
}

// Returns false for opcodes without a handler; 0 and TVNXSIO_PHASE are accepted without output,
// and opcode 66 goes to the shader model 1 path below major version 2.
bool TvnDirect3DShaderTranslator::DispatchInstruction(unsigned opcode)
{
    switch (opcode)
    {
    case 0:
    case TVNXSIO_PHASE: return true;
    case 1:
    case 46: Opcode_MOV(); return true;
    case 2:
    case 3:
    case 5: Opcode_Binary(); return true;
    case 4: Opcode_MAD(); return true;
    case 6:
    case 7:
    case 14:
    case 15:
    case 16:
    case 19:
    case 35:
    case 36:
    case 79:
    case 91:
    case 92: Opcode_1_Operand(); return true;
    case 8:
    case 9:
    case 90: Opcode_DPn(); return true;
    case 18:
    case 80:
    case 88: Opcode_3_Operands(); return true;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: Opcode_Macro(); return true;
    case 27: Opcode_LOOP(); return true;
    case 29: Opcode_ENDLOOP(); return true;
    case 38: Opcode_REP(); return true;
    case 39: Opcode_ENDREP(); return true;
    case 40:
    case 41:
    case 45: Opcode_Conditional(); return true;
    case 42: Opcode_ELSE(); return true;
    case 43: Opcode_ENDIF(); return true;
    case 31: Opcode_DCL(); return true;
    case 37: Opcode_SINCOS(); return true;
    case 47: Opcode_DEFB(); return true;
    case 48: Opcode_DEFI(); return true;
    case 81: Opcode_DEF(); return true;
    case 64: Opcode_TEXCOORD(); return true;
    case 66:
        if (mMajorVersion < 2)
            Opcode_TEXLD_SM1();
        else
            Opcode_TEXLD();
        return true;
    case 93:
    case 95: Opcode_TEXLD(); return true;
    case 69:
    case 70:
    case 82: Opcode_TEXREG(); return true;
    case 71:
    case 72:
    case 84: Opcode_TEXM3x2(); return true;
    case 78: Opcode_EXPP(); return true;
    default: return false;
    }
}

void TvnDirect3DShaderTranslator::Opcode_MOV()
{
    const unsigned destToken = PeekToken(mCursor);
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, 12);
    if (!mIsPixelShader && TvnDirect3DShaderParser::GetRegType(destToken) == TVNXSPR_ADDR)
        mExpression = GetCastForSize(kTvnOperandInt, uint8_t(DestinationCount())) + "(" + s0 + " + 0.49)";
    else
        mExpression = s0;
}

void TvnDirect3DShaderTranslator::Opcode_Binary()
{
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, 12);
    const std::string s1 = GetSourceOperand(mCursor, 12);
    // Opcode 2 adds, 3 subtracts and 5 multiplies.
    const char* op = CurrentOpcode() == 2 ? " + " : CurrentOpcode() == 3 ? " - " : " * ";
    mExpression = s0 + op + s1;
}

void TvnDirect3DShaderTranslator::Opcode_MAD()
{
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, 12);
    const std::string s1 = GetSourceOperand(mCursor, 12);
    const std::string s2 = GetSourceOperand(mCursor, 12);
    mExpression = s0 + " * " + s1 + " + " + s2;
}

void TvnDirect3DShaderTranslator::Opcode_DPn()
{
    const unsigned opcode = CurrentOpcode();
    // Operand usage per variant is 6 for opcode 8, 7 for 9 and 5 for 90; opcode 90 also adds a
    // third scalar operand to the dot product before broadcasting.
    const TvnOperandUsage usage = opcode == 8 ? 6 : opcode == 9 ? 7 : 5;
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, usage);
    const std::string s1 = GetSourceOperand(mCursor, usage);
    std::string e = stringf("dot(%s, %s)", s0.c_str(), s1.c_str());
    if (opcode == 90)
        e += " + " + GetSourceOperand(mCursor, 4);
    mExpression = Broadcast(e);
}

void TvnDirect3DShaderTranslator::Opcode_1_Operand()
{
    const unsigned opcode = CurrentOpcode();
    const std::string op = GetTranslatedOperation(_TVNXSHADER_INSTRUCTION_OPCODE_TYPE(opcode));
    mDestination = GetDestOperand(mCursor);
    switch (opcode)
    {
    // A zero divisor is replaced by 1E-15, so 0 yields 1E+15 rather than a division by zero.
    case 6:
    {
        const std::string s0 = GetSourceOperand(mCursor, 4);
        mExpression = Broadcast(stringf("1.0 / (%s == 0.0 ? 1E-15 : %s)", s0.c_str(), s0.c_str()));
        return;
    }
    // abs and the 1E-15 floor keep zero and negative inputs out of the translated operation; an
    // input of 0 is passed as 1E-15.
    case 7:
    {
        const std::string s0 = GetSourceOperand(mCursor, 4);
        mExpression = Broadcast(stringf("%s(max(abs(%s), 1E-15))", op.c_str(), s0.c_str()));
        return;
    }
    // log2 of the magnitude, with zero mapped to -1E+37.
    case 15:
    case 79:
    {
        const std::string s0 = GetSourceOperand(mCursor, 4);
        mExpression = Broadcast(stringf("%s != 0.0 ? log2(abs(%s)) : -1E+37", s0.c_str(), s0.c_str()));
        return;
    }
    case 14:
    case 78:
    {
        const std::string s0 = GetSourceOperand(mCursor, 4);
        mExpression = Broadcast(op + "(" + s0 + ")");
        return;
    }
    // rTemp.x holds the squared length of the first three components, e.g. 25 for (3, 4, 0); a
    // positive value scales s0 by the translated RSQ of it, and zero gives a zero vector of the
    // destination width.
    case 36:
    {
        const std::string s0 = GetSourceOperand(mCursor, 12);
        const std::string cast3 = GetCastForSize(kTvnOperandFloat, 3);
        const std::string castN = GetCastForSize(kTvnOperandFloat, uint8_t(DestinationCount()));
        const std::string rsq = GetTranslatedOperation(TVNXSIO_RSQ);
        AddVec4Local("rTemp");
        AddLineToPhase(stringf("rTemp.x = dot(%s(%s), %s(%s));", cast3.c_str(), s0.c_str(), cast3.c_str(), s0.c_str()),
                       kPhaseBody);
        mExpression = stringf("rTemp.x > 0.0 ? %s(%s * %s(rTemp.x)) : %s(0.0)", castN.c_str(), s0.c_str(), rsq.c_str(),
                              castN.c_str());
        return;
    }
    default:
    {
        const std::string s0 = GetSourceOperand(mCursor, 12);
        mExpression = op + "(" + s0 + ")";
        // Opcode 92 results are negated on Metal devices that report kDriverBugFlippedDerivative.
        if (opcode == 92 && HasDriverBug(mTranslation.GetDevice(), kDriverBugFlippedDerivative))
            mExpression += " * -1.0";
        return;
    }
    }
}

void TvnDirect3DShaderTranslator::Opcode_3_Operands()
{
    const unsigned opcode = CurrentOpcode();
    const std::string op = GetTranslatedOperation(_TVNXSHADER_INSTRUCTION_OPCODE_TYPE(opcode));
    mDestination = GetDestOperand(mCursor);
    // Opcode 80 in pixel shaders 1.0–1.3 compares a scalar first operand with 0.5; other cases
    // compare per component against a 0.5 vector of the destination width.
    if (opcode == 80 && mIsPixelShader && mMajorVersion == 1 && mMinorVersion <= 3)
    {
        const std::string s0 = GetSourceOperand(mCursor, 4);
        const std::string s1 = GetSourceOperand(mCursor, 12);
        const std::string s2 = GetSourceOperand(mCursor, 12);
        mExpression = stringf("(%s > 0.5 ? %s : %s)", s0.c_str(), s1.c_str(), s2.c_str());
        return;
    }
    const std::string s0 = GetSourceOperand(mCursor, 12);
    const std::string s1 = GetSourceOperand(mCursor, 12);
    const std::string s2 = GetSourceOperand(mCursor, 12);
    // Opcode 18 passes the operands to the translated operation in reverse order, s2, s1, s0;
    // opcode 88 keeps them in order.
    if (opcode == 18)
        mExpression = stringf("%s(%s, %s, %s)", op.c_str(), s2.c_str(), s1.c_str(), s0.c_str());
    else if (opcode == 88)
        mExpression = stringf("%s(%s, %s, %s)", op.c_str(), s0.c_str(), s1.c_str(), s2.c_str());
    else
    {
        const std::string castN = GetCastForSize(kTvnOperandFloat, uint8_t(DestinationCount()));
        mExpression = stringf("(%s > %s(0.5) ? %s : %s)", s0.c_str(), castN.c_str(), s1.c_str(), s2.c_str());
    }
}

// Expands a matrix macro into one dot product per row: opcodes 20 and 22 give 4 rows, 21 and 23
// give 3, 24 gives 2, with usage 7 for 20–21 and 6 otherwise.
void TvnDirect3DShaderTranslator::Opcode_Macro()
{
    const unsigned opcode = CurrentOpcode();
    const TvnOperandUsage usage = opcode == 20 || opcode == 21 ? 7 : 6;
    const unsigned rows = opcode == 20 ? 4 : opcode == 21 ? 3 : opcode == 22 ? 4 : opcode == 23 ? 3 : 2;
    const unsigned destToken = ReadToken(mCursor);
    const unsigned vectorToken = ReadToken(mCursor);
    const unsigned matrixToken = ReadToken(mCursor);
    // Each row reads from a token triple of its own, bounded by that triple.
    const unsigned* savedEnd = mEnd;
    for (unsigned i = 0; i < rows; ++i)
    {
        // Row i reads matrix register base + i within 11 bits and writes only the component
        // selected by bit 16 + i of the mask; a matrix at register 10 gives rows 10, 11 and 12 for
        // three rows.
        const unsigned matrixNumber = (TvnDirect3DShaderParser::GetRegNum(matrixToken) + i) & 0x7FF;
        const unsigned row[3] = {(destToken & ~0x000F0000u) | (0x10000u << i), vectorToken,
                                 (matrixToken & ~0x7FFu) | matrixNumber};
        const unsigned* cursor = row;
        // mEnd points at the end of the local triple so operand decoding stops there; it is
        // restored right after the reads.
        mEnd = row + 3;
        // Cleared per row so each row's destination collects only its own modifiers.
        mDestModifiers.clear();
        const std::string d = GetDestOperand(cursor);
        const std::string s0 = GetSourceOperand(cursor, usage);
        const std::string ri = GetSourceOperand(cursor, usage);
        mEnd = savedEnd;
        AddLineToPhase(d + " = " + ModifyExpression(stringf("dot(%s, %s)", s0.c_str(), ri.c_str())) + ";", kPhaseBody);
    }
    mEnd = savedEnd;
    // Lines are already written, so WriteInstructionResult must not add another.
    mDestination.clear();
}

// Opcode 40 tests one source against 0, using == when bits 24–27 of its token equal 13 and !=
// otherwise; 41 and 45 compare two sources with the comparison from the current token, reporting
// an error on an unknown one.
void TvnDirect3DShaderTranslator::Opcode_Conditional()
{
    const unsigned opcode = CurrentOpcode();
    std::string line;
    if (opcode == 40)
    {
        const unsigned token = PeekToken(mCursor);
        const std::string s0 = GetSourceOperand(mCursor, 0);
        const char* op = ((token >> 24) & 0xF) == 13 ? "==" : "!=";
        line = stringf("if (%s %s %s)", s0.c_str(), op, "0");
    }
    else
    {
        const std::string s0 = GetSourceOperand(mCursor, 4);
        const std::string s1 = GetSourceOperand(mCursor, 4);
        const char* op = TvnDirect3DShaderParser::GetConditionalNameGLSL(
            _TVNXSHADER_COMPARISON(TvnDirect3DShaderParser::GetComparisonFromToken(mCurrentToken)));
        if (op == nullptr)
        {
            Error("Unknown comparison");
            op = kUnknownName;
        }
        line = stringf("if (%s %s %s)", s0.c_str(), op, s1.c_str());
    }
    AddLineToPhase(line, kPhaseBody);
    // Opcode 45 emits a one-line break with no block, so nothing is pushed for a later ENDIF.
    if (opcode == 45)
    {
        AddLineToPhase("\tbreak;", kPhaseBody);
        return;
    }
    AddLineToPhase("{", kPhaseBody);
    IncreaseIndent();
    // The pushed kind lets ELSE and ENDIF ignore a closing token that does not match.
    mBlocks.push_back(kBlockIf);
}

void TvnDirect3DShaderTranslator::Opcode_ELSE()
{
    // ELSE keeps the if entry on the stack; only ENDIF pops it.
    if (mBlocks.empty() || mBlocks.back() != kBlockIf)
        return;
    DecreaseIndent();
    AddLineToPhase("}", kPhaseBody);
    AddLineToPhase("else", kPhaseBody);
    AddLineToPhase("{", kPhaseBody);
    IncreaseIndent();
}

void TvnDirect3DShaderTranslator::Opcode_ENDIF()
{
    if (mBlocks.empty() || mBlocks.back() != kBlockIf)
        return;
    mBlocks.pop_back();
    DecreaseIndent();
    AddLineToPhase("}", kPhaseBody);
}

// The counter name uses the loop depth so nested loops get distinct variables; the loop counts it
// down from s1.x while s0 starts at s1.y and grows by s1.z each pass.
void TvnDirect3DShaderTranslator::Opcode_LOOP()
{
    const std::string s0 = GetSourceOperand(mCursor, 0);
    const std::string s1 = GetSourceOperand(mCursor, 0);
    const std::string counter = stringf("rLoopCount%u", mLoopCounter);
    AddIntLocal(counter);
    const char* c = counter.c_str();
    AddLineToPhase(stringf("for(%s = %s.x, %s = %s.y; %s > 0; %s += %s.z, %s--)", c, s1.c_str(), s0.c_str(),
                           s1.c_str(), c, s0.c_str(), s1.c_str(), c),
                   kPhaseBody);
    AddLineToPhase("{", kPhaseBody);
    IncreaseIndent();
    // A false unroll bit keeps mUnrollBits aligned with mBlocks for REP blocks nested inside.
    mUnrollBits.push_back(false);
    mBlocks.push_back(kBlockLoop);
    ++mLoopCounter;
}

// Mismatched ENDLOOP tokens are ignored so the depth counter and both stacks stay in step.
void TvnDirect3DShaderTranslator::Opcode_ENDLOOP()
{
    if (mLoopCounter == 0 || mBlocks.empty() || mBlocks.back() != kBlockLoop)
        return;
    mBlocks.pop_back();
    mUnrollBits.pop_back();
    DecreaseIndent();
    AddLineToPhase("}", kPhaseBody);
    --mLoopCounter;
}

// A count found as an integer constant with sLoopUnrollPermitted set is unrolled: no loop text is
// written here, and the copy count, loop line and counter number are kept for Opcode_ENDREP.
void TvnDirect3DShaderTranslator::Opcode_REP()
{
    const std::string s0 = GetSourceOperand(mCursor, 4);
    bool found = false;
    int count = 0;
    const std::string counter = stringf("rep%u", mRepeatCounter);
    const std::string loopLine = stringf("for (%s = %s; %s > 0; %s--)", counter.c_str(), s0.c_str(), counter.c_str(),
                                         counter.c_str());
    mBlocks.push_back(kBlockRep);
    if (sLoopUnrollPermitted && GetIntegerConstant(s0.c_str(), found, count) && found)
    {
        mUnrollBits.push_back(true);
        UnrolledRep rep;
        // Counts outside 0..kMaxUnrollCount are clamped, so a negative count gives 0 copies.
        rep.copies = std::clamp(count, 0, kMaxUnrollCount);
        rep.loopLine = loopLine;
        rep.number = mRepeatCounter;
        mUnrolled.push_back(std::move(rep));
        // The number is taken even when unrolled, so a loop written back later never reuses
        // another block's variable name.
        ++mRepeatCounter;
        return;
    }
    AddIntLocal(counter);
    AddLineToPhase(loopLine, kPhaseBody);
    AddLineToPhase("{", kPhaseBody);
    IncreaseIndent();
    mUnrollBits.push_back(false);
    ++mRepeatCounter;
}

// Closes a REP block: a real loop gets its brace and frees its counter number; an unrolled one is
// written now as copies of rep.capture.
void TvnDirect3DShaderTranslator::Opcode_ENDREP()
{
    if (mBlocks.empty() || mBlocks.back() != kBlockRep)
        return;
    mBlocks.pop_back();
    const bool unrolled = mUnrollBits.back();
    mUnrollBits.pop_back();
    if (!unrolled)
    {
        DecreaseIndent();
        AddLineToPhase("}", kPhaseBody);
        if (mRepeatCounter > 0)
            --mRepeatCounter;
        return;
    }
    UnrolledRep rep = std::move(mUnrolled.back());
    mUnrolled.pop_back();
    std::string& body = CurrentBody();
    // Zero copies emit nothing at all.
    if (rep.copies <= 0)
        return;
    // 200 characters of capture with 4 copies would append 800; only above kMaxUnrolledText is the
    // block written back as a loop.
    if (rep.capture.size() * size_t(rep.copies) > kMaxUnrolledText)
    {
        // Too large to copy out: the block stays a loop. Its lines keep the indentation of the enclosing block.
        AddIntLocal(stringf("rep%u", rep.number));
        AddLineToPhase(rep.loopLine, kPhaseBody);
        AddLineToPhase("{", kPhaseBody);
        body += rep.capture;
        AddLineToPhase("}", kPhaseBody);
        return;
    }
    // Reserving once avoids regrowing the body for each copy.
    body.reserve(body.size() + rep.capture.size() * size_t(rep.copies));
    for (int i = 0; i < rep.copies; ++i)
        body += rep.capture;
}

// Reads the usage and register tokens itself, then routes on register type; unknown types report
// an error.
void TvnDirect3DShaderTranslator::Opcode_DCL()
{
    const unsigned usageToken = ReadToken(mCursor);
    const unsigned registerToken = ReadToken(mCursor);
    const unsigned type = TvnDirect3DShaderParser::GetRegType(registerToken);
    const unsigned number = TvnDirect3DShaderParser::GetRegNum(registerToken);
    switch (type)
    {
    case TVNXSPR_INPUT: Opcode_DCL_Input(usageToken, registerToken); break;
    case TVNXSPR_TEXTURE: UseRegister(type, number, false); break;
    case TVNXSPR_OUTPUT: Opcode_DCL_Output(usageToken, registerToken); break;
    case TVNXSPR_SAMPLER: Opcode_DCL_Sampler(usageToken, registerToken); break;
    case TVNXSPR_MISCTYPE:
        UseRegister(type, number, false);
        Opcode_DCL_SV_Finalize(_TVNXSHADER_MISCTYPE_OFFSETS(number));
        break;
    default: Error(stringf("DCL: Unknown register type '%d'", int(type))); break;
    }
}

void TvnDirect3DShaderTranslator::Opcode_DCL_Input(unsigned usageToken, unsigned registerToken)
{
    const unsigned number = TvnDirect3DShaderParser::GetRegNum(registerToken);
    const auto usage = TvnDeclUsage(usageToken & 0x1F);
    // Usage sits in bits 0–4 of the usage token and the usage index in bits 16–19.
    const unsigned index = (usageToken >> 16) & 0xF;
    UseRegister(TVNXSPR_INPUT, number, false);
    // Vertex-shader inputs become 4-component attributes with the key's BGRA flag; only shader
    // model 3 pixel inputs map to varyings, flat for colours when the key asks for flat shading.
    if (!mIsPixelShader)
        AddAttribute(int(number), 4, GetKey().GetBGRA(number));
    else if (mMajorVersion == 3)
        AddVaryingMap(int(number), usage, index, false, usage == kTvnUsageColor && GetKey().GetFlatShading());
    Opcode_DCL_Input_Finalize(usageToken, registerToken);
}

void TvnDirect3DShaderTranslator::Opcode_DCL_Output(unsigned usageToken, unsigned registerToken)
{
    const unsigned number = TvnDirect3DShaderParser::GetRegNum(registerToken);
    const auto usage = TvnDeclUsage(usageToken & 0x1F);
    const unsigned index = (usageToken >> 16) & 0xF;
    UseRegister(TVNXSPR_OUTPUT, number, false);
    if (usage == kTvnUsagePointSize && index == 0)
        mPointSizeRegister = int(number);
    AddVaryingMap(int(number), usage, index, true, usage == kTvnUsageColor && GetKey().GetFlatShading());
}

void TvnDirect3DShaderTranslator::Opcode_DCL_Sampler(unsigned usageToken, unsigned registerToken)
{
    const unsigned number = TvnDirect3DShaderParser::GetRegNum(registerToken);
    UseRegister(TVNXSPR_SAMPLER, number, false);
    // Samplers at 16 or above, or whose type the variant key already fixes, are left alone;
    // otherwise bits 27–30 give the type, with 2, 3 and 4 setting 2D, cube and volume and any
    // other value leaving it unset.
    if (number >= 16 || TvnShader_GetTT(int(number), GetKey().mSamplerTypes) != kShaderTextureUnknown)
        return;
    switch ((usageToken >> 27) & 0xF)
    {
    case 2: mSamplerTypes = TvnShader_SetTT(int(number), kShaderTexture2D, mSamplerTypes); break;
    case 3: mSamplerTypes = TvnShader_SetTT(int(number), kShaderTextureCube, mSamplerTypes); break;
    case 4: mSamplerTypes = TvnShader_SetTT(int(number), kShaderTextureVolume, mSamplerTypes); break;
    default: break;
    }
}

void TvnDirect3DShaderTranslator::Opcode_SINCOS()
{
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, 4);
    // Versions up to 2 carry two extra source tokens, consumed here and unused.
    if (mMajorVersion <= 2)
    {
        ReadToken(mCursor);
        ReadToken(mCursor);
    }
    const unsigned mask = mDestSwizzle.GetMask();
    const bool x = (mask & 1) != 0;
    const bool y = (mask & 2) != 0;
    // With x and y written the result is (cos, sin) through a sincos macro registered by
    // AddFunction; x alone gives cos, y alone sin, and neither drops the write.
    if (x && y)
    {
        AddFunction(stringf("\n#define sincos(a) %s(cos(a), sin(a))\n", GetCastForSize(kTvnOperandFloat, 2).c_str()));
        mExpression = stringf("sincos(%s)", s0.c_str());
    }
    else if (x)
        mExpression = stringf("cos(%s)", s0.c_str());
    else if (y)
        mExpression = stringf("sin(%s)", s0.c_str());
    else
        mDestination.clear();
}

void TvnDirect3DShaderTranslator::Opcode_EXPP()
{
    // From version 2 on the instruction is an ordinary one-operand function.
    if (mMajorVersion >= 2)
    {
        Opcode_1_Operand();
        return;
    }
    mDestination = GetDestOperand(mCursor);
    const std::string s0 = GetSourceOperand(mCursor, 4);
    const unsigned mask = mDestSwizzle.GetMask();
    std::string e;
    // Shader model 1 builds one term per written component, x exp2(floor(s)), y fract(s), z
    // exp2(s), w 1.0; a .xz mask gives "exp2(floor(s)),exp2(s)" inside the two-component cast.
    const char* const parts[4] = {"exp2(floor(%s))", "fract(%s)", "exp2(%s)", "1.0"};
    for (unsigned c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) == 0)
            continue;
        if (!e.empty())
            e += ",";
        e += c == 3 ? std::string(parts[3]) : stringf(parts[c], s0.c_str());
    }
    mExpression = Broadcast(e);
}

void TvnDirect3DShaderTranslator::Opcode_TEXLD_SM1()
{
    const unsigned destToken = PeekToken(mCursor);
    mDestination = GetDestOperand(mCursor);
    // The sampler index is the destination register number.
    const int sampler = int(TvnDirect3DShaderParser::GetRegNum(destToken));
    std::string coordinate;
    bool projected = false;
    // In version 1.4 the coordinate is a source operand, projected when its modifier field is 9 or
    // 10; earlier versions read the texture-coordinate varying of the same index.
    if (mMajorVersion == 1 && mMinorVersion == 4)
    {
        const unsigned modifier = (PeekToken(mCursor) >> 24) & 0xF;
        projected = modifier == 9 || modifier == 10;
        coordinate = GetSourceOperand(mCursor, projected ? 6 : 1);
    }
    else if (TvnShaderVarying* varying = AddVaryingUsage(kTvnUsageTexCoord, unsigned(sampler), false, false))
        coordinate = varying->mName;
    const TvnShaderSampler* entry = AddSampler(sampler, kShaderTexture2D);
    const int type = entry != nullptr ? int(entry->mTextureType) : int(kShaderTexture2D);
    const std::string name = GetSamplerName(sampler);
    // Biased sampling applies only when the key asks for it and the lookup is not projected.
    if (GetKey().GetUsesSamplerStateLODBias() && !projected)
        mExpression = GetSampleOperationWithBias(type, sampler, coordinate, name);
    else
        mExpression = GetSampleOperation(type, projected, sampler, coordinate, name);
}

void TvnDirect3DShaderTranslator::Opcode_TEXLD()
{
    const unsigned opcode = CurrentOpcode();
    mDestination = GetDestOperand(mCursor);
    const std::string coordinate = GetSourceOperand(mCursor, 1);
    // The sampler number is peeked before its operand is consumed; the operand text is not used,
    // and the texture type is read from mCurrentSamplerType afterwards.
    const int sampler = int(TvnDirect3DShaderParser::GetRegNum(PeekToken(mCursor)));
    GetSourceOperand(mCursor, 0);
    const int type = int(mCurrentSamplerType);
    const std::string name = GetSamplerName(sampler);
    if (opcode == 93)
    {
        const std::string ddx = GetSourceOperand(mCursor, 1);
        const std::string ddy = GetSourceOperand(mCursor, 1);
        mExpression = GetSampleOperationGradient(type, sampler, coordinate, name, ddx, ddy);
    }
    else if (opcode == 95)
        mExpression = GetSampleOperationLOD(type, sampler, coordinate, name);
    else
    {
        // Control bits 16–17: 1 selects a projected lookup, 2 a biased one; the key's LOD-bias
        // setting also forces bias unless the lookup is projected.
        const unsigned control = (mCurrentToken >> 16) & 3;
        if (control == 2 || (GetKey().GetUsesSamplerStateLODBias() && control != 1))
            mExpression = GetSampleOperationWithBias(type, sampler, coordinate, name);
        else
            mExpression = GetSampleOperation(type, control == 1, sampler, coordinate, name);
    }
    // Destinations of three or fewer components get the sample cast down to their width.
    if (DestinationCount() <= 3)
        mExpression = stringf("%s(%s)", GetCastForSize(kTvnOperandFloat, uint8_t(DestinationCount())).c_str(),
                              mExpression.c_str());
}

void TvnDirect3DShaderTranslator::Opcode_TEXCOORD()
{
    // Version 1.4 copies the source; earlier versions copy the texture-coordinate output register
    // named by the destination, clamped to 0..1 by the imod_sat destination modifier.
    if (mMajorVersion == 1 && mMinorVersion == 4)
    {
        mDestination = GetDestOperand(mCursor);
        mExpression = GetSourceOperand(mCursor, 12);
        return;
    }
    const unsigned destToken = PeekToken(mCursor);
    mDestination = GetDestOperand(mCursor);
    mDestModifiers.push_back("imod_sat(%s)");
    AddFunction("\n#define imod_sat(a) clamp(a, 0.0, 1.0)\n");
    mExpression = GetRegisterName(TVNXSPR_TEXCRDOUT, int(TvnDirect3DShaderParser::GetRegNum(destToken)));
}

void TvnDirect3DShaderTranslator::Opcode_TEXREG()
{
    const unsigned opcode = CurrentOpcode();
    const unsigned destToken = PeekToken(mCursor);
    mDestination = GetDestOperand(mCursor);
    const int sampler = int(TvnDirect3DShaderParser::GetRegNum(destToken));
    // Opcode 69 reads .ar of the source, 70 .gb and 82 .rgb as the coordinate.
    const std::string coordinate =
        GetSourceOperand(mCursor, 0) + (opcode == 69 ? ".ar" : opcode == 70 ? ".gb" : ".rgb");
    const TvnShaderSampler* entry = AddSampler(sampler, kShaderTexture2D);
    const int type = entry != nullptr ? int(entry->mTextureType) : int(kShaderTexture2D);
    mExpression = GetSampleOperation(type, false, sampler, coordinate, GetSamplerName(sampler));
}

// The register number m of the first operand names both the texture-coordinate register and the
// sampler; opcode 71 stores its dot product in rTemp.x, and 72 fills rTemp.y then samples with
// rTemp into that first operand.
void TvnDirect3DShaderTranslator::Opcode_TEXM3x2()
{
    const unsigned opcode = CurrentOpcode();
    AddVec4Local("rTemp");
    const char* component = opcode == 71 ? "rTemp.x" : "rTemp.y";
    const int m = int(TvnDirect3DShaderParser::GetRegNum(PeekToken(mCursor)));
    const std::string tm = GetSourceOperand(mCursor, 0);
    const std::string sn = GetSourceOperand(mCursor, 0);
    const std::string cast3 = GetCastForSize(kTvnOperandFloat, 3);
    AddLineToPhase(stringf("%s = dot(%s(%s), %s(%s));", component, cast3.c_str(),
                           GetRegisterName(TVNXSPR_TEXCRDOUT, m).c_str(), cast3.c_str(), sn.c_str()),
                   kPhaseBody);
    if (opcode == 72)
    {
        const TvnShaderSampler* entry = AddSampler(m, kShaderTexture2D);
        const int type = entry != nullptr ? int(entry->mTextureType) : int(kShaderTexture2D);
        AddLineToPhase(stringf("%s = %s;", tm.c_str(),
                               GetSampleOperation(type, false, m, "rTemp", GetSamplerName(m)).c_str()),
                       kPhaseBody);
    }
    // Results are written above, so no separate assignment follows.
    mDestination.clear();
}
