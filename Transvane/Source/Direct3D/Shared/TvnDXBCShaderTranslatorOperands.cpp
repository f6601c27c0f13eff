// The operand-text operations of the translator core that both backends call.
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"

namespace
{
constexpr unsigned kDriverBugWrapSmallIntegers = 81;
} // namespace

std::string TvnDXBCShaderTranslator::ParseAsLiteral(const TvnDXBCShaderOperand& operand, unsigned char& count,
                                                    unsigned int operandToken, const unsigned int* tokens,
                                                    TvnOperandUsage usage, TvnOperandType type)
{
    // The component count comes from the operand token, and count is an in/out value: here it is
    // the number of decoded values, and by the end it is the width of the returned constructor.
    count = uint8_t(TvnD3DShaderReflection::GetOperandComponentCount(operandToken));
    std::string literals[4];
    for (unsigned i = 0; i < count; ++i)
    {
        // Type 4 takes the 32-bit path (GetImmediate32 and GetLiteral32String); every other type
        // reads its values as 64-bit.
        if (operand.GetType() == 4)
        {
            const uint32_t value = operand.GetImmediate32(i);
            std::string text =
                TvnD3DShaderReflection::GetLiteral32String(GetCurrentOpcodeToken(), mOperandIndex, &value, type);
            // Under the kDriverBugWrapSmallIntegers device flag, integer literals equal to 1, 2, 4
            // or 8 go through an intBitsToFloat/floatBitsToInt round trip. The value stays the
            // same but reaches the shader as an expression rather than a bare literal, so "4"
            // becomes "floatBitsToInt(intBitsToFloat(4))".
            if ((type == kTvnOperandInt || type == kTvnOperandUint) &&
                (value == 1 || value == 2 || value == 4 || value == 8) &&
                TvnDeviceFacts::HasDriverBug(mDevice, kDriverBugWrapSmallIntegers))
                text = "floatBitsToInt(intBitsToFloat(" + text + "))";
            literals[i] = text;
        }
        else
        {
            const uint64_t value = operand.GetImmediate64(i);
            literals[i] = TvnD3DShaderReflection::GetLiteral64String(GetCurrentOpcodeToken(), mOperandIndex, &value, type);
        }
    }
    // The values were decoded with the operand, which checked that they lie inside the instruction.
    (void)tokens;
    // A single value is copied into all four slots so that any selector from 0 to 3 finds it. For
    // example, a scalar 5 read with selector 2 still yields "5".
    if (count == 1)
        literals[1] = literals[2] = literals[3] = literals[0];

    // The output width follows the usage, not the literal count. kUsageFirst3 gives 3, a
    // destination mask gives that mask's component count, and a single-component usage gives 1.
    // Every other usage keeps the decoded count.
    unsigned width = count;
    if (usage >= kUsageFirst1 && usage <= kUsageFirst4)
        width = usage - kUsageFirst1 + 1;
    else if (usage == kUsageDestinationMask)
        width = mDestination.GetCount();
    else if (usage == kUsageSecondDestinationMask)
        width = mSecondDestination.GetCount();
    else if (usage >= kUsageComponent0 && usage <= kUsageComponent3)
        width = 1;
    // The width is clamped to 4 because literals has four slots and the loop indexes literals by
    // position.
    if (width > 4)
        width = 4;
    count = uint8_t(width);

    std::string text = GetCastForSize(type, uint8_t(width), kTvnMinPrecisionDefault) + "(";
    for (unsigned j = 0; j < width; ++j)
    {
        // Each output position picks a source component. The picker is the destination mask's
        // component for the mask usages, the one fixed component for kUsageComponent0–3, and
        // otherwise the operand's own swizzle at that position.
        unsigned long selector;
        if (usage == kUsageDestinationMask)
            selector = mDestination.GetComponent(j);
        else if (usage == kUsageSecondDestinationMask)
            selector = mSecondDestination.GetComponent(j);
        else if (usage >= kUsageComponent0 && usage <= kUsageComponent3)
            selector = operand.GetComponent(usage - kUsageComponent0);
        else
            selector = operand.GetComponent(j);
        if (j)
            text += ", ";
        // A selector above 3 falls back to the output position j.
        text += literals[selector <= 3 ? selector : j];
    }
    return text + ")";
}

std::string TvnDXBCShaderTranslator::GetSwizzleStringForNonLiteralNonScalar(const TvnDXBCShaderOperand& operand,
                                                                            TvnOperandUsage usage,
                                                                            unsigned char& count, unsigned char shift)
{
    // The shift is applied to a local swizzle object, so the const operand itself stays unchanged.
    TvnD3DShaderOperandSwizzle swizzle = operand;
    swizzle.ShiftSwizzle(shift);
    std::string text;
    switch (usage)
    {
    case kUsageSource:
    case kUsageDestination:
    case kUsageSecondDestination:
        // Plain source and destination usages keep the swizzle's own length. kUsageFirstN
        // truncates it to N letters, and kUsageComponentN yields the single letter at position N.
        count = swizzle.GetCount();
        text = swizzle.GetString(-1, 0);
        break;
    case kUsageFirst1:
    case kUsageFirst2:
    case kUsageFirst3:
    case kUsageFirst4:
        count = uint8_t(usage - kUsageFirst1 + 1);
        text = swizzle.GetString(count, 0);
        break;
    case kUsageComponent0:
    case kUsageComponent1:
    case kUsageComponent2:
    case kUsageComponent3:
        count = 1;
        text = swizzle.GetString(1, usage - kUsageComponent0);
        break;
    case kUsageDestinationMask:
        count = mDestination.GetCount();
        // The mask usages build the letters from this operand's swizzle at the components the
        // current destination writes, and count becomes that destination's component count.
        text = swizzle.GetStringFromOperandSwizzle(mDestination);
        break;
    case kUsageSecondDestinationMask:
        count = mSecondDestination.GetCount();
        text = swizzle.GetStringFromOperandSwizzle(mSecondDestination);
        break;
    // Any other usage returns an empty string and leaves count as the caller passed it.
    default:
        break;
    }
    // A component the operand does not select ("?"): it is read wider than its selection allows.
    if (text.find('?') != std::string::npos)
        RefuseInstruction("an operand read at components it does not select");
    return text;
}

std::string TvnDXBCShaderTranslator::GetCastForScalar(const TvnDXBCShaderOperand& operand, TvnOperandUsage usage,
                                                      TvnOperandType type, unsigned char& count)
{
    // Only the listed usages set count. kUsageFirst2–4, kUsageComponent1–3 and any others keep the
    // caller's count, and that count is then used for the cast width.
    switch (usage)
    {
    case kUsageNoSwizzle:
    case kUsageFirst1:
    case kUsageComponent0: count = 1; break;
    case kUsageSource:
    case kUsageDestination:
    case kUsageSecondDestination: count = operand.GetCount(); break;
    case kUsageDestinationMask: count = mDestination.GetCount(); break;
    case kUsageSecondDestinationMask: count = mSecondDestination.GetCount(); break;
    default: break;
    }
    return GetCastForSize(type, count, kTvnMinPrecisionDefault);
}

uint32_t TvnDXBCShaderTranslator::GetOperandSwizzleType(const std::string& text, unsigned char) const
{
    if (text.empty())
        return kSwizzleNone;
    // The first character, the leading separator, is skipped before the letters are compared.
    // ".xy" is compared as "xy".
    const std::string letters = text.substr(1);
    if (letters == "x")
        return kSwizzleX;
    if (letters == "xy")
        return kSwizzleXY;
    if (letters == "xyz")
        return kSwizzleXYZ;
    if (letters == "xyzw")
        return kSwizzleXYZW;
    // Any other swizzle is classed by its letter count, which is text.size() minus one. ".yx" has
    // size 3 and gives kSwizzleOther2. A four-letter swizzle is kSwizzleReplicated only if all
    // four letters are the same. Text of size 1 or longer than 5 gives kSwizzleNone.
    switch (text.size())
    {
    case 2: return kSwizzleOther1;
    case 3: return kSwizzleOther2;
    case 4: return kSwizzleOther3;
    case 5:
        return letters == "xxxx" || letters == "yyyy" || letters == "zzzz" || letters == "wwww" ? kSwizzleReplicated
                                                                                                : kSwizzleOther4;
    default: return kSwizzleNone;
    }
}

std::string TvnDXBCShaderTranslator::PromoteToMatchPrecision(const TvnDXBCShaderOperand& operand, unsigned char count,
                                                             const TvnDXBCShaderOperand& other,
                                                             std::string&& text) const
{
    // The wrap applies only when the device has kCapHalfFloats and the operand's min precision is
    // 1 while the other operand's is 0. In that case the text is wrapped in a default-precision
    // float cast that is count components wide. Otherwise the text is returned unchanged.
    if (mDevice.GetCapBits()[kCapHalfFloats] && operand.GetMinPrecision() == 1 && other.GetMinPrecision() == 0)
        return GetCastForSize(kTvnOperandFloat, count, kTvnMinPrecisionDefault) + "(" + text + ")";
    return std::move(text);
}

std::string TvnDXBCShaderTranslator::GetSampleOffsetString(unsigned int count, unsigned int maxCount)
{
    // The offset count is the smaller of count and maxCount, capped at 3. For example, count 4
    // with maxCount 2 yields an int cast of two values, mOffsets[0] and mOffsets[1].
    const unsigned n = std::min(std::min(count, maxCount), 3u);
    std::string text = GetCastForSize(kTvnOperandInt, uint8_t(n), kTvnMinPrecisionDefault) + "(";
    for (unsigned i = 0; i < n; ++i)
    {
        if (i)
            text += ", ";
        text += stringf("%d", mOffsets[i]);
    }
    return text + ")";
}

TvnOperandType TvnDXBCShaderTranslator::ComponentTypeToTvnOperandType(D3D_REGISTER_COMPONENT_TYPE type)
{
    switch (type)
    {
    case D3D_REGISTER_COMPONENT_UINT32: return kTvnOperandUint;
    case D3D_REGISTER_COMPONENT_SINT32: return kTvnOperandInt;
    // Every component type other than UINT32 and SINT32 maps to float, including unknown types.
    default: return kTvnOperandFloat;
    }
}
