// Arithmetic, comparison, conversion and flow opcodes of the GLSL backend, with discard, return and the
// geometry emit and cut instructions.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

namespace
{
// Operand type that Opcode_MOV_GLSL compares against to spot an indexable temporary array on
// either side of a move.
constexpr uint32_t kOperandIndexableTemp = 3;
// Hint index passed to HasHint: when set, a discard is written inline as if/discard instead of
// being deferred through the discarded flag.
constexpr unsigned kHintImmediateDiscard = 0;
// Hint index under which Opcode_DIV_GLSL writes a bare a / b, with no zero-divisor substitute.
constexpr unsigned kHintFastDivByZero = 1;
// Hint index that turns off fma() for every program type in Opcode_xMAD_GLSL.
constexpr unsigned kHintFastFMA = 9;
// Hint index that turns off fma() only when the program is a pixel or compute program.
constexpr unsigned kHintFastFMAOnlyFragmentAndCompute = 12;
} // namespace

// ---- Operand access by position ----

bool TvnDXBCShaderTranslatorGLSL::SeekOperand(unsigned index)
{
    // A walk that has already failed, or an instruction of length zero, reports failure through
    // FailWalk so the caller sees mWalkFailed.
    if (mWalkFailed || !mCurrentLength)
    {
        FailWalk();
        return false;
    }
    const unsigned int* instruction = GetCurrentOpcodePtr();
    const unsigned int* end = instruction + mCurrentLength;
    // Operands start after the opcode token and any extended tokens chained by bit 31. For
    // example, an opcode token with bit 31 set, followed by one extended token without it, gives
    // first = 2. The loop is also bounded by mCurrentLength.
    uint32_t first = 1;
    while ((instruction[first - 1] & 0x80000000u) && first < mCurrentLength)
        ++first;
    const unsigned int* at = instruction + first;
    // Steps over the preceding operands by their checked sizes. A zero size stops the walk early,
    // and the test below then fails on that same position.
    for (unsigned i = 0; i < index && at < end; ++i)
    {
        const unsigned size = TvnDXBC::GetOperandSizeChecked(at, size_t(end - at));
        if (size == 0)
            break;
        at += size;
    }
    // The selected operand must start inside the instruction and have a nonzero checked size.
    // Otherwise the walk fails.
    if (at >= end || TvnDXBC::GetOperandSizeChecked(at, size_t(end - at)) == 0)
    {
        FailWalk();
        return false;
    }
    // The position and index are kept so that OperandText, ParseDestinationAt and the operand
    // getters read from this operand.
    mCurrentOperand = at;
    mOperandIndex = index;
    return true;
}

// On failure this returns a default-constructed operand, so callers check mWalkFailed before
// trusting its type.
TvnDXBCShaderOperand TvnDXBCShaderTranslatorGLSL::OperandAt(unsigned index)
{
    if (!SeekOperand(index))
        return TvnDXBCShaderOperand();
    // Passes the tokens left in the instruction so the operand object is bounded by the
    // instruction's end.
    return TvnDXBCShaderOperand(mCurrentOperand, GetTokensLeftInInstruction());
}

// Returns an empty string when the operand cannot be reached. Callers that build text from several
// operands test mWalkFailed once afterwards.
std::string TvnDXBCShaderTranslatorGLSL::OperandText(unsigned index, TvnOperandUsage usage,
                                                     TvnOperandApplyModifiersOption apply, uint32_t returnType)
{
    if (!SeekOperand(index))
        return {};
    return GetRegularOperandString(mCurrentOperand, usage, apply, kOrdinaryOperand, returnType);
}

// Parses the operand as a destination. Only an ordinary destination (kUsageDestination) also has
// its text cached in mDestinationText for the expression builders.
bool TvnDXBCShaderTranslatorGLSL::ParseDestinationAt(unsigned index, TvnOperandUsage usage)
{
    if (!SeekOperand(index))
        return false;
    ParseDestinationOperand(mCurrentOperand, usage);
    if (mWalkFailed)
        return false;
    if (usage == kUsageDestination)
        mDestinationText = GetRegularOperandString(mCurrentOperand, usage, kModifiersAfterCast, kOrdinaryOperand, 9);
    return !mWalkFailed;
}

// Builds a swizzle from the write mask bits, taken from low to high. For example, mask 0b0101
// gives ".xz". An empty mask gives an empty string rather than a lone ".".
std::string TvnDXBCShaderTranslatorGLSL::DestinationMaskText(const TvnDXBCShaderOperand& destination) const
{
    std::string mask = ".";
    for (unsigned c = 0; c < 4; ++c)
        if (destination.GetMask() >> c & 1)
            mask += "xyzw"[c];
    return mask.size() > 1 ? mask : std::string();
}

// ---- Arithmetic ----

void TvnDXBCShaderTranslatorGLSL::Opcode_Binary_GLSL()
{
    const uint32_t opcode = GetCurrentOpcode();
    // Opcodes 38 and 81 carry a high and a low destination before their two sources. As the
    // function choice below shows, 38 is the signed form (imulExtended) and 81 the unsigned one.
    const bool multiply = opcode == 38 || opcode == 81;
    unsigned first = 0;
    if (multiply)
    {
        // The first destination takes the high 32 bits of the product, the second the low ones.
        const TvnDXBCShaderOperand high = OperandAt(0);
        if (mWalkFailed)
            return;
        // A null high destination skips the extended call entirely, and only the low half is
        // produced.
        if (high.GetType() != kOperandNull)
        {
            // umulExtended and imulExtended: desktop GLSL 4.00, OpenGL ES 3.10.
            if (mGLSLVersion < (IsGLES() ? 310u : 400u))
            {
                FailTranslation(stringf("%s needs %s", opcode == 38 ? "imulExtended" : "umulExtended",
                                        IsGLES() ? "GLSL ES 3.10" : "GLSL 4.00"));
                mDestinationText.clear();
                return;
            }
            if (!ParseDestinationAt(0))
                return;
            // The sources sit at positions 2 and 3 because both destinations come first.
            const std::string a = OperandText(2, kUsageDestinationMask);
            const std::string b = OperandText(3, kUsageDestinationMask);
            const TvnOperandType type = opcode == 38 ? kTvnOperandInt : kTvnOperandUint;
            const std::string cast = GetCastForSize(type, mDestination.GetCount(), kTvnMinPrecisionDefault);
            const std::string highText = mDestinationText;
            // The braces keep tvn_high and tvn_low local, so several multiplies in one function do
            // not redeclare them.
            AddLine("{");
            IncreaseIndent();
            AddLine(stringf("%s tvn_high, tvn_low;", cast.c_str()));
            AddLine(stringf("%s(%s, %s, tvn_high, tvn_low);", opcode == 38 ? "imulExtended" : "umulExtended",
                            a.c_str(), b.c_str()));
            mDestinationText = highText;
            mExpressionText = "tvn_high";
            AddDestinationModifiers(type, kTvnMinPrecisionDefault);
            // The high half is written inside the block, before the generic path below writes the
            // low half.
            AddOpcodeLine(kSkipNever);
            DecreaseIndent();
            AddLine("}");
        }
        // A null low destination ends the instruction here. Otherwise first becomes 1, and the
        // generic path writes a * b to operand 1 from sources 2 and 3, keeping the low 32 bits of
        // the product.
        const TvnDXBCShaderOperand low = OperandAt(1);
        if (mWalkFailed || low.GetType() == kOperandNull)
            return;
        first = 1;
    }
    if (!ParseDestinationAt(first))
        return;
    // Opcodes 41, 42 and 85 are shifts. Only 85 masks its count as uint, so it is the unsigned
    // right shift.
    const bool shift = opcode == 41 || opcode == 42 || opcode == 85;
    // Bits 4 to 7 of the version token give the major version. Outside major version 5, the shift
    // count is read as one component instead of at the destination's width.
    const unsigned major = mVersionToken >> 4 & 0xF;
    std::string a = OperandText(first + 1, kUsageDestinationMask);
    std::string b = OperandText(first + 2, shift && major != 5 ? kUsageFirst1 : kUsageDestinationMask);
    // Any opcode routed here but not listed in the switch is emitted as an addition.
    const char* op = " + ";
    switch (opcode)
    {
    case 1: op = " & "; break;
    case 38:
    case 56:
    case 81: op = " * "; break;
    case 41: op = " << "; break;
    case 42:
    case 85: op = " >> "; break;
    case 60: op = " | "; break;
    case 87: op = " ^ "; break;
    default: break;
    }
    // Only the low five bits of a shift count count.
    if (shift)
        b = "(" + b + (opcode == 85 ? " & uint(31))" : " & int(31))");
    // The generic result is not emitted in this function. The expression is left in
    // mExpressionText after AddDestinationModifiers, with no AddOpcodeLine call.
    mExpressionText = a + op + b;
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_1_Operand_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    // Coarse and fine derivative functions are used only from GLSL 4.50. Below that, they fall
    // back to plain dFdx and dFdy.
    const bool modern = mGLSLVersion >= 450;
    const char* function = "";
    switch (GetCurrentOpcode())
    {
    case 11: function = "dFdx"; break;
    case 12: function = "dFdy"; break;
    case 25: function = "exp2"; break;
    case 26: function = "fract"; break;
    case 47: function = "log2"; break;
    case 64: function = "roundEven"; break;
    case 65: function = "floor"; break;
    case 66: function = "ceil"; break;
    case 67: function = "trunc"; break;
    case 68: function = "inversesqrt"; break;
    case 75: function = "sqrt"; break;
    case 122: function = modern ? "dFdxCoarse" : "dFdx"; break;
    case 123: function = modern ? "dFdxFine" : "dFdx"; break;
    case 124: function = modern ? "dFdyCoarse" : "dFdy"; break;
    case 125: function = modern ? "dFdyFine" : "dFdy"; break;
    case 129:
        // GLSL has no rcp built-in, so a helper function of that name is inserted into the output.
        function = "rcp";
        InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionRcp);
        break;
    case 134: function = "bitCount"; break;
    case 141: function = "bitfieldReverse"; break;
    // An opcode not listed leaves function empty, and the expression becomes a parenthesised copy
    // of the source.
    default: break;
    }
    // The bit functions came to OpenGL ES in 3.10.
    if ((GetCurrentOpcode() == 134 || GetCurrentOpcode() == 141) && IsGLES() && mGLSLVersion < 310)
        FailTranslation(function);
    mExpressionText = std::string(function) + "(" + OperandText(1, kUsageDestinationMask) + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_2_Operand_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const uint32_t opcode = GetCurrentOpcode();
    const std::string a = OperandText(1, kUsageDestinationMask);
    const std::string b = OperandText(2, kUsageDestinationMask);
    if (mWalkFailed)
        return;
    const unsigned n = mDestination.GetCount();
    const bool vulkanOrNVN = IsVulkanOrNVN();
    // The defaults cover opcode 24 and any other equality opcode routed here.
    const char* op = "==";
    const char* function = "equal";
    switch (opcode)
    {
    case 29:
    case 33:
    case 80:
        op = ">=";
        function = "greaterThanEqual";
        break;
    case 34:
    case 49:
    case 79:
        op = "<";
        function = "lessThan";
        break;
    case 39:
    case 57:
        op = "!=";
        function = "notEqual";
        break;
    default: break;
    }
    // x != x and x == x test for NaN.
    if ((opcode == 24 || opcode == 57) && a == b)
    {
        const bool ne = opcode == 57;
        // With one component, a ternary picks all ones or zero as an int. For ==, NaN gives zero
        // and every other value gives all ones.
        if (n <= 1)
        {
            mExpressionText = "isnan(" + a + (ne ? ") ? int(0xffffffff) : int(0x00000000)"
                                                 : ") ? int(0x00000000) : int(0xffffffff)");
            AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
        }
        else if (vulkanOrNVN)
        {
            // mix(x, y, b) takes y where b is true. So for != with a NaN component, mix(0,
            // 0xffffffff, true) yields all ones in that lane.
            mExpressionText = "mix ( " +
                              stringf(ne ? "ivec%u(0x00000000),ivec%u(0xffffffff)," : "ivec%u(0xffffffff),ivec%u(0x00000000),",
                                      n, n) +
                              "isnan(" + a + "))";
            AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
        }
        else
        {
            // Elsewhere the movc helper selects by a uvec of the isnan results, so the result is
            // typed uint rather than as the register.
            InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionMovc);
            mExpressionText = "movc ( " + stringf("uvec%u(isnan(%s)),", n, a.c_str()) +
                              stringf(ne ? "uvec%u(0xffffffff),uvec%u(0x00000000)" : "uvec%u(0x00000000),uvec%u(0xffffffff)",
                                      n, n) +
                              ")";
            AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        }
        return;
    }
    if (n <= 1)
    {
        // The scalar comparison yields int all-ones (0xffffffff) for true and 0 for false.
        mExpressionText = stringf("%s %s %s  ? int(0xffffffff) : int(0x00000000)", a.c_str(), op, b.c_str());
        AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
    }
    else if (vulkanOrNVN)
    {
        // The vector comparison gives a bvec, and mix turns each true lane into 0xffffffff and
        // each false lane into 0.
        mExpressionText = "mix ( " + stringf("ivec%u(0x00000000),ivec%u(0xffffffff),", n, n) +
                          stringf("bvec%u(%s", n, function) + stringf("(%s, %s)))", a.c_str(), b.c_str());
        AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
    }
    else
    {
        InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionMovc);
        // The bvec comparison is widened to uvec so the movc helper can select per lane between
        // all ones and zero.
        mExpressionText = "movc ( " + stringf("uvec%u(%s", n, function) + stringf("(%s, %s))", a.c_str(), b.c_str()) +
                          stringf(",uvec%u(0xffffffff),uvec%u(0x00000000)", n, n) + ")";
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
    }
}

void TvnDXBCShaderTranslatorGLSL::Opcode_MINMAX_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const uint32_t opcode = GetCurrentOpcode();
    // Opcodes 36, 52 and 83 map to max. Every other opcode routed here maps to min.
    const bool max = opcode == 36 || opcode == 52 || opcode == 83;
    const std::string a = OperandText(1, kUsageDestinationMask);
    const std::string b = OperandText(2, kUsageDestinationMask);
    mExpressionText = std::string(max ? "max(" : "min(") + a + ", " + b + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_xMAD_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const std::string a = OperandText(1, kUsageDestinationMask);
    const std::string b = OperandText(2, kUsageDestinationMask);
    const std::string c = OperandText(3, kUsageDestinationMask);
    // Matters only when the fragment-and-compute FMA hint is set.
    const bool fragmentOrCompute = mProgramType == kPixel || mProgramType == kCompute;
    // Only the float form fuses; the integer forms are exact either way.
    const bool fused = GetCurrentOpcode() == 50 && mGLSLVersion >= 400 && !HasHint(kHintFastFMA) &&
                       (!HasHint(kHintFastFMAOnlyFragmentAndCompute) || !fragmentOrCompute);
    // When fma is not used, the unfused a * b + c is written and left to the GLSL compiler.
    mExpressionText = fused ? "fma(" + a + ", " + b + ", " + c + ")" : a + " * " + b + " + " + c;
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DIV_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const std::string a = OperandText(1, kUsageDestinationMask);
    const std::string b = OperandText(2, kUsageDestinationMask);
    const unsigned n = mDestination.GetCount();
    // With the fast hint, a zero divisor is left to GLSL's own float division.
    if (HasHint(kHintFastDivByZero))
        mExpressionText = a + " / " + b;
    else if (n <= 1)
        mExpressionText = "(" + b + " != 0.0) ? " + a + "/" + b + " : uintBitsToFloat(uint(0x70000000)) * sign(" + a + ")";
    else
    {
        const std::string cast = GetCastForSize(kTvnOperandFloat, (unsigned char)n, kTvnMinPrecisionDefault);
        // a / b is computed for every lane, and mix swaps in the substitute only where equal()
        // reports a zero divisor lane.
        mExpressionText = "mix(" + a + "/" + b + ", " + cast + "(uintBitsToFloat(uint(0x70000000))) * sign(" + a +
                          "), equal(" + b + ", " + cast + "(0.0)))";
    }
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_UDIV_GLSL()
{
    // Operand 0 is the quotient, operand 1 the remainder, and 2 and 3 are the sources. Either
    // destination may be null.
    const TvnDXBCShaderOperand quotient = OperandAt(0);
    const TvnDXBCShaderOperand remainder = OperandAt(1);
    if (mWalkFailed)
        return;
    const bool wantQuotient = quotient.GetType() != kOperandNull;
    const bool wantRemainder = remainder.GetType() != kOperandNull;
    // With both destinations null, nothing is emitted and no helper is inserted.
    if (!wantQuotient && !wantRemainder)
        return;
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionUDiv);
    // Each result at the width of its own destination.
    const auto result = [this](const char* function)
    {
        // The lambda re-seeks the sources on each call, after the matching destination was parsed,
        // so the swizzle follows that destination's mask.
        const std::string a = OperandText(2, kUsageDestinationMask);
        const std::string b = OperandText(3, kUsageDestinationMask);
        return stringf("%s(%s, %s)", function, a.c_str(), b.c_str());
    };
    std::string quotientText;
    if (wantQuotient)
    {
        if (!ParseDestinationAt(0))
            return;
        quotientText = mDestinationText;
    }
    // A lone quotient is written directly in one line.
    if (wantQuotient && !wantRemainder)
    {
        mExpressionText = result("udivQuotient");
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        AddOpcodeLine(kSkipNever);
        return;
    }
    const TvnDXBCShaderOperand quotientOperand = mDestination;
    if (wantQuotient)
    {
        // The quotient is first computed into the local destQUOT and copied out only after the
        // remainder is written. This ordering means that writing the quotient register cannot
        // change a source that the remainder still reads.
        AddLine("{ ");
        IncreaseIndent();
        mDestinationText =
            GetCastForSize(ComponentTypeToTvnOperandType(GetOperandComponentType(quotientOperand)),
                           quotientOperand.GetCount(), kTvnMinPrecisionDefault) +
            " destQUOT";
        mExpressionText = result("udivQuotient");
        // The local has the register's type; convert as for the register itself.
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        AddOpcodeLine(kSkipNever);
    }
    // Parsing operand 1 replaces mDestination and mDestinationText with the remainder's. The
    // quotient's are restored from the copies afterwards.
    if (!ParseDestinationAt(1))
        return;
    mExpressionText = result("udivRemainder");
    AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
    AddOpcodeLine(kSkipNever);
    if (wantQuotient)
    {
        mDestination = quotientOperand;
        mDestinationText = quotientText;
        // destQUOT already has the register's type, so it is copied without another
        // AddDestinationModifiers call.
        mExpressionText = "destQUOT";
        AddOpcodeLine(kSkipNever);
        DecreaseIndent();
        AddLine("}");
    }
}

void TvnDXBCShaderTranslatorGLSL::Opcode_MOV_GLSL()
{
    const TvnDXBCShaderOperand destination = OperandAt(0);
    const TvnDXBCShaderOperand source = OperandAt(1);
    // After both operand types are read, the cursor is moved back onto operand 0 before
    // Opcode_MOV_Base runs.
    if (mWalkFailed || !SeekOperand(0))
        return;
    Opcode_MOV_Base();
    const bool toArray = destination.GetType() == kOperandIndexableTemp;
    const bool fromArray = source.GetType() == kOperandIndexableTemp;
    // The rewrite applies only when splitting is on, either side is an indexable temp, and the
    // base move produced a destination text.
    if (!mSplitIndexableTemps || (!toArray && !fromArray) || mDestinationText.empty())
        return;

    // If both sides are arrays, the destination side is the one rewritten.
    const TvnDXBCShaderOperand& array = toArray ? destination : source;
    std::string& text = toArray ? mDestinationText : mExpressionText;
    // The index is the text between the first '[' and the last ']'. For example, "x2[r0.x + 1].xy"
    // gives index "r0.x + 1". Then element(3) gives "x2_3.xy".
    const size_t open = text.find('[');
    const size_t close = text.rfind(']');
    const auto shape = mIndexableTempTable.find(uint32_t(array.GetIndexImm32(0)));
    if (open == std::string::npos || close == std::string::npos || close < open || shape == mIndexableTempTable.end())
    {
        FailTranslation();
        return;
    }
    const std::string index = text.substr(open + 1, close - open - 1);
    const auto element = [&](uint32_t i) { return text.substr(0, open) + stringf("_%u", i) + text.substr(close + 1); };
    // An index read with GetIndexImm32(1) when its representation is 0 becomes a single renamed
    // variable, with no switch.
    if (array.GetIndexRepresentation(1) == 0)
    {
        text = element(uint32_t(array.GetIndexImm32(1)));
        return;
    }
    // The element count from the table sets how many case labels the switch gets.
    const uint32_t elements = shape->second.second;
    // A store casts to the typeless register type, and a load to the destination's component type.
    // Both use the destination's width.
    const std::string cast =
        GetCastForSize(ComponentTypeToTvnOperandType(toArray ? GetTypelessRegisterComponentType()
                                                             : GetOperandComponentType(mDestination)),
                       mDestination.GetCount(), kTvnMinPrecisionDefault);
    if (toArray)
    {
        AddLine("{");
        IncreaseIndent();
        // The value is evaluated once into a const local. The switch then copies it into the
        // matching element. An index outside 0 to elements-1 writes nothing.
        AddLine(stringf("const %s value = %s;", cast.c_str(), mExpressionText.c_str()));
        AddLine(stringf("switch (%s)", index.c_str()));
        AddLine("{");
        IncreaseIndent();
        for (uint32_t i = 0; i < elements; ++i)
            AddLine(stringf("case %u: %s = value; break;", i, element(i).c_str()));
        DecreaseIndent();
        AddLine("}");
        DecreaseIndent();
        AddLine("}");
    }
    else
    {
        AddLine(stringf("switch (%s)", index.c_str()));
        AddLine("{");
        IncreaseIndent();
        for (uint32_t i = 0; i < elements; ++i)
            AddLine(stringf("case %u: %s = %s; break;", i, mDestinationText.c_str(), element(i).c_str()));
        // For a load, an index with no matching element sets the destination to zero.
        AddLine(stringf("default: %s = %s(0);", mDestinationText.c_str(), cast.c_str()));
        DecreaseIndent();
        AddLine("}");
    }
    // A saturating move still marks mSaturateUsed, although its assignments were written by the
    // switch.
    if (IsCurrentOpcodeSAT())
        mSaturateUsed = true;
    // The switch has already done the assignment, so the pending destination and expression are
    // cleared.
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorGLSL::Opcode_MOVC_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const std::string condition = OperandText(1, kUsageDestinationMask);
    // Both selectable values are read with modifiers applied in float before any cast. The
    // condition uses the default.
    const std::string a = OperandText(2, kUsageDestinationMask, kModifiersInFloatBeforeCast);
    const std::string b = OperandText(3, kUsageDestinationMask, kModifiersInFloatBeforeCast);
    // Vulkan and NVN get the mix-based movc helper. Other targets get the plain one.
    InsertHelperFunction(IsVulkanOrNVN() ? TvnDXBCGLSLHelperTexts::kFunctionMovcMix
                                         : TvnDXBCGLSLHelperTexts::kFunctionMovc);
    mExpressionText = stringf("movc(%s, %s, %s)", condition.c_str(), a.c_str(), b.c_str());
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_SWAPC_GLSL()
{
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionSwapc);
    // The second destination is parsed first, so that mDestination and mDestinationText end up
    // holding the first one.
    if (!ParseDestinationAt(1, kUsageSecondDestination) || !ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand first = mDestination;
    const TvnDXBCShaderOperand second = mSecondDestination;
    const std::string firstText = mDestinationText;
    std::string secondText = OperandText(1, kUsageSecondDestination);
    const std::string condition = OperandText(2, kUsageDestinationMask);
    const std::string a = OperandText(3, kUsageDestinationMask, kModifiersInFloatBeforeCast);
    const std::string b = OperandText(4, kUsageDestinationMask, kModifiersInFloatBeforeCast);
    if (mWalkFailed)
        return;
    // The swapc helper is called straight into the registers only when both destinations are
    // uint-typed registers.
    const bool firstUint = GetOperandComponentType(first) == D3D_REGISTER_COMPONENT_UINT32;
    const bool secondUint = GetOperandComponentType(second) == D3D_REGISTER_COMPONENT_UINT32;
    const std::string sources = condition + ", " + a + ", " + b + ");";
    if (firstUint && secondUint)
    {
        AddLine("swapc(" + firstText + ", " + secondText + ", " + sources);
        mDestinationText.clear();
        return;
    }
    AddLine("{");
    IncreaseIndent();
    // A destination that is not uint receives its result in a uvec4 local, masked to the
    // destination's letters (for example "out1.xz"). The result is then converted into the
    // register by AddDestinationModifiers.
    if (!firstUint)
        AddLine("uvec4 out1;");
    if (!secondUint)
        AddLine("uvec4 out2;");
    std::string call = "swapc(";
    call += firstUint ? firstText + ", " : "out1" + DestinationMaskText(first) + ", ";
    call += secondUint ? secondText + ", " : "out2" + DestinationMaskText(second) + ", ";
    AddLine(call + sources);
    if (!firstUint)
    {
        mDestination = first;
        mDestinationText = firstText;
        mExpressionText = "out1" + DestinationMaskText(first);
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        AddOpcodeLine(kSkipNever);
    }
    if (!secondUint)
    {
        mDestination = second;
        mDestinationText = secondText;
        mExpressionText = "out2" + DestinationMaskText(second);
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        AddOpcodeLine(kSkipNever);
    }
    DecreaseIndent();
    AddLine("}");
    mDestinationText.clear();
}

void TvnDXBCShaderTranslatorGLSL::Opcode_FIRSTBIT_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const uint32_t opcode = GetCurrentOpcode();
    // On OpenGL ES below 3.10, translation is marked failed, but the expression is still built.
    if (IsGLES() && mGLSLVersion < 310)
        FailTranslation(opcode == 136 ? "findLSB" : "findMSB");
    // Opcode 136 uses findLSB. The other opcodes routed here use the findMSB_rev helper.
    if (opcode != 136)
        InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionFindMSBRev);
    // For a signed value findMSB already looks for the first bit that differs from the sign, and gives -1
    // for 0 and -1, which is what firstbit_shi asks for.
    // The source is read at the destination's width, so the result fits the destination.
    mExpressionText =
        stringf("%s(%s)", opcode == 136 ? "findLSB" : "findMSB_rev", OperandText(1, kUsageDestinationMask).c_str());
    // The result is typed int because findLSB answers -1 for a zero input.
    AddDestinationModifiers(kTvnOperandInt, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_F16TOF32_GLSL()
{
    // From GLSL 4.20, unpackHalf2x16(...).x converts the low 16 bits of each component. Earlier
    // versions use the inserted f16tof32 helper.
    if (mGLSLVersion >= 420)
    {
        Opcode_1_Operand_split_GLSL("", "unpackHalf2x16(", ").x");
        return;
    }
    if (!ParseDestinationAt(0))
        return;
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionF16ToF32);
    mExpressionText = "f16tof32(" + OperandText(1, kUsageDestinationMask) + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_F32TOF16_GLSL()
{
    if (mGLSLVersion >= 420)
    {
        // packHalf2x16(vec2(x, 0.0)) puts the half of x in the low 16 bits and zero in the high 16
        // bits.
        Opcode_1_Operand_split_GLSL("u", "packHalf2x16(vec2(", ", 0.0))");
        return;
    }
    if (!ParseDestinationAt(0))
        return;
    InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionF32ToF16);
    mExpressionText = "f32tof16(" + OperandText(1, kUsageDestinationMask) + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

// ---- Flow ----

void TvnDXBCShaderTranslatorGLSL::Opcode_DISCARD_GLSL()
{
    const std::string condition =
        OperandText(0, kUsageSource) + ((GetCurrentOpcodeToken() >> 18 & 1) ? " != uint(0)" : " == uint(0)");
    // Flag 0 is set for every discard, whether inline or deferred. Flag 1 only for the deferred
    // form.
    mDeferredDiscard[0] = true;
    if (HasHint(kHintImmediateDiscard))
    {
        AddLine("if (" + condition + ")");
        AddLine("\tdiscard;");
        return;
    }
    // The discarded flag is declared in the prolog tail only once per program, and the first
    // deferred discard requests the pixel epilog.
    if (!mDiscardDeclared)
    {
        mDiscardDeclared = true;
        mPixelEpilogNeeded = true;
        mPrologTail += "bool discarded = false;\n";
        if (HasHint(kHintQuadDiscard))
            InsertHelperFunction(TvnDXBCGLSLHelperTexts::kFunctionQuadDiscard);
    }
    // Later discards OR their condition into the same flag, so any one of them keeps the pixel
    // discarded.
    AddLine("discarded = discarded || " + condition + ";");
    if (HasHint(kHintQuadDiscard))
        AddLine("quadDiscard();");
    mDeferredDiscard[1] = true;
}

void TvnDXBCShaderTranslatorGLSL::Opcode_RETC_GLSL()
{
    // The condition is compared as uint, which OpenGL ES does not convert to on its own.
    AddLine("if (" + OperandText(0, kUsageSource, kModifiersAfterCast, 4) + " " + GetConditionTest());
    AddLine("{");
    IncreaseIndent();
    // The return body is emitted by Opcode_RET_GLSL inside the braces, one indent deeper.
    Opcode_RET_GLSL();
    DecreaseIndent();
    AddLine("}");
}

void TvnDXBCShaderTranslatorGLSL::Opcode_NoOperands()
{
    const uint32_t opcode = GetCurrentOpcode();
    // Opcodes 19 and 20 emit a vertex, each after VertexEpilog. Opcodes 9 and 20 end the
    // primitive, so 20 does both.
    if (opcode == 19 || opcode == 20)
    {
        AddLine("VertexEpilog();");
        AddLine("EmitVertex();");
    }
    if (opcode == 9 || opcode == 20)
        AddLine("EndPrimitive();");
}

void TvnDXBCShaderTranslatorGLSL::Opcode_xSTREAM_GLSL()
{
    const uint32_t opcode = GetCurrentOpcode();
    // The stream operand is read even when only one stream exists, so a failed read still stops
    // the instruction.
    const std::string stream = OperandText(0, kUsageDestination);
    if (mWalkFailed)
        return;
    // Opcodes 117 and 119 emit, and 118 and 119 cut. Without multiple streams, the stream number
    // is dropped for the plain functions.
    if (opcode == 117 || opcode == 119)
    {
        AddLine("VertexEpilog();");
        AddLine(mMultipleStreams ? "EmitStreamVertex(" + stream + ");" : std::string("EmitVertex();"));
    }
    if (opcode == 118 || opcode == 119)
        AddLine(mMultipleStreams ? "EndStreamPrimitive(" + stream + ");" : std::string("EndPrimitive();"));
}
