// The varying registry, register numbers and index ranges of the translator core.
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include "Direct3D/Shared/TvnDXBCTokens.h"

namespace
{
// These values are compared with operand.GetType(). They equal kTypeInput, kTypeOutput,
// kTypeImmediateConstantBuffer and the three control-point/patch kTypes in TvnDXBCTokens.h.
constexpr int32_t kInput = 1;
constexpr int32_t kOutput = 2;
constexpr int32_t kImmediateConstantBuffer = 9;
constexpr int32_t kInputControlPoint = 25;
constexpr int32_t kOutputControlPoint = 26;
constexpr int32_t kInputPatchConstant = 27;
} // namespace

// Returns which index dimension of the operand holds its register number. Input control points use
// dimension 1. Output control points use 0 in the fork and join phases and 1 otherwise. Inputs use
// 1 in geometry and hull programs and 0 elsewhere.
unsigned TvnDXBCShaderTranslator::GetRegisterIndexForNumber(const TvnDXBCShaderOperand& operand) const
{
    switch (int32_t(operand.GetType()))
    {
    case kInputControlPoint: return 1;
    case kOutputControlPoint: return mPhase == kPhaseFork || mPhase == kPhaseJoin ? 0 : 1;
    case kInput: return mProgramType == kGeometry || mProgramType == kHull ? 1 : 0;
    default: return 0;
    }
}

unsigned TvnDXBCShaderTranslator::GetSearchRegisterIndex(const TvnDXBCShaderOperand& operand) const
{
    // For searches in domain programs, input control points take their register from dimension 0
    // instead of dimension 1.
    if (int32_t(operand.GetType()) == kInputControlPoint && mProgramType == kDomain)
        return 0;
    return GetRegisterIndexForNumber(operand);
}

unsigned TvnDXBCShaderTranslator::GetRegisterNumber(const TvnDXBCShaderOperand& operand) const
{
    // An operand with no index dimensions is register 0.
    if (operand.GetIndexDimension() == 0)
        return 0;
    unsigned index = GetRegisterIndexForNumber(operand);
    // An index past the operand's dimensions holds nothing.
    if (index >= operand.GetIndexDimension())
        index = 0;
    // Representation 0 returns the immediate index directly. Representation 1 returns 0. Any other
    // representation returns the first register of the declared index range that matches, or 0 if
    // none matches.
    const unsigned representation = operand.GetIndexRepresentation(index);
    if (representation == 0)
        return uint32_t(operand.GetIndexImmediate(index));
    if (representation == 1)
        return 0;
    IndexRange range;
    return GetOperandIndexRange(operand, range) ? range.first : 0;
}

bool TvnDXBCShaderTranslator::GetOperandIndexRange(const TvnDXBCShaderOperand& operand, IndexRange& out) const
{
    unsigned index = GetSearchRegisterIndex(operand);
    if (index >= operand.GetIndexDimension())
        index = 0;
    // A representation above 1 counts as relative. A relative operand matches every declared range
    // of its type, while an immediate must fall inside the range.
    const bool relative = operand.GetIndexRepresentation(index) > 1;
    // The immediate is always read from index dimension 0, whichever dimension was chosen above.
    const uint32_t immediate = uint32_t(operand.GetIndexImm32(0));
    bool found = false;
    // The loop does not stop at the first match, so the last matching range in mIndexRanges is the
    // one returned.
    for (const IndexRange& range : mIndexRanges)
    {
        if (range.type != int32_t(operand.GetType()))
            continue;
        // The end is computed in 64 bits so that first + count cannot wrap. A range with first 4
        // and count 3 covers registers 4 to 6, so immediate 7 fails.
        if (relative || (immediate >= range.first && uint64_t(immediate) < uint64_t(range.first) + range.count))
        {
            out = range;
            found = true;
        }
    }
    return found;
}

// Returns 1, 2 or 3 for the input, output and patch-constant sets that AddVarying fills, and 0 for
// none. In vertex programs, inputs are always category 1. In pixel programs, outputs are always
// category 2. Output-type operands are tested for category 2 before the phase 6–9 patch case.
int TvnDXBCShaderTranslator::GetVaryingCategory(int32_t type) const
{
    const bool declarationsOrMain = InPhases(1, 2);
    if ((type == kInputControlPoint && InPhases(6, 9)) ||
        (type == kInput && (InPhases(4, 5) || (declarationsOrMain && mProgramType != kVertex) || mProgramType == kVertex)))
        return 1;
    if (type == kOutput && (mProgramType == kPixel || declarationsOrMain))
        return 2;
    if (type == kInputPatchConstant || (type == kOutput && InPhases(6, 9)))
        return 3;
    return 0;
}

bool TvnDXBCShaderTranslator::AddVarying(const TvnDXBCShaderOperand& operand, const std::string& name,
                                         D3D_REGISTER_COMPONENT_TYPE type, unsigned char code, bool flag,
                                         unsigned char mask, bool builtIn, bool& addedToCategory)
{
    TvnDXBCShaderRegister entry;
    entry.type = int32_t(operand.GetType());
    entry.reg = GetRegisterNumber(operand);
    entry.mask = mask;
    entry.componentType = type;
    entry.name = name;
    entry.builtIn = builtIn;
    entry.flag = flag;
    entry.code = code;
    // The return value reports a new entry in mVaryings, while addedToCategory separately reports
    // insertion into the category set. An entry the set already holds as equal is not inserted
    // again. For category 0, addedToCategory stays false.
    const bool added = mVaryings.insert(entry).second;
    addedToCategory = false;
    switch (GetVaryingCategory(entry.type))
    {
    case 1: addedToCategory = mInputs.insert(entry).second; break;
    case 2: addedToCategory = mOutputs.insert(entry).second; break;
    case 3: addedToCategory = mPatchConstants.insert(entry).second; break;
    default: break;
    }
    return added;
}

void TvnDXBCShaderTranslator::AddBuiltInVarying(const TvnDXBCShaderOperand& operand, const std::string& name,
                                                D3D_REGISTER_COMPONENT_TYPE type, unsigned char code, bool flag)
{
    bool addedToCategory = false;
    // Built-in entries take the operand's own write mask and are always marked builtIn. Whether
    // the entry landed in a category set is discarded.
    AddVarying(operand, name, type, code, flag, operand.GetMask(), true, addedToCategory);
}

bool TvnDXBCShaderTranslator::FindInSet(const VaryingSet& set, int32_t type, uint32_t reg, uint8_t mask,
                                        iterator& out) const
{
    // This is a linear scan that returns the first match in set order. A match needs the same type
    // and register and either overlapping masks or both masks zero. A stored mask of 0b0011
    // matches a query of 0b0010, but a stored 0 does not match 0b0001.
    for (auto it = set.begin(); it != set.end(); ++it)
        if (it->type == type && it->reg == reg && ((it->mask == 0 && mask == 0) || (it->mask & mask) != 0))
        {
            out = it;
            return true;
        }
    return false;
}

bool TvnDXBCShaderTranslator::SearchForVarying(const TvnDXBCShaderOperand& operand, iterator& out) const
{
    uint32_t reg = 0;
    if (operand.GetIndexDimension() != 0)
    {
        // Immediate-constant-buffer operands are never looked up as varyings.
        if (int32_t(operand.GetType()) == kImmediateConstantBuffer)
            return false;
        unsigned index = GetSearchRegisterIndex(operand);
        if (index >= operand.GetIndexDimension())
            index = 0;
        // A non-immediate index resolves to the first register of its matching index range, or 0
        // if there is none.
        if (operand.GetIndexRepresentation(index) != 0)
        {
            IndexRange range;
            reg = GetOperandIndexRange(operand, range) ? range.first : 0;
        }
        else
            reg = GetRegisterNumber(operand);
    }
    return FindInSet(mVaryings, int32_t(operand.GetType()), reg, operand.GetMask(), out);
}

// The category finders apply FindInSet's type, register and mask rule to one set: mInputs,
// mOutputs, mPatchConstants, or all of mVaryings.
bool TvnDXBCShaderTranslator::FindMatchingInput(const TvnDXBCShaderRegister& key, iterator& out) const
{
    return FindInSet(mInputs, key.type, key.reg, key.mask, out);
}

bool TvnDXBCShaderTranslator::FindMatchingOutput(const TvnDXBCShaderRegister& key, iterator& out) const
{
    return FindInSet(mOutputs, key.type, key.reg, key.mask, out);
}

bool TvnDXBCShaderTranslator::FindMatchingPatch(const TvnDXBCShaderRegister& key, iterator& out) const
{
    return FindInSet(mPatchConstants, key.type, key.reg, key.mask, out);
}

bool TvnDXBCShaderTranslator::FindMatchingVarying(const TvnDXBCShaderRegister& key, iterator& out) const
{
    return FindInSet(mVaryings, key.type, key.reg, key.mask, out);
}

bool TvnDXBCShaderTranslator::IsInputVarying(const TvnDXBCShaderOperand& operand) const
{
    const int32_t type = int32_t(operand.GetType());
    // Input control points count in phases 6 to 9. Plain inputs count in phases 4 and 5, and in
    // phases 1 and 2 only outside vertex programs.
    return (type == kInputControlPoint && InPhases(6, 9)) ||
           (type == kInput && (InPhases(4, 5) || (InPhases(1, 2) && mProgramType != kVertex)));
}

bool TvnDXBCShaderTranslator::IsOutputVarying(const TvnDXBCShaderOperand& operand) const
{
    return int32_t(operand.GetType()) == kOutput && InPhases(1, 2) && mProgramType != kPixel;
}

bool TvnDXBCShaderTranslator::IsPatchVarying(const TvnDXBCShaderOperand& operand) const
{
    const int32_t type = int32_t(operand.GetType());
    return type == kInputPatchConstant || (type == kOutput && InPhases(6, 9));
}

bool TvnDXBCShaderTranslator::IsVarying(const TvnDXBCShaderOperand& operand) const
{
    return IsInputVarying(operand) || IsOutputVarying(operand) || IsPatchVarying(operand);
}

bool TvnDXBCShaderTranslator::IsBuiltInVarying(const TvnDXBCShaderOperand& operand) const
{
    iterator it;
    // This is true only if a matching varying exists and was registered through AddBuiltInVarying
    // or with builtIn set.
    return SearchForVarying(operand, it) && it->builtIn;
}

bool TvnDXBCShaderTranslator::IsControlPointOutputVarying(const TvnDXBCShaderOperand& operand) const
{
    const int32_t type = int32_t(operand.GetType());
    return (type == kOutputControlPoint && (mPhase == kPhaseFork || mPhase == kPhaseJoin)) ||
           (type == kOutput && InPhases(4, 5));
}

bool TvnDXBCShaderTranslator::IsControlPointVarying(const TvnDXBCShaderOperand& operand) const
{
    return (int32_t(operand.GetType()) == kInputControlPoint && mProgramType == kDomain) ||
           IsControlPointOutputVarying(operand);
}

bool TvnDXBCShaderTranslator::IsPerVertexInput(const TvnDXBCShaderOperand& operand) const
{
    const int32_t type = int32_t(operand.GetType());
    if (mProgramType == kGeometry)
        return type == kInput;
    if (mProgramType == kHull)
        return type == kInput || type == kInputControlPoint;
    return false;
}

bool TvnDXBCShaderTranslator::IsOperandIndexed(const TvnDXBCShaderOperand& operand) const
{
    const int32_t type = int32_t(operand.GetType());
    // These operand types are indexed by their program type and phase alone. Any other operand is
    // indexed only if a declared index range covers it.
    if (type == kInputControlPoint && mProgramType != kDomain)
        return true;
    if (type == kOutputControlPoint && mPhase != kPhaseFork && mPhase != kPhaseJoin)
        return true;
    if (type == kInput && (mProgramType == kGeometry || mProgramType == kHull))
        return true;
    if (mProgramType == kHull && (type == kInputPatchConstant || (type == kOutput && InPhases(6, 9))))
        return true;
    IndexRange range;
    return GetOperandIndexRange(operand, range);
}

bool TvnDXBCShaderTranslator::IsOperandScalar(const TvnDXBCShaderOperand& operand) const
{
    const int32_t type = int32_t(operand.GetType());
    switch (type)
    {
    // These operand types are always treated as scalar without a signature lookup. Types not
    // listed here and not among the four signature-backed types below are never scalar.
    case 11: case 12: case 15: case 22: case 23: case 24: case 35: case 36: case 38: case 39:
        return true;
    case kInput:
    case kOutput:
    case kInputControlPoint:
    case kInputPatchConstant:
        break;
    default:
        return false;
    }
    const auto isScalarSystemValue = [](const _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc)
    { return desc.SystemValueType >= 4 && desc.SystemValueType <= 16; };
    const uint32_t reg = GetRegisterNumber(operand);
    const uint8_t mask = operand.GetMask();
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    // The signature lookup is chosen in order: the input signature for input varyings, the patch
    // signature for patch operands, the output signature for non-pixel outputs in phases 1 and 2,
    // and finally the input signature for built-in inputs. An operand with no matching signature
    // entry is not scalar.
    if (IsInputVarying(operand) || (type == kInputControlPoint && InPhases(6, 9)))
        return mReflection.GetSignatureDescForRegister(reg, mask, false, desc) && isScalarSystemValue(desc);
    if (type == kInputPatchConstant || (type == kOutput && InPhases(6, 9)))
        return mReflection.GetPatchDescForRegister(reg, mask, desc) && isScalarSystemValue(desc);
    if (type == kOutput && InPhases(1, 2) && mProgramType != kPixel)
        return mReflection.GetSignatureDescForRegister(reg, mask, true, desc) && isScalarSystemValue(desc);
    if (type == kInput && IsBuiltInVarying(operand))
        return mReflection.GetSignatureDescForRegister(reg, mask, false, desc) && isScalarSystemValue(desc);
    return false;
}
