/*
 * Holds the table that describes every K3DConfig option and the code that walks it: lookup by
 * presence index, raw stores, registry value names, default filling and the registry read pass.
 * The kOptions rows are in rising index order, which static_asserts check, and UpdateDefaultValues
 * and VisitOptions both walk them in that order, so a default or read condition that depends on an
 * earlier row sees that row already settled. VisitOptions asks a SetK3DConfigFromRegistryVisitor
 * for each readable option. The visitor reads through a K3DConfigRegistryKey opened on a subkey of
 * a CRegistryKey tree; ranged numbers are then clamped and each value found is marked present.
 */
#include "Core/K3DConfig.h"

#include "Core/K3DConfigRegistry.h"
#include "NLog.h"
#include "Registry/CRegistryKey.h"

#include <array>

namespace
{
using Kind = K3DConfig::Kind;
using enum K3DConfig::Condition;
using enum K3DConfig::DefaultRule;

// Every option in presence-index order.
constexpr K3DConfig::OptionInfo kOptions[] = {
    {0, Kind::Bool, "AllowOfflineRenderers", nullptr, false, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {1, Kind::Bool, "CapabilitiesOnly", nullptr, false, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {2, Kind::Bool, "GPUConfigFlag", nullptr, false, kNotRead, kDefaultConstant, 1u, 0u, 0u},
    {3, Kind::Bool, "EnableWarmer", "EnableK3DWarmer", false, kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {4, Kind::Bool, "UseInMemoryWarmerDB", "UseInMemoryWarmerDB", false, kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {5, Kind::Bool, "CreationFlag", nullptr, false, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {6, Kind::Bool, "EnableProfiler", nullptr, false, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {7, Kind::Bool, "FrontEndFlag", nullptr, false, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {8, Kind::Bool, "ExplicitAPIFrontEnd", nullptr, false, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {9, Kind::Bool, "EnableVerboseTranslation", "EnableVerboseTranslation", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {10, Kind::Bool, "DisablePositionFixup", "DisablePositionFixup", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {11, Kind::Bool, "UseFastDivByZero", "UseFastDivByZero", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {12, Kind::UInt32, "UseBufferForICB", "UseBufferForICB", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {13, Kind::Bool, "UseFastFMA", "UseFastFMA", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {14, Kind::Bool, "UseFastFMAOnlyFragmentAndCompute", "UseFastFMAOnlyFragmentAndCompute", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {15, Kind::Bool, "UseInvariantPosition", "UseInvariantPosition", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {16, Kind::Bool, "UseImmediateDiscard", "UseImmediateDiscard", false, kAlways, kDefaultAPIIsNVN, 0u, 0u, 0u},
    {17, Kind::Bool, "UseQuadDiscard", "UseQuadDiscard", false, kAlways, kDefaultAPIIsVulkan, 0u, 0u, 0u},
    {18, Kind::Bool, "ForceEarlyFragmentTests", "ForceEarlyFragmentTests", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {19, Kind::Bool, "EnableLoopTransformations", "EnableLoopTransformations", false, kAlways, kDefaultConstant, 1u, 0u, 0u},
    {20, Kind::Bool, "PullVertexAttributes", "PullVertexAttributes", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {21, Kind::Bool, "EnablePSOResidency", "EnablePSOResidency", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {22, Kind::Bool, "PipelineSpecialisation", "PipelineSpecialisation", false, kNeeds8Set, kDefaultConstant, 1u, 0u, 0u},
    {23, Kind::Bool, "VertexPushSpecialisation", "VertexPushSpecialisation", false, kNeeds8Set, kDefaultConstant, 1u, 0u, 0u},
    {24, Kind::UInt32, "API", nullptr, false, kNotRead, kDefaultConstant, 1u, 0u, 0u},
    {25, Kind::UInt32, "BufferCount", nullptr, false, kNotRead, kDefaultConstant, 1u, 0u, 0u},
    {26, Kind::UInt32, "MaxFramesPerSecond", "MaxFramesPerSecond", false, kAlways, kDefaultConstant, 0u, 0u, 0u},
    {27, Kind::Bool, "UseSeparatePresentSubmission", "UseSeparatePresentSubmission", false, kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {28, Kind::UInt32, "TvnD3D11ThreadedThreadPriority", "TvnD3D11ThreadedThreadPriority", false, kNeeds8Clear, kDefaultConstant, 45u, 0u, 99u},
    {29, Kind::UInt64, "MaxBufferFutureInstanceSize", "MaxBufferFutureInstanceSize", false, kNeeds8Clear, kDefaultConstant, 67108864u, 0u, 0u},
    {30, Kind::UInt64, "MaxTextureFutureInstanceSize", "MaxTextureFutureInstanceSize", false, kNeeds8Clear, kDefaultConstant, 15728640u, 0u, 0u},
    {49, Kind::Bool, "EnableCaptureManager", nullptr, true, kNotRead, kDefaultConstant, 0u, 0u, 0u},
    {50, Kind::Bool, "UseNonOpaqueLayer", "UseNonOpaqueLayer", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {51, Kind::Bool, "UseCoalescedClears", "UseCoalescedClears", true, kNeedsMetal, kDefaultConstant, 1u, 0u, 0u},
    {52, Kind::Bool, "DisableLazyBufferBinding", "DisableLazyBufferBinding", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {53, Kind::Bool, "UseThreadedEncoding", "UseThreadedEncoding", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {54, Kind::Bool, "UsePassBatching", "UsePassBatching", true, kNeedsMetal, kDefaultCopy8, 0u, 0u, 0u},
    {55, Kind::Bool, "PurgeTexturesBeforeRelease", "PurgeTexturesBeforeRelease", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {56, Kind::Bool, "PurgeBuffersBeforeRelease", "PurgeBuffersBeforeRelease", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {57, Kind::Bool, "AsyncPipelineStateCreation", "AsyncPipelineStateCreation", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {58, Kind::Bool, "AsyncShaderCreation", "AsyncShaderCreation", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {59, Kind::Bool, "AllResourcesUntracked", "AllResourcesUntracked", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {60, Kind::Bool, "EnableCommandBufferBalancing", "EnableCommandBufferBalancing", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 1u, 0u, 0u},
    {61, Kind::Bool, "DisableBufferReadBoundsCheck", "DisableBufferReadBoundsCheck", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {62, Kind::Bool, "DisableBufferWriteBoundsCheck", "DisableBufferWriteBoundsCheck", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {63, Kind::Bool, "DisableTextureReadBoundsCheck", "DisableTextureReadBoundsCheck", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {64, Kind::Bool, "DisableTextureWriteBoundsCheck", "DisableTextureWriteBoundsCheck", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {65, Kind::Bool, "DisableGeometryShadersAsCompute", "MetalDisableGSAsCompute", false, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {66, Kind::Bool, "GSPreservePrimitiveOrder", "GSPreservePrimitiveOrder", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {67, Kind::Bool, "UseDeviceBufferPools", "UseDeviceBufferPools", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {68, Kind::Bool, "DisableTextureReadBoundsChecking", "MetalDisableTextureReadBoundsCheck", false, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {69, Kind::Bool, "DisableTextureWriteBoundsChecking", "MetalDisableTextureWriteBoundsCheck", false, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {70, Kind::Bool, "AllowPMAStallWorkaround", "AllowPMAStallWorkaround", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {71, Kind::Bool, "ForcePMAStallWorkaround", "ForcePMAStallWorkaround", true, kNeedsMetal | kNeedsPMAAllowed, kDefaultConstant, 0u, 0u, 0u},
    {72, Kind::Bool, "ReportRuntimeErrorsToDebugBuffer", "ReportRuntimeErrorsToDebugBuffer", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {73, Kind::Bool, "RenderToBackbuffer", "RenderToBackbuffer", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {74, Kind::Bool, "ForceDefaultCPUCacheModeForBuffers", "MetalBufferForceDefaultCPUCacheMode", false, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {75, Kind::Bool, "AllowQuadGroupFunctions", "AllowQuadGroupFunctions", true, kNeedsMetal, kDefaultConstant, 1u, 0u, 0u},
    {76, Kind::Bool, "PresentWithCommandBuffer", "PresentWithCommandBuffer", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {77, Kind::Bool, "UseBufferBackedDynamicTextures", "UseBufferBackedDynamicTextures", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {78, Kind::Bool, "SingleBufferPerPoolAllocation", "SingleBufferPerPoolAllocation", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {79, Kind::Bool, "SlowGraphicsRate", "MetalUseControlledInit", false, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {80, Kind::Bool, "UseErrorBasedPresentTiming", "UseErrorBasedPresentTiming", true, kNeedsMetal, kDefaultConstant, 1u, 0u, 0u},
    {81, Kind::Bool, "AllowHalfFloats", "AllowHalfFloats", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {82, Kind::Bool, "UseReflectionIdentifiers", "UseReflectionIdentifiers", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {83, Kind::Bool, "EnableConcurrentCompute", "EnableConcurrentCompute", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 1u, 0u, 0u},
    {84, Kind::Bool, "EnableMemoryBarriers", "EnableMemoryBarriers", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 1u, 0u, 0u},
    {85, Kind::Bool, "MemoryResidency", "MemoryResidency", true, kNeedsMetal | kNeeds8Set, kDefaultCopy2, 0u, 0u, 0u},
    {86, Kind::Bool, "LazyEvictBlits", "LazyEvictBlits", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 1u, 0u, 0u},
    {87, Kind::Bool, "MemoryResidencySafeMode", "MemoryResidencySafeMode", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {88, Kind::Bool, "ForceEmulateD3D12Fence", "ForceEmulateD3D12Fence", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {89, Kind::Bool, "EnableComputeQueue", "EnableComputeQueue", true, kNeedsMetal | kNeeds8Set, kDefaultNot88, 0u, 0u, 0u},
    {90, Kind::Bool, "EnableCopyQueue", "EnableCopyQueue", true, kNeedsMetal | kNeeds8Set, kDefaultNot88, 0u, 0u, 0u},
    {91, Kind::Bool, "EnableResidencyQueue", "EnableResidencyQueue", true, kNeedsMetal | kNeeds8Set, kDefaultNot88, 0u, 0u, 0u},
    {92, Kind::Bool, "EnqueueSignalBeforeWaitForEvent", "EnqueueSignalBeforeWaitForEvent", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {93, Kind::Bool, "ScheduleSignalBeforeWaitForEvent", "ScheduleSignalBeforeWaitForEvent", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {94, Kind::Bool, "EnableUMA", "EnableUMA", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {95, Kind::Bool, "EnableCacheCoherentUMA", "EnableCacheCoherentUMA", true, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {96, Kind::UInt32, "MaximumHostBufferSize", "MaximumHostBufferSize", false, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 4096u, 0u, 0u},
    {97, Kind::UInt32, "NumEncoderThreads", "NumEncoderThreads", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 2u, 1u, 16u},
    {98, Kind::UInt32, "ThreadedEncodingQueueSize", "ThreadedEncodingQueueSize", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 33554432u, 65536u, 1073741824u},
    {99, Kind::UInt32, "CommandBufferTargetLength", "CommandBufferTargetLength", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 4u, 1u, 1024u},
    {100, Kind::UInt32, "CommandBufferMaximumLength", "CommandBufferMaximumLength", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 8u, 1u, 1024u},
    {101, Kind::UInt32, "CommandBufferPerFrameLimit", "CommandBufferPerFrameLimit", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 8u, 1u, 1024u},
    {102, Kind::UInt32, "MaxDrawsPerEncoder", "MaxDrawsPerEncoder", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 4294967295u, 1u, 4294967295u},
    {103, Kind::UInt32, "CleanupBindingThreshold", "CleanupBindingThreshold", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 0u, 0u, 0u},
    {104, Kind::UInt32, "QueueMaxCommandBufferCount", "QueueMaxCommandBufferCount", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 1024u},
    {105, Kind::UInt32, "VRAMBudgetLimitMegabytes", "MetalVRAMBudgetLimit", false, kNeedsMetal | kNeeds8Set, kDefaultConstant, 0u, 0u, 0u},
    {106, Kind::UInt32, "VRAMBudgetReserveMegabytes", "MetalVRAMBudgetReserve", false, kNeedsMetal | kNeeds8Set, kDefaultConstant, 512u, 0u, 0u},
    {107, Kind::UInt64, "MaxBufferBlitAsComputeBlitSize", "MaxBufferBlitAsComputeBlitSize", true, kNeedsMetal, kDefaultConstant, 4096u, 0u, 0u},
    {108, Kind::UInt32, "MetalMaxQueuedPresentOperations", "MetalMaxQueuedPresentOperations", false, kNeedsMetal, kDefaultConstant, 0u, 0u, 16u},
    {109, Kind::UInt32, "NumCommandsToFlush", "NumCommandsToFlush", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 10u, 1u, 65536u},
    {110, Kind::String, "ShadersWithPMAStall", "ShadersWithPMAStall", true, kNeedsMetal | kNeedsPMAAllowed, kDefaultConstant, 0u, 0u, 0u},
    {111, Kind::UInt32, "CommandBufferTimeout", "CommandBufferTimeout", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {112, Kind::UInt32, "SharedStagingBufferSizePower", "SharedStagingBufferSizePower", true, kNeedsMetal | kNeeds8Clear, kDefaultConstant, 25u, 16u, 30u},
    {113, Kind::Bool, "EnableDebugGroups", "EnableDebugGroups", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
    {114, Kind::Bool, "AllowR11G11B10FloatUAVTypedLoad", "AllowR11G11B10FloatUAVTypedLoad", true, kNeedsMetal, kDefaultConstant, 0u, 0u, 0u},
};

// Builds, at compile time, the inverse of the table: for each presence index, the kOptions row
// that holds it. For example, index 49 (EnableCaptureManager) follows the 31 rows for indices 0 to
// 30, so it maps to row 31.
constexpr std::array<int8_t, K3DConfig::kIndexCount> MakeRowByIndex()
{
    // int8_t is wide enough because there are 97 rows, so the largest row number is 96.
    std::array<int8_t, K3DConfig::kIndexCount> rows{};
    // Indices 31 to 48 are never written below and keep -1, which GetOptionInfo treats as "no such
    // option".
    rows.fill(-1);
    // In a constant evaluation, an index of kIndexCount or more would be an out-of-bounds write
    // and would stop compilation rather than corrupt memory.
    for (size_t row = 0; row < std::size(kOptions); ++row)
        rows[kOptions[row].index] = int8_t(row);
    return rows;
}
constexpr auto kRowByIndex = MakeRowByIndex();

// Checks that indices strictly rise from row to row, which also rules out two rows sharing one
// index.
constexpr bool OptionsInIndexOrder()
{
    for (size_t row = 1; row < std::size(kOptions); ++row)
    {
        if (kOptions[row].index <= kOptions[row - 1].index)
            return false;
    }
    return true;
}
// Both the dependent defaults and the read conditions rely on this order, so the build fails if a
// row is inserted out of place.
static_assert(OptionsInIndexOrder());
// 31 Core rows (0 to 30) plus 66 Mtl rows (49 to 114); adding an option means updating this count,
// the row and the tag struct in the header.
static_assert(std::size(kOptions) == 97);

// Presence indices of the options that read conditions and default rules consult.
constexpr unsigned kAPIIndex = K3DConfig::Core::API::kIndex;
constexpr unsigned kExplicitIndex = K3DConfig::Core::ExplicitAPIFrontEnd::kIndex;
constexpr unsigned kPMAAllowedIndex = K3DConfig::Mtl::AllowPMAStallWorkaround::kIndex;
} // namespace

// Runs in constant time through kRowByIndex instead of searching the table.
const K3DConfig::OptionInfo* K3DConfig::GetOptionInfo(unsigned index)
{
    // Rejects both indices past the end and the unused 31 to 48 gap.
    if (index >= kIndexCount || kRowByIndex[index] < 0)
        return nullptr;
    return &kOptions[kRowByIndex[index]];
}

// Normalises the value to the option's kind before storing it; it never touches the presence bit,
// so the option can still receive a default later.
void K3DConfig::SetRaw(unsigned index, uint64_t value)
{
    const OptionInfo* info = GetOptionInfo(index);
    // Unknown indices are ignored, so slots with no option stay at zero. The string option lives
    // in mShadersWithPMAStall, not in mValues, so a raw store has nothing to write.
    if (info == nullptr || info->kind == Kind::String)
        return;
    switch (info->kind)
    {
    // Any nonzero value is stored as 1, for example 5 becomes 1, so a bool read back through Get
    // is exactly true or false.
    case Kind::Bool: value = value != 0 ? 1 : 0; break;
    // Keeps only the low 32 bits, for example 0x100000002 becomes 2.
    case Kind::UInt32: value = uint32_t(value); break;
    // UInt64 values are stored unchanged.
    default: break;
    }
    mValues[index] = value;
}

// Returns the registry value name for an option, or null for unknown indices and for options that
// have no key.
const char* K3DConfig::RegistryKey(unsigned index)
{
    // Built once, under thread-safe static initialisation.
    static const std::array<std::string, kIndexCount> sKeys = [] {
        std::array<std::string, kIndexCount> keys;
        for (const OptionInfo& info : kOptions)
        {
            // Options with a null key (the kNotRead rows) keep an empty string, which is reported
            // as null below.
            if (info.key != nullptr)
                keys[info.index] = std::string(info.metalPrefix ? "Metal" : "") + info.key;
        }
        return keys;
    }();
    if (index >= kIndexCount || sKeys[index].empty())
        return nullptr;
    // The pointer refers to the function-local static, so it stays valid for the rest of the
    // process.
    return sKeys[index].c_str();
}

// Options already present are left untouched, so values set by SetOption or read from the registry
// survive. Absent options are overwritten even if an earlier SetRaw stored something there.
void K3DConfig::UpdateDefaultValues()
{
    for (const OptionInfo& info : kOptions)
    {
        if (IsPresent(info.index))
            continue;
        // Dependent defaults read the other option as it stands now: lower indices are final, the API
        // (24) is not yet for 16 and 17.
        uint64_t value = info.defaultValue;
        // The comparison rules store 1 or 0. For example, when ForceEmulateD3D12Fence (88) is
        // absent it first gets its constant default 0, so rows 89 to 91 then each get 1.
        switch (info.rule)
        {
        case kDefaultConstant: break;
        case kDefaultAPIIsNVN: value = mValues[kAPIIndex] == uint64_t(Vodir3D::API::NVN); break;
        case kDefaultAPIIsVulkan: value = mValues[kAPIIndex] == uint64_t(Vodir3D::API::Vulkan); break;
        // Used only by UsePassBatching, which copies ExplicitAPIFrontEnd.
        case kDefaultCopy8: value = mValues[kExplicitIndex]; break;
        // Used only by MemoryResidency, which copies GPUConfigFlag.
        case kDefaultCopy2: value = mValues[Core::GPUConfigFlag::kIndex]; break;
        case kDefaultNot88: value = mValues[Mtl::ForceEmulateD3D12Fence::kIndex] == 0; break;
        }
        // An absent ShadersWithPMAStall is reset to empty; its defaultValue is not used.
        if (info.kind == Kind::String)
            mShadersWithPMAStall.clear();
        else
            mValues[info.index] = value;
    }
}

// The bits in a condition are combined and each one that is set must hold. kAlways has no bits, so
// it passes every check.
bool K3DConfig::ConditionHolds(uint8_t condition) const
{
    // kNotRead wins over any other bit, so those rows are never read from the registry.
    if (condition & kNotRead)
        return false;
    // The API option is itself never read from the registry, so it must already hold Metal,
    // through SetOption or an earlier default pass, for any Metal row to be read.
    if ((condition & kNeedsMetal) && mValues[kAPIIndex] != uint64_t(Vodir3D::API::Metal))
        return false;
    // ExplicitAPIFrontEnd is also kNotRead, so kNeeds8Clear and kNeeds8Set rows follow whatever
    // value it had before the pass.
    if ((condition & kNeeds8Clear) && mValues[kExplicitIndex] != 0)
        return false;
    if ((condition & kNeeds8Set) && mValues[kExplicitIndex] == 0)
        return false;
    // For example, ForcePMAStallWorkaround (71) is read only when the API is Metal and
    // AllowPMAStallWorkaround (70) is nonzero, whether 70 was set earlier or read just before in
    // this pass.
    if ((condition & kNeedsPMAAllowed) && mValues[kPMAAllowedIndex] == 0)
        return false;
    return true;
}

// Reads each option whose condition holds and whose value exists. A missing value leaves both the
// stored value and the presence bit as they were.
void K3DConfig::VisitOptions(SetK3DConfigFromRegistryVisitor& visitor)
{
    for (const OptionInfo& info : kOptions)
    {
        // The condition sees what this pass has read so far (AllowPMAStallWorkaround before 71 and 110).
        if (!ConditionHolds(info.condition))
            continue;
        // Null for options without a key; each GetValueFromRegistry overload then returns false,
        // so the row is skipped.
        const char* key = RegistryKey(info.index);
        uint64_t value = 0;
        // The kind picks the visitor overload, so each number is read at the width its option
        // expects before being widened to 64 bits.
        switch (info.kind)
        {
        case Kind::Bool:
        {
            bool flag = false;
            if (!visitor.GetValueFromRegistry(key, flag))
                continue;
            value = flag;
            break;
        }
        case Kind::UInt32:
        {
            unsigned number = 0;
            if (!visitor.GetValueFromRegistry(key, number))
                continue;
            value = number;
            break;
        }
        case Kind::UInt64:
        {
            unsigned long long number = 0;
            if (!visitor.GetValueFromRegistry(key, number))
                continue;
            value = number;
            break;
        }
        // The string bypasses the range check and SetRaw because it is kept apart from mValues.
        case Kind::String:
        {
            std::string text;
            if (!visitor.GetValueFromRegistry(key, text))
                continue;
            mShadersWithPMAStall = std::move(text);
            SetPresent(info.index);
            continue;
        }
        }
        // Sizes, counts and powers reach allocations and thread counts: keep them in a range that works.
        if (info.max != 0 && (value < info.min || value > info.max))
        {
            // A value below min goes to min and one above max goes to max, and the log line
            // reports both the original and the clamped value.
            const uint64_t clamped = value < info.min ? info.min : info.max;
            NLog::Write(NString::Format("K3DConfig: registry value %s = %llu is out of range, using %llu", key,
                                        (unsigned long long)value, (unsigned long long)clamped));
            value = clamped;
        }
        // SetRaw still normalises bools to 0 or 1. Present is set only after a value was actually
        // found.
        SetRaw(info.index, value);
        SetPresent(info.index);
    }
}

// With a null root or a missing subkey, mKey stays null and every lookup below reports that no
// value exists.
K3DConfigRegistryKey::K3DConfigRegistryKey(CRegistryKey* root)
    : mKey(root != nullptr ? root->FindSubKey(kKeyPath, "\\") : nullptr)
{
}

bool K3DConfigRegistryKey::HasValue(const NString& name) const
{
    CRegistryValue* value = nullptr;
    return mKey != nullptr && mKey->FindValue(name, &value);
}

// Returns 0 when the value is missing or of a type not handled below, which cannot be told apart
// from a stored 0.
int32_t K3DConfigRegistryKey::GetInt32(const NString& name) const
{
    CRegistryValue* value = nullptr;
    if (mKey == nullptr || !mKey->FindValue(name, &value))
        return 0;
    switch (value->GetType())
    {
    case kRegistryTypeInteger: return value->GetInteger();
    case kRegistryTypeBoolean: return value->GetBoolean() ? 1 : 0;
    // For example, the bytes 10 27 give 0x2710 = 10000. A value shorter than four bytes fills only
    // the low bytes, a size of zero or less gives 0, and any bytes past the fourth are ignored.
    case kRegistryTypeBinary:
    {
        // At most the first four bytes, little-endian.
        long long size = 0;
        const auto* bytes = static_cast<const uint8_t*>(value->GetBinary(size));
        uint32_t number = 0;
        for (long long i = 0; i < size && i < 4; ++i)
            number |= uint32_t(bytes[i]) << (8 * i);
        // A fourth byte of 0x80 or more makes the result negative once converted to int32_t.
        return int32_t(number);
    }
    default: return 0;
    }
}

// Only string-typed values are returned; any other type yields an empty NString rather than a
// conversion.
NString K3DConfigRegistryKey::GetString(const NString& name) const
{
    CRegistryValue* value = nullptr;
    if (mKey == nullptr || !mKey->FindValue(name, &value) || value->GetType() != kRegistryTypeString)
        return NString();
    return value->GetString();
}

bool SetK3DConfigFromRegistryVisitor::GetValueFromRegistry(const char* key, bool& value) const
{
    // The HasValue check lets a stored 0 count as found, while a missing value returns false and
    // leaves the option untouched.
    if (key == nullptr || !mRegistry.HasValue(key))
        return false;
    // Any nonzero integer, boolean or binary value reads as true.
    value = mRegistry.GetInt32(key) != 0;
    return true;
}

bool SetK3DConfigFromRegistryVisitor::GetValueFromRegistry(const char* key, unsigned& value) const
{
    if (key == nullptr || !mRegistry.HasValue(key))
        return false;
    // A negative int32 wraps around, for example -1 becomes 4294967295. For ranged options
    // VisitOptions then clamps it to max.
    value = unsigned(mRegistry.GetInt32(key));
    return true;
}

bool SetK3DConfigFromRegistryVisitor::GetValueFromRegistry(const char* key, unsigned long long& value) const
{
    if (key == nullptr || !mRegistry.HasValue(key))
        return false;
    // The int32 is sign-extended before widening, so -1 becomes 0xFFFFFFFFFFFFFFFF. The UInt64
    // options have max 0, so no range check follows.
    value = (unsigned long long)(int64_t(mRegistry.GetInt32(key)));
    return true;
}

bool SetK3DConfigFromRegistryVisitor::GetValueFromRegistry(const char* key, std::string& value) const
{
    if (key == nullptr || !mRegistry.HasValue(key))
        return false;
    // A value of another type reaches here as an empty NString, so a present non-string value
    // reads as an empty string.
    value = mRegistry.GetString(key).GetUTF8();
    return true;
}
