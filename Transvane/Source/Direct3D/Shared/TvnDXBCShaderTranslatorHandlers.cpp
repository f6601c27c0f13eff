// The opcode handlers both backends share: structured control flow, moves, dot products, conversions, bit
// fields, sine and cosine, the hull-shader phase markers and the declarations that only set counts.
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include <cstring>

namespace
{
// Value of mProgramType for which an input control-point count is stored as cControlPoints instead
// of as an InputPrimitive value.
constexpr uint32_t kProgramDomain = 4;
// Identifiers passed to TvnDeviceFacts::HasDriverBug; the case-label rewrite in Opcode_CASE_Base
// runs only when both of the first two are reported, and the sine and cosine range reduction runs
// when the third is.
constexpr unsigned kDriverBugCaseLiteral1 = 81;
constexpr unsigned kDriverBugCaseLiteral2 = 82;
constexpr unsigned kDriverBugSinCosRange = 56;
} // namespace

// Renders the operand under the cursor without advancing. When the instruction has no tokens left,
// it marks the walk as failed and returns an empty string, so callers that check mWalkFailed
// afterwards can stop without emitting half a line.
std::string TvnDXBCShaderTranslator::CursorOperandString(TvnOperandUsage usage, TvnOperandApplyModifiersOption apply,
                                                         TvnOperandRelativeOption relative)
{
    if (GetTokensLeftInInstruction() == 0)
    {
        FailWalk();
        return {};
    }
    return GetRegularOperandString(mCurrentOperand, usage, apply, relative, 9);
}

// Bit 18 of the opcode token picks the test, and the string carries the closing parenthesis for
// the caller's "if (". For condition r0.x with the bit set, the emitted line is "if (r0.x !=
// uint(0))"; with it clear it is "if (r0.x == uint(0))".
std::string TvnDXBCShaderTranslator::GetConditionTest() const
{
    return (GetCurrentOpcodeToken() >> 18 & 1) ? "!= uint(0))" : "== uint(0))";
}

// Parses the destination, records its text for the later opcode line and steps past it. On a parse
// failure it returns before advancing, so the cursor still points at the destination.
void TvnDXBCShaderTranslator::ParseDestinationAtCursor()
{
    ParseDestinationOperand(mCurrentOperand, kUsageDestination);
    if (mWalkFailed)
        return;
    mDestinationText = CursorOperandString(kUsageDestination, kModifiersAfterCast);
    MoveToNextOperand();
}

// ---- Control flow ----

void TvnDXBCShaderTranslator::Opcode_IF_Base()
{
    const std::string condition = CursorOperandString(kUsageSource, kModifiersAfterCast);
    AddLine("if (" + condition + " " + GetConditionTest());
    AddLine("{");
    IncreaseIndent();
}

void TvnDXBCShaderTranslator::Opcode_ELSE_Base()
{
    DecreaseIndent();
    AddLine("}");
    AddLine("else");
    AddLine("{");
    IncreaseIndent();
}

void TvnDXBCShaderTranslator::Opcode_ENDIF_Base()
{
    DecreaseIndent();
    AddLine("}");
}

void TvnDXBCShaderTranslator::Opcode_LOOP_Base()
{
    std::string condition;
    // Only when hint 23 is present does the handler try to fold a following compare and
    // conditional break into the while condition. Otherwise the loop is always "while (true)".
    if (HasHint(23))
    {
        // Looks ahead for a comparison into one component followed by a breakc on it: that pair becomes the
        // loop's own condition.
        const uint32_t loop = mCurrentInstruction;
        // The instruction right after the loop; mCurrentLength still holds the loop instruction's
        // length at this point.
        const uint32_t first = loop + mCurrentLength;
        if (first < mInstructionTokenCount && BeginInstruction(first))
        {
            ParseExtendedOpcode();
            const char* op = nullptr;
            switch (GetCurrentOpcode())
            {
            // Only these comparison opcodes can be folded, each mapped to the operator it emits.
            // Any other opcode leaves op null, and the loop keeps "true".
            case 24: case 32: op = "=="; break;
            case 29: case 33: case 80: op = ">="; break;
            case 34: case 49: case 79: op = "<"; break;
            case 39: case 57: op = "!="; break;
            default: break;
            }
            if (op != nullptr)
            {
                ParseDestinationOperand(mCurrentOperand, kUsageDestination);
                std::string compared;
                // The compare must write exactly one component, because its destination text is
                // matched against the single-component condition read by the break.
                if (!mWalkFailed && mDestination.GetCount() == 1)
                {
                    compared = CursorOperandString(kUsageDestination, kModifiersAfterCast);
                    MoveToNextOperand();
                    const std::string a = CursorOperandString(kUsageDestinationMask, kModifiersAfterCast);
                    MoveToNextOperand();
                    const std::string b = CursorOperandString(kUsageDestinationMask, kModifiersAfterCast);
                    // Identical operands are not folded, and condition stays empty. For op ">="
                    // with a "r1.x" and b "r2.y", the condition becomes "r1.x >= r2.y".
                    if (!mWalkFailed && a != b)
                        condition = stringf("%s %s %s", a.c_str(), op, b.c_str());
                }
                // mCurrentLength now holds the compare's length, so this is the index of the
                // instruction after it.
                const uint32_t second = first + mCurrentLength;
                if (!condition.empty() && !mWalkFailed && second < mInstructionTokenCount)
                {
                    if (BeginInstruction(second))
                    {
                        ParseExtendedOpcode();
                        // The fold needs an opcode 3 whose source text equals the compare's
                        // destination. Any other instruction clears the condition, so nothing is
                        // absorbed.
                        if (GetCurrentOpcode() == 3 &&
                            CursorOperandString(kUsageSource, kModifiersInFloatNoCast) == compared)
                        {
                            // With bit 18 set, the break fires on a nonzero result, so the loop
                            // must continue while the comparison is false. "r1.x >= r2.y" then
                            // becomes "while (!(r1.x >= r2.y))".
                            if (GetCurrentOpcodeToken() >> 18 & 1)
                                condition = "!(" + condition + ")";
                            // Tells Opcode_BREAKC_Base to drop that break, since the while
                            // condition now does its work.
                            mAbsorbedBreak = true;
                        }
                        else
                            condition.clear();
                    }
                }
            }
        }
        // Re-enters the loop instruction, so the cursor and the current-instruction state are back
        // where the caller expects them after the look-ahead moved them forward.
        if (!mWalkFailed && BeginInstruction(loop))
            ParseExtendedOpcode();
        if (mWalkFailed)
            return;
    }
    if (condition.empty())
        condition = "true";
    // Hint 15 adds a "[[loop]] " prefix to the emitted while.
    AddLine(stringf("%swhile (%s)", HasHint(15) ? "[[loop]] " : "", condition.c_str()));
    AddLine("{");
    IncreaseIndent();
}

void TvnDXBCShaderTranslator::Opcode_ENDLOOP_Base()
{
    DecreaseIndent();
    AddLine("}");
}

void TvnDXBCShaderTranslator::Opcode_BREAK_Base()
{
    AddLine("break;");
}

void TvnDXBCShaderTranslator::Opcode_CONTINUE_Base()
{
    AddLine("continue;");
}

// Emits a brace-less if whose single indented statement is given by the caller; it uses the same
// bit-18 test as the other conditionals.
void TvnDXBCShaderTranslator::ConditionalOpcode_Base(const char* statement)
{
    const std::string condition = CursorOperandString(kUsageSource, kModifiersAfterCast);
    AddLine("if (" + condition + " " + GetConditionTest());
    IncreaseIndent();
    AddLine(statement);
    DecreaseIndent();
}

void TvnDXBCShaderTranslator::Opcode_BREAKC_Base()
{
    // The flag is consumed once, so only the break folded by the preceding loop is skipped, and
    // later conditional breaks are emitted normally.
    if (mAbsorbedBreak)
    {
        mAbsorbedBreak = false;
        return;
    }
    ConditionalOpcode_Base("break;");
}

void TvnDXBCShaderTranslator::Opcode_CONTINUEC_Base()
{
    ConditionalOpcode_Base("continue;");
}

void TvnDXBCShaderTranslator::Opcode_SWITCH_Base()
{
    // mCaseBodyOpen tracks whether a case or default label left an extra indent level that the
    // next label or ENDSWITCH must close.
    mInSwitch = true;
    mCaseBodyOpen = false;
    AddLine("switch (" + CursorOperandString(kUsageSource, kModifiersAfterCast) + ")");
    AddLine("{");
    IncreaseIndent();
}

void TvnDXBCShaderTranslator::Opcode_CASE_Base()
{
    // Closing the previous label's indent first keeps consecutive labels aligned, because each
    // label opens a new level for its own body.
    if (mCaseBodyOpen)
        DecreaseIndent();
    std::string line = "case " + CursorOperandString(kUsageSource, kModifiersAfterCast) + ":";
    // A case label must stay a constant expression.
    if (TvnDeviceFacts::HasDriverBug(mDevice, kDriverBugCaseLiteral1) &&
        TvnDeviceFacts::HasDriverBug(mDevice, kDriverBugCaseLiteral2))
    {
        static const char kWrapped[] = "floatBitsToInt(intBitsToFloat(";
        const size_t at = line.find(kWrapped, 5);
        // sizeof minus one leaves out the terminator, so exactly the wrapper text is replaced.
        if (at != std::string::npos)
            line.replace(at, sizeof(kWrapped) - 1, "((");
    }
    AddLine(line);
    IncreaseIndent();
    mCaseBodyOpen = true;
}

void TvnDXBCShaderTranslator::Opcode_DEFAULT_Base()
{
    if (mCaseBodyOpen)
        DecreaseIndent();
    AddLine("default:");
    IncreaseIndent();
    mCaseBodyOpen = true;
}

void TvnDXBCShaderTranslator::Opcode_ENDSWITCH_Base()
{
    // An open case body needs one extra dedent before the dedent that matches Opcode_SWITCH_Base's
    // indent.
    if (mCaseBodyOpen)
    {
        DecreaseIndent();
        mCaseBodyOpen = false;
    }
    DecreaseIndent();
    AddLine("}");
    mInSwitch = false;
    mCaseBodyOpen = false;
}

// ---- Expressions ----

void TvnDXBCShaderTranslator::Opcode_MOV_Base()
{
    ParseDestinationAtCursor();
    if (mWalkFailed)
        return;
    // The source operand is captured before its text is rendered so that its component type and
    // minimum precision can be compared with the destination's.
    const TvnDXBCShaderOperand source(mCurrentOperand, GetTokensLeftInInstruction());
    const bool same = GetOperandComponentType(mDestination) == GetOperandComponentType(source);
    // Matching types need no cast, and the source's minimum precision is kept. Mismatched types
    // are cast before modifiers and the value is assigned as a register.
    mExpressionText = CursorOperandString(kUsageDestinationMask, same ? kModifiersInFloatNoCast : kModifiersInFloatBeforeCast);
    MoveToNextOperand();
    if (same)
        AddDestinationModifiers(kTvnOperandNone, TvnOperandMinPrecision(source.GetMinPrecision()));
    else
        AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_Unary_Base()
{
    ParseDestinationAtCursor();
    const uint32_t opcode = GetCurrentOpcode();
    // Opcode 40 emits "-" and 59 emits "~". Any other opcode routed here produces a visible marker
    // in the output instead of a silently wrong operator.
    const char* op = opcode == 40 ? "-" : opcode == 59 ? "~" : "<< UNKNOWN UNARY OP >>";
    mExpressionText = op + CursorOperandString(kUsageDestinationMask, kModifiersAfterCast);
    MoveToNextOperand();
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_DPn_Base()
{
    ParseDestinationAtCursor();
    const uint32_t opcode = GetCurrentOpcode();
    // Opcode 15 reads two components, 16 reads three, and anything else reads four. The usage is
    // offset from kUsageFirst1 by count minus one, so count 3 selects the usage two past it.
    const unsigned char count = opcode == 15 ? 2 : opcode == 16 ? 3 : 4;
    const TvnOperandUsage usage = TvnOperandUsage(kUsageFirst1 + count - 1);
    const TvnDXBCShaderOperand first(mCurrentOperand, GetTokensLeftInInstruction());
    std::string a = CursorOperandString(usage, kModifiersAfterCast);
    MoveToNextOperand();
    const TvnDXBCShaderOperand second(mCurrentOperand, GetTokensLeftInInstruction());
    std::string b = CursorOperandString(usage, kModifiersAfterCast);
    MoveToNextOperand();
    if (mWalkFailed)
        return;
    // Each side is promoted against the other operand's precision, so dot receives operands of
    // matching precision.
    a = PromoteToMatchPrecision(first, count, second, std::move(a));
    b = PromoteToMatchPrecision(second, count, first, std::move(b));
    std::string dot = "dot(" + a + ", " + b + ")";
    // dot yields a scalar. When the destination writes several components, the scalar is wrapped
    // in a float cast of that size, for example a four-component float cast around dot(a, b).
    if (mDestination.GetCount() > 1)
        dot = stringf("%s(%s)", GetCastForSize(kTvnOperandFloat, mDestination.GetCount(), kTvnMinPrecisionDefault).c_str(),
                      dot.c_str());
    mExpressionText = dot;
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_FTOI_Base()
{
    ParseDestinationAtCursor();
    mExpressionText = GetCastForSize(kTvnOperandInt, mDestination.GetCount(), kTvnMinPrecisionDefault) + "(" +
                      CursorOperandString(kUsageDestinationMask, kModifiersAfterCast) + ")";
    MoveToNextOperand();
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_FTOU_Base()
{
    ParseDestinationAtCursor();
    mExpressionText = GetCastForSize(kTvnOperandUint, mDestination.GetCount(), kTvnMinPrecisionDefault) + "(" +
                      CursorOperandString(kUsageDestinationMask, kModifiersAfterCast) + ")";
    MoveToNextOperand();
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_xTOF_Base()
{
    ParseDestinationAtCursor();
    // Unlike FTOI and FTOU, the float cast carries the destination's own minimum precision.
    mExpressionText = GetCastForSize(kTvnOperandFloat, mDestination.GetCount(),
                                     TvnOperandMinPrecision(mDestination.GetMinPrecision())) +
                      "(" + CursorOperandString(kUsageDestinationMask, kModifiersAfterCast) + ")";
    MoveToNextOperand();
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_xBFE_Base()
{
    ParseDestinationAtCursor();
    // Operands arrive as width, offset, value, but bfe takes them as value, offset, width. Only
    // the width is rendered with kModifiersAfterCast.
    const std::string width = CursorOperandString(kUsageDestinationMask, kModifiersAfterCast);
    MoveToNextOperand();
    const std::string offset = CursorOperandString(kUsageDestinationMask, kModifiersInFloatBeforeCast);
    MoveToNextOperand();
    const std::string value = CursorOperandString(kUsageDestinationMask, kModifiersInFloatBeforeCast);
    MoveToNextOperand();
    mExpressionText = stringf("bfe(%s, %s, %s)", value.c_str(), offset.c_str(), width.c_str());
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_BFI_Base()
{
    ParseDestinationAtCursor();
    // Operands arrive as width, offset, insert, base and are emitted as bfi(base, insert, offset,
    // width).
    const std::string width = CursorOperandString(kUsageDestinationMask, kModifiersAfterCast);
    MoveToNextOperand();
    const std::string offset = CursorOperandString(kUsageDestinationMask, kModifiersInFloatBeforeCast);
    MoveToNextOperand();
    const std::string insert = CursorOperandString(kUsageDestinationMask, kModifiersInFloatBeforeCast);
    MoveToNextOperand();
    const std::string base = CursorOperandString(kUsageDestinationMask, kModifiersInFloatBeforeCast);
    MoveToNextOperand();
    mExpressionText = stringf("bfi(%s, %s, %s, %s)", base.c_str(), insert.c_str(), offset.c_str(), width.c_str());
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslator::Opcode_SINCOS_Base()
{
    ParseDestinationOperand(mCurrentOperand, kUsageDestination);
    if (mWalkFailed)
        return;
    // Either destination may be a null operand, which means that result is not wanted. The
    // branches below emit only the wanted results, and nothing at all when both are null.
    const bool hasSine = mDestination.GetType() != kOperandNull;
    const std::string sine = hasSine ? CursorOperandString(kUsageDestination, kModifiersAfterCast) : std::string();
    MoveToNextOperand();
    if (mWalkFailed)
        return;
    ParseDestinationOperand(mCurrentOperand, kUsageSecondDestination);
    if (mWalkFailed)
        return;
    const bool hasCosine = mSecondDestination.GetType() != kOperandNull;
    const std::string cosine =
        hasCosine ? CursorOperandString(kUsageSecondDestination, kModifiersAfterCast) : std::string();
    MoveToNextOperand();
    if (mWalkFailed)
        return;
    const bool reduce = TvnDeviceFacts::HasDriverBug(mDevice, kDriverBugSinCosRange);
    // With both results wanted, the source is evaluated once into a local src inside its own
    // braces. Each result then gets its own opcode line, and the second line uses
    // mSecondDestination's operand and text.
    if (hasSine && hasCosine)
    {
        const std::string source = CursorOperandString(kUsageDestinationMask, kModifiersAfterCast);
        AddLine("{");
        IncreaseIndent();
        AddLine(GetCastForSize(kTvnOperandFloat, mDestination.GetCount(), kTvnMinPrecisionDefault) + " src = " +
                source + "; ");
        if (reduce)
            AddLine("src = (2 * M_PI_F) * (fract(fract(src / (2 * M_PI_F)) + 0.5f) - 0.5f);");
        mDestinationText = sine;
        mExpressionText = "sin(src)";
        AddDestinationModifiers(kTvnOperandFloat, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
        mDestination = mSecondDestination;
        mDestinationText = cosine;
        mExpressionText = "cos(src)";
        AddDestinationModifiers(kTvnOperandFloat, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
        DecreaseIndent();
        AddLine("}");
    }
    else if (hasSine || hasCosine)
    {
        // With only the cosine wanted, mDestination is swapped to the second destination, so the
        // modifiers and opcode line target it. The source is then masked with the second
        // destination's usage, and the same range reduction is applied inline.
        if (!hasSine)
            mDestination = mSecondDestination;
        const std::string source =
            CursorOperandString(hasSine ? kUsageDestinationMask : kUsageSecondDestinationMask, kModifiersAfterCast);
        mDestinationText = hasSine ? sine : cosine;
        mExpressionText = std::string(hasSine ? "sin(" : "cos(") +
                          (reduce ? "(2 * M_PI_F) * (fract(fract((" : "") + source +
                          (reduce ? ") / (2 * M_PI_F)) + 0.5f) - 0.5f)" : "") + ")";
        AddDestinationModifiers(kTvnOperandFloat, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
    }
    // Steps past the source in every case and clears both texts, so no sine or cosine text remains
    // for later handlers.
    MoveToNextOperand();
    mDestinationText.clear();
    mExpressionText.clear();
}

// ---- Hull phases ----

void TvnDXBCShaderTranslator::Opcode_HS_DECLS_Base()
{
    SetCurrentPhase(kPhaseDeclarations);
}

void TvnDXBCShaderTranslator::Opcode_HS_CONTROL_POINT_PHASE_Base()
{
    SetCurrentPhase(kPhaseControlPointDeclarations);
    // The flag records that this shader had a control-point phase.
    mHasControlPointPhase = true;
}

void TvnDXBCShaderTranslator::Opcode_HS_FORK_PHASE_Base()
{
    SetCurrentPhase(kPhaseForkDeclarations);
    // Each fork phase starts with an instance count of 1, which Opcode_DCL_INSTANCE_COUNT_Base may
    // overwrite later.
    mForkInstanceCounts.push_back(1);
}

void TvnDXBCShaderTranslator::Opcode_HS_JOIN_PHASE_Base()
{
    SetCurrentPhase(kPhaseJoinDeclarations);
    mJoinInstanceCounts.push_back(1);
}

// ---- Count declarations ----

void TvnDXBCShaderTranslator::Opcode_DCL_CONTROL_POINT_COUNT_Base()
{
    // The count sits in a 6-bit field starting at bit 11, so n ranges from 0 to 63 before it is
    // checked against kMaxControlPoints.
    const uint32_t n = (GetCurrentOpcodeToken() >> 11) & 0x3F;
    if (n > kMaxControlPoints)
    {
        RefuseInstruction(stringf("%u control points", n));
        return;
    }
    _TVNXD3D_SHADER_DESC& desc = mReflection.GetMutableDesc();
    // Opcode 147 records an input count. A domain program stores it as cControlPoints, while other
    // programs store n + 7 as InputPrimitive; for example, n = 3 gives 10. Any other opcode
    // records the output count.
    if (GetCurrentOpcode() == 147)
    {
        if (mProgramType == kProgramDomain)
            desc.cControlPoints = n;
        else
            desc.InputPrimitive = n + 7;
        mInputControlPoints = n;
    }
    else
    {
        desc.cControlPoints = n;
        mOutputControlPoints = n;
    }
}

void TvnDXBCShaderTranslator::Opcode_DCL_HS_MAX_TESSFACTOR_Base()
{
    uint32_t value = 0;
    // The raw bits of token 1 are copied into mMaxTessFactor, which keeps the token's bit pattern
    // instead of converting it numerically. The field stays unchanged when the token cannot be
    // read.
    if (GetInstructionToken(1, value))
        std::memcpy(&mMaxTessFactor, &value, sizeof(value));
}

void TvnDXBCShaderTranslator::Opcode_DCL_INSTANCE_COUNT_Base()
{
    uint32_t value = 0;
    if (!GetInstructionToken(1, value))
        return;
    // Sets the count for the most recent phase in texts. Counts is first padded with 1s up to the
    // number of phases: with three fork texts and two counts, a third count of 1 is added and then
    // overwritten with value. With no phases recorded, the declaration is ignored.
    const auto setLast = [value](const std::list<std::string>& texts, std::list<uint32_t>& counts)
    {
        if (texts.empty())
            return;
        while (counts.size() < texts.size())
            counts.push_back(1);
        *std::next(counts.begin(), std::ptrdiff_t(texts.size() - 1)) = value;
    };
    switch (GetCurrentOpcode())
    {
    // Opcode 153 sets the count for forks, 154 for joins, and 206 for the reflection's GS instance
    // count. Other opcodes are ignored.
    case 153: setLast(mForks, mForkInstanceCounts); break;
    case 154: setLast(mJoins, mJoinInstanceCounts); break;
    case 206: mReflection.GetMutableDesc().cGSInstanceCount = value; break;
    default: break;
    }
}

void TvnDXBCShaderTranslator::Opcode_DCL_TEMPS_Base()
{
    uint32_t value = 0;
    if (GetInstructionToken(1, value))
        mReflection.GetMutableDesc().TempRegisterCount = value;
}

void TvnDXBCShaderTranslator::Opcode_DCL_TESS_DOMAIN_Base()
{
    // The tessellation fields are read from bit 11 of the opcode token: the domain uses 2 bits (0
    // to 3), and the output primitive and partitioning use 3 bits each (0 to 7).
    mReflection.GetMutableDesc().TessellatorDomain = (GetCurrentOpcodeToken() >> 11) & 3;
}

void TvnDXBCShaderTranslator::Opcode_DCL_TESS_OUTPUT_PRIMITIVE_Base()
{
    mReflection.GetMutableDesc().HSOutputPrimitive =
        (GetCurrentOpcodeToken() >> 11) & 7;
}

void TvnDXBCShaderTranslator::Opcode_DCL_TESS_PARTITIONING_Base()
{
    mReflection.GetMutableDesc().HSPartitioning = (GetCurrentOpcodeToken() >> 11) & 7;
}
