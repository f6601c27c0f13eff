// Declarations of the GLSL backend other than inputs and outputs: temporaries, index ranges, constant
// buffers, the immediate constant buffer, global flags, tessellation and geometry layouts, streams, the
// thread group and shared memory.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorGLSL.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShader.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "OpenGL/COpenGLReflection.h"
#include "Vulkan/CVulkanReflection.h"

#include <algorithm>

namespace
{
// Hint number checked by HasHint in Opcode_DCL_TEMPS_GLSL; when it is set, stages other than pixel
// and compute mark their temporaries precise.
constexpr unsigned kHintInvariantPosition = 11;
// Bit of mGlobalFlags. When it is clear, temporaries are declared precise wherever the qualifier
// is available. It lies inside the mask applied in Opcode_DCL_GLOBAL_FLAGS_GLSL (0x800 within
// 0x00FF7800).
constexpr uint32_t kGlobalRefactoringAllowed = 1u << 11;
// Bit of mGlobalFlags (0x2000) that asks for an early_fragment_tests layout.
constexpr uint32_t kGlobalEarlyDepthStencil = 1u << 13;
// The largest register count a declaration may ask for; the counts come from the bytecode.
constexpr uint32_t kMaxDeclaredRegisters = 4096;
} // namespace

// Emits all temporaries of the declaration as one GLSL line. For a count of 3 it produces the
// four-component cast type followed by "r0, r1, r2;", possibly prefixed by "precise".
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_TEMPS_GLSL()
{
    // The shared base handling runs first, even when the count later turns out to be unreadable,
    // zero or too large.
    Opcode_DCL_TEMPS_Base();
    uint32_t count = 0;
    if (!GetInstructionToken(1, count) || count == 0)
        return;
    // The count comes straight from the bytecode, so anything above kMaxDeclaredRegisters fails
    // the whole translation instead of emitting a huge declaration.
    if (count > kMaxDeclaredRegisters)
    {
        FailTranslation();
        return;
    }
    std::string line = GetCastForSize(ComponentTypeToTvnOperandType(GetTypelessRegisterComponentType()), 4,
                                      kTvnMinPrecisionDefault) +
                       " ";
    // The invariant hint is ignored for pixel and compute programs.
    const bool invariant = HasHint(kHintInvariantPosition) && mProgramType != kPixel && mProgramType != kCompute;
    // OpenGL ES has the qualifier from 3.20.
    const bool precise = HasCap(kCapGPUShader5) && (!IsGLES() || mGLSLVersion >= 320);
    // "precise" needs the capability check. Given that, it is added either when the invariant hint
    // applies or when the global flags do not allow refactoring.
    if (precise && (invariant || !(mGlobalFlags & kGlobalRefactoringAllowed)))
        line = "precise " + line;
    for (uint32_t reg = 0; reg < count; ++reg)
        line += stringf(reg ? ", r%u" : "r%u", reg);
    AddLine(line + ";");
    // Keeps the largest count seen, so a later, smaller declaration never shrinks mTempCount.
    mTempCount = std::max(mTempCount, count);
}

// Reads the register, element count and component count from tokens 1 to 3 and records them. Only
// hull programs emit a declaration here.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INDEXABLE_TEMP_GLSL()
{
    uint32_t reg = 0, elements = 0, components = 0;
    if (!GetInstructionToken(1, reg) || !GetInstructionToken(2, elements) || !GetInstructionToken(3, components))
        return;
    // Zero elements or more than kMaxDeclaredRegisters fails the translation.
    if (elements == 0 || elements > kMaxDeclaredRegisters)
    {
        FailTranslation();
        return;
    }
    // Out-of-range component counts are forced into 1..4, e.g. 0 becomes 1 and 7 becomes 4.
    components = std::clamp(components, 1u, 4u);
    // Both tables are keyed by register, so a repeated declaration of the same register replaces
    // the earlier entry.
    mIndexableTempTable[reg] = {components, elements};
    mIndexableTemps[reg] = elements;
    if (mProgramType != kHull)
        return;
    std::string line = GetCastForSize(ComponentTypeToTvnOperandType(GetTypelessRegisterComponentType()),
                                      (unsigned char)components, kTvnMinPrecisionDefault);
    // The split form gives each element its own variable, e.g. register 2 with 3 elements becomes
    // "x2_0, x2_1, x2_2". Otherwise the declaration is the array "x2[3]".
    if (mSplitIndexableTemps)
        for (uint32_t e = 0; e < elements; ++e)
            line += stringf("%s x%u_%u", e ? "," : "", reg, e);
    else
        line += stringf(" x%u[%u]", reg, elements);
    AddLine(line + ";");
}

// Records a register range and, depending on the operand type, either updates the patch constant
// count or emits an array that aliases the covered registers.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_INDEX_RANGE_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, count = 0;
    // The count token follows the operand, so its position is taken from what
    // GetInstructionOperand reports through after.
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, count))
        return;
    const uint32_t first = GetRegisterNumber(operand);
    if (count == 0 || count > kMaxDeclaredRegisters)
    {
        FailTranslation();
        return;
    }
    IndexRange range;
    range.type = int32_t(operand.GetType());
    range.first = first;
    range.count = count;
    // The range is recorded before any type-specific handling, so every accepted declaration
    // reaches AddIndexRange.
    AddIndexRange(range);

    if (operand.GetType() == 2 && mPhase == kPhaseForkDeclarations)
    {
        // A range of patch constants: the element at the first register's position tells whether these are
        // tessellation factors (a system value) or plain patch constants. A position past the signature is
        // neither and changes nothing.
        _TVNXD3D_SIGNATURE_PARAMETER_DESC element = {};
        if (mReflection.GetPatchConstantParameterDesc(first, &element) == S_OK && element.SystemValueType == 0)
            mPatchConstantRegisterCount = std::max(mPatchConstantRegisterCount, first + count);
        return;
    }
    // Operand type 25 only records the range.
    if (operand.GetType() == 25)
        return;

    // The name of each covered register: the declaration's operand with its register number replaced.
    unsigned registerIndex = GetRegisterIndexForNumber(operand);
    // If the register number's index position is not one of the operand's dimensions, position 0
    // is used instead.
    if (registerIndex >= operand.GetIndexDimension())
        registerIndex = 0;
    const std::string vec4 = GetCastForSize(kTvnOperandFloat, 4, kTvnMinPrecisionDefault);
    // Builds "<vec4 type> <type name>[count] = <vec4 type>[] (" and then lists one covered
    // register name per element.
    std::string line = stringf("%s %s[%u] = %s[] (", vec4.c_str(),
                               mReflection.GetOperandTypeName(operand.GetType(), kTvnMinPrecisionDefault), count,
                               vec4.c_str());
    for (uint32_t g = first; g < first + count; ++g)
    {
        TvnDXBCShaderOperand covered = operand;
        covered.SetIndexImm32(int(g), int(registerIndex));
        std::string name;
        VaryingDetails details;
        GetOperandName(covered, name, details);
        // Outside Vulkan and NVN each element is the ".v" member of the register's name.
        line += stringf("%s%s%u%s", g == first ? "" : ", ", name.c_str(), g, IsVulkanOrNVN() ? "" : ".v");
    }
    AddLine(line + ");");

    // Only operand type 1 has its varyings rewritten to belong to the range.
    if (operand.GetType() != 1)
        return;
    for (uint32_t g = first; g < first + count; ++g)
    {
        TvnDXBCShaderRegister key;
        key.type = int32_t(operand.GetType());
        key.reg = g;
        key.mask = operand.GetMask();
        iterator it;
        if (!FindMatchingVarying(key, it))
            continue;
        // The matching entry is removed before the rewritten copy is inserted, so the container
        // never holds both. The copy is renamed "v", typed float32, not built-in, and carries the
        // range's first register in code.
        mVaryings.erase(it);
        key.name = "v";
        key.componentType = D3D_REGISTER_COMPONENT_FLOAT32;
        key.builtIn = false;
        key.flag = false;
        key.code = uint8_t(first);
        mVaryings.insert(key);
    }
}

// Validates the buffer size and, for OpenGL, registers the uniform block name with the reflection.
// No GLSL text is emitted here; the entry keeps the operand tokens and the instruction offset.
void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_CONSTANT_BUFFER_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    // Index 0 of the operand is the register number and index 1 is the size in vectors.
    const uint32_t reg = uint32_t(operand.GetIndexImm32(0));
    const uint32_t vectors = uint32_t(operand.GetIndexImm32(1));
    if (vectors == 0 || vectors > kMaxConstantBufferVectors)
    {
        RefuseInstruction(stringf("cb%u of %u vectors", reg, vectors));
        return;
    }
    if (!IsVulkanOrNVN() && mGLReflection)
    {
        // The name is the operand type name, then the stage appendix, then the register number.
        const std::string name =
            stringf("%s%s%u", mReflection.GetOperandTypeName(operand.GetType(), kTvnMinPrecisionDefault),
                    Vodir3D::GetShaderTypeAppendixString(mJob.GetStage()), reg);
        mGLReflection->SetConstantBufferName(reg, name);
        mGLReflection->SetConstantBufferUBO(reg, true);
    }
    ConstantBufferDCLEntry entry;
    entry.reg = reg;
    entry.tokens = operand.GetTokens();
    entry.tokenIndex = GetCurrentInstructionOffset();
    mConstantBufferEntries.push_back(entry);
}

// Handles only custom data whose class field (opcode token bits 11 and up) equals 3. Other custom
// data is ignored.
void TvnDXBCShaderTranslatorGLSL::Opcode_CUSTOMDATA_GLSL()
{
    if ((GetCurrentOpcodeToken() >> 11) != 3)
        return;
    const uint32_t length = GetCurrentInstructionLength();
    // Every four words after the opcode token count as one vector, e.g. a length of 10 gives 2.
    const uint32_t vectors = length > 1 ? (length - 1) / 4 : 0;
    if (vectors == 0)
        return;
    const char* suffix = Vodir3D::GetShaderTypeAppendixString(mJob.GetStage());
    const uint32_t threshold = mDevice.GetConfig().Get<K3DConfig::Core::UseBufferForICB>();
    // The buffer form is chosen when the configured threshold is nonzero and reached, or when the
    // hint asks for it. A threshold of 0 relies on the hint alone.
    const bool inBuffer = (threshold != 0 && vectors >= threshold) || HasHint(kHintICBInBuffer);
    // Only Vulkan binds the buffer form; NVN keeps the entries inline.
    if (inBuffer && IsVulkan() && mVulkanReflection && !mJob.IsD3D12())
    {
        // Only the low 8 bits of the stage's descriptor set are used.
        const unsigned set = CVulkanReflection::GetShaderStageDescriptorSet(mDevice, mJob.GetStage()) & 0xFF;
        const unsigned binding = mVulkanReflection->AllocateIcbBufferResourceBinding();
        AddLine(stringf("layout (std140, set = %u, binding = %u) uniform icb%s { uvec4 icb[%u]; };", set, binding,
                        suffix, vectors));
        mImmediateConstantBufferVectors = vectors;
        return;
    }
    std::string text;
    // The driver-bug checks decide the qualifier: a uniform named with the stage suffix, a plain
    // non-const array, or otherwise a const array.
    if (HasDriverBug(72) || HasDriverBug(77))
        text = std::string("uniform uvec4 icb") + suffix;
    else
        text = HasDriverBug(12) ? "uvec4 icb" : "const uvec4 icb";
    // The entries follow the two header words; the count only covers whole entries inside the block.
    const unsigned int* data = GetCurrentOpcodePtr() + 2;
    const uint32_t available = length > 2 ? (length - 2) / 4 : 0;
    // With a length of 9, vectors is 2 but only one whole entry fits after the two header words,
    // so 1 is written and recorded.
    const uint32_t written = std::min(vectors, available);
    mImmediateConstantBufferVectors = written;
    text += stringf("[%u] = uvec4[%u] ( ", written, written);
    for (uint32_t i = 0; i < written; ++i)
    {
        // Later entries start on a new line indented by 26 spaces.
        if (i)
            text += ",\n" + std::string(26, ' ');
        text += stringf("uvec4( 0x%08x, 0x%08x, 0x%08x, 0x%08x )", data[4 * i], data[4 * i + 1], data[4 * i + 2],
                        data[4 * i + 3]);
    }
    AddLine(text + " );");
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_GLOBAL_FLAGS_GLSL()
{
    // Only the bits inside 0x00FF7800 are kept. Opcode_DCL_TEMPS_GLSL later tests them, so this
    // declaration is expected to come before the temporaries.
    mGlobalFlags = GetCurrentOpcodeToken() & 0x00FF7800u;
    if (!(mGlobalFlags & kGlobalEarlyDepthStencil))
        return;
    // Without image load/store the layout is written only as a comment. When the force hint is
    // set, no line is added here.
    if (!HasCap(kCapImageLoadStore))
        AddLine("/* GL FEATURE UNAVAILABLE: layout(early_fragment_tests) in; */");
    else if (!HasHint(kHintForceEarlyFragmentTests))
        AddLine("layout(early_fragment_tests) in;");
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_TESS_DOMAIN_GLSL()
{
    // The base handling runs for every stage, but only domain programs emit the layout.
    Opcode_DCL_TESS_DOMAIN_Base();
    if (mProgramType != kDomain)
        return;
    // The two-bit field always indexes inside kDomains.
    const uint32_t domain = GetCurrentOpcodeToken() >> 11 & 3;
    static const char* const kDomains[] = {"<<undefined>>", "isolines", "triangles", "quads"};
    const TvnD3DTessPartitioningPrimitive pair = mJob.GetTessPartitioningPrimitive();
    uint32_t primitive = pair.outputPrimitive;
    // GL's winding is the mirror of Direct3D's; Vulkan flips the domain origin instead.
    if (!IsVulkan() && (primitive == 3 || primitive == 4))
        primitive = 7 - primitive;
    static const char* const kPrimitives[] = {"undefined", "point_mode", "isolines", "cw", "ccw"};
    // Partitioning values 1 and 2 both map to equal_spacing. Values of 5 and above print
    // "<<UNKNOWN>>".
    static const char* const kPartitionings[] = {"undefined", "equal_spacing", "equal_spacing",
                                                 "fractional_odd_spacing", "fractional_even_spacing"};
    AddLine(stringf("layout(%s, %s, %s) in;", kDomains[domain], primitive < 5 ? kPrimitives[primitive] : "<<UNKNOWN>>",
                    pair.partitioning < 5 ? kPartitionings[pair.partitioning] : "<<UNKNOWN>>"));
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_CONTROL_POINT_COUNT_GLSL()
{
    Opcode_DCL_CONTROL_POINT_COUNT_Base();
    // Only opcode 148 adds the vertices layout, appended to mPrologTail instead of the current
    // output.
    if (GetCurrentOpcode() == 148)
        mPrologTail += stringf("layout(vertices = %u) out;\n", GetOutputControlPointCount());
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY_GLSL()
{
    // The topology is stored in the reflection description before it is translated. Values not
    // listed in the switch keep "<<UNKNOWN>>".
    const uint32_t topology = GetCurrentOpcodeToken() >> 11 & 0x3F;
    mReflection.GetMutableDesc().GSOutputTopology = topology;
    const char* name = "<<UNKNOWN>>";
    switch (topology)
    {
    case 0: name = "undefined"; break;
    case 1: name = "points"; break;
    case 3: name = "line_strip"; break;
    case 5: name = "triangle_strip"; break;
    case 2:
    case 4:
    case 10:
    case 11:
    case 12:
    case 13: name = "<<unknown>>"; break;
    default: break;
    }
    AddLine(stringf("layout(%s) out;", name));
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_GS_INPUT_PRIMITIVE_GLSL()
{
    const uint32_t primitive = GetCurrentOpcodeToken() >> 11 & 0x3F;
    mReflection.GetMutableDesc().InputPrimitive = primitive;
    static const char* const kNames[] = {"undefined", "points", "lines", "triangles", "<<UNKNOWN>>",
                                         "<<UNKNOWN>>", "lines_adjacency", "triangles_adjacency"};
    // Values 4, 5 and anything from 8 up print "<<UNKNOWN>>".
    AddLine(stringf("layout (%s) in;", primitive < 8 ? kNames[primitive] : "<<UNKNOWN>>"));
    // The geometry input is reported only when the job's stage is Geometry.
    if (mGLReflection && mJob.GetStage() == Vodir3D::ShaderType::Geometry)
        mGLReflection->SetGeometryInput(Vodir3D::Primitive(GetK3DPrimitive(primitive)));
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_STREAM_GLSL()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    const uint32_t stream = uint32_t(operand.GetIndexImm32(0));
    // Any nonzero stream sets mMultipleStreams. Nothing here clears it again.
    if (stream > 0)
        mMultipleStreams = true;
    const std::string name = GetRegularOperandString(operand, kUsageNoSwizzle, kModifiersAfterCast, kOrdinaryOperand,
                                                     9, nullptr);
    // The stream operand becomes a named integer constant holding its index.
    AddLine(stringf("const int %s = %d;", name.c_str(), int(stream)));
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_THREAD_GROUP_GLSL()
{
    uint32_t x = 0, y = 0, z = 0;
    if (!GetInstructionToken(1, x) || !GetInstructionToken(2, y) || !GetInstructionToken(3, z))
        return;
    // An invalid size refuses the instruction and emits nothing.
    if (!IsThreadGroupSizeValid(x, y, z))
    {
        RefuseInstruction(stringf("thread group %u, %u, %u", x, y, z));
        return;
    }
    AddLineIfFeatureAvailable(
        stringf("layout(local_size_x = %u, local_size_y = %u, local_size_z = %u) in;", x, y, z), kCapCompute,
        kSkipNever);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_RAW_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, bytes = 0;
    // The byte count follows the operand.
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, bytes))
        return;
    if (!IsSharedMemorySizeValid(bytes, 1))
    {
        RefuseInstruction(stringf("%u bytes", bytes));
        return;
    }
    const std::string name = GetRegularOperandString(operand, kUsageNoSwizzle, kModifiersAfterCast, kOrdinaryOperand,
                                                     9, nullptr);
    // The table is updated even when the compute capability later leaves out the declaration line.
    mSharedMemoryTable[uint32_t(operand.GetIndexImm32(0))] = SharedMemoryInfo{bytes, 0, 0};
    // Bytes become 32-bit words, e.g. 256 bytes declare 64 uints.
    AddLineIfFeatureAvailable(stringf("shared uint %s[%u];", name.c_str(), bytes / 4), kCapCompute, kSkipNever);
}

void TvnDXBCShaderTranslatorGLSL::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_STRUCTURED_GLSL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0, stride = 0, count = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, stride) ||
        !GetInstructionToken(after + 1, count))
        return;
    if (!IsSharedMemorySizeValid(stride, count))
    {
        RefuseInstruction(stringf("%u structures of %u bytes", count, stride));
        return;
    }
    const std::string name = GetRegularOperandString(operand, kUsageNoSwizzle, kModifiersAfterCast, kOrdinaryOperand,
                                                     9, nullptr);
    mSharedMemoryTable[uint32_t(operand.GetIndexImm32(0))] = SharedMemoryInfo{0, stride, count};
    // Each structure becomes a row of stride/4 words, e.g. 10 structures of 16 bytes declare
    // [10][4].
    AddLineIfFeatureAvailable(stringf("shared uint %s[%u][%u];", name.c_str(), count, stride / 4), kCapCompute,
                              kSkipNever);
}
