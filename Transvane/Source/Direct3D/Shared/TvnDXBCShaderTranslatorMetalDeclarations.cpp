// The Metal backend's declaration opcodes and its stage input and output registers.
#include "Direct3D/Shared/TvnDXBCShaderTranslatorMetal.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderVariantKey.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"
#include "Metal/CMetalReflection.h"

#include <strings.h>

namespace
{
// Capability index passed to HasCap. When the device lacks it, Opcode_DCL_INPUT_MTL swaps the
// components of vertex inputs that the key marks as BGRA in the prolog, instead of relying on the
// fetch.
constexpr unsigned kCapBGRAFetch = 21;

// Reads a constant buffer through a checked index: reads past the end give zero.
const char* const kBoundsCheckedCBDecl =
    "struct BoundsCheckedConstantBuffer\n"
    "{\n"
    "\tconstant float4* buffer;\n"
    "\tuint size;\n"
    "\tBoundsCheckedConstantBuffer(constant float4* b, uint s) : buffer(b), size(s) {}\n"
    "\tfloat4 operator [] (const uint i) const { return i < size ? buffer[i] : float4(0,0,0,0); }\n"
    "};\n\n";

// The geometry output streams. Built on a counter, every primitive appends to one shared list; built on a
// primitive's own slice, the output keeps the input order and FixupDegenerates fills the rest of the slice
// with empty vertices, which draw nothing.
const char* const kGSStreamBase =
    "template <typename V> class TvnGSStreamBase\n"
    "{\n"
    "public:\n"
    "\tTvnGSStreamBase(device V* vertices) : mVertices(vertices), mCounter(nullptr), mWritten(0) {}\n"
    "\tTvnGSStreamBase(device V* vertices, device atomic_uint* counter) : mVertices(vertices), mCounter(counter), mWritten(0) {}\n"
    "\tvoid Write(thread const V* v, uint n)\n"
    "\t{\n"
    "\t\tuint at = mCounter ? atomic_fetch_add_explicit(mCounter, n, memory_order_relaxed) : mWritten;\n"
    "\t\tfor (uint i = 0; i < n; ++i)\n"
    "\t\t\tmVertices[at + i] = v[i];\n"
    "\t\tmWritten += n;\n"
    "\t}\n"
    "\tvoid FixupDegenerates(uint maxVertices)\n"
    "\t{\n"
    "\t\tV empty = {};\n"
    "\t\tfor (uint i = mWritten; !mCounter && i < maxVertices; ++i)\n"
    "\t\t\tmVertices[i] = empty;\n"
    "\t}\n"
    "protected:\n"
    "\tdevice V* mVertices; device atomic_uint* mCounter; uint mWritten;\n"
    "};\n\n";

// Turns a strip of appended vertices into a triangle list. Odd-numbered triangles swap their first
// two vertices to keep the winding. Appending a, b, c, d writes (a,b,c) when c arrives with mCount
// 2, then (c,b,d) when d arrives with mCount 3, mA b and mB c. RestartStrip only zeroes the count,
// so the next two vertices just prime mA and mB.
const char* const kGSTriangleStream =
    "template <typename V> class TriangleStream : public TvnGSStreamBase<V>\n"
    "{\n"
    "public:\n"
    "\tusing TvnGSStreamBase<V>::TvnGSStreamBase;\n"
    "\tvoid Append(thread const V& v)\n"
    "\t{\n"
    "\t\tif (mCount >= 2) { V triangle[3] = {(mCount & 1) ? mB : mA, (mCount & 1) ? mA : mB, v}; this->Write(triangle, 3u); }\n"
    "\t\tmA = mB; mB = v; ++mCount;\n"
    "\t}\n"
    "\tvoid RestartStrip() { mCount = 0; }\n"
    "private:\n"
    "\tuint mCount = 0; V mA; V mB;\n"
    "};\n\n";

// Turns a line strip into separate segments. Each vertex after the first since the last
// RestartStrip writes (previous, current), so a, b, c writes (a,b) then (b,c).
const char* const kGSLineStream =
    "template <typename V> class LineStream : public TvnGSStreamBase<V>\n"
    "{\n"
    "public:\n"
    "\tusing TvnGSStreamBase<V>::TvnGSStreamBase;\n"
    "\tvoid Append(thread const V& v)\n"
    "\t{\n"
    "\t\tif (mCount > 0) { V line[2] = {mLast, v}; this->Write(line, 2u); }\n"
    "\t\tmLast = v; ++mCount;\n"
    "\t}\n"
    "\tvoid RestartStrip() { mCount = 0; }\n"
    "private:\n"
    "\tuint mCount = 0; V mLast;\n"
    "};\n\n";

// Each Append writes one vertex at once. RestartStrip is empty because points are never joined.
const char* const kGSPointStream =
    "template <typename V> class PointStream : public TvnGSStreamBase<V>\n"
    "{\n"
    "public:\n"
    "\tusing TvnGSStreamBase<V>::TvnGSStreamBase;\n"
    "\tvoid Append(thread const V& v) { this->Write(&v, 1u); }\n"
    "\tvoid RestartStrip() {}\n"
    "};\n\n";

// Maps the interpolation field taken from the opcode token to a Metal attribute. Modes 0, 2 and
// any unlisted value return an empty string, which leaves Metal's default interpolation in place.
const char* InterpolationAttribute(uint32_t mode)
{
    switch (mode)
    {
    case 1: return "[[ flat ]]";
    case 3: return "[[ centroid_perspective ]]";
    case 4: return "[[ center_no_perspective ]]";
    case 5: return "[[ centroid_no_perspective ]]";
    case 6: return "[[ sample_perspective ]]";
    case 7: return "[[ sample_no_perspective ]]";
    default: return "";
    }
}
} // namespace

// ---- Stage registers ----

std::string TvnDXBCShaderTranslatorMetal::GetRegisterTypeText(D3D_REGISTER_COMPONENT_TYPE type, unsigned count,
                                                              unsigned minPrecision) const
{
    // A count of 0 is treated as one component. Since suffix[0] and suffix[1] are both empty,
    // counts 0 and 1 both give a scalar type name.
    const unsigned n = count == 0 ? 1 : count;
    // Indexed by component count: 2 to 4 append the vector width. Integer types clamp the index to
    // 4 below, so a count of 7 still yields "int4" or "uint4".
    const char* const suffix[] = {"", "", "2", "3", "4"};
    switch (type)
    {
    case D3D_REGISTER_COMPONENT_FLOAT32:
        // Float with more than four components falls back to plain float4, even when the precision
        // would otherwise allow half.
        if (n > 4)
            return "float4";
        // Half is chosen only when minPrecision is exactly 1 and the device has the half-float
        // cap. For example, (FLOAT32, 3, 1) gives "half3" with the cap and "float3" without it.
        return std::string(minPrecision == 1 && HasCap(kCapHalfFloats) ? "half" : "float") + suffix[n];
    case D3D_REGISTER_COMPONENT_SINT32: return std::string("int") + suffix[n > 4 ? 4 : n];
    case D3D_REGISTER_COMPONENT_UINT32: return std::string("uint") + suffix[n > 4 ? 4 : n];
    // Component types other than float, int and uint return a marker text instead of failing
    // translation, so the bad type shows up in the generated declaration.
    default: return "<< UNKNOWN RRT >>";
    }
}

// Builds the varying expression and type text, then forwards to the full overload. Non-builtins
// read from the input struct: register v3 in a vertex program becomes "input.v3", and a domain
// program's patch constants become "input.patch.<name>". Builtins use their bare argument name.
void TvnDXBCShaderTranslatorMetal::DeclareInputRegister(const TvnDXBCShaderOperand& operand,
                                                        const std::string& attribute, bool builtIn,
                                                        unsigned char mask, D3D_REGISTER_COMPONENT_TYPE componentType,
                                                        unsigned int count, const std::string& name,
                                                        D3D_MIN_PRECISION minPrecision)
{
    std::string prefix;
    if (!builtIn)
        prefix = operand.GetType() == kTypeInputPatchConstant && mProgramType == kDomain ? "input.patch." : "input.";
    // Precision is collapsed to 1 or 0, so only the value 1 can select a half type in
    // GetRegisterTypeText.
    DeclareInputRegister(operand, attribute, builtIn, mask, componentType, count, name,
                         GetRegisterTypeText(componentType, count, minPrecision == 1 ? 1 : 0), prefix + name);
}

// Declares a stage input once AddVarying has accepted the register-to-expression mapping. If
// AddVarying returns false, nothing is declared, so the member and the varying table stay in step.
// The count parameter is unused here because typeText already carries the width.
void TvnDXBCShaderTranslatorMetal::DeclareInputRegister(const TvnDXBCShaderOperand& operand,
                                                        const std::string& attribute, bool builtIn,
                                                        unsigned char mask, D3D_REGISTER_COMPONENT_TYPE componentType,
                                                        unsigned int, const std::string& name,
                                                        const std::string& typeText, const std::string& varyingName)
{
    bool addedToCategory = false;
    if (!AddVarying(operand, varyingName, componentType, 0, true, mask, builtIn, addedToCategory))
        return;
    std::string declaration = typeText + " " + name;
    if (!attribute.empty())
        declaration += " " + attribute;
    // Non-builtin inputs become members of the input struct. Domain-program patch constants go to
    // the separate patch table so they land in the patch struct.
    if (!builtIn)
    {
        if (operand.GetType() == kTypeInputPatchConstant && mProgramType == kDomain)
            mPatchInputs.emplace(name, declaration);
        else
            mStageInputs.emplace(name, declaration);
    }
    else if (mProgramType != kHull && !(mProgramType == kVertex && mKey->IsVertexCompute()))
        mArguments.push_back(declaration);
}

// Chooses where an output is written. A vertex program run as compute writes
// "output[outputVertexID].", the hull control-point phase writes
// "output[globalOutputControlPointID].", non-builtin patch outputs write
// "patchConstant[globalPatchID].", and everything else writes "output.". For example, o2 in
// vertex-as-compute becomes "output[outputVertexID].o2".
void TvnDXBCShaderTranslatorMetal::DeclareOutputRegister(const TvnDXBCShaderOperand& operand, unsigned int reg,
                                                         const std::string& attribute, bool builtIn,
                                                         unsigned char mask,
                                                         D3D_REGISTER_COMPONENT_TYPE componentType,
                                                         unsigned int count, const std::string& name,
                                                         D3D_MIN_PRECISION minPrecision)
{
    const bool patchOutput = IsPatchVarying(operand) && !builtIn;
    std::string prefix;
    if (mProgramType == kVertex && mKey->IsVertexCompute())
        prefix = "output[outputVertexID].";
    else if (mProgramType == kHull && mPhase == kPhaseControlPointDeclarations)
        prefix = "output[globalOutputControlPointID].";
    else
        prefix = patchOutput ? "patchConstant[globalPatchID]." : "output.";
    // Writing any patch output sets the reflection flag for the patch-constant buffer.
    if (patchOutput)
        mReflection.SetFlag(TvnD3DShaderReflection::kFlagPatchConstantBuffer, true);
    DeclareOutputRegister(operand, reg, attribute, builtIn, mask, componentType, count, name,
                          GetRegisterTypeText(componentType, count, minPrecision == 1 ? 1 : 0), prefix + name);
}

// Declares an output member after AddVarying. A patch varying that AddVarying only placed in its
// category is still declared, so its member exists even when the mapping itself was not newly
// added.
void TvnDXBCShaderTranslatorMetal::DeclareOutputRegister(const TvnDXBCShaderOperand& operand, unsigned int reg,
                                                         const std::string& attribute, bool builtIn,
                                                         unsigned char mask,
                                                         D3D_REGISTER_COMPONENT_TYPE componentType, unsigned int,
                                                         const std::string& name, const std::string& typeText,
                                                         const std::string& varyingName)
{
    bool addedToCategory = false;
    const bool added = AddVarying(operand, varyingName, componentType, 0, true, mask, builtIn, addedToCategory);
    const bool patch = IsPatchVarying(operand);
    if (!added && !(addedToCategory && patch))
        return;
    std::string declaration = typeText + " " + name;
    // Geometry programs also record each output as a 16-byte-aligned vertex attribute indexed by
    // register. For example, "float4 o1" becomes "alignas(16) float4 o1 [[ attribute(1) ]]". This
    // copy is made before the stage attribute is appended, so it never carries one.
    if (mProgramType == kGeometry)
        mGeometryVertexInputs.emplace(name, "alignas(16) " + declaration + stringf(" [[ attribute(%u) ]]", reg));
    if (!attribute.empty())
        declaration += " " + attribute;
    (patch ? mPatchOutputs : mStageOutputs).emplace(name, declaration);
}

// Looks the register up in the patch table or in the input/output signature. On a miss, it returns
// a zeroed descriptor typed FLOAT32 so callers fall back to float declarations.
_TVNXD3D_SIGNATURE_PARAMETER_DESC TvnDXBCShaderTranslatorMetal::GetElement(uint32_t reg, uint8_t mask, bool output,
                                                                           bool patch) const
{
    _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
    const bool found = patch ? mReflection.GetPatchDescForRegister(reg, mask, desc)
                             : mReflection.GetSignatureDescForRegister(reg, mask, output, desc);
    if (!found)
    {
        desc = {};
        desc.ComponentType = D3D_REGISTER_COMPONENT_FLOAT32;
    }
    // Normalizes precision to 0 or 1, the only two values the type-text code distinguishes.
    if (desc.MinPrecision != 1)
        desc.MinPrecision = 0;
    return desc;
}

// Out-of-range registers are neither marked nor reported as an error here; the callers check the
// range and fail translation themselves.
bool TvnDXBCShaderTranslatorMetal::MarkDeclaredRegister(uint32_t reg)
{
    if (reg >= kSignatureRegisters)
        return false;
    mDeclaredRegisters[reg] = true;
    return true;
}

// mSizeMarks is one flat array: resources first, then views from offset kSizeMarkResources, then
// constant buffers after both. An index past its section fails translation instead of marking a
// neighbouring section.
void TvnDXBCShaderTranslatorMetal::MarkSizeResource(unsigned reg)
{
    if (reg < kSizeMarkResources)
        mSizeMarks[reg] = true;
    else
        FailTranslation();
}

// For example, view 2 marks index kSizeMarkResources + 2.
void TvnDXBCShaderTranslatorMetal::MarkSizeView(unsigned reg)
{
    if (reg < kSizeMarkViews)
        mSizeMarks[kSizeMarkResources + reg] = true;
    else
        FailTranslation();
}

// For example, cb3 marks index kSizeMarkResources + kSizeMarkViews + 3.
void TvnDXBCShaderTranslatorMetal::MarkSizeConstantBuffer(unsigned slot)
{
    if (slot < kSizeMarkConstantBuffers)
        mSizeMarks[kSizeMarkResources + kSizeMarkViews + slot] = true;
    else
        FailTranslation();
}

// ---- Declarations ----

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_CONSTANT_BUFFER_MTL()
{
    TvnDXBCShaderOperand operand;
    if (!GetOperand(0, operand))
        return;
    // Operand index 0 holds the buffer slot and index 1 holds its size in float4 vectors.
    const unsigned slot = unsigned(operand.GetIndexImm32(0));
    const uint32_t vectors = uint32_t(operand.GetIndexImm32(1));
    // A size of zero or above kMaxConstantBufferVectors is refused with a message naming the slot
    // and size, and nothing is declared.
    if (vectors == 0 || vectors > kMaxConstantBufferVectors)
    {
        RefuseInstruction(stringf("cb%u of %u vectors", slot, vectors));
        return;
    }
    const auto it = mConstantBuffers.find(slot);
    // Only slots already recorded in mConstantBuffers get a declaration; any other slot is skipped
    // silently.
    if (it == mConstantBuffers.end())
        return;
    // Sized buffers become a struct holding a float4 array. Its length comes from the recorded
    // count, not from the instruction's vector count, and its subscript reads without a bounds
    // check.
    if (!it->second.unsized)
    {
        const std::string identifier = mReflection.GetOperandIdentifier(8, slot, kTvnMinPrecisionDefault);
        AddLine(stringf("struct %s_t", identifier.c_str()));
        AddLine("{");
        IncreaseIndent();
        AddLine(stringf("float4 buffer[%u];", it->second.count));
        AddLine("float4 operator [] (uint i) const constant { return buffer[i]; }");
        DecreaseIndent();
        AddLine("};");
    }
    else if (HasHint(6))
    {
        InsertHelperFunction(kBoundsCheckedCBDecl);
        // The bounds-checked marks and the size members cover cb0 to cb15.
        if (slot < kSizeMarkConstantBuffers)
            mBoundsCheckedConstantBuffers[slot] = true;
        // The wrapper reads the buffer's size from the uniform block.
        MarkSizeConstantBuffer(slot);
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INDEX_RANGE_MTL()
{
    TvnDXBCShaderOperand operand;
    // The register count is the instruction token that follows the operand, so the operand's end
    // position from GetOperand locates it.
    uint32_t after = 0;
    uint32_t count = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, count))
        return;
    const unsigned type = operand.GetType();
    const uint32_t first = GetRegisterNumber(operand);
    IndexRange range;
    range.type = int32_t(type);
    range.first = first;
    range.count = count;
    // The range is recorded before any check, so it stays registered even when the declaration
    // below fails.
    AddIndexRange(range);
    // Output ranges in the fork-phase declarations need no generated code and are accepted as they
    // are.
    if (type == kTypeOutput && mPhase == kPhaseForkDeclarations)
        return;
    if (type != kTypeInput)
    {
        AddLine("/* dcl_index_range has not been translated (unimplemented). */");
        FailTranslation();
        return;
    }
    // The range names signature registers; a longer one is damaged.
    if (count > kSignatureRegisters || first >= kSignatureRegisters || first + count > kSignatureRegisters)
    {
        FailTranslation();
        return;
    }
    // Gathers the range into a prolog array so it can be indexed at run time. With first 2 and
    // count 3, the line reads "<cast> <name>[3] = {input.<name>2, input.<name>3, input.<name>4};",
    // where <name> is the input type name.
    const char* name = mReflection.GetOperandTypeName(kTypeInput, kTvnMinPrecisionDefault);
    std::string line = stringf("%s %s[%u] = {", GetCastForSize(kTvnOperandFloat, 4, kTvnMinPrecisionDefault).c_str(),
                               name, count);
    for (uint32_t i = 0; i < count; ++i)
        line += (i ? ", " : "") + stringf("input.%s%d", name, int(first + i));
    AddPrologLine(line + "};");
    // Repoints each matching input record at the array: the name becomes the array name, the type
    // becomes float, and code holds the range's first register. Registers with no matching input
    // are skipped.
    for (uint32_t i = 0; i < count; ++i)
    {
        iterator it;
        TvnDXBCShaderRegister key;
        key.type = kTypeInput;
        key.reg = first + i;
        key.mask = operand.GetMask();
        if (!FindMatchingInput(key, it))
            continue;
        TvnDXBCShaderRegister entry = *it;
        entry.name = name;
        entry.componentType = D3D_REGISTER_COMPONENT_FLOAT32;
        entry.flag = false;
        entry.code = uint8_t(first);
        // The records are erased and reinserted with the new values in both mInputs and mVaryings,
        // so neither keeps the old entry.
        mInputs.erase(it);
        mInputs.insert(entry);
        mVaryings.erase(entry);
        mVaryings.insert(entry);
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY_MTL()
{
    // The topology is the 6-bit field at bit 11 of the opcode token.
    mGSOutputTopology = (GetCurrentOpcodeToken() >> 11) & 0x3F;
    // The base stream template is inserted ahead of the derived one, since values 1, 3 and 5 each
    // need it. Any other value inserts no stream helper.
    if (mGSOutputTopology == 1 || mGSOutputTopology == 3 || mGSOutputTopology == 5)
        InsertHelperFunction(kGSStreamBase);
    switch (mGSOutputTopology)
    {
    case 5: InsertHelperFunction(kGSTriangleStream); break;
    case 3: InsertHelperFunction(kGSLineStream); break;
    case 1: InsertHelperFunction(kGSPointStream); break;
    default: break;
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_GS_INPUT_PRIMITIVE_MTL()
{
    // Uses the same 6-bit field as the output topology, here holding the input primitive.
    mGSInputPrimitive = (GetCurrentOpcodeToken() >> 11) & 0x3F;
    if (mJob.GetStage() == Vodir3D::ShaderType::Geometry)
        mMetalReflection->SetGeometryInput(Vodir3D::Primitive(GetK3DPrimitive(mGSInputPrimitive)));
    // Vertices per input primitive, with 0 for values not listed. mGeometryVerticesPerPrimitive
    // only changes on a nonzero result, so an unknown primitive keeps the earlier value.
    const auto vertices = [](uint32_t primitive) -> uint32_t
    {
        switch (primitive)
        {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 6: return 4;
        case 7: return 6;
        default: return 0;
        }
    };
    if (const uint32_t n = vertices(mGSInputPrimitive))
        mGeometryVerticesPerPrimitive = n;
    // Sets mGeometryVertexStep from the key's topology value. Value 0 takes the input primitive's
    // vertex count (input primitive 3 gives 3, and an unknown primitive fails). The listed values
    // use fixed steps of 1, 2, 3, 4 or 6.
    switch (uint32_t(mKey->GetPrimitiveTopology()))
    {
    case 0:
        if (const uint32_t n = vertices(mGSInputPrimitive))
            mGeometryVertexStep = n;
        else
            FailTranslation();
        break;
    case 1: case 3: case 5: case 11: mGeometryVertexStep = 1; break;
    case 2: case 13: mGeometryVertexStep = 2; break;
    case 4: mGeometryVertexStep = 3; break;
    case 10: mGeometryVertexStep = 4; break;
    case 12: mGeometryVertexStep = 6; break;
    // An unrecognised topology fails translation but still leaves a step of 1, so later code never
    // reads an unset step.
    default:
        FailTranslation();
        mGeometryVertexStep = 1;
        break;
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INPUT_MTL()
{
    TvnDXBCShaderOperand operand;
    if (!GetOperand(0, operand))
        return;
    const unsigned type = operand.GetType();
    const uint32_t reg = GetRegisterNumber(operand);
    switch (type)
    {
    case kTypeInput:
    case kTypeInputControlPoint:
    {
        // Looks the register up in the input signature; a miss yields a float descriptor.
        const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), false, false);
        D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
        // Signed inputs whose semantic contains BLENDINDICES, compared without regard to case, are
        // declared unsigned instead.
        if (c == D3D_REGISTER_COMPONENT_SINT32 && element.SemanticName &&
            strcasestr(element.SemanticName, "BLENDINDICES"))
            c = D3D_REGISTER_COMPONENT_UINT32;
        // The vertex attribute index equals the register number, and the job records that slot as
        // used.
        const std::string attribute = stringf("[[ attribute(%u) ]]", reg);
        mJob.SetAttribSlotUsed(reg);
        // Signature registers and the key's BGRA marks end at 31.
        if (reg >= kSignatureRegisters)
            FailTranslation();
        // Without the BGRA fetch cap, a register that the key marks as BGRA is declared at full
        // four-wide type. Shader reads are redirected through the varying name vN_bgra to a
        // swizzled prolog copy. For register 2 of float type, the prolog gets "const float4
        // v2_bgra = input.v2.zyxw;". The range check keeps the key lookup within its 32 marks.
        if (!HasCap(kCapBGRAFetch) && reg < kSignatureRegisters && mKey->IsVertexBGRAInput(reg))
        {
            std::string typeText;
            switch (c)
            {
            case D3D_REGISTER_COMPONENT_FLOAT32:
                typeText = element.MinPrecision == 1 && HasCap(kCapHalfFloats) ? "half4" : "float4";
                break;
            case D3D_REGISTER_COMPONENT_SINT32: typeText = "int4"; break;
            case D3D_REGISTER_COMPONENT_UINT32: typeText = "uint4"; break;
            default: typeText = "<< UNKNOWN RRT >>"; break;
            }
            DeclareInputRegister(operand, attribute, false, operand.GetMask(), c, 4, stringf("v%u", reg), typeText,
                                 stringf("v%u_bgra", reg));
            AddPrologLine(stringf("const %s v%u_bgra = input.v%u.zyxw;", typeText.c_str(), reg, reg));
        }
        else
            DeclareInputRegister(operand, attribute, false, operand.GetMask(), c, 4, stringf("v%u", reg),
                                 D3D_MIN_PRECISION(element.MinPrecision));
        break;
    }
    // These operand types need no declaration.
    case 11: case 23: case 24: case 26: break;
    // The output control point ID is derived from the thread's x position within its group, modulo
    // the control-point count.
    case 22: AddLine("const uint vOutputControlPointID        = groupThreadID.x % outputControlPointCount;"); break;
    case kTypeInputPatchConstant:
        // In a hull program, a patch-constant register is declared as an output, so both the write
        // and the read refer to the same member.
        if (mProgramType == kHull)
        {
            Opcode_DCL_OUTPUT_MTL();
            break;
        }
        {
            // Patch-constant attributes are numbered after the highest input register. With
            // highest input 3 and register 1, the attribute index is 5.
            const uint32_t attributeIndex = uint32_t(mReflection.GetHighestInputRegister() + 1) + reg;
            mJob.SetAttribSlotUsed(attributeIndex);
            const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), false, true);
            DeclareInputRegister(operand, stringf("[[ attribute(%u) ]]", attributeIndex), false, operand.GetMask(),
                                 D3D_REGISTER_COMPONENT_TYPE(element.ComponentType), 4, stringf("vpc%u", reg),
                                 D3D_MIN_PRECISION(element.MinPrecision));
        }
        break;
    // The domain location needs no declaration; only the use flag is set.
    case 28: mUsesDomainLocation = true; break;
    // Types 32 to 36 index the attribute table by their offset from 32. The first three are
    // declared as 3-component vectors with the operand mask; the last two are scalars with mask 1.
    case 32: case 33: case 34: case 35: case 36:
    {
        static const char* const kAttributes[] = {"[[ thread_position_in_grid ]]", "[[ threadgroup_position_in_grid ]]",
                                                  "[[ thread_position_in_threadgroup ]]", "[[ sample_mask ]]",
                                                  "[[ thread_index_in_threadgroup ]]"};
        const bool vector = type <= 34;
        DeclareInputRegister(operand, kAttributes[type - 32], true, vector ? operand.GetMask() : 1,
                             GetOperandComponentType(operand), vector ? 3 : 1,
                             mReflection.GetOperandTypeName(type, kTvnMinPrecisionDefault), D3D_MIN_PRECISION_DEFAULT);
        break;
    }
    default: FailTranslation(); break;
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INPUT_SGV_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t name = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, name))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    const bool compute = mProgramType == kVertex && mKey->IsVertexCompute();
    const bool fromUniforms = HasDriverBug(kDriverBugBaseFromUniforms);
    // Only name 6, which takes the vertex-ID path, and name 8, the instance-ID path, are handled;
    // anything else fails.
    if (name != 6 && name != 8)
    {
        FailTranslation();
        return;
    }
    const bool vertex = name == 6;
    (vertex ? mUsesVertexId : mUsesInstanceId) = true;
    // A vertex program run as compute takes its IDs from the compute grid instead of Metal's
    // vertex and instance IDs, and the instance ID is the thread's y position.
    if (compute)
    {
        const char* printed = vertex ? "vertexID" : "instanceID";
        if (!vertex)
            AddPrologLine("const uint instanceID = globalThreadID.y;");
        DeclareInputRegister(operand, "", true, operand.GetMask(), D3D_REGISTER_COMPONENT_UINT32, 1, printed, "uint",
                             printed);
        return;
    }
    const char* base = vertex ? "baseVertexId" : "baseInstanceId";
    const char* mtl = vertex ? "mtlVertexId" : "mtlInstanceId";
    const char* suffix = vertex ? "vertexID" : "instanceID";
    // The base argument is always added. The prolog subtracts it from Metal's ID, or subtracts the
    // uniforms' copy when the driver-bug flag is set. For register 0 and a vertex ID without that
    // flag, the line is "const uint v0_vertexID = mtlVertexId - baseVertexId;".
    mArguments.push_back(stringf("const uint %s [[ %s ]]", base, vertex ? "base_vertex" : "base_instance"));
    AddPrologLine(stringf("const uint v%u_%s = %s - %s%s;", reg, suffix, mtl, fromUniforms ? "tvnUniforms." : "",
                          base));
    (vertex ? mUsesBaseVertex : mUsesBaseInstance) = true;
    // Reflection reports that the entry point takes base vertex and instance, and clears both
    // stored base names.
    mMetalReflection->takesBaseVertexAndInstance = true;
    mMetalReflection->baseVertexName.clear();
    mMetalReflection->baseInstanceName.clear();
    DeclareInputRegister(operand, vertex ? "[[ vertex_id ]]" : "[[ instance_id ]]", true, operand.GetMask(),
                         D3D_REGISTER_COMPONENT_UINT32, 1, mtl, "uint", stringf("v%u_%s", reg, suffix));
    // When the base is read from the uniforms, the program and the reflection must both request
    // the uniform block.
    if (fromUniforms)
    {
        mUniformsNeeded = true;
        mMetalReflection->requiresTvnUniforms = true;
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INPUT_SIV_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t name = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, name))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), false, false);
    const D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
    std::string attribute;
    unsigned count = operand.GetCount();
    // Name 1 is declared as a full 4-component position and records its register.
    if (name == 1)
    {
        attribute = "[[ position ]]";
        count = 4;
        mPositionRegister = reg;
    }
    else if (name >= 17 && name <= 20)
    {
        mTessFactorsUsed = true;
        const std::string varying = name == 20 ? std::string("patchFactor[patch_id].insideTessellationFactor")
                                               : stringf("patchFactor[patch_id].edgeTessellationFactor[%u]", name - 17);
        bool addedToCategory = false;
        AddVarying(operand, varying, D3D_REGISTER_COMPONENT_FLOAT32, 0, true, operand.GetMask(), false,
                   addedToCategory);
        return;
    }
    else
        FailTranslation();
    DeclareInputRegister(operand, attribute, false, operand.GetMask(), c, count, stringf("v%u", reg),
                         D3D_MIN_PRECISION_DEFAULT);
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INPUT_PS_MTL()
{
    TvnDXBCShaderOperand operand;
    if (!GetOperand(0, operand))
        return;
    // Declared marks and the mixed-type mask bits both cover 32 registers, so a larger register is
    // rejected before either is read.
    const uint32_t reg = GetRegisterNumber(operand);
    // The declared marks and the packed bits cover signature registers 0 to 31.
    if (reg >= kSignatureRegisters)
    {
        FailTranslation();
        return;
    }
    const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), false, false);
    const D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
    // The interpolation mode is the 4-bit field at bit 11. The user attribute carries the register
    // and type suffix, the same form the vertex, geometry and domain outputs use, so the two
    // stages match by name.
    const std::string attribute =
        std::string(InterpolationAttribute((GetCurrentOpcodeToken() >> 11) & 0xF)) +
        stringf("[[ user(tvnVarying%u_%s) ]]", reg, GetRegisterTypeSuffixString(c).c_str());
    // A set bit in the input mixed-type mask means the register holds components of several types.
    const bool packed = (mReflection.GetInputMixedTypeMask() >> reg & 1) != 0;
    uint8_t mask = operand.GetMask();
    // Unpacked registers are declared once, with all four components; a repeated declaration
    // returns early. Packed registers keep the operand's mask and are declared on each call.
    if (!packed)
    {
        if (IsDeclaredRegister(reg))
            return;
        mask = 0xF;
    }
    MarkDeclaredRegister(reg);
    DeclareInputRegister(operand, attribute, false, mask, c, 4, stringf("v%u", reg),
                         D3D_MIN_PRECISION(element.MinPrecision));
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INPUT_PS_SGV_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t name = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, name))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), false, false);
    const D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
    // Name 9 becomes a bool builtin, and its varying converts true to 0xffffffff and false to 0.
    // Name 10 is declared as a stage input named by its register.
    if (name == 9)
        DeclareInputRegister(operand, "[[ front_facing ]]", true, operand.GetMask(), c, 1, "front_facing", "bool",
                             "uint(front_facing ? 0xffffffffu : 0u)");
    else if (name == 10)
        DeclareInputRegister(operand, "[[ sample_id ]]", false, operand.GetMask(), c, 1, stringf("v%u", reg),
                             D3D_MIN_PRECISION_DEFAULT);
    else
        FailTranslation();
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INPUT_PS_SIV_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t name = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, name))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), false, false);
    const D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
    std::string attribute;
    unsigned count = operand.GetCount();
    if (name == 1)
    {
        // The position is read without perspective interpolation. The prolog then replaces w with
        // its reciprocal.
        attribute = "[[ position ]][[ center_no_perspective ]]";
        count = 4;
        mPositionRegister = reg;
        AddPrologLine(stringf("input.v%u.w = 1.0f / input.v%u.w;", reg, reg));
    }
    else if (name == 4)
    {
        mUsesRenderTargetArrayIndex = true;
        // With the layer-in-fragment cap, the layer index is a builtin. Otherwise it arrives as a
        // user varying with the "_u" suffix, matching the output side, and the reflection is
        // flagged.
        if (HasCap(kCapLayerInFragment))
            attribute = "[[ render_target_array_index ]]";
        else
        {
            attribute = stringf("[[ user(tvnVarying%u_u) ]] /* render_target_array_index */", reg);
            mArrayIndexRegister = reg;
            mReflection.SetFlag(TvnD3DShaderReflection::kFlagRenderTargetArrayIndex, true);
            mLayerAsVarying = true;
        }
    }
    else
        FailTranslation();
    // Position keeps only its fixed attribute; the other names take the interpolation mode from
    // the opcode token.
    if (name != 1)
        attribute += InterpolationAttribute((GetCurrentOpcodeToken() >> 11) & 0xF);
    DeclareInputRegister(operand, attribute, false, operand.GetMask(), c, count, stringf("v%u", reg),
                         D3D_MIN_PRECISION_DEFAULT);
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_OUTPUT_MTL()
{
    TvnDXBCShaderOperand operand;
    if (!GetOperand(0, operand))
        return;
    const unsigned type = operand.GetType();
    const uint32_t reg = GetRegisterNumber(operand);
    // Ordinary outputs and patch-constant registers share this path. The signature or patch table
    // supplies their component type.
    if (type == kTypeOutput || type == kTypeInputPatchConstant)
    {
        const bool patch = IsPatchVarying(operand);
        const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), true, patch);
        const D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
        std::string attribute;
        switch (mProgramType)
        {
        case kPixel:
            attribute = stringf("[[ color(%i) ]]", int(reg));
            mHasColorOutputs = true;
            mMetalReflection->writesColorOutput = true;
            break;
        case kVertex:
        case kGeometry:
        case kDomain:
            // These user attributes follow the same naming as the pixel-stage inputs, so varyings
            // link by register and type.
            attribute = stringf("[[ user(tvnVarying%u_%s) ]]", reg, GetRegisterTypeSuffixString(c).c_str());
            break;
        case kHull:
            if (mPhase == kPhaseControlPointDeclarations)
                mHullControlPointOutputsDeclared = true;
            break;
        default: break;
        }
        // The register is range-checked before the shift, so the 32-bit mixed-type mask is never
        // shifted past its width.
        const bool packed = reg < kSignatureRegisters && (mReflection.GetOutputMixedTypeMask() >> reg & 1) != 0;
        uint8_t mask = operand.GetMask();
        // Except in pixel and compute programs, an unpacked output is declared once with all four
        // components, and later declarations of the same register return.
        if (mProgramType != kPixel && mProgramType != kCompute && !packed)
        {
            // The declared marks cover signature registers 0 to 31.
            if (reg >= kSignatureRegisters)
            {
                FailTranslation();
                return;
            }
            if (IsDeclaredRegister(reg))
                return;
            MarkDeclaredRegister(reg);
            mask = 0xF;
        }
        std::string name = stringf("o%u", reg);
        // A packed register holding a non-float type gets the type suffix on its name. This keeps
        // the differently typed members of one register distinct.
        if (packed && c != D3D_REGISTER_COMPONENT_FLOAT32)
            name += GetRegisterTypeSuffixString(c);
        DeclareOutputRegister(operand, reg, attribute, false, mask, c, 4, name, D3D_MIN_PRECISION(element.MinPrecision));
        return;
    }
    // Other register types are depth (12, 38, 39) or sample mask (15); anything else fails
    // translation.
    const char* attribute = nullptr;
    switch (type)
    {
    case 12: attribute = "[[ depth(any) ]]"; break;
    case 38: attribute = "[[ depth(greater) ]]"; break;
    case 39: attribute = "[[ depth(less) ]]"; break;
    case 15:
        // The sample mask is always a scalar uint named oMask.
        DeclareOutputRegister(operand, reg, "[[ sample_mask ]]", false, operand.GetMask(),
                              D3D_REGISTER_COMPONENT_UINT32, 1, "oMask", D3D_MIN_PRECISION_DEFAULT);
        return;
    default: FailTranslation(); return;
    }
    DeclareOutputRegister(operand, reg, attribute, false, operand.GetMask(), D3D_REGISTER_COMPONENT_FLOAT32,
                          operand.GetCount(), mReflection.GetOperandTypeName(type, kTvnMinPrecisionDefault),
                          D3D_MIN_PRECISION_DEFAULT);
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_OUTPUT_SIV_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t name = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, name))
        return;
    const uint32_t reg = GetRegisterNumber(operand);
    // In the hull phases, from the control-point declarations on, the element is looked up in the
    // patch table.
    const bool hullPhase = mPhase >= kPhaseControlPointDeclarations;
    const _TVNXD3D_SIGNATURE_PARAMETER_DESC element = GetElement(reg, operand.GetMask(), true, hullPhase);
    const D3D_REGISTER_COMPONENT_TYPE c = D3D_REGISTER_COMPONENT_TYPE(element.ComponentType);
    std::string attribute;
    unsigned count = 4;
    switch (name)
    {
    case 1:
        attribute = "[[ position ]]";
        // Position is marked invariant only when hint 11 is set and the Metal feature is
        // available.
        if (HasHint(11) && HasMetalFeature(kMetalFeatureInvariantPosition))
            attribute += "[[ invariant ]]";
        mWritesPosition = true;
        mPositionRegister = reg;
        break;
    // Clip distances get no attribute here. They are recorded with their register name and
    // component count.
    case 2: mClipDistances.emplace_back(stringf("o%d", int(reg)), operand.GetCount()); break;
    case 4:
        count = 1;
        mUsesRenderTargetArrayIndex = true;
        if (HasCap(kCapLayerInFragment))
            attribute = "[[ render_target_array_index ]]";
        else
        {
            attribute = stringf("[[ user(tvnVarying%u_u) ]] /* render_target_array_index */", reg);
            mArrayIndexRegister = reg;
            mReflection.SetFlag(TvnD3DShaderReflection::kFlagRenderTargetArrayIndex, true);
            mLayerAsVarying = true;
        }
        break;
    case 5: attribute = "[[ viewport_array_index ]]"; break;
    default:
        // Hull names 11 to 20 are tessellation factors. The bias is the register minus the
        // factor's index, so for name 13 in register 5 the bias is 5 - 2 = 3. Names 11 to 14 and
        // 17 to 19 are edge factors, 15 and 16 are inside factors 0 and 1, and name 20 uses the
        // inside factor with position 1 and the register itself as bias.
        if (mProgramType == kHull && name >= 11 && name <= 20)
        {
            mTessFactorsUsed = true;
            std::string varying;
            unsigned position = 0;
            int bias = 0;
            if (name <= 14 || (name >= 17 && name <= 19))
            {
                varying = "patchFactor[globalPatchID].edgeTessellationFactor";
                bias = int(reg) - int(name <= 14 ? name - 11 : name - 17);
            }
            else if (name <= 16)
            {
                varying = "patchFactor[globalPatchID].insideTessellationFactor";
                bias = int(reg) - int(name - 15);
            }
            else
            {
                varying = "patchFactor[globalPatchID].insideTessellationFactor";
                position = 1;
                bias = int(reg);
            }
            // Register both forms of the register, as output and as input patch constant, under one name.
            for (uint32_t kind : {kTypeOutput, kTypeInputPatchConstant})
            {
                uint32_t token = operand.GetTokens() ? operand.GetTokens()[0] : 0;
                token = (token & ~(0xFFu << 12)) | kind << 12;
                const uint32_t tokens[2] = {token, reg};
                TvnDXBCShaderOperand alias(tokens, 2);
                AddBuiltInVarying(alias, varying, D3D_REGISTER_COMPONENT_FLOAT32, uint8_t(bias), position == 1);
            }
            break;
        }
        FailTranslation();
        break;
    }
    // Every path, tessellation factors and failures included, still declares the register as a
    // builtin output.
    DeclareOutputRegister(operand, reg, attribute, true, operand.GetMask(), c, count, stringf("o%u", reg),
                          D3D_MIN_PRECISION(element.MinPrecision));
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_TEMPS_MTL()
{
    // The shared base handling runs first. This routine then emits only the Metal temporaries.
    Opcode_DCL_TEMPS_Base();
    uint32_t n = 0;
    if (!GetInstructionToken(1, n))
        return;
    // A temporary count past the bytecode's limit is damaged.
    if (n > 4096)
    {
        FailTranslation();
        return;
    }
    const std::string type = GetCastForSize(ComponentTypeToTvnOperandType(GetTypelessRegisterComponentType()), 4,
                                            kTvnMinPrecisionDefault);
    std::vector<std::string> lines;
    std::string prefix;
    // With the half-float cap and bit 16 of the global flags set, half4 temps h0 to h(n-1) are
    // added and both lines are marked maybe_unused. For n 2, the lines are "half4 h0, h1;" and
    // "<type> r0 = 0, r1 = 0;".
    if (HasCap(kCapHalfFloats) && (mGlobalFlags >> 16 & 1) && n)
    {
        std::string line = "[[maybe_unused]] half4 ";
        for (uint32_t i = 0; i < n; ++i)
            line += (i ? ", " : "") + stringf("h%u", i);
        lines.push_back(line + ";");
        prefix = "[[maybe_unused]] ";
    }
    // A count of zero emits no temporaries.
    if (n)
    {
        std::string line = prefix + type + " ";
        for (uint32_t i = 0; i < n; ++i)
            line += (i ? ", " : "") + stringf("r%u = 0", i);
        lines.push_back(line + ";");
    }
    for (const std::string& line : lines)
    {
        // Hull programs place the lines at the current point in the body; other programs place
        // them in the prolog.
        if (mProgramType == kHull)
            AddLine(line);
        else
            AddPrologLine(line);
    }
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_INDEXABLE_TEMP_MTL()
{
    uint32_t reg = 0, count = 0, components = 0;
    // Tokens 1 to 3 hold the register number, the array length and the component count.
    if (!GetInstructionToken(1, reg) || !GetInstructionToken(2, count) || !GetInstructionToken(3, components))
        return;
    // Hull programs declare the array right away. Float width follows the component count, so 3
    // components give "float3 x<reg>[count];", and other types clamp the width to 4.
    if (mProgramType == kHull)
    {
        const TvnOperandType type = ComponentTypeToTvnOperandType(GetTypelessRegisterComponentType());
        std::string typeText;
        if (type == kTvnOperandFloat)
            typeText = components <= 1 ? "float" : components >= 4 ? "float4" : stringf("float%u", components);
        else
            typeText = GetCastForSize(type, uint8_t(std::min(components, 4u)), kTvnMinPrecisionDefault);
        AddLine(stringf("%s x%u[%u];", typeText.c_str(), reg, count));
        return;
    }
    // Other programs only record the length and reset the widest use to 0, so a repeated
    // declaration of the same register starts over.
    IndexableTemp& temp = mIndexables[reg];
    temp.count = count;
    temp.widest = 0;
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_RAW_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t bytes = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, bytes))
        return;
    // Invalid sizes are refused with the byte count in the message, and no record is made.
    if (!IsSharedMemorySizeValid(bytes, 1))
    {
        RefuseInstruction(stringf("%u bytes", bytes));
        return;
    }
    const uint32_t reg = GetRegisterNumber(operand);
    // Any earlier record for the register is reset before the new size is stored.
    SharedMemory& record = mSharedMemoryRecords[reg];
    record = SharedMemory();
    record.bytes = bytes;
    // The total counts only whole 4-byte words. 100 bytes adds 100 and declares "threadgroup uint
    // g<reg>[25];".
    mSharedMemoryBytes += bytes & ~3u;
    AddPrologLine(stringf("threadgroup uint g%u[%u];", reg, bytes / 4));
}

void TvnDXBCShaderTranslatorMetal::Opcode_DCL_THREAD_GROUP_SHARED_MEMORY_STRUCTURED_MTL()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t stride = 0, count = 0;
    if (!GetOperand(0, operand, &after) || !GetInstructionToken(after, stride) || !GetInstructionToken(after + 1, count))
        return;
    if (!IsSharedMemorySizeValid(stride, count))
    {
        RefuseInstruction(stringf("%u structures of %u bytes", count, stride));
        return;
    }
    const uint32_t reg = GetRegisterNumber(operand);
    SharedMemory& record = mSharedMemoryRecords[reg];
    record = SharedMemory();
    record.stride = stride;
    record.count = count;
    record.words = stride / 4;
    // The stride times count is multiplied in 64 bits, then narrowed to 32 bits for the total.
    mSharedMemoryBytes += uint32_t(uint64_t(stride & ~3u) * count);
    std::string line;
    // With the flat-memory driver bug, one array of count × words is declared. Otherwise a
    // two-dimensional array is declared, whose inner dimension is dropped when a structure is one
    // word. Stride 16 and count 8 give g<reg>[32] flat, or g<reg>[8][4].
    if (HasDriverBug(kDriverBugFlatSharedMemory))
        line = stringf("threadgroup uint g%u[%u];", reg, uint32_t(uint64_t(count) * (stride / 4)));
    else
    {
        line = stringf("threadgroup uint g%u[%u]", reg, count);
        if (stride / 4 != 1)
            line += stringf("[%u]", stride / 4);
        line += ";";
    }
    AddPrologLine(line);
}

void TvnDXBCShaderTranslatorMetal::Opcode_EMITTHENCUT_MTL()
{
    // Appending before the restart keeps the current vertex in the strip that is being closed.
    AddLine("outputStream.Append(output);");
    AddLine("outputStream.RestartStrip();");
}

void TvnDXBCShaderTranslatorMetal::Opcode_EMIT_STREAM_MTL()
{
    TvnDXBCShaderOperand operand;
    // Only stream 0 is handled; another stream index fails translation, but the append is still
    // emitted.
    if (GetOperand(0, operand) && operand.GetIndexImm32(0) != 0)
        FailTranslation();
    AddLine("outputStream.Append(output);");
}

void TvnDXBCShaderTranslatorMetal::Opcode_CUT_STREAM_MTL()
{
    TvnDXBCShaderOperand operand;
    // As with emit, only stream 0 is handled, and the restart is still emitted when another stream
    // fails translation.
    if (GetOperand(0, operand) && operand.GetIndexImm32(0) != 0)
        FailTranslation();
    AddLine("outputStream.RestartStrip();");
}
