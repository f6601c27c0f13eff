// Typed, raw and structured memory access of the GLSL backend: images, storage buffers, texture buffers
// and thread-group shared memory; the buffer size query, barriers and atomics.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3D1xBufferSwitches.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

namespace
{
// Capability indices passed to HasCap: storage buffers gate raw and structured stores, and atomic
// counters gate the counter opcodes.
constexpr unsigned kCapStorageBuffers = 41;
constexpr unsigned kCapAtomicCounters = 44;
// Operand type of thread-group shared memory. Accesses to it are always plain arrays and need the
// compute capability.
constexpr uint32_t kOperandShared = 31;
// Operand type of a literal. A literal structured offset allows exact 16-byte element and lane
// placement.
constexpr uint32_t kOperandImmediate = 4;
const char kLetters[] = "xyzw";

// Coordinates of a typed access by view dimension 1 to 12.
unsigned CoordinateCount(uint32_t dimension)
{
    // Indexed by dimension minus one. Any dimension outside 1 to 12 gets 2 coordinates. For
    // example, dimension 3 gives 2.
    static const unsigned kCounts[] = {1, 1, 2, 2, 3, 3, 2, 3, 3, 4, 1, 2};
    return dimension >= 1 && dimension <= 12 ? kCounts[dimension - 1] : 2;
}

// Selects the layout in which each structure is padded to a multiple of 16 bytes.
bool AlignedStructures() { return TvnD3D1xBufferSwitches::sAlignStructuredBuffers; }
bool BatchedViews()
{
    // Batched views exist only when structures are aligned and the batching switch is also on.
    return TvnD3D1xBufferSwitches::sAlignStructuredBuffers && TvnD3D1xBufferSwitches::sBatchStructuredUAVsAccess;
}
// Rounds up to a multiple of 16. For example, 20 becomes 32, 16 stays 16, and 0 stays 0.
uint32_t Padded(uint32_t stride) { return (stride + 15) & ~15u; }

// Where a 16-byte access puts its letters: those that stay in the element and those that spill into the next.
struct VectorLayout
{
    std::string stay, spill;          // destination letters after the move
    std::vector<bool> spills;         // per letter, whether it spilled
    std::vector<char> moved;          // per letter, its letter in the element it lands in
};
VectorLayout MoveLetters(const std::vector<unsigned>& components, uint32_t byteOffset)
{
    VectorLayout layout;
    // Only the dword within the 16-byte element matters here. The whole-element part of the offset
    // is added by callers through offset / 16.
    const unsigned shift = (byteOffset / 4) % 4;
    for (unsigned k : components)
    {
        // For example, components {0, 1, 2} at byte offset 8 get shift 2 and positions 2, 3 and 4.
        // That gives stay "zw" and spill "x".
        const unsigned position = (k & 3) + shift;
        const bool spill = position >= 4;
        const char letter = kLetters[spill ? position - 4 : position];
        layout.spills.push_back(spill);
        layout.moved.push_back(letter);
        (spill ? layout.spill : layout.stay) += letter;
    }
    return layout;
}
} // namespace

// ---- Typed views ----

void TvnDXBCShaderTranslatorGLSL::Opcode_LD_UAV_TYPED_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    // Operand 0 is the destination, 1 the address and 2 the view.
    const TvnDXBCShaderOperand view = OperandAt(2);
    const TvnDXBCShaderOperand address = OperandAt(1);
    if (mWalkFailed)
        return;
    const TvnDXBCResourceInfo& info = mViews[unsigned(view.GetIndexImm32(0))];
    // The address is read as an int vector with as many components as the view's dimension needs.
    const unsigned c = CoordinateCount(info.dimension);
    const std::string coordinates =
        Substitute(GetIntRegisterString(address, (unsigned char)c),
                   OperandText(1, TvnOperandUsage(kUsageFirst1 + c - 1), kModifiersInFloatNoCast));
    // The load yields a vec4, and the view's swizzle, selected through the destination, picks the
    // written components.
    mExpressionText = "imageLoad(" + OperandText(2, kUsageNoSwizzle, kModifiersInFloatNoCast) + ", " + coordinates +
                      ")" + view.GetStringFromOperandSwizzle(destination);
    mDestination = destination;
    // The result is converted from the view's first return type.
    AddDestinationModifiers(ResourceReturnTypeToOperandType(info.returnType[0]), kTvnMinPrecisionDefault);
    AddOpcodeLineIfFeatureAvailable(kCapImageLoadStore, kSkipNever);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_STORE_UAV_TYPED_GLSL()
{
    const TvnDXBCShaderOperand view = OperandAt(0);
    const TvnDXBCShaderOperand address = OperandAt(1);
    const TvnDXBCShaderOperand value = OperandAt(2);
    if (mWalkFailed)
        return;
    const TvnDXBCResourceInfo& info = mViews[unsigned(view.GetIndexImm32(0))];
    const uint32_t returnType = info.returnType[0];
    const unsigned c = CoordinateCount(info.dimension);
    const std::string name = OperandText(0, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const std::string coordinates =
        Substitute(GetIntRegisterString(address, (unsigned char)c),
                   OperandText(1, TvnOperandUsage(kUsageFirst1 + c - 1), kModifiersInFloatNoCast));
    // The data is read at full width and typed by the view's return type.
    std::string data = OperandText(2, kUsageSource, kModifiersInFloatNoCast, returnType);
    const D3D_REGISTER_COMPONENT_TYPE component = GetOperandComponentType(value);
    // A register whose component type differs from the view is reinterpreted as the matching type:
    // 3 as int, 4 as uint, and 1, 2 or 5 as float. Literals are left as read.
    if (!value.IsLiteral())
    {
        if (returnType == 3 && component != D3D_REGISTER_COMPONENT_SINT32)
            data = Substitute(GetIntRegisterString(value, 4), data);
        else if (returnType == 4 && component != D3D_REGISTER_COMPONENT_UINT32)
            data = Substitute(GetUIntRegisterString(value, 4), data);
        else if ((returnType == 1 || returnType == 2 || returnType == 5) && component != D3D_REGISTER_COMPONENT_FLOAT32)
            data = Substitute(GetFloatRegisterString(value), data);
    }
    AddLineIfFeatureAvailable("imageStore(" + name + ", " + coordinates + ", " + data + ");", kCapImageLoadStore,
                              kSkipWhileDiscarded);
}

// ---- Raw and structured access ----
// Storage buffers hold uint words, so stored values take the uint conversion (OpenGL ES converts nothing
// implicitly).

void TvnDXBCShaderTranslatorGLSL::Opcode_LD_RAW_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    const TvnDXBCShaderOperand source = OperandAt(2);
    if (mWalkFailed)
        return;
    // The byte offset becomes a dword index by / 4u, plus the selected component.
    const std::string offset = OperandText(1, kUsageFirst1);
    const std::string name = OperandText(2, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const uint32_t type = source.GetType();
    const bool shared = type == kOperandShared;
    const bool view = type == kOperandView;
    // Shared memory is always an array. Other sources are arrays only with storage buffers, and
    // then only for views or when resources are bound as storage. Otherwise they are read from a
    // buffer texture.
    const bool storage = shared || (HasCap(kCapStorageBuffers) && (view || mStorageBufferResources));
    const std::string resource =
        storage ? std::string() : GetResourceOperandString(unsigned(source.GetIndexImm32(0)), -1);
    const unsigned n = destination.GetCount();
    std::vector<std::string> pieces;
    for (unsigned i = 0; i < n; ++i)
    {
        // The dword the source selects at the written component's own position: .zw of .xxxy reads x, then y.
        const unsigned k = unsigned(source.GetComponent(destination.GetComponent(i))) & 3;
        pieces.push_back(storage ? stringf("%s[%s / 4u + %uu]", name.c_str(), offset.c_str(), k)
                                 : stringf("texelFetch(%s, int(%s / 4u + %uu)).x", resource.c_str(), offset.c_str(), k));
    }
    // Views and shared memory give uint words. Resources give float texels, so the constructor and
    // the conversion type follow.
    const bool asUint = view || shared;
    std::string e;
    for (size_t i = 0; i < pieces.size(); ++i)
        e += (i ? ", " : "") + pieces[i];
    if (n >= 2)
        e = stringf(asUint ? "uvec%u(" : "vec%u(", n) + e + ")";
    mDestination = destination;
    mExpressionText = e;
    AddDestinationModifiers(asUint ? kTvnOperandUint : kTvnOperandFloat, kTvnMinPrecisionDefault);
    // A shared load needs the compute capability. Other loads are always emitted.
    if (shared)
        AddOpcodeLineIfFeatureAvailable(kCapCompute, kSkipNever);
    else
        AddOpcodeLine(kSkipNever);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_STORE_RAW_GLSL()
{
    const TvnDXBCShaderOperand target = OperandAt(0);
    const TvnDXBCShaderOperand value = OperandAt(2);
    if (mWalkFailed)
        return;
    const bool shared = target.GetType() == kOperandShared;
    const std::string name = OperandText(0, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const std::string offset = OperandText(1, kUsageFirst1);
    const unsigned n = target.GetCount();
    for (unsigned i = 0; i < n; ++i)
    {
        // The i-th written component goes to dword offset / 4 + i, counted from x regardless of
        // the mask letters.
        std::string data = OperandText(2, TvnOperandUsage(kUsageComponent0 + i),
                                       shared ? kModifiersAfterCast : kModifiersInFloatNoCast);
        // Storage words are uint, so a register value is reinterpreted as uint. Shared stores
        // apply modifiers after the cast instead.
        if (!shared && !value.IsLiteral())
            data = Substitute(GetUIntRegisterString(value, 1), data);
        const std::string line = stringf("%s[%s / 4u + %uu] = %s;", name.c_str(), offset.c_str(), i, data.c_str());
        // Shared stores need compute. Buffer stores need storage buffers and are skipped while
        // discarded.
        if (shared)
            AddLineIfFeatureAvailable(line, kCapCompute, kSkipNever);
        else
            AddLineIfFeatureAvailable(line, kCapStorageBuffers, kSkipWhileDiscarded);
    }
}

void TvnDXBCShaderTranslatorGLSL::Opcode_LD_STRUCTURED_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    // Operand 1 is the structure index, 2 the byte offset within it, and 3 the buffer.
    const TvnDXBCShaderOperand offsetOperand = OperandAt(2);
    const TvnDXBCShaderOperand source = OperandAt(3);
    if (mWalkFailed)
        return;
    const std::string index = OperandText(1, kUsageFirst1);
    const std::string offset = OperandText(2, kUsageFirst1);
    const std::string name = OperandText(3, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const uint32_t type = source.GetType();
    const unsigned slot = unsigned(source.GetIndexImm32(0));
    const unsigned n = destination.GetCount();
    std::vector<unsigned> components;
    for (unsigned i = 0; i < n; ++i)
        components.push_back(unsigned(source.GetComponent(destination.GetComponent(i))) & 3);
    const auto join = [&](const std::vector<std::string>& pieces, bool asUint)
    {
        std::string e;
        for (size_t i = 0; i < pieces.size(); ++i)
            e += (i ? ", " : "") + pieces[i];
        // Several pieces are wrapped in a vecN or uvecN constructor. A single piece is left bare.
        return n >= 2 ? stringf(asUint ? "uvec%u(" : "vec%u(", n) + e + ")" : e;
    };

    if (type == kOperandShared)
    {
        std::vector<std::string> pieces;
        for (unsigned k : components)
            pieces.push_back(stringf("%s[%s][(%s) / 4u + %uu]", name.c_str(), index.c_str(), offset.c_str(), k));
        mDestination = destination;
        mExpressionText = join(pieces, true);
        AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
        AddOpcodeLineIfFeatureAvailable(kCapCompute, kSkipNever);
        return;
    }

    const bool view = type == kOperandView;
    // Views take their stride from GetExtendedStride, and resources from their slot.
    const uint32_t stride = view ? GetExtendedStride() : GetStructureStride(slot);
    const uint32_t padded = Padded(stride);
    const bool storage = HasCap(kCapStorageBuffers) && (view || (type == kOperandResource && mStorageBufferResources));
    // Vectors means the buffer is addressed as 16-byte elements. Storage buffers need aligned
    // structures, and views also need batching. Textures need only aligned structures.
    const bool vectors = storage ? (AlignedStructures() && (!view || BatchedViews())) : AlignedStructures();
    const std::string resource = storage ? std::string() : GetResourceOperandString(slot, -1);
    const bool immediateOffset = offsetOperand.GetType() == kOperandImmediate;
    mDestination = destination;
    if (vectors && immediateOffset)
    {
        const uint32_t byteOffset = offsetOperand.GetImmediate32(0);
        const VectorLayout layout = MoveLetters(components, byteOffset);
        // For example, stride 20 pads to 32, so the element is index * 2 + offset / 16u. Offset 24
        // with components {0, 1} then reads ".zw" of that element.
        const std::string element = stringf("%s * %uu + %s / 16u", index.c_str(), padded / 16, offset.c_str());
        const auto access = [&](const std::string& extra, const std::string& letters)
        {
            return storage ? stringf("%s[%s%s]%s", name.c_str(), element.c_str(), extra.c_str(), letters.c_str())
                           : stringf("texelFetch(%s, int(%s%s))%s", resource.c_str(), element.c_str(), extra.c_str(),
                                     letters.c_str());
        };
        // If every letter stays, one element is read. If every letter spills, the next one (+ 1u)
        // is read.
        if (layout.spill.empty())
            mExpressionText = access("", "." + layout.stay);
        else if (layout.stay.empty())
            mExpressionText = access(" + 1u", "." + layout.spill);
        else
        {
            const std::string destinationText = mDestinationText;
            AddLine("{");
            IncreaseIndent();
            const char* vec = view ? "uvec4" : "vec4";
            // In the mixed case, both whole elements are read into vTemp0 and vTemp1 inside a
            // block. The result is then gathered lane by lane from the moved letters.
            for (int t = 0; t < 2; ++t)
            {
                mDestinationText = stringf("%s vTemp%d", vec, t);
                mExpressionText = storage ? stringf("%s[%s + %du]", name.c_str(), element.c_str(), t)
                                          : stringf("texelFetch(%s, int(%s) + %d)", resource.c_str(), element.c_str(), t);
                AddOpcodeLine(kSkipNever);
            }
            std::string e = stringf(view ? "uvec%u(" : "vec%u(", n);
            for (size_t i = 0; i < layout.moved.size(); ++i)
                e += stringf("%s%s.%c", i ? ", " : "", layout.spills[i] ? "vTemp1" : "vTemp0", layout.moved[i]);
            mDestination = destination;
            mDestinationText = destinationText;
            mExpressionText = e + ")";
            AddDestinationModifiers(view ? kTvnOperandUint : kTvnOperandFloat, kTvnMinPrecisionDefault);
            AddOpcodeLine(kSkipNever);
            DecreaseIndent();
            AddLine("}");
            return;
        }
    }
    else if (vectors)
    {
        // A byte offset in a register: read each dword of the 16-byte elements by its own index.
        std::vector<std::string> pieces;
        for (unsigned k : components)
        {
            // For example, index 3 with padded stride 32 gives dword 3 * 8 + offset / 4 + k. That
            // dword selects element dword / 4 and lane dword % 4 ("%%" prints one %).
            const std::string dword = stringf("(%s * %uu + %s / 4u + %uu)", index.c_str(), padded / 4, offset.c_str(), k);
            pieces.push_back(storage ? stringf("%s[%s / 4u][%s %% 4u]", name.c_str(), dword.c_str(), dword.c_str())
                                     : stringf("texelFetch(%s, int(%s / 4u))[%s %% 4u]", resource.c_str(), dword.c_str(),
                                               dword.c_str()));
        }
        mExpressionText = join(pieces, view);
    }
    else
    {
        // Storage arrays step by the padded stride when aligned. The texture branch uses stride,
        // which equals unit there, because a non-storage source without vectors means structures
        // are unaligned.
        const uint32_t unit = AlignedStructures() ? padded : stride;
        std::vector<std::string> pieces;
        for (unsigned k : components)
            pieces.push_back(storage ? stringf("%s[%s * %uu + %s / 4u + %uu]", name.c_str(), index.c_str(), unit / 4,
                                               offset.c_str(), k)
                                     : stringf("texelFetch(%s, int(%s * %uu + %s / 4u + %uu)).x\n", resource.c_str(),
                                               index.c_str(), stride / 4, offset.c_str(), k));
        mExpressionText = join(pieces, view);
    }
    AddDestinationModifiers(view ? kTvnOperandUint : kTvnOperandFloat, kTvnMinPrecisionDefault);
    AddOpcodeLine(kSkipNever);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_STORE_STRUCTURED_GLSL()
{
    const TvnDXBCShaderOperand target = OperandAt(0);
    const TvnDXBCShaderOperand offsetOperand = OperandAt(2);
    const TvnDXBCShaderOperand value = OperandAt(3);
    if (mWalkFailed)
        return;
    const std::string name = OperandText(0, kUsageNoSwizzle, kModifiersInFloatNoCast);
    const std::string index = OperandText(1, kUsageFirst1);
    const std::string offset = OperandText(2, kUsageFirst1);
    const unsigned n = target.GetCount();
    const auto component = [&](unsigned i, TvnOperandApplyModifiersOption apply)
    {
        // The i-th component of the value is read. For buffers, a register is reinterpreted as
        // uint because storage words are uint.
        std::string data = OperandText(3, TvnOperandUsage(kUsageComponent0 + i), apply);
        if (apply == kModifiersInFloatNoCast && !value.IsLiteral())
            data = Substitute(GetUIntRegisterString(value, 1), data);
        return data;
    };
    if (target.GetType() == kOperandShared)
    {
        for (unsigned i = 0; i < n; ++i)
            AddLineIfFeatureAvailable(stringf("%s[%s][%s / 4u + %uu] = %s;", name.c_str(), index.c_str(), offset.c_str(),
                                              i, component(i, kModifiersAfterCast).c_str()),
                                      kCapCompute, kSkipNever);
        return;
    }
    // The target's stride is read from the view table by its register number.
    const uint32_t stride = mViews[unsigned(target.GetIndexImm32(0))].stride;
    const uint32_t padded = Padded(stride);
    const bool immediateOffset = offsetOperand.GetType() == kOperandImmediate;
    // Without batching, the buffer is a flat dword array, stepped by the padded or the plain
    // stride.
    if (!BatchedViews())
    {
        const uint32_t unit = AlignedStructures() ? padded : stride;
        for (unsigned i = 0; i < n; ++i)
            AddLineIfFeatureAvailable(stringf("%s[%s * %uu + %s / 4u + %uu] = %s;", name.c_str(), index.c_str(), unit / 4,
                                              offset.c_str(), i, component(i, kModifiersInFloatNoCast).c_str()),
                                      kCapStorageBuffers, kSkipWhileDiscarded);
        return;
    }
    if (!immediateOffset)
    {
        // A byte offset in a register: write each dword of the 16-byte elements by its own index.
        for (unsigned i = 0; i < n; ++i)
        {
            const std::string dword = stringf("(%s * %uu + %s / 4u + %uu)", index.c_str(), padded / 4, offset.c_str(), i);
            AddLineIfFeatureAvailable(stringf("%s[%s / 4u][%s %% 4u] = %s;", name.c_str(), dword.c_str(), dword.c_str(),
                                              component(i, kModifiersInFloatNoCast).c_str()),
                                      kCapStorageBuffers, kSkipWhileDiscarded);
        }
        return;
    }
    // Stored components are numbered 0 to n-1 from x, so the value's first n components fill
    // consecutive dwords.
    std::vector<unsigned> components;
    for (unsigned i = 0; i < n; ++i)
        components.push_back(i);
    const VectorLayout layout = MoveLetters(components, offsetOperand.GetImmediate32(0));
    // Reads the first n components of the value. A count of zero falls back to one component.
    const TvnOperandUsage usage = TvnOperandUsage(kUsageFirst1 + (n ? n - 1 : 0));
    std::string whole = OperandText(3, usage, kModifiersInFloatNoCast);
    if (!value.IsLiteral())
        whole = Substitute(GetUIntRegisterString(value, (unsigned char)n), whole);
    const std::string element = stringf("%s[%s * %uu + %s / 16u", name.c_str(), index.c_str(), padded / 16, offset.c_str());
    // The whole value fits in one element. For example, n = 2 at offset 8 gives "buf[index * k + 8
    // / 16u].zw = value".
    if (layout.spill.empty() || layout.stay.empty())
    {
        const bool spilled = layout.stay.empty();
        AddLineIfFeatureAvailable(stringf("%s%s]%s = %s;", element.c_str(), spilled ? " + 1u" : "",
                                          ("." + (spilled ? layout.spill : layout.stay)).c_str(), whole.c_str()),
                                  kCapStorageBuffers, kSkipWhileDiscarded);
        return;
    }
    // Part of the value goes to this element and the rest to the next one.
    std::string value4 = OperandText(3, kUsageSource, kModifiersInFloatNoCast);
    if (!value.IsLiteral())
        value4 = Substitute(GetUIntRegisterString(value, (unsigned char)n), value4);
    std::string stayFrom, spillFrom;
    for (size_t i = 0; i < layout.moved.size(); ++i)
        (layout.spills[i] ? spillFrom : stayFrom) += kLetters[i];
    // The two assignments are built by hand with the current indent and emitted as one multi-line
    // AddLine.
    const std::string inner = mIndent + "\t";
    std::string text = "{\n";
    text += inner + element + "]." + layout.stay + "\t= (" + value4 + ")." + stayFrom + ";\n";
    text += inner + element + " + 1u]." + layout.spill + "\t= (" + value4 + ")." + spillFrom + ";\n";
    text += mIndent + "}";
    AddLine(text);
}

// ---- Size query and barriers ----

void TvnDXBCShaderTranslatorGLSL::Opcode_BUFINFO_GLSL()
{
    if (!ParseDestinationAt(0))
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    const TvnDXBCShaderOperand buffer = OperandAt(1);
    if (mWalkFailed)
        return;
    const unsigned slot = unsigned(buffer.GetIndexImm32(0));
    const bool view = buffer.GetType() == kOperandView;
    uint32_t stride = 0;
    bool structured = false;
    // Views take dimension and stride from the view table. Resources do so only for slots below
    // 128.
    if (view)
    {
        const TvnDXBCResourceInfo& info = mViews[slot];
        structured = info.dimension == 12;
        stride = info.stride;
    }
    else if (buffer.GetType() == kOperandResource && slot < 128)
    {
        structured = mReflection.mResourceRegisters[slot].dimension == 12;
        stride = GetStructureStride(slot);
    }
    // Only structured buffers (dimension 12) are handled. Anything else marks failure and clears
    // both texts.
    if (!structured)
    {
        FailTranslation();
        mExpressionText.clear();
        mDestinationText.clear();
        return;
    }
    const bool storage = HasCap(kCapStorageBuffers) && (view || mStorageBufferResources);
    std::string e = storage ? OperandText(1, kUsageNoSwizzle, kModifiersInFloatNoCast) + ".length()"
                            : "textureSize(" + GetResourceOperandString(slot, -1) + ")";
    const bool vectors = storage ? (AlignedStructures() && (!view || BatchedViews())) : AlignedStructures();
    const uint32_t padded = Padded(stride);
    // Divides the entry count by the entries per structure: padded / 16 for 16-byte elements, or
    // padded / 4 or stride / 4 for dwords. For example, stride 20 gives / 2 aligned in vectors and
    // / 5 unaligned. A zero unit becomes / 1.
    const uint32_t unit = vectors ? padded / 16 : AlignedStructures() ? padded / 4 : stride / 4;
    e += stringf(" / %u", unit ? unit : 1);
    // The count is splatted to the destination's width.
    if (destination.GetCount() >= 2)
        e = stringf("ivec%u(%s)", unsigned(destination.GetCount()), e.c_str());
    // A float destination receives the count's bits unchanged.
    if (GetOperandComponentType(destination) == D3D_REGISTER_COMPONENT_FLOAT32)
        e = "intBitsToFloat(" + e + ")";
    // The expression is left in mExpressionText, with no modifier or line call in this function.
    mExpressionText = e;
}

void TvnDXBCShaderTranslatorGLSL::Opcode_SYNC_GLSL()
{
    const uint32_t token = GetCurrentOpcodeToken();
    // Bit 14 asks for a buffer and image barrier, chosen by GLSL version or capability. Without
    // image load/store support, translation fails.
    if (token >> 14 & 1)
    {
        if (mGLSLVersion >= 430 || HasCap(kCapCompute))
        {
            AddLine("memoryBarrierBuffer();");
            AddLine("memoryBarrierImage();");
        }
        else if (mGLSLVersion >= 420 || HasCap(kCapImageLoadStore))
            AddLine("memoryBarrier();");
        else
        {
            AddLine("/* Unhandled sync: need GL_ARB_shader_image_load_store */");
            FailTranslation();
        }
    }
    if (token >> 13 & 1)
        AddLine("groupMemoryBarrier();");
    // Bit 12 adds memoryBarrierShared only when bit 11 does not also ask for barrier().
    if ((token >> 12 & 1) && !(token >> 11 & 1))
        AddLine("memoryBarrierShared();");
    if (token >> 11 & 1)
        AddLine("barrier();");
}

// ---- Atomics ----

void TvnDXBCShaderTranslatorGLSL::Opcode_Atomic_GLSL()
{
    const uint32_t opcode = GetCurrentOpcode();
    const bool immediate = CurrentAtomicOpcodeIsImmediate();
    const char* suffix = "Add";
    switch (opcode)
    {
    case 169:
    case 181: suffix = "And"; break;
    case 170:
    case 182: suffix = "Or"; break;
    case 171:
    case 183: suffix = "Xor"; break;
    case 172:
    case 185: suffix = "CompSwap"; break;
    case 174:
    case 176:
    case 186:
    case 188: suffix = "Max"; break;
    case 175:
    case 177:
    case 187:
    case 189: suffix = "Min"; break;
    case 184: suffix = "Exchange"; break;
    default: break;
    }
    // Compare-and-swap (172, 185) reads a comparison value before the new value.
    const bool compare = opcode == 172 || opcode == 185;
    unsigned at = 0;
    TvnDXBCShaderOperand destination;
    // The forms with a result have a destination as operand 0. So at shifts the target, address
    // and values along by one.
    if (immediate)
    {
        if (!SeekOperand(0))
            return;
        destination = ParseDestinationOperand(mCurrentOperand, kUsageDestination);
        if (mWalkFailed)
            return;
        mDestinationText = OperandText(0, kUsageDestination, kModifiersInFloatNoCast);
        at = 1;
    }
    const TvnDXBCShaderOperand target = OperandAt(at);
    const TvnDXBCShaderOperand address = OperandAt(at + 1);
    if (mWalkFailed)
        return;
    const unsigned reg = unsigned(target.GetIndexImm32(0));
    const bool shared = target.GetType() == kOperandShared;
    const std::string name = OperandText(at, kUsageNoSwizzle, kModifiersInFloatNoCast);
    uint32_t dimension = 0;
    uint32_t returnType = 4;
    uint32_t stride = 0;
    // Shared memory takes its stride from the shared table. Views supply dimension, return type
    // and stride.
    if (shared)
        stride = mSharedMemoryTable[reg].stride;
    else
    {
        const TvnDXBCResourceInfo& info = mViews[reg];
        dimension = info.dimension;
        returnType = info.returnType[0];
        stride = info.stride;
    }
    // Dimensions 1 to 10 use imageAtomic on the image. Shared memory and dimensions 11 and 12 use
    // atomic on an array element.
    const bool typed = !shared && dimension >= 1 && dimension <= 10;
    // Shared memory, and views of return type 4 or 9, are treated as unsigned. All others are
    // signed.
    const bool isUnsigned = shared || returnType == 4 || returnType == 9;
    const std::string function = std::string(typed ? "imageAtomic" : "atomic") + suffix;

    std::string addressText, element, member;
    if (shared)
    {
        addressText = Substitute(GetIntRegisterString(address, 1), OperandText(at + 1, kUsageFirst1, kModifiersInFloatNoCast));
        // Raw shared memory (stride 0) indexes by address / 4. Structured shared memory adds a
        // second index from the byte offset in component 1.
        if (stride == 0)
            addressText += " / 4";
        else
            element = "[" +
                      Substitute(GetIntRegisterString(address, 1),
                                 OperandText(at + 1, kUsageComponent1, kModifiersInFloatNoCast)) +
                      " / 4]";
    }
    else if (dimension == 11)
        addressText = "(uint(" + OperandText(at + 1, kUsageComponent0, kModifiersInFloatBeforeCast) + ")/4u)";
    else if (dimension == 12)
    {
        const std::string structure = OperandText(at + 1, kUsageComponent0, kModifiersInFloatBeforeCast);
        const std::string byteOffset = OperandText(at + 1, kUsageComponent1, kModifiersInFloatBeforeCast);
        if (BatchedViews())
        {
            // The element is structure * padded / 16 plus offset / 16. The lane comes from a
            // literal offset. For example, offset 8 gives (8 / 4) % 4 = 2, that is ".z".
            addressText = stringf("(uint(%s) * %uu) + (uint(%s)/16u)", structure.c_str(), Padded(stride) / 16, byteOffset.c_str());
            // The dword inside the 16-byte element comes from the byte offset, which must then be known.
            if (address.GetType() == kOperandImmediate)
                member = std::string(".") + kLetters[(address.GetImmediate32(1) / 4) % 4];
            else
            {
                // With the offset in a register, the lane cannot be known. ".x" is used and
                // translation fails.
                member = ".x";
                FailTranslation();
            }
        }
        else
            addressText = stringf("(uint(%s) * %uu) + (uint(%s)/4u)", structure.c_str(), stride / 4, byteOffset.c_str());
    }
    else
    {
        const unsigned n = CoordinateCount(dimension);
        addressText = Substitute(GetIntRegisterString(address, (unsigned char)n),
                                 OperandText(at + 1, TvnOperandUsage(kUsageFirst1 + n - 1), kModifiersInFloatNoCast));
    }

    const auto convert = [&](unsigned index)
    {
        // A literal is cast to the atomic's type. A uint register is wrapped in uint(). Any other
        // register is reinterpreted bit for bit as uint or int.
        const TvnDXBCShaderOperand operand = OperandAt(index);
        const std::string text = OperandText(index, kUsageFirst1, kModifiersInFloatNoCast);
        if (operand.IsLiteral())
            return std::string(isUnsigned ? "uint(" : "int(") + text + ")";
        if (isUnsigned)
            return GetOperandComponentType(operand) == D3D_REGISTER_COMPONENT_UINT32
                       ? "uint(" + text + ")"
                       : Substitute(GetUIntRegisterString(operand, 1), text);
        return Substitute(GetIntRegisterString(operand, 1), text);
    };
    std::string compareText;
    unsigned valueIndex = at + 2;
    if (compare)
    {
        // The comparison comes before the new value, in the order atomicCompSwap takes them.
        compareText = convert(at + 2) + ", ";
        valueIndex = at + 3;
    }
    const std::string valueText = convert(valueIndex);
    if (mWalkFailed)
        return;
    const std::string call =
        typed ? stringf("%s(%s, %s, %s%s)", function.c_str(), name.c_str(), addressText.c_str(), compareText.c_str(),
                        valueText.c_str())
              : stringf("%s(%s[%s]%s%s, %s%s)", function.c_str(), name.c_str(), addressText.c_str(), element.c_str(),
                        member.c_str(), compareText.c_str(), valueText.c_str());
    // Forms with a result assign the call's return to the destination. The others emit the bare
    // call as a statement.
    if (immediate)
    {
        mDestination = destination;
        mExpressionText = call;
        AddDestinationModifiers(isUnsigned ? kTvnOperandUint : kTvnOperandInt, kTvnMinPrecisionDefault);
        AddOpcodeLineIfFeatureAvailable(kCapImageLoadStore, kSkipWhileDiscarded);
    }
    else
        AddLineIfFeatureAvailable(call + ";", kCapImageLoadStore, kSkipWhileDiscarded);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_Atomic_Counter_GLSL()
{
    // Opcode 178 increments the counter. The other opcode routed here decrements it.
    const bool alloc = GetCurrentOpcode() == 178;
    if (!SeekOperand(0))
        return;
    ParseDestinationOperand(mCurrentOperand, kUsageDestination);
    if (mWalkFailed)
        return;
    const TvnDXBCShaderOperand destination = mDestination;
    mDestinationText = OperandText(0, kUsageSource, kModifiersInFloatNoCast);
    const std::string view = OperandText(1, kUsageNoSwizzle, kModifiersInFloatNoCast);
    if (mWalkFailed)
        return;
    // consume answers the count after the decrement, which atomicAdd gives only before it.
    const char* format = IsVulkanOrNVN() ? (alloc ? "atomicAdd(atomic_counter_%s, 1u)"
                                                  : "(atomicAdd(atomic_counter_%s, -1) - 1u)")
                                         : (alloc ? "atomicCounterIncrement(atomic_counter_%s)"
                                                  : "atomicCounterDecrement(atomic_counter_%s)");
    mDestination = destination;
    mExpressionText = stringf(format, view.c_str());
    AddDestinationModifiers(kTvnOperandUint, kTvnMinPrecisionDefault);
    AddOpcodeLineIfFeatureAvailable(kCapAtomicCounters, kSkipWhileDiscarded);
}
