/*
 * Parses a DXBC shader container into reflection data. InitReflectionData checks the header and
 * chunk table, keeps each chunk, and hands it to ParseRDEF, ParseSignature or ParseSHDR. Resource
 * definitions become constant buffers that own variables, which in turn own trees of types. Those
 * objects read from the reflection's own copy of the bytecode, so default values point into that
 * copy. A malformed chunk marks the reflection failed through Fail. Without a resource-definition
 * chunk, ParseSHDR takes the version and the bindings from the shader's declaration instructions
 * instead.
 */
#include "Direct3D/Shared/TvnD3DShaderReflection.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DDevice.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace
{
constexpr uint32_t kDXBC = TvnDXBC::MakeFourCC('D', 'X', 'B', 'C');
constexpr uint32_t kRDEF = TvnDXBC::MakeFourCC('R', 'D', 'E', 'F');
constexpr uint32_t kRD11 = TvnDXBC::MakeFourCC('R', 'D', '1', '1');
constexpr uint32_t kISGN = TvnDXBC::MakeFourCC('I', 'S', 'G', 'N');
constexpr uint32_t kISG1 = TvnDXBC::MakeFourCC('I', 'S', 'G', '1');
constexpr uint32_t kOSGN = TvnDXBC::MakeFourCC('O', 'S', 'G', 'N');
constexpr uint32_t kOSG5 = TvnDXBC::MakeFourCC('O', 'S', 'G', '5');
constexpr uint32_t kOSG1 = TvnDXBC::MakeFourCC('O', 'S', 'G', '1');
constexpr uint32_t kPCSG = TvnDXBC::MakeFourCC('P', 'C', 'S', 'G');
constexpr uint32_t kSHDR = TvnDXBC::MakeFourCC('S', 'H', 'D', 'R');
constexpr uint32_t kSHEX = TvnDXBC::MakeFourCC('S', 'H', 'E', 'X');
constexpr uint32_t kSFI0 = TvnDXBC::MakeFourCC('S', 'F', 'I', '0');

// The type trees of one resource-definition chunk hold at most this many types: records shared by many
// members would otherwise multiply.
constexpr unsigned kMaxTypesPerChunk = 65536;
// The largest values D3D_NAME (enumerators up to 68) and D3D_MIN_PRECISION (up to 0xF1) can hold.
constexpr uint32_t kLargestSystemValueType = 127;
constexpr uint32_t kLargestMinPrecision = 255;

// Reads through memcpy so the position need not be aligned.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

// The same bounds-checking reader also serves signature chunks.
TvnDXBCChunkResourceDefinition View(const TvnDXBCChunk& chunk)
{
    return {chunk.data, chunk.size};
}

uint32_t VariableRecordSize(const TvnDXBCChunkResourceDefinition& chunk)
{
    // Variable records are 40 bytes when the word at 28 holds the RD11 tag, adding texture and
    // sampler ranges; otherwise they are 24 bytes.
    return chunk.U32(28) == kRD11 ? 40 : 24;
}

// The type at `offset` and its members lie inside the chunk, nest no deeper than the cap and never lead back
// to a type on their own path.
bool ValidateType(const TvnDXBCChunkResourceDefinition& chunk, uint32_t offset, unsigned depth,
                  std::vector<uint32_t>& path, unsigned& budget)
{
    // The budget is shared by the whole chunk, so a type reached through many variables or members
    // counts at every visit, and validation gives up after kMaxTypesPerChunk visits.
    if (depth > TvnD3DShaderReflectionType::kMaxNesting || budget == 0)
        return false;
    --budget;
    if (!chunk.Has(offset, 16))
        return false;
    // A cycle is refused by checking the current path only; a type shared by two siblings is
    // allowed.
    for (uint32_t onPath : path)
        if (onPath == offset)
            return false;
    const uint32_t members = chunk.U16(offset + 10);
    const uint64_t entries = chunk.U32(offset + 12);
    if (members == 0)
        return true;
    // Member entries are 12 bytes: the first word names the member and the second points at its
    // type.
    if (!chunk.Has(entries, uint64_t(members) * 12))
        return false;
    path.push_back(offset);
    for (uint32_t k = 0; k < members; ++k)
    {
        const uint64_t entry = entries + 12ull * k;
        if (!chunk.String(chunk.U32(entry)) || !ValidateType(chunk, chunk.U32(entry + 4), depth + 1, path, budget))
            return false;
    }
    // Popped only on success, because a failure returns at once.
    path.pop_back();
    return true;
}

// Every count, offset and string of the resource definitions lies inside the chunk.
bool ValidateRDEF(const TvnDXBCChunkResourceDefinition& chunk)
{
    // The header is 28 bytes; the word at 24 is the creator string that ParseRDEF reads.
    if (chunk.size < 28 || !chunk.String(chunk.U32(24)))
        return false;
    const uint32_t bufferCount = chunk.U32(0);
    const uint64_t buffers = chunk.U32(4);
    if (!chunk.Has(buffers, uint64_t(bufferCount) * 24))
        return false;
    const uint32_t recordSize = VariableRecordSize(chunk);
    unsigned budget = kMaxTypesPerChunk;
    for (uint32_t i = 0; i < bufferCount; ++i)
    {
        const uint64_t record = buffers + 24ull * i;
        if (!chunk.String(chunk.U32(record)))
            return false;
        const uint32_t variableCount = chunk.U32(record + 4);
        const uint64_t variables = chunk.U32(record + 8);
        if (!chunk.Has(variables, uint64_t(variableCount) * recordSize))
            return false;
        for (uint32_t v = 0; v < variableCount; ++v)
        {
            const uint64_t variable = variables + uint64_t(recordSize) * v;
            if (!chunk.String(chunk.U32(variable)))
                return false;
            // A nonzero default-value offset must cover the variable's size, which is the word at
            // +8.
            const uint32_t defaultValue = chunk.U32(variable + 20);
            if (defaultValue != 0 && !chunk.Has(defaultValue, chunk.U32(variable + 8)))
                return false;
            const uint32_t type = chunk.U32(variable + 16);
            std::vector<uint32_t> path;
            // Each variable starts a fresh cycle path but draws on the same budget.
            if (type != 0 && !ValidateType(chunk, type, 0, path, budget))
                return false;
        }
    }
    // The binding table is given by the words at 8 (count) and 12 (offset), with 32-byte records,
    // each beginning with a name offset.
    const uint32_t bindingCount = chunk.U32(8);
    const uint64_t bindings = chunk.U32(12);
    if (!chunk.Has(bindings, uint64_t(bindingCount) * 32))
        return false;
    for (uint32_t i = 0; i < bindingCount; ++i)
        if (!chunk.String(chunk.U32(bindings + 32ull * i)))
            return false;
    return true;
}

// Per-thread buffer behind vstringf; each call overwrites the text of the previous call on that
// thread.
thread_local std::vector<char> sFormatBuffer;
} // namespace

// ---- Types ----

TvnD3DShaderReflectionType::~TvnD3DShaderReflectionType()
{
    // Members are deleted newest first, and each member deletes its own members in turn.
    for (auto it = mMembers.rbegin(); it != mMembers.rend(); ++it)
        delete *it;
}

HRESULT TvnD3DShaderReflectionType::GetDesc(_TVNXD3D_SHADER_TYPE_DESC* desc) const
{
    if (desc == nullptr)
        return E_INVALIDARG;
    *desc = mDesc;
    return S_OK;
}

TvnD3DShaderReflectionType* TvnD3DShaderReflectionType::GetMemberTypeByIndex(uint32_t index) const
{
    return index < mMembers.size() ? mMembers[index] : nullptr;
}

const char* TvnD3DShaderReflectionType::GetMemberTypeName(uint32_t index) const
{
    return index < mMembers.size() ? mMembers[index]->mDesc.Name : nullptr;
}

// ---- Variables ----

TvnD3DShaderReflectionVariable::TvnD3DShaderReflectionVariable(TvnD3DShaderReflectionConstantBuffer* buffer)
    : mBuffer(buffer)
{
}

TvnD3DShaderReflectionVariable::~TvnD3DShaderReflectionVariable()
{
    delete mType;
}

void TvnD3DShaderReflectionVariable::FillType(TvnD3DShaderReflectionType& type,
                                              const TvnDXBCChunkResourceDefinition& chunk, uint32_t typeOffset,
                                              unsigned depth)
{
    type.mDesc.Class = chunk.U16(typeOffset + 0);
    type.mDesc.Type = chunk.U16(typeOffset + 2);
    type.mDesc.Rows = chunk.U16(typeOffset + 4);
    type.mDesc.Columns = chunk.U16(typeOffset + 6);
    type.mDesc.Elements = chunk.U16(typeOffset + 8);
    type.mDesc.Members = chunk.U16(typeOffset + 10);
    // Past the nesting cap, the member count is still reported but no member objects are built,
    // which bounds the recursion.
    if (depth >= TvnD3DShaderReflectionType::kMaxNesting)
        return;
    const uint64_t entries = chunk.U32(typeOffset + 12);
    // The Has check stops at the first entry that would run past the chunk, so mMembers can hold
    // fewer entries than Members says.
    for (uint32_t k = 0; k < type.mDesc.Members && chunk.Has(entries + 12ull * k, 12); ++k)
    {
        const uint64_t at = entries + 12ull * k;
        const TvnDXBCConstantBufferStructMemberType entry = {chunk.U32(at), chunk.U32(at + 4), chunk.U32(at + 8)};
        type.mMembers.push_back(CreateReflectionMember(chunk, entry, depth + 1));
    }
}

void TvnD3DShaderReflectionVariable::Init(uint32_t index)
{
    const TvnDXBCChunkResourceDefinition& chunk = mBuffer->GetChunk();
    const uint64_t record = mBuffer->GetRecordOffset();
    const uint32_t recordSize = VariableRecordSize(chunk);
    // The variable table offset is the word at +8 of the buffer's 24-byte record.
    const uint64_t at = uint64_t(chunk.U32(record + 8)) + uint64_t(recordSize) * index;
    if (!chunk.Has(at, recordSize))
        return;
    if (recordSize == 40)
    {
        mDesc.StartTexture = chunk.U32(at + 24);
        mDesc.TextureSize = chunk.U32(at + 28);
        mDesc.StartSampler = chunk.U32(at + 32);
        mDesc.SamplerSize = chunk.U32(at + 36);
    }
    else
    {
        // Short records carry no texture or sampler range: the starts become all-ones, which
        // DumpState prints as -1 through its int cast.
        mDesc.StartTexture = 0xFFFFFFFF;
        mDesc.TextureSize = 0;
        mDesc.StartSampler = 0xFFFFFFFF;
        mDesc.SamplerSize = 0;
    }
    mDesc.Name = chunk.String(chunk.U32(at));
    mDesc.StartOffset = chunk.U32(at + 4);
    mDesc.Size = chunk.U32(at + 8);
    mDesc.uFlags = chunk.U32(at + 12);
    // Offset 0 means the variable has no default value.
    const uint32_t defaultValue = chunk.U32(at + 20);
    // Points into the reflection's bytecode rather than copying it; null when there is no default
    // or its Size bytes do not fit.
    mDesc.DefaultValue = defaultValue != 0 && chunk.Has(defaultValue, mDesc.Size)
                             ? const_cast<uint8_t*>(chunk.data + defaultValue)
                             : nullptr;
    const uint32_t typeOffset = chunk.U32(at + 16);
    if (typeOffset == 0)
        return;
    TvnD3DShaderReflectionType* type = CreateReflectionType();
    // Init may run again on the same variable, so the earlier type tree is freed only after the
    // new one exists.
    delete mType;
    mType = type;
    FillType(*type, chunk, typeOffset, 0);
}

TvnD3DShaderReflectionType* TvnD3DShaderReflectionVariable::CreateReflectionMember(
    const TvnDXBCChunkResourceDefinition& chunk, const TvnDXBCConstantBufferStructMemberType& entry, unsigned depth)
{
    // Members are read like top-level types, one level deeper, and then get the offset and name
    // from their entry.
    TvnD3DShaderReflectionType* type = CreateReflectionType();
    FillType(*type, chunk, entry.typeOffset, depth);
    type->mDesc.Offset = entry.offset;
    type->mDesc.Name = chunk.String(entry.nameOffset);
    return type;
}

HRESULT TvnD3DShaderReflectionVariable::GetDesc(_TVNXD3D_SHADER_VARIABLE_DESC* desc) const
{
    if (desc != nullptr)
        *desc = mDesc;
    return S_OK;
}

std::string TvnD3DShaderReflectionVariable::DumpState() const
{
    std::string text;
    // Writes one fixed-width row per variable. A type adds class, type, rows, columns and
    // elements, and each member of a struct gets its own indented row.
    TvnD3DShaderReflection::appendf(text, "%-32s  %-5u  %-5u  0x%08x  %8p  %3d %3u  %3d %3u",
                                    mDesc.Name ? mDesc.Name : "", mDesc.StartOffset, mDesc.Size, mDesc.uFlags,
                                    mDesc.DefaultValue, int(mDesc.StartTexture), mDesc.TextureSize,
                                    int(mDesc.StartSampler), mDesc.SamplerSize);
    if (mType)
        TvnD3DShaderReflection::appendf(text, "  %4d  %4d  %4d  %4d  %4d", int(mType->mDesc.Class),
                                        int(mType->mDesc.Type), int(mType->mDesc.Rows), int(mType->mDesc.Columns),
                                        int(mType->mDesc.Elements));
    text += '\n';
    if (mType && mType->mDesc.Members != 0)
        for (const TvnD3DShaderReflectionType* member : mType->mMembers)
            TvnD3DShaderReflection::appendf(text, "    %-32s  %4d  %4d  %4d  %4d  %4d  %4d  %6d\n",
                                            member->mDesc.Name ? member->mDesc.Name : "", int(member->mDesc.Class),
                                            int(member->mDesc.Type), int(member->mDesc.Rows),
                                            int(member->mDesc.Columns), int(member->mDesc.Elements),
                                            int(member->mDesc.Members), int(member->mDesc.Offset));
    return text;
}

// ---- Constant buffers ----

TvnD3DShaderReflectionConstantBuffer::TvnD3DShaderReflectionConstantBuffer(const TvnDXBCChunkResourceDefinition* chunk,
                                                                           uint32_t index)
    : mChunk(*chunk), mRecordOffset(uint64_t(chunk->U32(4)) + 24ull * index)
{
    // The record lies at the buffer table offset (word 4) plus 24 bytes per index. mChunk is a
    // copy of the view, because ParseRDEF passes a local one. A record outside the chunk leaves
    // the description at its defaults.
    if (!mChunk.Has(mRecordOffset, 24))
        return;
    mDesc.Name = mChunk.String(mChunk.U32(mRecordOffset));
    mDesc.Variables = mChunk.U32(mRecordOffset + 4);
    mDesc.Size = mChunk.U32(mRecordOffset + 12);
    mDesc.uFlags = mChunk.U32(mRecordOffset + 16);
    mDesc.Type = mChunk.U32(mRecordOffset + 20);
}

TvnD3DShaderReflectionConstantBuffer::~TvnD3DShaderReflectionConstantBuffer()
{
    for (TvnD3DShaderReflectionVariable* variable : mVariables)
        delete variable;
}

HRESULT TvnD3DShaderReflectionConstantBuffer::GetDesc(_TVNXD3D_SHADER_BUFFER_DESC* desc) const
{
    if (desc != nullptr)
        *desc = mDesc;
    return S_OK;
}

TvnD3DShaderReflectionVariable* TvnD3DShaderReflectionConstantBuffer::GetVariableByIndex(uint32_t index) const
{
    return index < mVariables.size() ? mVariables[index] : nullptr;
}

TvnD3DShaderReflectionVariable* TvnD3DShaderReflectionConstantBuffer::GetVariableByName(const char* name) const
{
    // A linear search where the first match wins when names repeat; variables without a name never
    // match.
    if (name == nullptr)
        return nullptr;
    for (TvnD3DShaderReflectionVariable* variable : mVariables)
    {
        _TVNXD3D_SHADER_VARIABLE_DESC desc;
        variable->GetDesc(&desc);
        if (desc.Name && std::strcmp(desc.Name, name) == 0)
            return variable;
    }
    return nullptr;
}

// ---- The reflection ----

TvnD3DShaderReflection::InputSignatureOverrideCallback TvnD3DShaderReflection::sInputSignatureOverrideCallback = nullptr;

// The bytecode is copied, so the caller's buffer may go away afterwards; a null pointer gives an
// empty copy whatever `length` says.
TvnD3DShaderReflection::TvnD3DShaderReflection(TvnD3DDevice* device, const void* bytecode, unsigned long length)
    : mBytecode(static_cast<const uint8_t*>(bytecode), static_cast<const uint8_t*>(bytecode) + (bytecode ? length : 0)),
      mDevice(device)
{
}

TvnD3DShaderReflection::~TvnD3DShaderReflection()
{
    DestroyConstantBuffers();
}

void TvnD3DShaderReflection::DestroyConstantBuffers()
{
    // Buffers are freed newest first, and each one frees its variables.
    while (!mConstantBuffers.empty())
    {
        delete mConstantBuffers.back();
        mConstantBuffers.pop_back();
    }
}

void TvnD3DShaderReflection::InitReflectionData()
{
    const size_t size = mBytecode.size();
    // Empty bytecode leaves the reflection empty and does not fail.
    if (size == 0)
        return;
    const uint8_t* base = mBytecode.data();
    // Below 4 bytes the container always fails. From 4 to 31 bytes it fails only when it starts
    // with the DXBC tag. A checksum is kept when at least 20 bytes exist.
    if (size < 32)
    {
        // Shorter than the container header: the checksum too when it does not fit.
        size_t length = 0;
        if (size >= 20)
            mChecksum = stringf(length, "%08x_%08x_%08x_%08x", ReadU32(base + 4), ReadU32(base + 8),
                                ReadU32(base + 12), ReadU32(base + 16));
        if (size < 4 || ReadU32(base) == kDXBC)
            Fail();
        return;
    }
    size_t length = 0;
    // The checksum is the words at 4-19 in hex, joined by underscores: words 1, 2, 3, 4 give
    // "00000001_00000002_00000003_00000004".
    mChecksum = stringf(length, "%08x_%08x_%08x_%08x", ReadU32(base + 4), ReadU32(base + 8), ReadU32(base + 12),
                        ReadU32(base + 16));
    // Bytecode with another tag keeps its checksum but gets no chunks and does not fail.
    if (ReadU32(base) != kDXBC)
        return;
    // The chunk count is the word at 28, and the offset table follows at 32; 64-bit arithmetic
    // keeps 32 + count*4 from wrapping.
    const uint64_t count = ReadU32(base + 28);
    if (32 + count * 4 > size)
    {
        Fail();
        return;
    }
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint64_t offset = ReadU32(base + 32 + 4 * i);
        // Each chunk has an 8-byte code and size header, and its size must fit what follows;
        // subtracting avoids overflow. In 100 bytes, a chunk at 80 may hold at most 12.
        if (offset + 8 > size || ReadU32(base + offset + 4) > size - offset - 8)
        {
            Fail();
            return;
        }
        const TvnDXBCChunk chunk = {ReadU32(base + offset), ReadU32(base + offset + 4), base + offset + 8};
        // The chunk is stored before parsing, so ParseChunk finds its own index as the last entry.
        mChunks.push_back(chunk);
        if (!ParseChunk(chunk))
        {
            Fail();
            return;
        }
    }
}

bool TvnD3DShaderReflection::ParseChunk(const TvnDXBCChunk& chunk)
{
    switch (chunk.code)
    {
    case kRDEF:
        // RegenerateRDEFInfo later reparses the chunk at this index.
        mRDEFIndex = uint32_t(mChunks.size() - 1);
        return ParseRDEF(chunk);
    case kISGN:
        // Element sizes are 24 bytes for plain signatures, 28 with a leading stream word, and 32
        // with the stream word and a min-precision word.
        return ParseSignature(chunk, 24, false, false, mInputSignature, mDesc.InputParameters, mHighestInput,
                              &mInputMixedTypeMask);
    case kISG1:
        return ParseSignature(chunk, 32, true, true, mInputSignature, mDesc.InputParameters, mHighestInput,
                              &mInputMixedTypeMask);
    case kOSGN:
        return ParseSignature(chunk, 24, false, false, mOutputSignature, mDesc.OutputParameters, mHighestOutput,
                              &mOutputMixedTypeMask);
    case kOSG5:
        return ParseSignature(chunk, 28, true, false, mOutputSignature, mDesc.OutputParameters, mHighestOutput,
                              &mOutputMixedTypeMask);
    case kOSG1:
        return ParseSignature(chunk, 32, true, true, mOutputSignature, mDesc.OutputParameters, mHighestOutput,
                              &mOutputMixedTypeMask);
    case kPCSG:
        // Patch-constant signatures keep no mixed-type mask.
        return ParseSignature(chunk, 24, false, false, mPatchSignature, mDesc.PatchConstantParameters,
                              mHighestPatch, nullptr);
    case kSHDR:
    case kSHEX:
        return ParseSHDR(chunk);
    case kSFI0:
        // Bit 0 of the first byte marks the reflection failed, yet parsing of later chunks
        // continues.
        if (chunk.size >= 1 && (chunk.data[0] & 1))
            Fail();
        return true;
    default:
        return true;
    }
}

bool TvnD3DShaderReflection::ParseRDEF(const TvnDXBCChunk& rdef)
{
    // Reparsing starts from scratch, so earlier bindings and constant buffers are dropped even if
    // validation then fails.
    mRDEFSeen = true;
    mBindings.clear();
    DestroyConstantBuffers();
    const TvnDXBCChunkResourceDefinition chunk = View(rdef);
    if (!ValidateRDEF(chunk))
        return false;

    uint32_t type;
    // The 16-bit tag at 18 maps to program types 0-5, in the numbering GetK3DShaderType uses; an
    // unknown tag gives 0xFFFF.
    switch (chunk.U16(18))
    {
    case 0xFFFF: type = 0; break;
    case 0xFFFE: type = 1; break;
    case 0x4753: type = 2; break;
    case 0x4853: type = 3; break;
    case 0x4453: type = 4; break;
    case 0x4353: type = 5; break;
    default: type = 0xFFFF; break;
    }
    const uint32_t minor = chunk.data[16], major = chunk.data[17];
    // The type fills the high 16 bits, the major version bits 4-7 and the minor bits 0-3, so type
    // 1 at version 5.0 gives 0x10050.
    mDesc.Version = type << 16 | (major & 0xF) << 4 | (minor & 0xF);
    mDesc.Creator = chunk.String(chunk.U32(24));
    mDesc.Flags = chunk.U32(20);
    mDesc.ConstantBuffers = chunk.U32(0);
    // Every count and offset read from here on was checked by ValidateRDEF, so the reads stay
    // inside the chunk.
    for (uint32_t i = 0; i < mDesc.ConstantBuffers; ++i)
        mConstantBuffers.push_back(CreateReflectionConstantBuffer(&chunk, i));
    mDesc.BoundResources = chunk.U32(8);
    const uint64_t bindings = chunk.U32(12);
    for (uint32_t i = 0; i < mDesc.BoundResources; ++i)
    {
        // Binding records are eight words, read in the order of the fields filled below.
        const uint64_t at = bindings + 32ull * i;
        _TVNXD3D_SHADER_INPUT_BIND_DESC desc = {};
        desc.Name = chunk.String(chunk.U32(at));
        desc.Type = chunk.U32(at + 4);
        desc.ReturnType = chunk.U32(at + 8);
        desc.Dimension = chunk.U32(at + 12);
        desc.NumSamples = chunk.U32(at + 16);
        desc.BindPoint = chunk.U32(at + 20);
        desc.BindCount = chunk.U32(at + 24);
        desc.uFlags = chunk.U32(at + 28);
        mBindings.push_back(desc);
    }
    return true;
}

bool TvnD3DShaderReflection::ParseSignature(const TvnDXBCChunk& signature, uint32_t elementSize, bool hasStream,
                                            bool hasMinPrecision, std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>& list,
                                            uint32_t& count, int32_t& highest, uint32_t* mixedMask)
{
    const TvnDXBCChunkResourceDefinition chunk = View(signature);
    // The element table starts at 8, after the element count and one further word.
    if (chunk.size < 8)
        return false;
    const uint32_t elements = chunk.U32(0);
    if (!chunk.Has(8, uint64_t(elements) * elementSize))
        return false;
    // Every name is checked before any element is added, so a bad name leaves the list and the
    // count untouched.
    for (uint32_t i = 0; i < elements; ++i)
        if (!chunk.String(chunk.U32(8ull + uint64_t(elementSize) * i + (hasStream ? 4 : 0))))
            return false;
    count = elements;
    for (uint32_t i = 0; i < elements; ++i)
    {
        const uint64_t at = 8ull + uint64_t(elementSize) * i;
        const uint64_t fields = at + (hasStream ? 4 : 0);
        _TVNXD3D_SIGNATURE_PARAMETER_DESC desc = {};
        desc.Stream = hasStream ? chunk.U32(at) : 0;
        desc.SemanticName = chunk.String(chunk.U32(fields));
        desc.SemanticIndex = chunk.U32(fields + 4);
        desc.SystemValueType = chunk.U32(fields + 8);
        desc.ComponentType = chunk.U32(fields + 12);
        desc.Register = chunk.U32(fields + 16);
        desc.Mask = chunk.data[fields + 20];
        desc.ReadWriteMask = chunk.data[fields + 21];
        // In 32-byte elements, the min precision is the word at 28 from the element's start.
        desc.MinPrecision = hasMinPrecision ? chunk.U32(at + 28) : 0;
        // The fields are read as enumerations later: a value none of them can hold refuses the container.
        if (desc.ComponentType > D3D_REGISTER_COMPONENT_FLOAT32 || desc.SystemValueType > kLargestSystemValueType ||
            desc.MinPrecision > kLargestMinPrecision)
            return false;
        list.push_back(desc);
        // The highest register only grows, and it accumulates over every chunk that fills the same
        // list.
        if (int32_t(desc.Register) > highest)
            highest = int32_t(desc.Register);
    }
    if (mixedMask)
    {
        // Registers that two elements share with different component types; one pass over the sorted pairs.
        std::set<std::pair<uint32_t, uint32_t>> types;
        for (const auto& element : list)
            types.emplace(element.Register, element.ComponentType);
        // Pairs are sorted by register and then by type, so neighbours with the same register hold
        // two types. Register 3 with types 1 and 3 sets bit 3, and register 35 would set that same
        // bit.
        for (auto it = types.begin(); it != types.end(); ++it)
            if (std::next(it) != types.end() && std::next(it)->first == it->first)
                *mixedMask |= 1u << (it->first % 32);
    }
    return true;
}

bool TvnD3DShaderReflection::ParseSHDR(const TvnDXBCChunk& chunk)
{
    if (chunk.size < 8)
        return false;
    const unsigned int* tokens = reinterpret_cast<const unsigned int*>(chunk.data);
    const uint32_t version = ReadU32(chunk.data);
    const uint32_t total = ReadU32(chunk.data + 4);
    // The word at 4 counts every token, the two header tokens included, and must fit in the chunk.
    if (total < 2 || total > chunk.size / 4)
        return false;
    // The program type is the top 16 bits of the version token.
    mProgramType = version >> 16;
    // Only when no resource-definition chunk came earlier does the version token become the
    // description's version, so chunk order matters.
    if (!mRDEFSeen)
    {
        mDesc.Version = version;
        mDesc.Creator = nullptr;
        mDesc.Flags = 0;
    }
    // The stream's tokens are read through memcpy: the chunk need not be aligned in the copy.
    std::vector<unsigned int> stream(total);
    std::memcpy(stream.data(), tokens, size_t(total) * 4);
    // Tokens 0 and 1 are the version and the count, so instructions begin at 2.
    uint32_t position = 2;
    while (position < total)
    {
        const unsigned int* instruction = stream.data() + position;
        const uint32_t available = total - position;
        const uint32_t opcode = GetOpcodeType(instruction[0]);
        // Custom-data blocks are measured only when two tokens remain, and they must span at least
        // two.
        if (opcode == kCustomData && available < 2)
            return false;
        const uint32_t length = GetOpcodeSize(instruction);
        // A zero length would never advance the loop, and a length past the stream would read
        // beyond it.
        if (length == 0 || length > available || (opcode == kCustomData && length < 2))
            return false;
        uint32_t first = 1;
        // While a token has its top bit set, another token follows before the operands, so one
        // such token gives first = 2.
        if (opcode != kCustomData)
            for (unsigned int previous = instruction[0]; previous & 0x80000000u; previous = instruction[first - 1])
                if (++first > length)
                    return false;
        switch (opcode)
        {
        case 148:
            // Bits 11-16 of the opcode token hold a count of 0 to 63.
            mDesc.cControlPoints = (instruction[0] >> 11) & 0x3F;
            break;
        case 155:
            // The three operand tokens are the three thread-group dimensions.
            if (length < first + 3)
                return false;
            mThreadGroup[0] = instruction[first];
            mThreadGroup[1] = instruction[first + 1];
            mThreadGroup[2] = instruction[first + 2];
            break;
        case 88: case 89: case 90: case 156: case 157: case 158: case 161: case 162:
        {
            // Declarations add bindings only when no resource definitions were parsed. Each gets
            // one slot at the operand's first immediate index, a float return type and a buffer
            // dimension.
            if (mRDEFSeen)
                break;
            const TvnDXBCShaderOperand operand(instruction + first, length - first);
            if (!operand.IsValid())
                return false;
            _TVNXD3D_SHADER_INPUT_BIND_DESC desc = {};
            desc.BindPoint = uint32_t(operand.GetIndexImm32(0));
            desc.BindCount = 1;
            desc.ReturnType = D3D_RETURN_TYPE_FLOAT;
            desc.Dimension = D3D_SRV_DIMENSION_BUFFER;
            switch (opcode)
            {
            case 88: desc.Type = D3D_SIT_TEXTURE; break;
            case 89: desc.Type = D3D_SIT_CBUFFER; break;
            case 90: desc.Type = D3D_SIT_SAMPLER; break;
            case 156: desc.Type = D3D_SIT_UAV_RWTYPED; break;
            case 157: desc.Type = D3D_SIT_UAV_RWBYTEADDRESS; break;
            case 158: desc.Type = D3D_SIT_UAV_RWSTRUCTURED; break;
            case 161: desc.Type = D3D_SIT_BYTEADDRESS; break;
            default: desc.Type = D3D_SIT_STRUCTURED; break;
            }
            mBindings.push_back(desc);
            break;
        }
        default:
            break;
        }
        position += length;
    }
    return true;
}

HRESULT TvnD3DShaderReflection::GetDesc(_TVNXD3D_SHADER_DESC* desc) const
{
    // Unlike the other getters, a null desc here returns E_FAIL.
    if (desc == nullptr)
        return E_FAIL;
    *desc = mDesc;
    return S_OK;
}

TvnD3DShaderReflectionConstantBuffer* TvnD3DShaderReflection::GetConstantBufferByIndex(uint32_t index) const
{
    return index < mConstantBuffers.size() ? mConstantBuffers[index] : nullptr;
}

TvnD3DShaderReflectionConstantBuffer* TvnD3DShaderReflection::GetConstantBufferByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (TvnD3DShaderReflectionConstantBuffer* buffer : mConstantBuffers)
    {
        _TVNXD3D_SHADER_BUFFER_DESC desc;
        buffer->GetDesc(&desc);
        if (desc.Name && std::strcmp(desc.Name, name) == 0)
            return buffer;
    }
    return nullptr;
}

HRESULT TvnD3DShaderReflection::GetResourceBindingDesc(uint32_t index, _TVNXD3D_SHADER_INPUT_BIND_DESC* desc) const
{
    if (desc == nullptr || index >= mBindings.size())
        return E_INVALIDARG;
    *desc = mBindings[index];
    return S_OK;
}

HRESULT TvnD3DShaderReflection::GetResourceBindingDescByName(const char* name,
                                                             _TVNXD3D_SHADER_INPUT_BIND_DESC* desc) const
{
    if (desc == nullptr || name == nullptr)
        return E_INVALIDARG;
    // The first binding with the name wins; a name not found gives E_INVALIDARG.
    for (const auto& binding : mBindings)
        if (binding.Name && std::strcmp(binding.Name, name) == 0)
        {
            *desc = binding;
            return S_OK;
        }
    return E_INVALIDARG;
}

namespace
{
HRESULT CopyParameter(const std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>& list, uint32_t index,
                      _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc)
{
    if (desc == nullptr || index >= list.size())
        return E_INVALIDARG;
    *desc = list[index];
    return S_OK;
}

bool FindForRegister(const std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>& list, uint32_t reg, uint8_t mask,
                     _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc)
{
    for (const auto& element : list)
        if (element.Register == reg && (element.Mask & mask) != 0)
        {
            desc = element;
            return true;
        }
    return false;
}
} // namespace

HRESULT TvnD3DShaderReflection::GetInputParameterDesc(uint32_t index, _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc) const
{
    return CopyParameter(mInputSignature, index, desc);
}

HRESULT TvnD3DShaderReflection::GetOutputParameterDesc(uint32_t index, _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc) const
{
    return CopyParameter(mOutputSignature, index, desc);
}

HRESULT TvnD3DShaderReflection::GetPatchConstantParameterDesc(uint32_t index,
                                                              _TVNXD3D_SIGNATURE_PARAMETER_DESC* desc) const
{
    return CopyParameter(mPatchSignature, index, desc);
}

TvnD3DShaderReflectionVariable* TvnD3DShaderReflection::GetVariableByName(const char* name) const
{
    for (TvnD3DShaderReflectionConstantBuffer* buffer : mConstantBuffers)
        if (TvnD3DShaderReflectionVariable* variable = buffer->GetVariableByName(name))
            return variable;
    return nullptr;
}

uint32_t TvnD3DShaderReflection::GetThreadGroupSize(uint32_t* x, uint32_t* y, uint32_t* z) const
{
    if (x)
        *x = mThreadGroup[0];
    if (y)
        *y = mThreadGroup[1];
    if (z)
        *z = mThreadGroup[2];
    // The product is the thread count of a group: 8, 8 and 1 give 64.
    return mThreadGroup[0] * mThreadGroup[1] * mThreadGroup[2];
}

uint32_t TvnD3DShaderReflection::GetK3DShaderType() const
{
    // Program types 0 pixel, 1 vertex, 2 geometry, 3 hull, 4 domain, 5 compute.
    static const uint32_t kStages[] = {4, 0, 3, 1, 2, 5};
    // Unknown program types get the same stage as program type 0.
    return mProgramType < 6 ? kStages[mProgramType] : 4;
}

bool TvnD3DShaderReflection::GetSignatureDescForRegister(uint32_t reg, uint8_t mask, bool output,
                                                         _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc) const
{
    return FindForRegister(output ? mOutputSignature : mInputSignature, reg, mask, desc);
}

bool TvnD3DShaderReflection::GetPatchDescForRegister(uint32_t reg, uint8_t mask,
                                                     _TVNXD3D_SIGNATURE_PARAMETER_DESC& desc) const
{
    return FindForRegister(mPatchSignature, reg, mask, desc);
}

const unsigned int* TvnD3DShaderReflection::GetSHDRChunk() const
{
    // An SHDR chunk is chosen over SHEX whatever the chunk order, and the pointer refers to the
    // token stream in the reflection's copy.
    for (uint32_t code : {kSHDR, kSHEX})
        for (const TvnDXBCChunk& chunk : mChunks)
            if (chunk.code == code)
                return reinterpret_cast<const unsigned int*>(chunk.data);
    return nullptr;
}

void TvnD3DShaderReflection::SetTranslationFailed(bool failed)
{
    SetFlag(kFlagTranslationFailed, failed);
}

void TvnD3DShaderReflection::TranslationFinished()
{
    // Constant buffers are dropped after translation; RegenerateRDEFInfo can build them again from
    // the kept chunk.
    DestroyConstantBuffers();
}

void TvnD3DShaderReflection::RegenerateRDEFInfo()
{
    // Only a container that had a resource-definition chunk is reparsed, and a failed reparse
    // marks the reflection failed.
    if (mRDEFSeen && mRDEFIndex < mChunks.size() && !ParseRDEF(mChunks[mRDEFIndex]))
        Fail();
}

void TvnD3DShaderReflection::SetPixelInputInterpolation(uint32_t input, D3D_INTERPOLATION_MODE mode)
{
    // Inputs from 32 up have no slot and are ignored.
    if (input < 32)
        mPixelInterpolation[input] = mode;
}

void TvnD3DShaderReflection::RegisterTypedBufferUAV(uint8_t reg)
{
    // Registers from 64 up do not fit the 64-bit set and are ignored.
    if (reg < 64)
        mTypedBufferUAVs |= uint64_t(1) << reg;
}

void TvnD3DShaderReflection::ApplyInputSignatureOverrides(Vodir3DDevice& device)
{
    if (sInputSignatureOverrideCallback)
        sInputSignatureOverrideCallback(device, *this, mInputSignature);
}

std::string TvnD3DShaderReflection::DumpState() const
{
    // Every section gets the "#" prefix, and each variable row is given the same prefix.
    std::string text = GetResourceBindingsAsString("#");
    text += GetInputSignaturesAsString("#");
    text += GetOutputSignaturesAsString("#");
    text += GetPatchConstantSignaturesAsString("#");
    for (const TvnD3DShaderReflectionConstantBuffer* buffer : mConstantBuffers)
        for (const TvnD3DShaderReflectionVariable* variable : buffer->GetVariables())
            text += "#" + variable->DumpState();
    return text;
}

const char* TvnD3DShaderReflection::vstringf(size_t& length, const char* format, va_list args)
{
    // Formats into the per-thread buffer, growing it and formatting again when the text does not
    // fit. The returned pointer stays valid only until the next call on the same thread.
    std::vector<char>& buffer = sFormatBuffer;
    char scratch[1];
    va_list copy;
    // The first pass uses a copy, because a va_list can be read only once and the second pass
    // needs the original.
    va_copy(copy, args);
    const int written =
        std::vsnprintf(buffer.empty() ? scratch : buffer.data(), buffer.empty() ? 1 : buffer.size(), format, copy);
    va_end(copy);
    length = written < 0 ? 0 : size_t(written);
    // With a 10-byte buffer and 15 characters of output, the buffer grows to 16 bytes for the text
    // and its terminator.
    if (written >= 0 && length >= buffer.size())
    {
        buffer.resize(length + 1, 0);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
    }
    // A format error leaves length 0, and the buffer is given at least one byte so an empty string
    // can be returned.
    if (buffer.empty())
        buffer.resize(1, 0);
    buffer[length] = 0;
    return buffer.data();
}

const char* TvnD3DShaderReflection::stringf(size_t& length, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = vstringf(length, format, args);
    va_end(args);
    return text;
}

void TvnD3DShaderReflection::appendf(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = 0;
    const char* formatted = vstringf(length, format, args);
    va_end(args);
    // The characters are copied out at once, before any later call can reuse the per-thread
    // buffer.
    text.append(formatted, length);
}
