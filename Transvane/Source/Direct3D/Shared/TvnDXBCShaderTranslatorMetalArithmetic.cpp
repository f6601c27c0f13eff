// The Metal backend's arithmetic, comparison, bit, conversion, discard, return and barrier opcodes.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCMetalHelperTexts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

namespace
{
namespace H = TvnDXBCMetalHelperTexts;

constexpr unsigned kMetalFeatureQuadGroups = 45;
constexpr unsigned kDriverBugVolatileHalf = 29;
constexpr unsigned kDriverBugComparisonMasks = 51;
constexpr unsigned kDriverBugQuadAll = 65;

const char* const kComponentSuffixes[] = {".x", ".y", ".z", ".w"};

// Bit 18 of the opcode token selects the != 0 test instead of == 0 in discard and conditional
// return.
bool TestsNonZero(unsigned int opcodeToken)
{
    return (opcodeToken >> 18 & 1) != 0;
}
} // namespace

// ---- Operand reading ----

TvnDXBCShaderTranslatorMetal::InstructionOperand TvnDXBCShaderTranslatorMetal::ReadOperand()
{
    // Records the operand index before advancing, so text generation later refers to this
    // operand's position.
    InstructionOperand op;
    op.position = mOperandIndex;
    const uint32_t left = GetTokensLeftInInstruction();
    // Once the walk has failed, every later read returns an invalid operand without moving.
    // Callers therefore read all operands and check mWalkFailed once.
    if (mWalkFailed || left == 0)
    {
        FailWalk();
        return op;
    }
    // Parsing is bounded by the tokens left in the instruction, so a truncated operand is rejected
    // rather than read past its end.
    op.operand = TvnDXBCShaderOperand(mCurrentOperand, left);
    op.valid = op.operand.IsValid();
    if (!op.valid)
    {
        FailWalk();
        return op;
    }
    MoveToNextOperand();
    return op;
}

TvnDXBCShaderTranslatorMetal::InstructionOperand TvnDXBCShaderTranslatorMetal::ReadDestination(TvnOperandUsage usage)
{
    InstructionOperand op;
    op.position = mOperandIndex;
    if (mWalkFailed || GetTokensLeftInInstruction() == 0)
    {
        FailWalk();
        return op;
    }
    // Callers below read mDestination and mSecondDestination after this call. The position
    // advances only when parsing succeeded and the walk has not failed.
    op.operand = ParseDestinationOperand(mCurrentOperand, usage);
    op.valid = !mWalkFailed && op.operand.IsValid();
    if (op.valid)
        MoveToNextOperand();
    return op;
}

std::string TvnDXBCShaderTranslatorMetal::Text(const InstructionOperand& op, TvnOperandUsage usage,
                                               TvnOperandApplyModifiersOption apply, TvnOperandRelativeOption relative,
                                               uint32_t returnType, unsigned char* count)
{
    // An invalid operand yields empty text. The opcode handlers return on mWalkFailed before using
    // such text.
    if (!op.valid)
        return {};
    return GetRegularOperandString(op.position, op.operand, usage, apply, relative, returnType, count);
}

// ---- Arithmetic ----

void TvnDXBCShaderTranslatorMetal::Opcode_Binary_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const uint32_t opcode = GetCurrentOpcode();
    // Opcodes 41, 42 and 85 are shifts. Before shader model 5, read from bits 4..7 of the version
    // token, the shift count is read as a single component; otherwise it follows the destination
    // mask.
    const bool shift = opcode == 41 || opcode == 42 || opcode == 85;
    const unsigned major = (mVersionToken >> 4) & 0xF;
    const TvnOperandUsage secondUsage = shift && major < 5 ? kUsageFirst1 : kUsageDestinationMask;
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    if (mWalkFailed)
        return;
    const unsigned char n = mDestination.GetCount();
    // Each side is promoted against the other so both operands share one precision.
    std::string ta = PromoteToMatchPrecision(a.operand, n, b.operand, Text(a, kUsageDestinationMask));
    std::string tb = PromoteToMatchPrecision(b.operand, secondUsage == kUsageFirst1 ? 1 : n, a.operand,
                                             Text(b, secondUsage));
    // Any opcode not listed below is emitted as addition.
    const char* op = " + ";
    switch (opcode)
    {
    case 1: op = " & "; break;
    case 41: op = " << "; break;
    case 42: case 85: op = " >> "; break;
    case 56: op = " * "; break;
    case 60: op = " | "; break;
    case 87: op = " ^ "; break;
    default: break;
    }
    // The bytecode uses the low five bits of a shift count.
    if (shift)
        tb = "(" + tb + " & 31u)";
    // For opcode 41 with sources A and B, this gives "A << (B & 31u)".
    mExpressionText = ta + op + tb;
    // The result is written at half precision only when both sources have minimum precision 1.
    const bool half = a.operand.GetMinPrecision() == 1 && b.operand.GetMinPrecision() == 1;
    AddDestinationModifiers(kTvnOperandAsRegister, half ? kTvnMinPrecisionFloat16 : kTvnMinPrecisionDefault);
}

// Writes the high result (quotient or mulhi) to the first destination and the low result
// (remainder or plain product) to the second. When both exist, the high result goes into a
// block-local dest1 first, so writing the second destination cannot alter sources the first still
// needs.
void TvnDXBCShaderTranslatorMetal::Opcode_Binary_2_Dest_MTL()
{
    const uint32_t token = GetCurrentOpcodeToken();
    const uint32_t opcode = GetCurrentOpcode();
    const InstructionOperand first = ReadDestination(kUsageDestination);
    const InstructionOperand second = ReadDestination(kUsageSecondDestination);
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    if (mWalkFailed)
        return;
    const bool hasFirst = first.operand.GetType() != kOperandNull;
    const bool hasSecond = second.operand.GetType() != kOperandNull;
    const TvnDXBCShaderOperand firstOperand = mDestination;
    const auto allOnes = [this](unsigned char count)
    {
        // For count 3 this yields the cast followed by "(0xffffffff, 0xffffffff, 0xffffffff)", the
        // per-component result for a zero divisor.
        std::string text = GetCastForSize(kTvnOperandUint, count, kTvnMinPrecisionDefault) + "(0xffffffff";
        for (unsigned i = 1; i < count; ++i)
            text += ", 0xffffffff";
        return text + ")";
    };
    const auto result = [&](bool high, TvnOperandUsage usage, unsigned char count)
    {
        const std::string ta = Text(a, usage);
        const std::string tb = Text(b, usage);
        // Opcode 78 divides. Each component whose divisor is zero selects all ones instead of the
        // quotient or remainder.
        if (opcode == 78)
            return stringf(high ? "select(%s / %s, %s, %s == 0)" : "select(%s %% %s, %s, %s == 0)", ta.c_str(),
                           tb.c_str(), allOnes(count).c_str(), tb.c_str());
        return stringf(high ? "mulhi(%s, %s)" : "%s * %s", ta.c_str(), tb.c_str());
    };
    // The first destination's text is taken before any line is emitted.
    const std::string firstText = hasFirst ? Text(first, kUsageDestination) : std::string();
    if (hasFirst && hasSecond)
    {
        AddLine("{");
        IncreaseIndent();
        mDestinationText =
            GetCastForSize(GetOperandType(token, 0), firstOperand.GetCount(), kTvnMinPrecisionDefault) + " dest1";
        mExpressionText = result(true, kUsageDestinationMask, firstOperand.GetCount());
        AddLine(GetOpcodeLine());
    }
    if (hasSecond)
    {
        mDestinationText = Text(second, kUsageSecondDestination);
        mExpressionText = result(false, kUsageSecondDestinationMask, mSecondDestination.GetCount());
        AddDestinationModifiers(GetOperandType(token, 1), mSecondDestination, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
    }
    if (hasFirst)
    {
        mDestinationText = firstText;
        mExpressionText = hasSecond ? std::string("dest1") : result(true, kUsageDestinationMask, firstOperand.GetCount());
        AddDestinationModifiers(GetOperandType(token, 0), firstOperand, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
    }
    if (hasFirst && hasSecond)
    {
        DecreaseIndent();
        AddLine("}");
    }
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorMetal::Opcode_1_Operand_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand source = ReadOperand();
    if (mWalkFailed)
        return;
    // An opcode missing from the switch leaves the name empty, so the source is emitted merely
    // parenthesized.
    const char* function = "";
    switch (GetCurrentOpcode())
    {
    case 11: case 122: case 123: function = "dfdx"; break;
    case 12: case 124: case 125: function = "dfdy"; break;
    case 25: function = "exp2"; break;
    case 26: function = "fract"; break;
    case 47: function = "log2"; break;
    case 64: function = "rint"; break;
    case 65: function = "floor"; break;
    case 66: function = "ceil"; break;
    case 67: function = "trunc"; break;
    case 68: function = "rsqrt"; break;
    case 75: function = "sqrt"; break;
    case 134: function = "popcount"; break;
    case 141:
        function = "reverse_bits";
        // reverse_bits is emitted even when unsupported, after translation is failed.
        if (!HasMetalFeature(kMetalFeatureBitFunctions))
            FailTranslation();
        break;
    case 129:
        function = "rcp";
        InsertHelperFunction(H::kFunctionRcp);
        break;
    default: break;
    }
    mExpressionText = std::string(function) + "(" + Text(source, kUsageDestinationMask) + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_2_Operand_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand first = ReadOperand();
    const InstructionOperand second = ReadOperand();
    if (mWalkFailed)
        return;
    const uint32_t opcode = GetCurrentOpcode();
    const TvnDXBCShaderOperand destination = mDestination;
    const std::string t = GetCastForSize(kTvnOperandUint, destination.GetCount(), kTvnMinPrecisionDefault);
    const std::string a = Text(first, kUsageDestinationMask);
    const std::string b = Text(second, kUsageDestinationMask);
    // Opcodes not listed compare with ==. Every comparison yields 0 or all ones per component.
    const char* op = "==";
    switch (opcode)
    {
    case 29: case 33: case 80: op = ">="; break;
    case 34: case 49: case 79: op = "<"; break;
    case 39: case 57: op = "!="; break;
    default: break;
    }
    // Opcode 57 with identical operand text tests x != x, which is true only for NaN, so it
    // becomes isnan. Opcode 24 with identical text tests x == x and becomes all ones unless NaN.
    if (opcode == 57 && a == b)
        mExpressionText = stringf("select(%s(0), %s(0xffffffffu), ", t.c_str(), t.c_str()) + "isnan(" + a + "))";
    else if (opcode == 24 && a == b)
        mExpressionText = stringf("select(%s(0xffffffffu), %s(0), ", t.c_str(), t.c_str()) + "isnan(" + a + "))";
    else
        mExpressionText =
            stringf("select(%s(0), %s(0xffffffffu), ", t.c_str(), t.c_str()) + a + " " + op + " " + b + ")";
    AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
    AddLine(GetOpcodeLine());
    mDestinationText.clear();
    mExpressionText.clear();
    // Without this driver bug, the select line alone is final.
    if (!HasDriverBug(kDriverBugComparisonMasks))
        return;
    // A component with any bit set is re-written as exactly all ones.
    const std::string r = Text(dest, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const std::string s = GetCastForSize(ComponentTypeToTvnOperandType(GetOperandComponentType(destination)), 1,
                                         kTvnMinPrecisionDefault);
    const uint8_t mask = destination.GetMask();
    // Each masked component whose bits are nonzero is overwritten with all-ones bits,
    // reinterpreted in the destination's component type.
    for (unsigned c = 0; c < 4; ++c)
        if (mask >> c & 1)
            AddLine("if (as_type<uint>(" + r + kComponentSuffixes[c] + ") != uint(0u)) " + r +
                    kComponentSuffixes[c] + " = as_type<" + s + ">(uint(0xffffffffu));");
}

void TvnDXBCShaderTranslatorMetal::Opcode_MINMAX_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    if (mWalkFailed)
        return;
    const char* function = "max";
    // Opcodes 37 and 84 use min, 51 and 52 use fmin and fmax, and any other opcode uses max.
    switch (GetCurrentOpcode())
    {
    case 37: case 84: function = "min"; break;
    case 51:
        function = "fmin";
        // When tessellation factors are in use, a helper with half overloads of fmin or fmax is
        // added.
        if (mTessFactorsUsed)
            InsertHelperFunction(H::kFunctionFminHalf);
        break;
    case 52:
        function = "fmax";
        if (mTessFactorsUsed)
            InsertHelperFunction(H::kFunctionFmaxHalf);
        break;
    default: break;
    }
    mExpressionText =
        std::string(function) + "(" + Text(a, kUsageDestinationMask) + ", " + Text(b, kUsageDestinationMask) + ")";
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_xMAD_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    const InstructionOperand c = ReadOperand();
    if (mWalkFailed)
        return;
    const bool pixelOrCompute = mProgramType == kPixel || mProgramType == kCompute;
    const bool precisePosition = HasHint(11) && !HasMetalFeature(kMetalFeatureInvariantPosition) && !pixelOrCompute;
    // Only opcode 50 can fuse, and only with bit functions. It fuses when precise position is
    // required, or when hint 9 is absent and hint 12 does not apply to a pixel or compute stage.
    const bool fused = GetCurrentOpcode() == 50 && HasMetalFeature(kMetalFeatureBitFunctions) &&
                       (precisePosition || (!HasHint(9) && (!HasHint(12) || !pixelOrCompute)));
    const std::string ta = Text(a, kUsageDestinationMask);
    const std::string tb = Text(b, kUsageDestinationMask);
    const std::string tc = Text(c, kUsageDestinationMask);
    if (fused)
        mExpressionText = "precise::fma(" + ta + ", " + tb + ", " + tc + ")";
    else
    {
        const unsigned char n = mDestination.GetCount();
        std::string pa = PromoteToMatchPrecision(a.operand, n, b.operand, std::string(ta));
        std::string pb = PromoteToMatchPrecision(b.operand, n, a.operand, std::string(tb));
        // The addend is promoted first against a and then against b, so it reaches the wider of
        // the two.
        std::string pc = PromoteToMatchPrecision(c.operand, n, a.operand, std::string(tc));
        pc = PromoteToMatchPrecision(c.operand, n, b.operand, std::move(pc));
        mExpressionText = pa + " * " + pb + " + " + pc;
    }
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_FIRSTBIT_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand source = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string s = Text(source, kUsageSource);
    const char* v = s.c_str();
    switch (GetCurrentOpcode())
    {
    // Both searches return all ones for a zero input; 135 counts from the top bit and 136 from the
    // bottom.
    case 135: mExpressionText = stringf("%s != 0 ? clz(%s) : uint(0xFFFFFFFFu)", v, v); break;
    case 136: mExpressionText = stringf("%s != 0 ? ctz(%s) : uint(0xFFFFFFFFu)", v, v); break;
    default:
        // Neither 0 nor -1 has a bit that differs from the sign.
        mExpressionText = stringf("(%s == 0 || %s == -1) ? uint(0xFFFFFFFFu) : clz(%s < 0 ? ~%s : %s)", v, v, v, v, v);
        break;
    }
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_DIV_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string ta = Text(a, kUsageDestinationMask);
    const std::string tb = Text(b, kUsageDestinationMask);
    // Hint 2 takes precedence over hint 1. Without either hint, the div helper is used.
    if (HasHint(2))
    {
        InsertHelperFunction(H::kFunctionDivWithInf);
        mExpressionText = "div(" + ta + ", " + tb + ")";
    }
    else if (HasHint(1))
        mExpressionText = ta + " / " + tb;
    else
    {
        InsertHelperFunction(H::kFunctionDiv);
        mExpressionText = "div(" + ta + ", " + tb + ")";
    }
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_MOVC_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand condition = ReadOperand();
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    if (mWalkFailed)
        return;
    // Metal's select returns its second argument where the condition holds, so a nonzero condition
    // picks a and zero picks b.
    mExpressionText = stringf("select(%s, %s, %s != 0u)",
                              Text(b, kUsageDestinationMask, kModifiersInFloatBeforeCast).c_str(),
                              Text(a, kUsageDestinationMask, kModifiersInFloatBeforeCast).c_str(),
                              Text(condition, kUsageDestinationMask).c_str());
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_SWAPC_MTL()
{
    const InstructionOperand first = ReadDestination(kUsageDestination);
    const InstructionOperand second = ReadDestination(kUsageSecondDestination);
    const InstructionOperand condition = ReadOperand();
    const InstructionOperand a = ReadOperand();
    const InstructionOperand b = ReadOperand();
    if (mWalkFailed)
        return;
    // The swapc helper returns both results in one struct, which is then copied to each non-null
    // destination inside its own block.
    InsertHelperFunction(H::kFuncSwapc);
    AddLine("{");
    IncreaseIndent();
    AddLine("swapc_result result = swapc(" + Text(condition, kUsageDestinationMask) + ", " +
            Text(a, kUsageDestinationMask, kModifiersInFloatBeforeCast) + ", " +
            Text(b, kUsageDestinationMask, kModifiersInFloatBeforeCast) + ");");
    const auto assign = [this](const InstructionOperand& dest, TvnOperandUsage usage, const char* member)
    {
        const TvnDXBCShaderOperand& operand = dest.operand;
        if (operand.GetType() == kOperandNull)
            return;
        const D3D_REGISTER_COMPONENT_TYPE type = GetOperandComponentType(operand);
        std::string cast;
        // A destination not stored as uint is reinterpreted from the result's bits with as_type.
        // An empty mask string is widened to .xyzw.
        if (type != D3D_REGISTER_COMPONENT_UINT32)
            cast = "as_type<" +
                   GetCastForSize(ComponentTypeToTvnOperandType(type), operand.GetCount(), kTvnMinPrecisionDefault) + ">";
        std::string mask = operand.GetString(-1, 0);
        if (mask.empty())
            mask = ".xyzw";
        AddLine(stringf("%s = %s(result.%s%s);", Text(dest, usage).c_str(), cast.c_str(), member, mask.c_str()));
    };
    assign(first, kUsageDestination, "dest0");
    assign(second, kUsageSecondDestination, "dest1");
    DecreaseIndent();
    AddLine("}");
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorMetal::Opcode_F32TOF16_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand source = ReadOperand();
    if (mWalkFailed)
        return;
    const unsigned char n = mDestination.GetCount();
    // A single component gets no suffix. With three components the expression is
    // static_cast<uint3>(as_type<ushort3>(static_cast<half3>(src))).
    const std::string suffix = n >= 2 && n <= 4 ? std::to_string(n) : std::string();
    const char* x = suffix.c_str();
    mExpressionText = stringf("static_cast<uint%s>(as_type<ushort%s>(static_cast<half%s>(%s)))", x, x, x,
                              Text(source, kUsageDestinationMask).c_str());
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

void TvnDXBCShaderTranslatorMetal::Opcode_F16TOF32_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand source = ReadOperand();
    if (mWalkFailed)
        return;
    const unsigned char n = mDestination.GetCount();
    const std::string suffix = n >= 2 && n <= 4 ? std::to_string(n) : std::string();
    const char* x = suffix.c_str();
    const std::string s = Text(source, kUsageDestinationMask);
    // Under this driver bug, the conversion goes through a helper instead of the direct as_type
    // reinterpretation.
    if (HasDriverBug(kDriverBugVolatileHalf))
    {
        InsertHelperFunction(H::kFunctionConvertHalfToFloat);
        mExpressionText = stringf("convert_half_to_float(ushort_as_half(static_cast<ushort%s>(%s)))", x, s.c_str());
    }
    else
        mExpressionText =
            stringf("static_cast<float%s>(as_type<half%s>(static_cast<ushort%s>(%s)))", x, x, x, s.c_str());
    AddDestinationModifiers(kTvnOperandAsRegister, kTvnMinPrecisionDefault);
}

// ---- Flow ----

void TvnDXBCShaderTranslatorMetal::Opcode_DISCARD_MTL()
{
    const InstructionOperand source = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string condition =
        Text(source, kUsageSource) + (TestsNonZero(GetCurrentOpcodeToken()) ? " != uint(0)" : " == uint(0)");
    // Flag 0 is set in every case. Flags 1 and 2 are set only on the deferred path, and flag 2
    // makes AddReturnLines emit PixelEpilog.
    mDeferredDiscard[0] = true;
    // Under hint 0, the fragment is discarded at once. Otherwise the condition accumulates in
    // discarded until the epilog.
    if (HasHint(0))
    {
        AddLine("if (" + condition + ")");
        AddLine("\tdiscard_fragment();");
        return;
    }
    AddLine("discarded = discarded || " + condition + ";");
    // With quad groups and hint 16, the fragment is discarded early once every lane of its quad is
    // discarded, with helper lanes counted as discarded in the ballot form.
    if (HasHint(16) && HasMetalFeature(kMetalFeatureQuadGroups))
    {
        AddLine(HasDriverBug(kDriverBugQuadAll) ? "if (quad_all(discarded))"
                                                : "if (quad_ballot(discarded || simd_is_helper_thread()).all())");
        AddLine("\tdiscard_fragment();");
    }
    mDeferredDiscard[1] = true;
    mDeferredDiscard[2] = true;
}

void TvnDXBCShaderTranslatorMetal::AddReturnLines()
{
    const bool vertexCompute = mKey->IsVertexCompute();
    // Vertex-as-compute writes clip distances into its own element of the output buffer; otherwise
    // they go into the returned struct.
    if (!mClipDistances.empty())
        AddLine(vertexCompute ? "SetClipDistance(output[outputVertexID]);" : "SetClipDistance(output);");
    const bool kernel = mProgramType == kGeometry || mProgramType == kHull || mProgramType == kCompute;
    // Stages with outputs that are neither kernels nor vertex-as-compute return their output
    // struct. The epilog and point size are added only in the main phase.
    if (!kernel && !vertexCompute && !mStageOutputs.empty())
    {
        if (mPhase == kPhaseMain)
        {
            if (mDeferredDiscard[2])
                AddLine(mHasColorOutputs ? "PixelEpilog(discarded, output.o0.w);" : "PixelEpilog(discarded, 1);");
            if (mProgramType != kPixel && mJob.IsPointPrimitiveType())
                AddLine("output.pointSize = 1.f;");
        }
        AddLine("return output;");
        return;
    }
    if (mProgramType == kPixel && mDeferredDiscard[2])
        AddLine("PixelEpilog(discarded, 1);");
    // Control-point, fork and join phases emit no return here.
    if (mPhase == kPhaseControlPoint || mPhase == kPhaseFork || mPhase == kPhaseJoin)
        return;
    // Degenerate fixup runs exactly when no vertex counter buffer was declared: when primitive
    // order is preserved or indirect geometry is unavailable.
    if (mProgramType == kGeometry &&
        (mDevice.GetConfig().Get<K3DConfig::Mtl::GSPreservePrimitiveOrder>() || !HasCap(kCapIndirectGeometry)))
        AddLine("outputStream.FixupDegenerates(maxOutputVertexCount);");
    AddLine("return;");
}

void TvnDXBCShaderTranslatorMetal::Opcode_RET_MTL()
{
    AddReturnLines();
}

void TvnDXBCShaderTranslatorMetal::Opcode_RETC_MTL()
{
    const InstructionOperand source = ReadOperand();
    if (mWalkFailed)
        return;
    // Uses the same opcode-token test bit as discard to choose between != 0 and == 0.
    AddLine("if (" + Text(source, kUsageSource) + " " +
            (TestsNonZero(GetCurrentOpcodeToken()) ? "!= uint(0))" : "== uint(0))"));
    AddLine("{");
    IncreaseIndent();
    AddReturnLines();
    DecreaseIndent();
    AddLine("}");
}

void TvnDXBCShaderTranslatorMetal::Opcode_SYNC_MTL()
{
    const uint32_t token = GetCurrentOpcodeToken();
    std::string flags;
    const auto add = [&flags](const char* flag)
    {
        if (!flags.empty())
            flags += " | ";
        flags += flag;
    };
    // Token bit 12 adds threadgroup memory and bit 14 adds device memory. Bit 13 adds texture
    // memory only with bit functions, and device memory otherwise.
    if (token >> 12 & 1)
        add("mem_flags::mem_threadgroup");
    if (token >> 14 & 1)
        add("mem_flags::mem_device");
    if (token >> 13 & 1)
        add(HasMetalFeature(kMetalFeatureBitFunctions) ? "mem_flags::mem_texture" : "mem_flags::mem_device");
    // With no bit set, the barrier still synchronizes execution, with mem_none.
    if (flags.empty())
        flags = "mem_flags::mem_none";
    AddLine(stringf("threadgroup_barrier(%s);", flags.c_str()));
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_TESS_DOMAIN_MTL()
{
    Opcode_DCL_TESS_DOMAIN_Base();
}
