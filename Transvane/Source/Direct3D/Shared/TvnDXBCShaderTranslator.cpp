/*
 * Reads a DXBC shader-code chunk into an aligned token copy, then drives a bounds-checked cursor
 * over it, instruction by instruction and operand by operand. The prepass walk uses that cursor to
 * collect constant buffers, resources, samplers, unordered-access views and atomic counters into
 * the translator's maps and the reflection, then reports them to the job in FinishPrepass.
 * Backends use the same cursor during translation and append generated text to per-phase strings
 * through AddLineToPhase, with helpers for indentation, formatting and helper-function
 * deduplication. Any cursor step that would leave the instruction or the stream calls FailWalk,
 * and later walk steps then refuse to proceed.
 */
#include "Direct3D/Shared/TvnDXBCShaderTranslator.h"

#include "Core/K3DConfig.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnDeviceFacts.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kChunkSHDR = TvnDXBC::MakeFourCC('S', 'H', 'D', 'R');
constexpr uint32_t kChunkSHEX = TvnDXBC::MakeFourCC('S', 'H', 'E', 'X');
} // namespace

// Hints are built in three steps: config defaults, then the job's override, then the quad-discard
// bit is cleared when immediate discard is also set or the device lacks any of cap bits 51 to 53.
TvnDXBCShaderTranslator::TvnDXBCShaderTranslator(TvnDXBCShaderTranslation& job)
    : mReflection(job.GetReflection()), mJob(job), mDevice(job.GetDevice()), mFormatBuffer(kInitialFormatBuffer, 0)
{
    mVerboseListing = mDevice.GetConfig().Get<K3DConfig::Core::EnableVerboseTranslation>();
    mHints = GetDefaultHints();
    mJob.OverrideHints(mReflection, mHints);
    const auto& caps = mDevice.GetCapBits();
    if ((mHints & (1u << 16)) && ((mHints & 1u) || !(caps[51] && caps[52] && caps[53])))
        mHints &= ~(1u << 16);

    // The shader-code chunk, copied so the walk reads aligned tokens and never past the chunk.
    const TvnDXBCChunk* chunk = nullptr;
    // SHDR is searched for before SHEX, so a module with both chunks translates the SHDR one.
    for (uint32_t code : {kChunkSHDR, kChunkSHEX})
    {
        for (const TvnDXBCChunk& candidate : mReflection.GetChunks())
            if (candidate.code == code)
            {
                chunk = &candidate;
                break;
            }
        if (chunk)
            break;
    }
    // When this check fails, mInstructionTokenCount stays 0, so every later BeginInstruction fails
    // too.
    if (chunk == nullptr || chunk->data == nullptr || chunk->size < 8)
    {
        mJob.SetFailed();
        return;
    }
    uint32_t header[2];
    std::memcpy(header, chunk->data, 8);
    mVersionToken = header[0];
    // The program type sits in the upper 16 bits of the version token.
    mProgramType = header[0] >> 16;
    // The declared token count must fit the chunk; a larger one is damaged.
    if (header[1] < 2 || header[1] > chunk->size / 4)
    {
        mJob.SetFailed();
        mWalkFailed = true;
        return;
    }
    // The second header word counts every token, including the two header tokens. A 40-byte chunk
    // declaring 10 tokens passes (10 <= 40 / 4) and yields 8 instruction tokens, copied from byte
    // 8 onward.
    mInstructionTokenCount = header[1] - 2;
    mTokens.resize(mInstructionTokenCount);
    if (mInstructionTokenCount)
        std::memcpy(mTokens.data(), chunk->data + 8, size_t(mInstructionTokenCount) * 4);
}

TvnDXBCShaderTranslator::~TvnDXBCShaderTranslator() = default;

// Metal-only bits (3, 5, 17, 18) stay clear on other APIs. The two texture bounds-check bits
// follow their config key only when it is present, and otherwise follow bit 49 of the backend
// settings.
uint32_t TvnDXBCShaderTranslator::GetDefaultHints() const
{
    const Vodir3DConfig& config = mDevice.GetConfig();
    const bool metal = mDevice.GetAPI() == Vodir3D::API::Metal;
    const bool bit49 = (TvnDeviceFacts::GetBackendSettings(mDevice) >> 49 & 1) != 0;
    uint32_t hints = 0;
    const auto set = [&hints](unsigned bit, bool on)
    {
        if (on)
            hints |= 1u << bit;
    };
    using Core = K3DConfig::Core;
    using Mtl = K3DConfig::Mtl;
    set(0, config.Get<Core::UseImmediateDiscard>());
    set(1, config.Get<Core::UseFastDivByZero>());
    set(3, metal && config.Get<Mtl::DisableBufferReadBoundsCheck>());
    set(5, metal && (config.IsPresent<Mtl::DisableTextureReadBoundsCheck>()
                         ? config.Get<Mtl::DisableTextureReadBoundsCheck>()
                         : bit49));
    set(7, config.Get<Core::ForceEarlyFragmentTests>());
    set(9, config.Get<Core::UseFastFMA>());
    set(11, config.Get<Core::UseInvariantPosition>());
    set(12, config.Get<Core::UseFastFMAOnlyFragmentAndCompute>());
    set(14, config.Get<Core::DisablePositionFixup>());
    set(16, config.Get<Core::UseQuadDiscard>());
    set(17, metal && config.Get<Mtl::DisableBufferWriteBoundsCheck>());
    set(18, metal && (config.IsPresent<Mtl::DisableTextureWriteBoundsCheck>()
                          ? config.Get<Mtl::DisableTextureWriteBoundsCheck>()
                          : bit49));
    set(23, config.Get<Core::EnableLoopTransformations>());
    return hints;
}

// ---- Token walk ----

void TvnDXBCShaderTranslator::FailWalk()
{
    mWalkFailed = true;
    mJob.SetFailed();
}

// The cursor state is reset before the checks, so a failed call leaves no instruction current:
// length 0 and no operand.
bool TvnDXBCShaderTranslator::BeginInstruction(uint32_t offset)
{
    mCurrentLength = 0;
    mCurrentOperand = nullptr;
    mOperandIndex = 0;
    mDestinationSwizzleClass = kSwizzleUndetermined;
    if (mWalkFailed || offset >= mInstructionTokenCount)
    {
        FailWalk();
        return false;
    }
    mCurrentInstruction = offset;
    const unsigned int* instruction = mTokens.data() + offset;
    const uint32_t available = mInstructionTokenCount - offset;
    const uint32_t opcode = TvnD3DShaderReflection::GetOpcodeType(instruction[0]);
    uint32_t length;
    // Custom-data blocks carry their length in the second token, and a length below 2 counts as
    // damaged. Every other opcode keeps it in bits 24 to 30 of the opcode token.
    if (opcode == kCustomData)
    {
        length = available >= 2 ? instruction[1] : 0;
        if (length < 2)
            length = 0;
    }
    else
        length = (instruction[0] >> 24) & 0x7F;
    // A zero length would stall the walk, and a length beyond the stream would read past mTokens.
    if (length == 0 || length > available)
    {
        FailWalk();
        return false;
    }
    // Bit 31 of the opcode token and of each extended token announces another extended token. For
    // example, an opcode token with bit 31 set followed by one without it gives first = 2, so
    // operands start two tokens in. The chain must end inside the instruction.
    uint32_t first = 1;
    if (opcode != kCustomData)
        for (unsigned int previous = instruction[0]; previous & 0x80000000u; previous = instruction[first - 1])
            if (++first > length)
            {
                FailWalk();
                return false;
            }
    mCurrentLength = length;
    // Custom data has no operands, so its cursor is put at the instruction's end and
    // GetTokensLeftInInstruction returns 0.
    mCurrentOperand = opcode == kCustomData ? instruction + length : instruction + first;
    return true;
}

const unsigned int* TvnDXBCShaderTranslator::GetCurrentOpcodePtr() const
{
    // Returns null only when the stream is empty. Otherwise it points at the last instruction
    // begun, even one that failed.
    return mInstructionTokenCount ? mTokens.data() + mCurrentInstruction : nullptr;
}

unsigned int TvnDXBCShaderTranslator::GetCurrentOpcodeToken() const
{
    return mCurrentLength ? mTokens[mCurrentInstruction] : 0;
}

uint32_t TvnDXBCShaderTranslator::GetCurrentOpcode() const
{
    return TvnD3DShaderReflection::GetOpcodeType(GetCurrentOpcodeToken());
}

uint32_t TvnDXBCShaderTranslator::GetTokensLeftInInstruction() const
{
    if (!mCurrentLength || mCurrentOperand == nullptr)
        return 0;
    const unsigned int* end = mTokens.data() + mCurrentInstruction + mCurrentLength;
    return mCurrentOperand < end ? uint32_t(end - mCurrentOperand) : 0;
}

// Resets the per-instruction extended state to its defaults (no offsets, stride 0, return type 9)
// before any extended token is read, so values never carry over from the previous instruction.
void TvnDXBCShaderTranslator::ParseExtendedOpcode()
{
    mHasOffsets = false;
    mOffsets[0] = mOffsets[1] = mOffsets[2] = 0;
    mExtendedStride = 0;
    mExtendedReturnType = 9;
    if (!mCurrentLength || GetCurrentOpcode() == kCustomData)
        return;
    const unsigned int* instruction = GetCurrentOpcodePtr();
    // BeginInstruction checked that the extended tokens lie inside the instruction.
    for (uint32_t i = 1; (instruction[i - 1] & 0x80000000u) && i < mCurrentLength; ++i)
    {
        const uint32_t token = instruction[i];
        switch (token & 0x3F)
        {
        case 1:
            mHasOffsets = true;
            // Three signed 4-bit texel offsets, at bits 9, 13 and 17.
            mOffsets[0] = SignExtend4(token >> 9);
            mOffsets[1] = SignExtend4(token >> 13);
            mOffsets[2] = SignExtend4(token >> 17);
            break;
        case 2:
            // The stride is kept only when the 5-bit field at bit 6 equals 12, the dimension code
            // this file gives structured declarations.
            mExtendedStride = ((token >> 6) & 0x1F) == 12 ? (token >> 11) & 0xFFF : 0;
            break;
        case 3:
            mExtendedReturnType = (token >> 6) & 0xF;
            break;
        default:
            break;
        }
    }
}

// Skips the operand under the cursor. A size of 0 means the operand would run past the instruction
// (or none is left), which fails the walk.
unsigned TvnDXBCShaderTranslator::MoveToNextOperand()
{
    const uint32_t left = GetTokensLeftInInstruction();
    const unsigned size = left ? TvnDXBC::GetOperandSizeChecked(mCurrentOperand, left) : 0;
    if (size == 0)
    {
        FailWalk();
        return 0;
    }
    mCurrentOperand += size;
    ++mOperandIndex;
    return size;
}

// Advances first, so it returns the operand after the one under the cursor; an empty operand is
// returned when the step fails.
TvnDXBCShaderOperand TvnDXBCShaderTranslator::ParseNextOperand()
{
    if (MoveToNextOperand() == 0)
        return TvnDXBCShaderOperand();
    TvnDXBCShaderOperand operand(mCurrentOperand, GetTokensLeftInInstruction());
    if (!operand.IsValid())
        FailWalk();
    return operand;
}

// Only tokens inside the current instruction are accepted. The primary destination also fixes the
// destination swizzle class from its four-component swizzle, while the second destination leaves
// it alone.
TvnDXBCShaderOperand& TvnDXBCShaderTranslator::ParseDestinationOperand(const unsigned int* tokens,
                                                                       TvnOperandUsage usage)
{
    TvnDXBCShaderOperand& target = usage == kUsageDestination ? mDestination : mSecondDestination;
    const unsigned int* end = mCurrentLength ? GetCurrentOpcodePtr() + mCurrentLength : nullptr;
    if (tokens == nullptr || end == nullptr || tokens < GetCurrentOpcodePtr() || tokens >= end)
    {
        FailWalk();
        target = TvnDXBCShaderOperand();
        return target;
    }
    target = TvnDXBCShaderOperand(tokens, uint32_t(end - tokens));
    if (!target.IsValid())
        FailWalk();
    if (usage == kUsageDestination)
        mDestinationSwizzleClass = GetOperandSwizzleType(TvnD3DShaderReflection::GetSwizzleString(tokens[0]), 4);
    return target;
}

// Operands are counted from the cursor, not from the opcode token. During the prepass the cursor
// never moves past BeginInstruction, so index 0 is the instruction's first operand. The loop ends
// because a size of 0 is returned once `at` reaches the instruction's end.
bool TvnDXBCShaderTranslator::GetInstructionOperand(unsigned index, TvnDXBCShaderOperand& operand, uint32_t* after)
{
    if (!mCurrentLength)
        return false;
    const unsigned int* instruction = GetCurrentOpcodePtr();
    uint32_t at = uint32_t(mCurrentOperand - instruction);
    for (unsigned i = 0;; ++i)
    {
        const uint32_t size = at < mCurrentLength ? TvnDXBC::GetOperandSizeChecked(instruction + at, mCurrentLength - at) : 0;
        if (size == 0)
        {
            FailWalk();
            return false;
        }
        if (i == index)
        {
            operand = TvnDXBCShaderOperand(instruction + at, mCurrentLength - at);
            if (after)
                *after = at + size;
            return true;
        }
        at += size;
    }
}

// The offset is counted from the opcode token, as `after` from GetInstructionOperand is, so
// GetInstructionToken(after, ...) reads the token right after an operand.
bool TvnDXBCShaderTranslator::GetInstructionToken(uint32_t offset, uint32_t& value)
{
    if (offset >= mCurrentLength)
    {
        FailWalk();
        return false;
    }
    value = GetCurrentOpcodePtr()[offset];
    return true;
}

// ---- Prepass ----

void TvnDXBCShaderTranslator::WalkPrepass()
{
    // Each step advances by the instruction length, which BeginInstruction guarantees is at least
    // 1, so the loop always progresses. FinishPrepass runs only after a walk with no damaged
    // tokens.
    for (uint32_t offset = 0; offset < mInstructionTokenCount && !mWalkFailed;)
    {
        if (!BeginInstruction(offset))
            return;
        ParseExtendedOpcode();
        Prepass_Base();
        offset += mCurrentLength;
    }
    if (!mWalkFailed)
        FinishPrepass();
}

void TvnDXBCShaderTranslator::Prepass_Base()
{
    switch (GetCurrentOpcode())
    {
    case 88: Prepass_DCL_RESOURCE_Base(); break;
    case 89: Prepass_DCL_CONSTANT_BUFFER_Base(); break;
    case 90: Prepass_DCL_SAMPLER_Base(); break;
    case 121: Prepass_BUFINFO_Base(); break;
    case 156: Prepass_DCL_UNORDERED_ACCESS_VIEW_TYPED_Base(); break;
    case 157: Prepass_DCL_UNORDERED_ACCESS_VIEW_RAW_Base(); break;
    case 158: Prepass_DCL_UNORDERED_ACCESS_VIEW_STRUCTURED_Base(); break;
    case 161: Prepass_DCL_RESOURCE_RAW_Base(); break;
    case 162: Prepass_DCL_RESOURCE_STRUCTURED_Base(); break;
    case 163: Prepass_LD_UAV_TYPED_Base(); break;
    // Opcodes 164, 166 and 168 mark the view in operand 0 as written (usage bit 1).
    case 164: MarkViewOperand(0, 2); break;
    case 165: Prepass_LD_RAW_Base(); break;
    case 166:
    case 168: MarkViewOperand(0, 2); break;
    case 167: Prepass_LD_STRUCTURED_Base(); break;
    case 178:
    case 179: Prepass_Atomic_Counter_Base(); break;
    default:
        // The two atomic ranges are split by CurrentAtomicOpcodeIsImmediate, which decides which
        // operand names the view.
        if ((GetCurrentOpcode() >= 169 && GetCurrentOpcode() <= 177) ||
            (GetCurrentOpcode() >= 180 && GetCurrentOpcode() <= 189))
            Prepass_Atomic_Base();
        break;
    }
}

// Only views already in mViews are marked, so a use must come after its view's declaration in the
// stream to be counted.
void TvnDXBCShaderTranslator::MarkViewOperand(unsigned index, uint32_t usage, uint32_t flags)
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(index, operand) || operand.GetType() != kOperandView)
        return;
    const auto it = mViews.find(uint32_t(operand.GetIndexImm32(0)));
    if (it == mViews.end())
        return;
    it->second.usage |= usage;
    it->second.samplesOrFlags |= flags;
}

void TvnDXBCShaderTranslator::Prepass_DCL_RESOURCE_Base()
{
    const uint32_t token = GetCurrentOpcodeToken();
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t returnTypes = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, returnTypes))
        return;
    // Dimension is bits 11 to 15. A sample count (bits 16 to 22) is read only for dimensions 4 and
    // 9; it is 0 otherwise.
    const uint32_t dimension = (token >> 11) & 0x1F;
    const uint32_t samples = dimension == 4 || dimension == 9 ? (token >> 16) & 0x7F : 0;
    const uint32_t slot = uint32_t(operand.GetIndexImm32(0));
    // Unlike the raw and structured declarations, which skip an out-of-range register silently,
    // this one fails the job.
    if (slot >= kMaxResourceSlots)
    {
        mJob.SetFailed();
        return;
    }
    TvnDXBCResourceInfo info;
    info.dimension = dimension;
    // Component c's return type is the 4-bit field at bit 4c; for example, 0x5555 gives 5 for all
    // four components.
    for (unsigned c = 0; c < 4; ++c)
        info.returnType[c] = (returnTypes >> (4 * c)) & 0xF;
    info.samplesOrFlags = samples;
    AddResourceInfo(slot, info);
}

void TvnDXBCShaderTranslator::Prepass_DCL_CONSTANT_BUFFER_Base()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    const uint32_t slot = uint32_t(operand.GetIndexImm32(0));
    // Index 1 of the operand holds the size in 16-byte vectors. A declaration of 16 vectors is
    // recorded as first 0, last 15, count 16. A later declaration at the same slot replaces the
    // earlier one.
    const uint32_t size = uint32_t(operand.GetIndexImm32(1));
    // A size no buffer can have is not reported; the translation refuses the declaration.
    if (size == 0 || size > kMaxConstantBufferVectors)
        return;
    Vodir3D::ConstantBufferDesc desc;
    desc.first = 0;
    desc.last = size - 1;
    desc.count = size;
    desc.kind = 0;
    desc.unsized = (GetCurrentOpcodeToken() >> 11) & 1;
    mConstantBuffers[slot] = desc;
}

void TvnDXBCShaderTranslator::Prepass_DCL_SAMPLER_Base()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    // The slot is cut to 8 bits. Only slots below 16 enter the declared and comparison masks, but
    // every slot is reported to the job.
    const uint32_t slot = uint32_t(operand.GetIndexImm32(0)) & 0xFF;
    if (slot < kMaxSamplerMaskSlots)
    {
        mReflection.mDeclaredSamplers |= 1u << slot;
        // A mode field (bits 11 to 14) of 1 sets the comparison bit, and any other value clears
        // it, so a redeclaration can turn it off.
        if (((GetCurrentOpcodeToken() >> 11) & 0xF) == 1)
            mReflection.mComparisonSamplers |= 1u << slot;
        else
            mReflection.mComparisonSamplers &= ~(1u << slot);
    }
    TvnD3DShaderResourceRange range;
    range.reg = range.slot = slot;
    mJob.AddSampler(range);
}

void TvnDXBCShaderTranslator::Prepass_BUFINFO_Base()
{
    // The view in operand 1 is marked as read.
    MarkViewOperand(1, 1);
}

void TvnDXBCShaderTranslator::Prepass_DCL_UNORDERED_ACCESS_VIEW_TYPED_Base()
{
    const uint32_t token = GetCurrentOpcodeToken();
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t returnTypes = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, returnTypes))
        return;
    const uint32_t slot = uint32_t(operand.GetIndexImm32(0));
    TvnDXBCResourceInfo info;
    info.dimension = (token >> 11) & 0x1F;
    for (unsigned c = 0; c < 4; ++c)
        info.returnType[c] = (returnTypes >> (4 * c)) & 0xF;
    // Only bit 16 of the opcode token is kept. Assigning a fresh info also clears usage marks from
    // any earlier declaration of this slot.
    info.samplesOrFlags = token & (1u << 16);
    mViews[slot] = info;
    // Typed buffer views (dimension 1) are registered only when bit 6 of the shader-variant
    // features is set and the slot fits in a byte.
    if (info.dimension == 1 && (TvnDeviceFacts::GetShaderVariantFeatures(mDevice) >> 6 & 1) && slot < 256)
        mReflection.RegisterTypedBufferUAV(uint8_t(slot));
}

void TvnDXBCShaderTranslator::Prepass_DCL_UNORDERED_ACCESS_VIEW_RAW_Base()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    // Raw views are kept at every slot, as typed and structured ones are.
    const uint32_t slot = uint32_t(operand.GetIndexImm32(0));
    TvnDXBCResourceInfo info;
    info.dimension = 11;
    for (uint32_t& type : info.returnType)
        type = 9;
    info.samplesOrFlags = GetCurrentOpcodeToken() & (1u << 16);
    mViews[slot] = info;
}

void TvnDXBCShaderTranslator::Prepass_DCL_UNORDERED_ACCESS_VIEW_STRUCTURED_Base()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t stride = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, stride))
        return;
    const uint32_t slot = uint32_t(operand.GetIndexImm32(0));
    TvnDXBCResourceInfo info;
    info.dimension = 12;
    for (uint32_t& type : info.returnType)
        type = 9;
    // Structured views keep bits 16 and 23 of the opcode token, and the token after the operand is
    // their stride.
    info.samplesOrFlags = GetCurrentOpcodeToken() & ((1u << 16) | (1u << 23));
    info.stride = stride;
    mViews[slot] = info;
}

void TvnDXBCShaderTranslator::Prepass_DCL_RESOURCE_RAW_Base()
{
    TvnDXBCShaderOperand operand;
    if (!GetInstructionOperand(0, operand))
        return;
    // Raw and structured resources take their slot from GetRegisterNumber, not from index 0 as
    // typed resources do.
    const unsigned reg = GetRegisterNumber(operand);
    if (reg >= kMaxResourceSlots)
        return;
    TvnDXBCResourceInfo info;
    info.dimension = 11;
    for (uint32_t& type : info.returnType)
        type = 6;
    AddResourceInfo(reg, info);
}

void TvnDXBCShaderTranslator::Prepass_DCL_RESOURCE_STRUCTURED_Base()
{
    TvnDXBCShaderOperand operand;
    uint32_t after = 0;
    uint32_t stride = 0;
    if (!GetInstructionOperand(0, operand, &after) || !GetInstructionToken(after, stride))
        return;
    const unsigned reg = GetRegisterNumber(operand);
    if (reg >= kMaxResourceSlots)
        return;
    TvnDXBCResourceInfo info;
    info.dimension = 12;
    for (uint32_t& type : info.returnType)
        type = 6;
    info.stride = stride;
    AddResourceInfo(reg, info);
}

// For this handler and the next two, the read view sits at operand 2, 2 and 3.
void TvnDXBCShaderTranslator::Prepass_LD_UAV_TYPED_Base()
{
    MarkViewOperand(2, 1);
}

void TvnDXBCShaderTranslator::Prepass_LD_RAW_Base()
{
    MarkViewOperand(2, 1);
}

void TvnDXBCShaderTranslator::Prepass_LD_STRUCTURED_Base()
{
    MarkViewOperand(3, 1);
}

void TvnDXBCShaderTranslator::Prepass_Atomic_Base()
{
    // Atomics mark the view as read and written and set flag bit 28, which FinishPrepass reports
    // as usedByAtomics.
    MarkViewOperand(CurrentAtomicOpcodeIsImmediate() ? 1 : 0, 3, 1u << 28);
}

void TvnDXBCShaderTranslator::Prepass_Atomic_Counter_Base()
{
    TvnDXBCShaderOperand operand;
    // The register in operand 1 is recorded; FinishPrepass matches it against view slots to set
    // hasCounter.
    if (GetInstructionOperand(1, operand))
        mAtomicCounters.insert(GetRegisterNumber(operand));
}

// SRVs and samplers were reported during the walk; here constant buffers and then views are
// reported in ascending slot order. A view's descriptor carries only component 0's return type.
void TvnDXBCShaderTranslator::FinishPrepass()
{
    for (const auto& [slot, desc] : mConstantBuffers)
    {
        TvnD3DShaderResourceRange range;
        range.reg = range.slot = slot;
        mJob.AddConstantBuffer(range, desc);
    }
    for (const auto& [slot, info] : mViews)
    {
        TvnD3DShaderResourceRange range;
        range.reg = range.slot = slot;
        TvnDXBCShaderTranslation::UAVDesc desc;
        desc.type = TvnDXBC::GetK3DResourceType(mDevice, info.dimension);
        desc.access = info.usage;
        desc.hasCounter = mAtomicCounters.count(slot) != 0;
        desc.usedByAtomics = (info.samplesOrFlags >> 28 & 1) != 0;
        desc.returnType = info.returnType[0];
        mJob.AddUAV(range, desc);
    }
}

// Usage is cleared because it applies to views only. The declared mask spans two 64-bit words, so
// slot 70 sets bit 6 of word 1. Non-structured resources store stride 0.
void TvnDXBCShaderTranslator::AddResourceInfo(unsigned int slot, const TvnDXBCResourceInfo& info)
{
    if (slot >= kMaxResourceSlots)
        return;
    TvnDXBCResourceInfo& stored = mResources[slot];
    stored = info;
    stored.usage = 0;
    mReflection.mResourceRegisters[slot].dimension = uint8_t(info.dimension);
    mReflection.mResourceRegisters[slot].returnType = uint8_t(info.returnType[0]);
    mReflection.mDeclaredResources[slot / 64] |= uint64_t(1) << (slot % 64);
    mStrides[slot] = info.stride;
    TvnD3DShaderResourceRange range;
    range.reg = range.slot = slot;
    mJob.AddSRV(range, TvnDXBC::GetK3DResourceType(mDevice, info.dimension));
}

void TvnDXBCShaderTranslator::AddResourceSamplerPair(unsigned int resource, unsigned int sampler)
{
    // Two 32-bit words in memory order: the resource, then the sampler.
    const uint64_t pair = uint64_t(sampler) << 32 | resource;
    for (uint64_t existing : mReflection.mResourceSamplerPairs)
        if (existing == pair)
            return;
    mReflection.mResourceSamplerPairs.push_back(pair);
}

bool TvnDXBCShaderTranslator::CurrentAtomicOpcodeIsImmediate() const
{
    const uint32_t opcode = GetCurrentOpcode();
    // Opcodes 180 to 189 are the forms whose view is operand 1 in Prepass_Atomic_Base; other
    // atomics have it at operand 0.
    return opcode >= 180 && opcode <= 189;
}

TvnOperandType TvnDXBCShaderTranslator::ResourceReturnTypeToOperandType(uint32_t returnType)
{
    switch (returnType)
    {
    case 1:
    case 2:
    case 5: return kTvnOperandFloat;
    case 3: return kTvnOperandInt;
    case 4: return kTvnOperandUint;
    case 7: return kTvnOperandDouble;
    default: return kTvnOperandNone;
    }
}

uint32_t TvnDXBCShaderTranslator::GetK3DPrimitive(uint32_t primitive) const
{
    // Values 3 and 6 swap, 1, 2 and 7 map to themselves, and any other value gives 0.
    switch (primitive)
    {
    case 1: return 1;
    case 2: return 2;
    case 3: return 6;
    case 6: return 3;
    case 7: return 7;
    default: return 0;
    }
}

std::string TvnDXBCShaderTranslator::GetRegisterTypeSuffixString(D3D_REGISTER_COMPONENT_TYPE type) const
{
    switch (type)
    {
    case D3D_REGISTER_COMPONENT_UINT32: return "u";
    case D3D_REGISTER_COMPONENT_SINT32: return "i";
    case D3D_REGISTER_COMPONENT_FLOAT32: return "f";
    // Unknown types return a marker string instead of an empty one, so the problem is visible in
    // the generated text.
    default: return "<< UNKNOWN RRT >>";
    }
}

// Operand types not listed give UNKNOWN; backends may override this virtual mapping.
D3D_REGISTER_COMPONENT_TYPE TvnDXBCShaderTranslator::GetOperandComponentType(const TvnDXBCShaderOperand& operand) const
{
    switch (operand.GetType())
    {
    case 0: case 3: case 6: case 7: case 8: case 12: case 26: case 27: case 28: case 30: case 38: case 39:
        return D3D_REGISTER_COMPONENT_FLOAT32;
    case 4: case 9: case 11: case 15: case 16: case 22: case 23: case 24: case 31: case 32: case 33: case 34:
    case 35: case 36: case 37:
        return D3D_REGISTER_COMPONENT_UINT32;
    default:
        return D3D_REGISTER_COMPONENT_UNKNOWN;
    }
}

// ---- Lines and phases ----

void TvnDXBCShaderTranslator::AddLineToPhase(const std::string& text, TvnShaderPhase phase, bool indent)
{
    // Control-point declarations and body share one string, and fork and join lines go to the most
    // recently started text. A fork or join line with none started, or a line in any other phase,
    // is dropped.
    std::string* target = nullptr;
    switch (phase)
    {
    case kPhaseDeclarations: target = &mDeclarations; break;
    case kPhaseMain: target = &mMain; break;
    case kPhaseControlPointDeclarations:
    case kPhaseControlPoint: target = &mControlPoint; break;
    case kPhaseForkDeclarations:
    case kPhaseFork: target = mForks.empty() ? nullptr : &mForks.back(); break;
    case kPhaseJoinDeclarations:
    case kPhaseJoin: target = mJoins.empty() ? nullptr : &mJoins.back(); break;
    default: break;
    }
    if (target == nullptr)
        return;
    if (indent)
        *target += mIndent;
    *target += text;
    *target += "\n";
}

void TvnDXBCShaderTranslator::AddLineToPhase(const std::string& text, TvnShaderPhase phase, bool indent,
                                             OpcodeSkipMode mode)
{
    // While deferred discard slot 1 is set, skippable lines are guarded: the line goes under an
    // "if (!discarded)" line, one tab deeper than the current indent. Indentation is built into
    // the text here, so the inner call passes indent = false.
    if (mode == kSkipWhileDiscarded && mDeferredDiscard[1])
        AddLineToPhase("if (!discarded)\n" + (indent ? mIndent : std::string()) + "\t" + text, phase, false);
    else
        AddLineToPhase(indent ? mIndent + text : text, phase, false);
}

// The indent string is rebuilt from the level each time; DecreaseIndent stops at 0 rather than
// wrapping.
void TvnDXBCShaderTranslator::IncreaseIndent()
{
    ++mIndentLevel;
    mIndent.assign(mIndentLevel, '\t');
}

void TvnDXBCShaderTranslator::DecreaseIndent()
{
    if (mIndentLevel == 0)
        return;
    --mIndentLevel;
    mIndent.assign(mIndentLevel, '\t');
}

bool TvnDXBCShaderTranslator::InDCLPhase() const
{
    return mPhase == kPhaseDeclarations || mPhase == kPhaseControlPointDeclarations ||
           mPhase == kPhaseForkDeclarations || mPhase == kPhaseJoinDeclarations;
}

std::string TvnDXBCShaderTranslator::GetOpcodeLine() const
{
    // With no destination text there is no statement to emit, so an empty line text is returned.
    if (mDestinationText.empty())
        return {};
    return mDestinationText + " = " + mExpressionText + ";";
}

void TvnDXBCShaderTranslator::RefuseInstruction(const std::string& reason)
{
    mJob.SetFailed();
    // Before any phase is set, the comment goes to the declarations, since AddLineToPhase drops
    // lines for kPhaseNone.
    AddLineToPhase(stringf("/* Untranslated: %s: %s */", TvnD3DShaderReflection::GetOpcodeName(GetCurrentOpcode()),
                           reason.c_str()),
                   mPhase == kPhaseNone ? kPhaseDeclarations : mPhase, true);
}

// The product is computed in 64 bits so extreme inputs cannot wrap. 32 by 32 by 1 passes, while 32
// by 32 by 2 fails at 2048 threads.
bool TvnDXBCShaderTranslator::IsThreadGroupSizeValid(uint32_t x, uint32_t y, uint32_t z)
{
    // At most 1024 threads, 1024 along x and y and 64 along z.
    return x >= 1 && y >= 1 && z >= 1 && x <= 1024 && y <= 1024 && z <= 64 && uint64_t(x) * y * z <= 1024;
}

// The stride must be a positive multiple of 4; the 64-bit product must fit the limit. For example,
// 16 by 2048 is exactly 32768 bytes and passes.
bool TvnDXBCShaderTranslator::IsSharedMemorySizeValid(uint32_t stride, uint32_t count)
{
    return stride >= 4 && stride % 4 == 0 && count >= 1 && uint64_t(stride) * count <= kMaxSharedMemoryBytes;
}

void TvnDXBCShaderTranslator::GenerateSignatureComment()
{
    _TVNXD3D_SHADER_INPUT_BIND_DESC binding = {};
    _TVNXD3D_SIGNATURE_PARAMETER_DESC element = {};
    // Each table is probed at index 0 only to learn whether it has any entry. The comment block,
    // framed by blank lines, is written only in verbose listing mode.
    const bool hasBindings = mReflection.GetResourceBindingDesc(0, &binding) == S_OK;
    const bool hasInputs = mReflection.GetInputParameterDesc(0, &element) == S_OK;
    const bool hasOutputs = mReflection.GetOutputParameterDesc(0, &element) == S_OK;
    const bool hasPatch = mReflection.GetPatchConstantParameterDesc(0, &element) == S_OK;
    if (!mVerboseListing || !(hasBindings || hasInputs || hasOutputs || hasPatch))
        return;
    std::string text;
    if (hasBindings)
        text += mReflection.GetResourceBindingsAsString("//");
    if (hasInputs)
        text += mReflection.GetInputSignaturesAsString("//");
    if (hasOutputs)
        text += mReflection.GetOutputSignaturesAsString("//");
    if (hasPatch)
        text += mReflection.GetPatchConstantSignaturesAsString("//");
    AddLineToPhase("\n", kPhaseDeclarations, false);
    AddLineToPhase(text, kPhaseDeclarations, false);
    AddLineToPhase("\n", kPhaseDeclarations, false);
}

std::string TvnDXBCShaderTranslator::stringf(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first attempt formats from a copy because vsnprintf consumes the va_list. The original
    // is kept for a second attempt after the buffer grows.
    const int written = std::vsnprintf(mFormatBuffer.data(), mFormatBuffer.size(), format, copy);
    va_end(copy);
    if (written < 0)
    {
        va_end(args);
        return {};
    }
    if (size_t(written) + 1 > mFormatBuffer.size())
    {
        // The buffer at least doubles. A 3000-character result with a 2048-byte buffer grows it to
        // 4096, and the larger size is kept for later calls.
        mFormatBuffer.resize(std::max(mFormatBuffer.size() * 2, size_t(written) + 1));
        std::vsnprintf(mFormatBuffer.data(), mFormatBuffer.size(), format, args);
    }
    va_end(args);
    return std::string(mFormatBuffer.data(), size_t(written));
}

// Exact-text duplicates are ignored, so each helper is emitted once, in first-insertion order.
void TvnDXBCShaderTranslator::InsertHelperFunction(const std::string& text)
{
    for (const std::string& helper : mHelpers)
        if (helper == text)
            return;
    mHelpers.push_back(text);
}

std::string TvnDXBCShaderTranslator::GetHelperFunctions() const
{
    // Each helper is preceded by a newline; with no helpers the result is a single newline.
    std::string text = "\n";
    for (const std::string& helper : mHelpers)
        text += "\n" + helper;
    return text;
}
