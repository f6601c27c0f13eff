// The Metal backend's memory opcodes: typed unordered-access views, raw and structured buffers, thread-group
// shared memory, atomics, the hidden counters and the structure count of a buffer.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCMetalHelperTexts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

namespace
{
namespace H = TvnDXBCMetalHelperTexts;

constexpr uint32_t kOperandSharedMemory = 31;

// Metal atomic function by opcode - 169; the counter opcodes 178 and 179 have none.
const char* const kAtomicFunctions[21] = {
    "atomic_fetch_and_explicit", "atomic_fetch_or_explicit",  "atomic_fetch_xor_explicit",
    "atomic_compare_exchange_weak_explicit", "atomic_fetch_add_explicit", "atomic_fetch_max_explicit",
    "atomic_fetch_min_explicit", "atomic_fetch_max_explicit", "atomic_fetch_min_explicit", "", "",
    "atomic_fetch_add_explicit", "atomic_fetch_and_explicit", "atomic_fetch_or_explicit", "atomic_fetch_xor_explicit",
    "atomic_exchange_explicit", "atomic_compare_exchange_weak_explicit", "atomic_fetch_max_explicit",
    "atomic_fetch_min_explicit", "atomic_fetch_max_explicit", "atomic_fetch_min_explicit"};

uint32_t DefaultViewFormat(uint32_t returnType)
{
    return returnType == kReturnUInt ? 31 : returnType == kReturnSInt ? 32 : 33;
}
} // namespace

// ---- Typed views ----

void TvnDXBCShaderTranslatorMetal::Opcode_LD_UAV_TYPED_MTL()
{
    // Operands are consumed in the order destination, address, view. mWalkFailed is checked only
    // after all three reads, so a malformed instruction emits no text.
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand address = ReadOperand();
    const InstructionOperand view = ReadOperand();
    if (mWalkFailed)
        return;
    // The view register's first immediate index selects its record in mViews and names its size
    // variable in the bounds test.
    const uint32_t r = uint32_t(view.operand.GetIndexImm32(0));
    const TvnDXBCResourceInfo& record = mViews[r];
    const uint32_t returnType = record.returnType[0];
    TvnOperandUsage usage;
    unsigned n;
    // GetCoordinateUsage chooses, for this dimension, which address components make up the
    // coordinate and how many there are (n). The coordinate is then wrapped as an unsigned vector
    // of n components through Substitute.
    GetCoordinateUsage(r, record.dimension, usage, n);
    const std::string coordinate =
        Substitute(GetUIntRegisterString(address.operand, uint8_t(n)), Text(address, usage, kModifiersInFloatNoCast));
    const std::string viewText = Text(view, kUsageNoSwizzle, kModifiersInFloatNoCast);
    TvnOperandType type = ResourceReturnTypeToOperandType(returnType);
    bool bounds = false;
    // Dimension 1 indexes the view like an array and may be guarded. Every other dimension goes
    // through read(), with an optional slice argument.
    if (record.dimension == 1)
    {
        uint32_t format = uint32_t(mKey->GetUAVBufferFormat(r));
        // A zero format from the variant key falls back to one chosen from the view's first return
        // type.
        if (format == 0)
            format = DefaultViewFormat(returnType);
        // A format with a single component reads as a scalar, so no swizzle is appended. Wider
        // formats take the view's swizzle for the destination mask.
        const std::string swizzle = Vodir3DPixelFormat::GetNumComponents(Vodir3D::Format(format)) == 1
                                        ? std::string()
                                        : view.operand.GetStringFromOperandSwizzle(mDestination);
        mExpressionText = stringf("%s[%s]%s", viewText.c_str(), coordinate.c_str(), swizzle.c_str());
        // Reads past the end give zeros, as the stores' test keeps writes inside.
        if (!HasHint(3))
        {
            MarkSizeView(r);
            AddLine(stringf("if (%s < %s_size / sizeof(%s[0]))", coordinate.c_str(),
                            GetResourceIdentifier(kOperandView, r).c_str(), viewText.c_str()));
            AddLine("{");
            IncreaseIndent();
            bounds = true;
        }
    }
    else
    {
        std::string slice;
        // Picks the slice component by dimension: 8 and 9 use the third component, 7 the second,
        // 10 the fourth. Other dimensions pass the coordinate alone.
        if (record.dimension == 8 || record.dimension == 9)
            slice = ", " + Text(address, kUsageComponent2);
        else if (record.dimension == 7)
            slice = ", " + Text(address, kUsageComponent1);
        else if (record.dimension == 10)
            slice = ", " + Text(address, kUsageComponent3);
        mExpressionText = stringf("%s.read(%s%s)%s", viewText.c_str(), coordinate.c_str(), slice.c_str(),
                                  view.operand.GetStringFromOperandSwizzle(mDestination).c_str());
    }
    // On the unguarded path the destination and expression texts are left set, and no assignment
    // line is emitted here.
    AddDestinationModifiers(type, kTvnMinPrecisionDefault);
    if (bounds)
    {
        // Any type other than float, int or uint is replaced by the type implied by the
        // destination's component type, so that CloseBoundsBlockWithZeros gets one of the three
        // basic types.
        if (type != kTvnOperandFloat && type != kTvnOperandInt && type != kTvnOperandUint)
            type = ComponentTypeToTvnOperandType(GetOperandComponentType(mDestination));
        // CloseBoundsBlockWithZeros runs between the two AddDestinationModifiers calls. It is
        // followed by the opcode line and the closing brace, which balance the IncreaseIndent
        // above.
        CloseBoundsBlockWithZeros(type);
        AddDestinationModifiers(type, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
        DecreaseIndent();
        AddLine("}");
        // Only the guarded path clears both texts once its lines are written.
        mDestinationText.clear();
        mExpressionText.clear();
    }
}

// Operand order here is view, address, value, because the view is the instruction's destination.
void TvnDXBCShaderTranslatorMetal::Opcode_STORE_UAV_TYPED_MTL()
{
    const InstructionOperand view = ReadDestination();
    const InstructionOperand address = ReadOperand();
    const InstructionOperand value = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string viewText = Text(view, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const uint32_t r = uint32_t(view.operand.GetIndexImm32(0));
    const TvnDXBCResourceInfo& record = mViews[r];
    const uint32_t dimension = record.dimension;
    const uint32_t returnType = record.returnType[0];
    TvnOperandUsage usage;
    unsigned n;
    GetCoordinateUsage(r, dimension, usage, n);
    // For write() the slice component is appended to the coordinate itself, since it forms one
    // argument list after the value.
    std::string coordinate =
        Substitute(GetUIntRegisterString(address.operand, uint8_t(n)), Text(address, usage, kModifiersInFloatNoCast));
    if (dimension == 8 || dimension == 9)
        coordinate += ", " + Text(address, kUsageComponent2);
    else if (dimension == 7)
        coordinate += ", " + Text(address, kUsageComponent1);
    else if (dimension == 10)
        coordinate += ", " + Text(address, kUsageComponent3);

    // The dimension 1 path packs the value into the view's format and assigns it by element index.
    // It always returns before the texture path.
    if (dimension == 1)
    {
        uint32_t format = uint32_t(mKey->GetUAVBufferFormat(r));
        if (format == 0)
            format = DefaultViewFormat(returnType);
        const char* pack = GetPackFunctionForBufferTexture(Vodir3D::Format(format));
        // Format 60 needs a dedicated packing helper inserted into the shader.
        if (format == 60)
            InsertHelperFunction(H::kFunctionPackingRGB10A2Uint);
        // Without the bit-functions feature, an extract-bits helper is inserted for the packing
        // code to use.
        if (!HasMetalFeature(kMetalFeatureBitFunctions))
            InsertHelperFunction(H::kFunctionExtractBits);
        const uint32_t c = Vodir3DPixelFormat::GetNumComponents(Vodir3D::Format(format));
        // Component counts 1 to 4 map to usage 3 + c, so two components give usage 5. Any other
        // count falls back to the first four components.
        const TvnOperandUsage valueUsage = c >= 1 && c <= 4 ? TvnOperandUsage(3 + c) : kUsageFirst4;
        const std::string valueText = Text(value, valueUsage, kModifiersInFloatBeforeCast, kOrdinaryOperand, returnType);
        std::string statement = stringf("%s[%s] = ", viewText.c_str(), coordinate.c_str());
        // A null or empty packing function stores the converted value directly.
        statement += pack && *pack ? stringf("%s(%s);", pack, valueText.c_str()) : valueText + ";";
        // Hint 17 drops the bounds test, and the store is emitted bare.
        if (HasHint(17))
        {
            AddLine(statement, kSkipWhileDiscarded);
            return;
        }
        // Same element-count guard as the typed load. An index at or past the end skips the store
        // entirely.
        AddLine(stringf("if (%s < %s_size / sizeof(%s[0]))", coordinate.c_str(),
                        GetResourceIdentifier(kOperandView, r).c_str(), viewText.c_str()));
        AddLine("{");
        IncreaseIndent();
        AddLine(statement, kSkipWhileDiscarded);
        DecreaseIndent();
        AddLine("}");
        MarkSizeView(r);
        return;
    }

    // For the texture path the value is forced into the register class of the view's return type.
    // UNorm, SNorm and Float want float, SInt wants int and UInt wants uint. It is substituted
    // only when the operand's component type differs.
    std::string valueText = Text(value, kUsageSource, kModifiersInFloatNoCast, kOrdinaryOperand, returnType);
    const D3D_REGISTER_COMPONENT_TYPE valueType = GetOperandComponentType(value.operand);
    if ((returnType == kReturnUNorm || returnType == kReturnSNorm || returnType == kReturnFloat) &&
        valueType != D3D_REGISTER_COMPONENT_FLOAT32)
        valueText = Substitute(GetFloatRegisterString(value.operand, 4), valueText);
    else if (returnType == kReturnSInt && valueType != D3D_REGISTER_COMPONENT_SINT32)
        valueText = Substitute(GetIntRegisterString(value.operand, 4), valueText);
    else if (returnType == kReturnUInt && valueType != D3D_REGISTER_COMPONENT_UINT32)
        valueText = Substitute(GetUIntRegisterString(value.operand, 4), valueText);
    // Hint 18 drops the extents test. The comparisons are joined with a single & on booleans, so
    // every one is evaluated.
    const bool bounds = !HasHint(18);
    if (bounds)
    {
        // Example: dimension 8 tests the first component against width, the second against height
        // and the third against array size. Dimension 5 tests width, height and depth.
        std::string test = "if (" + Text(address, kUsageComponent0) + " < " + viewText + ".get_width()";
        if (dimension != 1 && dimension != 2 && dimension != 7)
            test += " & " + Text(address, kUsageComponent1) + " < " + viewText + ".get_height()";
        if (dimension == 5)
            test += " & " + Text(address, kUsageComponent2) + " < " + viewText + ".get_depth()";
        if (dimension >= 7 && dimension <= 10)
        {
            // The array-size test uses the same slice component that was appended to the
            // coordinate for write().
            const TvnOperandUsage sliceUsage = dimension == 7 ? kUsageComponent1 : dimension == 10 ? kUsageComponent3
                                                                                                   : kUsageComponent2;
            test += " & " + Text(address, sliceUsage) + " < " + viewText + ".get_array_size()";
        }
        AddLine(test + ")");
        AddLine("{");
        IncreaseIndent();
    }
    AddLine(stringf("%s.write(%s, %s);", viewText.c_str(), valueText.c_str(), coordinate.c_str()), kSkipWhileDiscarded);
    if (bounds)
    {
        DecreaseIndent();
        AddLine("}");
    }
}

// ---- Raw memory ----

void TvnDXBCShaderTranslatorMetal::Opcode_LD_RAW_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand address = ReadOperand();
    const InstructionOperand resource = ReadOperand();
    if (mWalkFailed)
        return;
    // n is the number of components in the destination write mask.
    const unsigned char n = mDestination.GetCount();
    const std::string addressText = Text(address, kUsageFirst1);
    const std::string resourceText = Text(resource, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const uint32_t kind = resource.operand.GetType();
    const uint32_t r = uint32_t(resource.operand.GetIndexImm32(0));
    // words[i] is the resource swizzle component picked by the i-th destination component.
    // Selections of 4 or more become 0. highest is the largest of them and feeds the bounds test.
    // Example: mask .xy with swizzle .zw gives words {2, 3} and highest 3.
    unsigned words[4] = {0, 0, 0, 0};
    unsigned highest = 0;
    for (unsigned i = 0; i < n && i < 4; ++i)
    {
        const unsigned long selected = resource.operand.GetComponent(mDestination.GetComponent(i));
        words[i] = selected < 4 ? unsigned(selected) : 0;
        highest = std::max(highest, words[i]);
    }

    // Thread-group memory is indexed by word and is unguarded unless hint 8 is set. Two or more
    // components are gathered into a uintN vector.
    if (kind == kOperandSharedMemory)
    {
        const SharedMemory& record = GetSharedMemoryRecord(r);
        std::string e = n >= 2 ? stringf("uint%u(", unsigned(n)) : std::string();
        for (unsigned i = 0; i < n; ++i)
        {
            if (i)
                e += ", ";
            if (HasHint(8))
                e += stringf("((%s / 4u + %uu) < %u) ? ", addressText.c_str(), words[i], record.bytes / 4);
            e += stringf("%s[%s / 4u + %uu]", resourceText.c_str(), addressText.c_str(), words[i]);
            if (HasHint(8))
                e += " : 0";
        }
        if (n >= 2)
            e += ")";
        mExpressionText = e;
        // The thread-group path returns with both texts still set and adds no line.
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        return;
    }
    // Any operand kind other than thread-group memory, resource or view cannot be read raw, and
    // translation fails.
    if (kind != kOperandResource && kind != kOperandView)
    {
        FailTranslation();
        mDestinationText.clear();
        return;
    }

    // Hint 3 drops the guard. Example: address 8 with highest 3 against a 16-byte buffer gives 2 +
    // 3 < 4, which fails, so the read takes the zero path.
    const bool bounds = !HasHint(3);
    if (bounds)
    {
        MarkSizeByKind(kind, r);
        // Word indices, so that a buffer shorter than the words read never wraps the test.
        AddLine(stringf("if ((%s / 4u + %uu) < (%s_size / 4u))", addressText.c_str(), highest,
                        GetResourceIdentifier(kind, r).c_str()));
        AddLine("{");
        IncreaseIndent();
    }
    // Resource operands read as float and views read as uint. The same type drives the vector cast
    // and the zero fill.
    const TvnOperandType type = kind == kOperandResource ? kTvnOperandFloat : kTvnOperandUint;
    std::string elements;
    for (unsigned i = 0; i < n; ++i)
        elements += (i ? ", " : "") +
                    stringf("%s[%s / 4u + %uu]", resourceText.c_str(), addressText.c_str(), words[i]);
    // A single component is emitted without a cast.
    mExpressionText = n >= 2 ? GetCastForSize(type, n, kTvnMinPrecisionDefault) + "(" + elements + ")" : elements;
    AddDestinationModifiers(type, kTvnMinPrecisionDefault);
    if (bounds)
    {
        CloseBoundsBlockWithZeros(type);
        AddDestinationModifiers(type, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
        DecreaseIndent();
        AddLine("}");
    }
    else
        AddLine(GetOpcodeLine());
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorMetal::Opcode_STORE_RAW_MTL()
{
    const InstructionOperand memory = ReadDestination();
    const InstructionOperand address = ReadOperand();
    const InstructionOperand value = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string memoryText = Text(memory, kUsageNoSwizzle, kModifiersInFloatNoCast);
    // The value's components 0 to n-1 go to consecutive words from address / 4, whatever positions
    // the mask bits hold.
    const unsigned n = mDestination.GetCount();
    const std::string addressText = Text(address, kUsageFirst1);
    const uint32_t kind = memory.operand.GetType();
    const uint32_t r = uint32_t(memory.operand.GetIndexImm32(0));
    if (kind == kOperandSharedMemory)
    {
        const SharedMemory& record = GetSharedMemoryRecord(r);
        for (unsigned i = 0; i < n; ++i)
        {
            const std::string v = Text(value, TvnOperandUsage(kUsageComponent0 + i));
            // With hint 8, each word is guarded on its own against the record's size in words, so
            // a store that runs partly out of range still writes the words that fit.
            if (HasHint(8))
            {
                AddLine(stringf("if ((%s / 4u + %uu) < %u)", addressText.c_str(), i, record.bytes / 4));
                AddLine("{");
                IncreaseIndent();
            }
            AddLine(stringf("%s[%s / 4u + %uu] = %s;", memoryText.c_str(), addressText.c_str(), i, v.c_str()));
            if (HasHint(8))
            {
                DecreaseIndent();
                AddLine("}");
            }
        }
        return;
    }
    // Only views can be stored raw; resources and any other kind fail translation.
    if (kind != kOperandView)
    {
        FailTranslation();
        return;
    }
    const bool bounds = !HasHint(17);
    if (bounds)
    {
        MarkSizeView(r);
        // The test needs every word to fit: address / 4 + n <= size / 4. Example: size 16 bytes
        // and n = 4 pass at address 0 (0 + 4 <= 4) but fail at address 4, and then none of the
        // words are written.
        AddLine(stringf("if (%s / 4u + %u <= %s_size / 4u)", addressText.c_str(), n,
                        GetResourceIdentifier(kOperandView, r).c_str()));
        AddLine("{");
        IncreaseIndent();
    }
    for (unsigned i = 0; i < n; ++i)
    {
        // Each component is reinterpreted as a single uint before it is assigned.
        const std::string v = Substitute(GetUIntRegisterString(value.operand, 1),
                                         Text(value, TvnOperandUsage(kUsageComponent0 + i), kModifiersInFloatNoCast));
        AddLine(stringf("%s[%s / 4u + %uu] = %s;", memoryText.c_str(), addressText.c_str(), i, v.c_str()),
                kSkipWhileDiscarded);
    }
    if (bounds)
    {
        DecreaseIndent();
        AddLine("}");
    }
}

// ---- Structured memory ----

void TvnDXBCShaderTranslatorMetal::Opcode_LD_STRUCTURED_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand index = ReadOperand();
    const InstructionOperand offset = ReadOperand();
    const InstructionOperand resource = ReadOperand();
    if (mWalkFailed)
        return;
    const unsigned char n = mDestination.GetCount();
    const std::string indexText = Text(index, kUsageFirst1);
    const std::string offsetText = Text(offset, kUsageFirst1);
    const std::string resourceText = Text(resource, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const uint32_t kind = resource.operand.GetType();
    const uint32_t r = uint32_t(resource.operand.GetIndexImm32(0));
    // word() follows the same swizzle lookup as the raw load, mapping selections of 4 or more to
    // word 0.
    const auto word = [&](unsigned i)
    {
        const unsigned long selected = resource.operand.GetComponent(mDestination.GetComponent(i));
        return selected < 4 ? unsigned(selected) : 0u;
    };
    // With two or more components, each element starts on a new indented line inside the vector
    // constructor.
    const auto separator = [&](unsigned i)
    { return std::string(i ? ", " : "") + (n >= 2 ? "\n\t" + mIndent : std::string()); };

    if (kind == kOperandSharedMemory)
    {
        const SharedMemory& record = GetSharedMemoryRecord(r);
        // An empty write mask emits no expression and only applies the destination modifiers.
        if (n == 0)
        {
            AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
            return;
        }
        std::string e = n >= 2 ? stringf("uint%u(", unsigned(n)) : std::string();
        for (unsigned i = 0; i < n; ++i)
        {
            e += separator(i);
            if (HasHint(8))
                e += stringf("(%s * %u + %s / 4u + %uu) < %u ? ", indexText.c_str(), record.words, offsetText.c_str(),
                             word(i), record.count * record.words);
            // Under kDriverBugFlatSharedMemory, multi-word records are addressed through one flat
            // subscript. Otherwise the element is subscripted by index, and then by word only when
            // the record holds more than one word. A one-word record ignores the offset.
            if (HasDriverBug(kDriverBugFlatSharedMemory) && record.words != 1)
                e += stringf("%s[%s * %u + %s / 4u + %uu]", resourceText.c_str(), indexText.c_str(), record.words,
                             offsetText.c_str(), word(i));
            else
            {
                e += stringf("%s[%s]", resourceText.c_str(), indexText.c_str());
                if (record.words != 1)
                    e += stringf("[(%s) / 4u + %uu]", offsetText.c_str(), word(i));
            }
            if (HasHint(8))
                e += " : 0";
        }
        if (n >= 2)
            e += ")";
        mExpressionText = e;
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        return;
    }
    if (kind != kOperandResource && kind != kOperandView)
    {
        FailTranslation();
        mDestinationText.clear();
        return;
    }

    // A resource load refreshes mExtendedStride from GetStructureStride. A view uses
    // mExtendedStride when it is nonzero, otherwise the view's recorded stride.
    uint32_t stride = mExtendedStride;
    if (kind == kOperandResource)
        stride = mExtendedStride = GetStructureStride(r);
    else if (stride == 0)
        stride = mViews[r].stride;
    // A structure without a stride cannot be addressed.
    if (stride == 0)
        FailTranslation();
    // As with raw loads, resources read as float and views as uint.
    const TvnOperandType type = kind == kOperandResource ? kTvnOperandFloat : kTvnOperandUint;
    const bool bounds = !HasHint(3);
    if (bounds)
    {
        MarkSizeByKind(kind, r);
        // The element index is compared with the element count, _size / stride. Example: stride 16
        // and size 64 admit indices 0 to 3.
        AddLine(stringf("if (%s < %s_size / %uu)", indexText.c_str(), GetResourceIdentifier(kind, r).c_str(), stride));
        AddLine("{");
        IncreaseIndent();
    }
    // The cast is applied even for one component. The word index is index * stride / 4 + offset /
    // 4 + word. Example: stride 16, index 2, offset 4 and word 1 give 8 + 1 + 1 = 10.
    std::string e = GetCastForSize(type, n, kTvnMinPrecisionDefault) + "(";
    for (unsigned i = 0; i < n; ++i)
        e += separator(i) + stringf("%s[%s * %uu + %s / 4u + %uu]", resourceText.c_str(), indexText.c_str(), stride / 4,
                                    offsetText.c_str(), word(i));
    mExpressionText = e + ")";
    AddDestinationModifiers(type, kTvnMinPrecisionDefault);
    if (bounds)
    {
        CloseBoundsBlockWithZeros(type);
        AddDestinationModifiers(type, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine());
        DecreaseIndent();
        AddLine("}");
    }
    else
        AddLine(GetOpcodeLine());
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorMetal::Opcode_STORE_STRUCTURED_MTL()
{
    const InstructionOperand memory = ReadDestination();
    const InstructionOperand index = ReadOperand();
    const InstructionOperand offset = ReadOperand();
    const InstructionOperand value = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string memoryText = Text(memory, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const unsigned n = mDestination.GetCount();
    const std::string indexText = Text(index, kUsageFirst1);
    const std::string offsetText = Text(offset, kUsageFirst1);
    const uint32_t kind = memory.operand.GetType();
    const uint32_t r = uint32_t(memory.operand.GetIndexImm32(0));
    // Thread-group stores use the same subscripting as the structured load, writing value
    // component i to word i after the offset.
    if (kind == kOperandSharedMemory)
    {
        const SharedMemory& record = GetSharedMemoryRecord(r);
        for (unsigned i = 0; i < n; ++i)
        {
            const std::string v = Text(value, TvnOperandUsage(kUsageComponent0 + i));
            // With hint 8, each word is guarded against count * words before it is stored.
            if (HasHint(8))
            {
                AddLine(stringf("if ((%s * %u + %s / 4u + %uu) < %u)", indexText.c_str(), record.words,
                                offsetText.c_str(), i, record.count * record.words));
                AddLine("{");
                IncreaseIndent();
            }
            std::string target;
            if (HasDriverBug(kDriverBugFlatSharedMemory) && record.words != 1)
                target = stringf("%s[%s * %u + %s / 4u + %uu]", memoryText.c_str(), indexText.c_str(), record.words,
                                 offsetText.c_str(), i);
            else
            {
                target = stringf("%s[%s]", memoryText.c_str(), indexText.c_str());
                if (record.words != 1)
                    target += stringf("[%s / 4u + %uu]", offsetText.c_str(), i);
            }
            AddLine(target + stringf(" = %s;", v.c_str()));
            if (HasHint(8))
            {
                DecreaseIndent();
                AddLine("}");
            }
        }
        return;
    }
    // Only views are stored here; every other kind fails translation.
    if (kind != kOperandView)
    {
        FailTranslation();
        return;
    }
    // The store takes its stride from the view record alone, unlike the load, which may use
    // mExtendedStride.
    const uint32_t stride = mViews[r].stride;
    if (stride == 0)
        FailTranslation();
    // Hint 17 drops the element-count guard. When present, an out-of-range index skips every
    // component.
    const bool bounds = !HasHint(17);
    if (bounds)
    {
        MarkSizeView(r);
        AddLine(stringf("if (%s < %s_size / %uu)", indexText.c_str(), GetResourceIdentifier(kOperandView, r).c_str(),
                        stride));
        AddLine("{");
        IncreaseIndent();
    }
    for (unsigned i = 0; i < n; ++i)
    {
        const std::string v = Substitute(GetUIntRegisterString(value.operand, 1),
                                         Text(value, TvnOperandUsage(kUsageComponent0 + i), kModifiersInFloatNoCast));
        // Example: stride 12, index 3, offset 4 and component 1 write word 9 + 1 + 1 = 11.
        AddLine(stringf("%s[%s * %uu + %s / 4u + %uu] = %s;", memoryText.c_str(), indexText.c_str(), stride / 4,
                        offsetText.c_str(), i, v.c_str()),
                kSkipWhileDiscarded);
    }
    if (bounds)
    {
        DecreaseIndent();
        AddLine("}");
    }
}

// ---- Atomics ----

void TvnDXBCShaderTranslatorMetal::Opcode_Atomic_MTL()
{
    const uint32_t opcode = GetCurrentOpcode();
    // The table index is opcode - 169. Opcodes outside the 21 entries, or with an empty entry,
    // fail translation before any operand is read.
    const char* function = opcode >= 169 && opcode < 169 + 21 ? kAtomicFunctions[opcode - 169] : "";
    if (*function == '\0')
    {
        FailTranslation();
        return;
    }
    // In the immediate form the memory operand follows a destination that receives the result.
    // Otherwise the memory operand is itself the instruction's destination.
    const bool immediate = CurrentAtomicOpcodeIsImmediate();
    InstructionOperand memory;
    if (immediate)
    {
        const InstructionOperand dest = ReadDestination();
        mDestinationText = Text(dest, kUsageDestination, kModifiersInFloatNoCast);
        memory = ReadOperand();
    }
    else
        memory = ReadDestination();
    const InstructionOperand address = ReadOperand();
    // Opcodes 172 and 185 are the two whose table entry is the compare-exchange function. They
    // read an extra compared operand before the value.
    const bool compare = opcode == 172 || opcode == 185;
    InstructionOperand compared;
    if (compare)
        compared = ReadOperand();
    const InstructionOperand value = ReadOperand();
    if (mWalkFailed)
        return;

    // The reflected type of the memory operand selects atomic_int or atomic_uint for the pointer
    // cast, the type of expected and the result type.
    const bool isInt = TvnD3DShaderReflection::GetOperandType(GetCurrentOpcodeToken(), memory.position) == kTvnOperandInt;
    const uint32_t kind = memory.operand.GetType();
    const uint32_t r = uint32_t(memory.operand.GetIndexImm32(0));
    const std::string memoryText = Text(memory, kUsageNoSwizzle, kModifiersInFloatNoCast);
    // The pointer cast uses threadgroup for thread-group memory and device for views. The
    // subscripts added below stay inside the &( ... ) until ")), " closes the pointer argument.
    std::string e = std::string(function) + "(reinterpret_cast<" + (kind == kOperandSharedMemory ? "threadgroup" : "device") +
                    " " + (isInt ? "atomic_int" : "atomic_uint") + " *>(&(" + memoryText;

    bool sharedBounds = false;
    bool viewBounds = false;
    const auto openBlock = [this](const std::string& test)
    {
        AddLine(test);
        AddLine("{");
        IncreaseIndent();
    };
    if (kind == kOperandSharedMemory)
    {
        const SharedMemory& record = GetSharedMemoryRecord(r);
        // A nonzero byte size marks a raw thread-group record, addressed by byte address / 4.
        // Otherwise the record is structured, with component 0 as the index and component 1 as the
        // byte offset, or "0" when each element is a single word.
        if (record.bytes != 0)
        {
            const std::string a = Text(address, kUsageFirst1, kModifiersInFloatBeforeCast);
            if (HasHint(8))
            {
                openBlock(stringf("if (%s / 4u < %u)", a.c_str(), record.bytes / 4));
                sharedBounds = true;
            }
            e += "[" + a + " / 4u]";
        }
        else
        {
            const std::string i = Text(address, kUsageComponent0, kModifiersInFloatBeforeCast);
            const std::string o =
                record.words == 1 ? std::string("0") : Text(address, kUsageComponent1, kModifiersInFloatBeforeCast);
            if (HasHint(8))
            {
                // With hint 8, the flat word index must be below count * words, as in the
                // structured loads and stores.
                openBlock(stringf("if ((%s * %u + %s / 4u) < %u)", i.c_str(), record.words, o.c_str(),
                                  record.count * record.words));
                sharedBounds = true;
            }
            if (HasDriverBug(kDriverBugFlatSharedMemory) && record.words != 1)
                e += "[" + i + " * " + stringf("%u", record.words) + " + " + o + " / 4u" + "]";
            else
            {
                e += "[" + i + "]";
                if (record.words != 1)
                    e += "[" + o + " / 4u]";
            }
        }
    }
    else
    {
        const TvnDXBCResourceInfo& record = mViews[r];
        // The view guard is emitted only without hint 17, and only when IsBufferResource accepts
        // the dimension.
        const bool tested = !HasHint(17) && IsBufferResource(record.dimension);
        const std::string id = GetResourceIdentifier(kOperandView, r);
        std::string test;
        switch (record.dimension)
        {
        // Dimension 1 uses the address as an element index, guarded against _size divided by the
        // element size.
        case 1:
        {
            const std::string a = Text(address, kUsageFirst1, kModifiersInFloatBeforeCast);
            e += "[" + a + "]";
            test = stringf("if (%s < %s_size / sizeof(%s[0]))", a.c_str(), id.c_str(), memoryText.c_str());
            break;
        }
        // Dimension 11 takes a byte address, divided by 4 for the subscript, while the test
        // compares the byte address itself with _size.
        case 11:
        {
            const std::string a = Text(address, kUsageFirst1, kModifiersInFloatBeforeCast);
            e += "[" + a + " / 4u]";
            test = stringf("if (%s < %s_size)", a.c_str(), id.c_str());
            break;
        }
        // Dimension 12 combines index and byte offset as index * stride / 4 + offset / 4. Example:
        // stride 8, index 3 and offset 4 give 6 + 1 = 7. It is guarded by index < _size / stride.
        case 12:
        {
            const std::string i = Text(address, kUsageComponent0, kModifiersInFloatBeforeCast);
            const std::string o = Text(address, kUsageComponent1, kModifiersInFloatBeforeCast);
            if (record.stride == 0)
                FailTranslation();
            e += stringf("[%s * %uu  + %s / 4u]", i.c_str(), record.stride / 4, o.c_str());
            test = stringf("if (%s < %s_size / %uu)", i.c_str(), id.c_str(), record.stride);
            break;
        }
        // Any other view dimension fails translation.
        default: FailTranslation(); break;
        }
        if (tested)
        {
            MarkSizeView(r);
            openBlock(test);
            viewBounds = true;
        }
    }
    e += ")), ";

    bool compareBlock = false;
    if (compare)
    {
        // The compare forms declare a local expected. When no view guard is open, a bare brace
        // block keeps that declaration scoped to this instruction.
        if (!viewBounds)
        {
            AddLine("{");
            IncreaseIndent();
            compareBlock = true;
        }
        AddLine(stringf("%s expected = %s;", isInt ? "int" : "uint",
                        Text(compared, kUsageFirst1, kModifiersInFloatBeforeCast).c_str()));
        e += "&expected, ";
    }
    e += Text(value, kUsageFirst1, kModifiersInFloatBeforeCast) + ", ";
    // Compare-exchange takes two memory orders, for success and for failure. Every call here uses
    // relaxed ordering.
    if (compare)
        e += "memory_order_relaxed, ";
    e += "memory_order_relaxed)";

    const TvnOperandType type = isInt ? kTvnOperandInt : kTvnOperandUint;
    // The non-immediate form discards the call's result.
    if (!immediate)
        AddLine(e + ";", kSkipWhileDiscarded);
    else if (opcode == 185)
    {
        // The destination receives the memory's previous value, which the exchange leaves in expected.
        AddLine(e + ";", kSkipWhileDiscarded);
        mExpressionText = "expected";
        AddDestinationModifiers(type, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine(), kSkipWhileDiscarded);
    }
    else
    {
        // For the fetch operations, the call's return value, the memory's previous value, is
        // assigned to the destination.
        mExpressionText = e;
        AddDestinationModifiers(type, kTvnMinPrecisionDefault);
        AddLine(GetOpcodeLine(), kSkipWhileDiscarded);
    }
    // Blocks close from the innermost out: the compare scope, then the view guard, then the
    // thread-group guard.
    if (compareBlock)
    {
        DecreaseIndent();
        AddLine("}");
    }
    if (viewBounds)
    {
        DecreaseIndent();
        AddLine("}");
    }
    if (sharedBounds)
    {
        DecreaseIndent();
        AddLine("}");
        // Only the thread-group guard gets an else branch. In the immediate form it assigns 0 to
        // the destination when the index is out of range.
        if (immediate)
        {
            AddLine("else");
            AddLine("{");
            IncreaseIndent();
            mExpressionText = "0";
            AddDestinationModifiers(type, kTvnMinPrecisionDefault);
            AddLine(GetOpcodeLine(), kSkipWhileDiscarded);
            DecreaseIndent();
            AddLine("}");
        }
    }
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorMetal::Opcode_Atomic_Counter_MTL()
{
    // The counter expression is built from the view's text with an atomic_counter_ prefix.
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination, kModifiersInFloatNoCast);
    const InstructionOperand view = ReadOperand();
    if (mWalkFailed)
        return;
    const std::string viewText = Text(view, kUsageNoSwizzle, kModifiersInFloatNoCast);
    // alloc gives the count before the increment, consume the count after the decrement.
    mExpressionText =
        GetCurrentOpcode() == 178
            ? stringf("atomic_fetch_add_explicit(atomic_counter_%s, 1, memory_order_relaxed)", viewText.c_str())
            : stringf("(atomic_fetch_sub_explicit(atomic_counter_%s, 1, memory_order_relaxed) - 1)", viewText.c_str());
    // Example: with a count of 5, alloc yields 5 and leaves 6, while consume yields 4 and leaves
    // 4. Both results are uint.
    AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
    AddLine(GetOpcodeLine(), kSkipWhileDiscarded);
    mDestinationText.clear();
    mExpressionText.clear();
}

void TvnDXBCShaderTranslatorMetal::Opcode_Bufinfo_MTL()
{
    const InstructionOperand dest = ReadDestination();
    mDestinationText = Text(dest, kUsageDestination);
    const InstructionOperand resource = ReadOperand();
    if (mWalkFailed)
        return;
    const uint32_t kind = resource.operand.GetType();
    const uint32_t r = uint32_t(resource.operand.GetIndexImm32(0));
    uint32_t dimension = 0;
    uint32_t stride = 0;
    // A resource register is looked up only below kSizeMarkResources. Past that bound, or for any
    // other kind, dimension stays 0 and translation fails.
    if (kind == kOperandResource && r < kSizeMarkResources)
    {
        dimension = mReflection.mResourceRegisters[r].dimension;
        stride = GetStructureStride(r);
    }
    else if (kind == kOperandView)
    {
        dimension = mViews[r].dimension;
        stride = mViews[r].stride;
    }
    // Only dimension 12 with a nonzero stride and a single destination component is accepted.
    if (dimension != 12 || mDestination.GetCount() != 1 || stride == 0)
    {
        FailTranslation();
        mDestinationText.clear();
        mExpressionText.clear();
        return;
    }
    MarkSizeByKind(kind, r);
    // The structure count is _size divided by the stride; for example, 96 / 12 = 8. No line is
    // added here, and both texts are left set.
    mExpressionText = stringf("%s_size / %u", GetResourceIdentifier(kind, r).c_str(), stride);
    AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
}
