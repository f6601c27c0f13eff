/*
 * Holds the settings a 3D device is created from: one 64-bit slot per presence index in mValues, a
 * 128-bit presence set, and a separate std::string for the one text option. Each option is an
 * empty tag struct that carries its index and value type, so Get and SetOption are checked at
 * compile time, while the untyped index calls serve the table-driven code in K3DConfig.cpp.
 * VisitOptions fills in registry overrides, gating each read on the API and ExplicitAPIFrontEnd
 * values already held. UpdateDefaultValues then fills every slot whose presence bit is still
 * clear. Vodir3DConfig adds a 16-bit value carried alongside.
 */
#pragma once

#include "Core/Vodir3DTypes.h"
#include "NString.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <type_traits>

class SetK3DConfigFromRegistryVisitor;

// The switches and numbers a 3D device is created with. Every option has a value and a presence bit that
// tells whether somebody set it; UpdateDefaultValues gives the others their defaults. Options are types of
// their own (K3DConfig::Core::EnableWarmer, K3DConfig::Mtl::NumEncoderThreads, ...), addressed by their
// presence index.
class K3DConfig
{
  public:
    // One past the highest presence index (114); mValues has this many slots, while mPresent is
    // 128 bits wide.
    static constexpr unsigned kIndexCount = 115;

    // Core options take indices 0 to 30; 31 to 48 are unassigned and Mtl starts at 49.
    struct Core
    {
        struct AllowOfflineRenderers { using Value = bool; static constexpr unsigned kIndex = 0; };
        struct CapabilitiesOnly { using Value = bool; static constexpr unsigned kIndex = 1; };
        struct GPUConfigFlag { using Value = bool; static constexpr unsigned kIndex = 2; };
        struct EnableWarmer { using Value = bool; static constexpr unsigned kIndex = 3; };
        struct UseInMemoryWarmerDB { using Value = bool; static constexpr unsigned kIndex = 4; };
        struct CreationFlag { using Value = bool; static constexpr unsigned kIndex = 5; };
        struct EnableProfiler { using Value = bool; static constexpr unsigned kIndex = 6; };
        struct FrontEndFlag { using Value = bool; static constexpr unsigned kIndex = 7; };
        struct ExplicitAPIFrontEnd { using Value = bool; static constexpr unsigned kIndex = 8; };
        struct EnableVerboseTranslation { using Value = bool; static constexpr unsigned kIndex = 9; };
        struct DisablePositionFixup { using Value = bool; static constexpr unsigned kIndex = 10; };
        struct UseFastDivByZero { using Value = bool; static constexpr unsigned kIndex = 11; };
        struct UseBufferForICB { using Value = uint32_t; static constexpr unsigned kIndex = 12; };
        struct UseFastFMA { using Value = bool; static constexpr unsigned kIndex = 13; };
        struct UseFastFMAOnlyFragmentAndCompute { using Value = bool; static constexpr unsigned kIndex = 14; };
        struct UseInvariantPosition { using Value = bool; static constexpr unsigned kIndex = 15; };
        struct UseImmediateDiscard { using Value = bool; static constexpr unsigned kIndex = 16; };
        struct UseQuadDiscard { using Value = bool; static constexpr unsigned kIndex = 17; };
        struct ForceEarlyFragmentTests { using Value = bool; static constexpr unsigned kIndex = 18; };
        struct EnableLoopTransformations { using Value = bool; static constexpr unsigned kIndex = 19; };
        struct PullVertexAttributes { using Value = bool; static constexpr unsigned kIndex = 20; };
        struct EnablePSOResidency { using Value = bool; static constexpr unsigned kIndex = 21; };
        struct PipelineSpecialisation { using Value = bool; static constexpr unsigned kIndex = 22; };
        struct VertexPushSpecialisation { using Value = bool; static constexpr unsigned kIndex = 23; };
        // Stored in mValues as the enum's integer and cast back by Get; read conditions compare it
        // with Vodir3D::API::Metal.
        struct API { using Value = Vodir3D::API; static constexpr unsigned kIndex = 24; };
        struct BufferCount { using Value = uint32_t; static constexpr unsigned kIndex = 25; };
        struct MaxFramesPerSecond { using Value = uint32_t; static constexpr unsigned kIndex = 26; };
        struct UseSeparatePresentSubmission { using Value = bool; static constexpr unsigned kIndex = 27; };
        struct TvnD3D11ThreadedThreadPriority { using Value = uint32_t; static constexpr unsigned kIndex = 28; };
        struct MaxBufferFutureInstanceSize { using Value = uint64_t; static constexpr unsigned kIndex = 29; };
        struct MaxTextureFutureInstanceSize { using Value = uint64_t; static constexpr unsigned kIndex = 30; };
    };
    struct Mtl
    {
        struct EnableCaptureManager { using Value = bool; static constexpr unsigned kIndex = 49; };
        struct UseNonOpaqueLayer { using Value = bool; static constexpr unsigned kIndex = 50; };
        struct UseCoalescedClears { using Value = bool; static constexpr unsigned kIndex = 51; };
        struct DisableLazyBufferBinding { using Value = bool; static constexpr unsigned kIndex = 52; };
        struct UseThreadedEncoding { using Value = bool; static constexpr unsigned kIndex = 53; };
        struct UsePassBatching { using Value = bool; static constexpr unsigned kIndex = 54; };
        struct PurgeTexturesBeforeRelease { using Value = bool; static constexpr unsigned kIndex = 55; };
        struct PurgeBuffersBeforeRelease { using Value = bool; static constexpr unsigned kIndex = 56; };
        struct AsyncPipelineStateCreation { using Value = bool; static constexpr unsigned kIndex = 57; };
        struct AsyncShaderCreation { using Value = bool; static constexpr unsigned kIndex = 58; };
        struct AllResourcesUntracked { using Value = bool; static constexpr unsigned kIndex = 59; };
        struct EnableCommandBufferBalancing { using Value = bool; static constexpr unsigned kIndex = 60; };
        struct DisableBufferReadBoundsCheck { using Value = bool; static constexpr unsigned kIndex = 61; };
        struct DisableBufferWriteBoundsCheck { using Value = bool; static constexpr unsigned kIndex = 62; };
        struct DisableTextureReadBoundsCheck { using Value = bool; static constexpr unsigned kIndex = 63; };
        struct DisableTextureWriteBoundsCheck { using Value = bool; static constexpr unsigned kIndex = 64; };
        struct DisableGeometryShadersAsCompute { using Value = bool; static constexpr unsigned kIndex = 65; };
        struct GSPreservePrimitiveOrder { using Value = bool; static constexpr unsigned kIndex = 66; };
        struct UseDeviceBufferPools { using Value = bool; static constexpr unsigned kIndex = 67; };
        struct DisableTextureReadBoundsChecking { using Value = bool; static constexpr unsigned kIndex = 68; };
        struct DisableTextureWriteBoundsChecking { using Value = bool; static constexpr unsigned kIndex = 69; };
        struct AllowPMAStallWorkaround { using Value = bool; static constexpr unsigned kIndex = 70; };
        struct ForcePMAStallWorkaround { using Value = bool; static constexpr unsigned kIndex = 71; };
        struct ReportRuntimeErrorsToDebugBuffer { using Value = bool; static constexpr unsigned kIndex = 72; };
        struct RenderToBackbuffer { using Value = bool; static constexpr unsigned kIndex = 73; };
        struct ForceDefaultCPUCacheModeForBuffers { using Value = bool; static constexpr unsigned kIndex = 74; };
        struct AllowQuadGroupFunctions { using Value = bool; static constexpr unsigned kIndex = 75; };
        struct PresentWithCommandBuffer { using Value = bool; static constexpr unsigned kIndex = 76; };
        struct UseBufferBackedDynamicTextures { using Value = bool; static constexpr unsigned kIndex = 77; };
        struct SingleBufferPerPoolAllocation { using Value = bool; static constexpr unsigned kIndex = 78; };
        struct SlowGraphicsRate { using Value = bool; static constexpr unsigned kIndex = 79; };
        struct UseErrorBasedPresentTiming { using Value = bool; static constexpr unsigned kIndex = 80; };
        struct AllowHalfFloats { using Value = bool; static constexpr unsigned kIndex = 81; };
        struct UseReflectionIdentifiers { using Value = bool; static constexpr unsigned kIndex = 82; };
        struct EnableConcurrentCompute { using Value = bool; static constexpr unsigned kIndex = 83; };
        struct EnableMemoryBarriers { using Value = bool; static constexpr unsigned kIndex = 84; };
        struct MemoryResidency { using Value = bool; static constexpr unsigned kIndex = 85; };
        struct LazyEvictBlits { using Value = bool; static constexpr unsigned kIndex = 86; };
        struct MemoryResidencySafeMode { using Value = bool; static constexpr unsigned kIndex = 87; };
        struct ForceEmulateD3D12Fence { using Value = bool; static constexpr unsigned kIndex = 88; };
        struct EnableComputeQueue { using Value = bool; static constexpr unsigned kIndex = 89; };
        struct EnableCopyQueue { using Value = bool; static constexpr unsigned kIndex = 90; };
        struct EnableResidencyQueue { using Value = bool; static constexpr unsigned kIndex = 91; };
        struct EnqueueSignalBeforeWaitForEvent { using Value = bool; static constexpr unsigned kIndex = 92; };
        struct ScheduleSignalBeforeWaitForEvent { using Value = bool; static constexpr unsigned kIndex = 93; };
        struct EnableUMA { using Value = bool; static constexpr unsigned kIndex = 94; };
        struct EnableCacheCoherentUMA { using Value = bool; static constexpr unsigned kIndex = 95; };
        struct MaximumHostBufferSize { using Value = uint32_t; static constexpr unsigned kIndex = 96; };
        struct NumEncoderThreads { using Value = uint32_t; static constexpr unsigned kIndex = 97; };
        struct ThreadedEncodingQueueSize { using Value = uint32_t; static constexpr unsigned kIndex = 98; };
        struct CommandBufferTargetLength { using Value = uint32_t; static constexpr unsigned kIndex = 99; };
        struct CommandBufferMaximumLength { using Value = uint32_t; static constexpr unsigned kIndex = 100; };
        struct CommandBufferPerFrameLimit { using Value = uint32_t; static constexpr unsigned kIndex = 101; };
        struct MaxDrawsPerEncoder { using Value = uint32_t; static constexpr unsigned kIndex = 102; };
        struct CleanupBindingThreshold { using Value = uint32_t; static constexpr unsigned kIndex = 103; };
        struct QueueMaxCommandBufferCount { using Value = uint32_t; static constexpr unsigned kIndex = 104; };
        struct VRAMBudgetLimitMegabytes { using Value = uint32_t; static constexpr unsigned kIndex = 105; };
        struct VRAMBudgetReserveMegabytes { using Value = uint32_t; static constexpr unsigned kIndex = 106; };
        struct MaxBufferBlitAsComputeBlitSize { using Value = uint64_t; static constexpr unsigned kIndex = 107; };
        struct MetalMaxQueuedPresentOperations { using Value = uint32_t; static constexpr unsigned kIndex = 108; };
        struct NumCommandsToFlush { using Value = uint32_t; static constexpr unsigned kIndex = 109; };
        // The only string option; its text is kept in mShadersWithPMAStall and its mValues slot
        // stays unused.
        struct ShadersWithPMAStall { using Value = std::string; static constexpr unsigned kIndex = 110; };
        struct CommandBufferTimeout { using Value = uint32_t; static constexpr unsigned kIndex = 111; };
        struct SharedStagingBufferSizePower { using Value = uint32_t; static constexpr unsigned kIndex = 112; };
        struct EnableDebugGroups { using Value = bool; static constexpr unsigned kIndex = 113; };
        struct AllowR11G11B10FloatUAVTypedLoad { using Value = bool; static constexpr unsigned kIndex = 114; };
    };

    // Chooses which visitor overload reads an option and how SetRaw narrows its value.
    enum class Kind : uint8_t
    {
        Bool,
        UInt32,
        UInt64,
        String,
    };

    // Reading conditions of the registry visitor.
    enum Condition : uint8_t
    {
        // kAlways carries no bits, so every check in ConditionHolds passes for it.
        kAlways = 0,
        kNeedsMetal = 1,       // the API option is Metal
        kNeeds8Clear = 2,      // ExplicitAPIFrontEnd is false
        kNeeds8Set = 4,        // ExplicitAPIFrontEnd is true
        kNeedsPMAAllowed = 8,  // AllowPMAStallWorkaround is true
        // Checked before every other bit, so a row that has it is skipped however its other bits
        // read.
        kNotRead = 0x80,       // no registry value
    };

    // How an option's default is found.
    enum DefaultRule : uint8_t
    {
        // Uses the row's defaultValue as it stands.
        kDefaultConstant,
        // 1 when the API slot holds Vodir3D::API::NVN, otherwise 0.
        kDefaultAPIIsNVN,
        // 1 when the API slot holds Vodir3D::API::Vulkan, otherwise 0.
        kDefaultAPIIsVulkan,
        // Copies the current ExplicitAPIFrontEnd value.
        kDefaultCopy8,
        // Copies the current GPUConfigFlag value.
        kDefaultCopy2,
        // 1 when ForceEmulateD3D12Fence is 0, and 0 otherwise.
        kDefaultNot88,
    };

    // One row of the option table in K3DConfig.cpp.
    struct OptionInfo
    {
        // Equals the tag struct's kIndex and must rise strictly from row to row.
        uint8_t index;
        Kind kind;
        const char* name;
        const char* key;     // registry name without the group prefix, or null when not read
        bool metalPrefix;    // the key takes the "Metal" prefix
        // A bitwise combination of Condition values, which is why it is a plain byte rather than
        // the enum.
        uint8_t condition;
        DefaultRule rule;
        // Used only by kDefaultConstant; the other rules replace it. Bools use 0 or 1.
        uint64_t defaultValue;
        // Registry numbers outside [min, max] are clamped (max 0: any value is accepted).
        uint64_t min;
        uint64_t max;
    };

    // The option with that presence index, or null (31 to 48 belong to none).
    static const OptionInfo* GetOptionInfo(unsigned index);

    // The bound is the bitset's 128 rather than kIndexCount, so indices 115 to 127 return false
    // instead of failing.
    bool IsPresent(unsigned index) const { return index < 128 && mPresent.test(index); }
    // std::bitset::set throws std::out_of_range for an index of 128 or more.
    void SetPresent(unsigned index, bool present = true) { mPresent.set(index, present); }
    // Raw value of a numeric or boolean option (bools are 0 or 1).
    uint64_t GetRaw(unsigned index) const { return index < kIndexCount ? mValues[index] : 0; }
    // Stores without touching the presence bit.
    void SetRaw(unsigned index, uint64_t value);

    // The index is a compile-time constant inside mValues, so there is no run-time bound check.
    // Bools come back from their 0 or 1 slot, and the string is returned by value.
    template <typename Option> typename Option::Value Get() const
    {
        if constexpr (std::is_same_v<typename Option::Value, std::string>)
            return mShadersWithPMAStall;
        else
            return static_cast<typename Option::Value>(mValues[Option::kIndex]);
    }
    // Tells whether the option was set by SetOption or found in the registry, as opposed to
    // holding a default.
    template <typename Option> bool IsPresent() const { return IsPresent(Option::kIndex); }
    // Stores the value and marks the option present.
    template <typename Option> void SetOption(const typename Option::Value& value)
    {
        // The string branch is chosen at compile time, so SetRaw never sees a string option.
        if constexpr (std::is_same_v<typename Option::Value, std::string>)
            mShadersWithPMAStall = value;
        else
            SetRaw(Option::kIndex, uint64_t(value));
        // Marking the option present stops UpdateDefaultValues from replacing the value.
        SetPresent(Option::kIndex);
    }
    // The option's registry value name; valid for the life of the process.
    template <typename Option> static const char* RegistryKey() { return RegistryKey(Option::kIndex); }
    // Null for unknown indices and for options that have no registry value.
    static const char* RegistryKey(unsigned index);

    // Gives every option whose presence bit is clear its default, in index order.
    void UpdateDefaultValues();

    // Reads the registry overrides of the named options, in index order.
    void VisitOptions(SetK3DConfigFromRegistryVisitor& visitor);

    // Compares the presence bits, all 115 slots (including the unused ones, which stay 0 because
    // SetRaw ignores them) and the string. Two configs with equal values therefore still differ if
    // one of them has the option marked present and the other does not.
    bool operator==(const K3DConfig& other) const = default;

  private:
    // Evaluates a row's condition bits against the values held at the time of the call.
    bool ConditionHolds(uint8_t condition) const;

    // Sized to 128, wider than kIndexCount; only indices that belong to an option are ever set by
    // the shown code.
    std::bitset<128> mPresent;
    // Indexed directly by presence index; the gap slots and the string option's slot stay 0.
    uint64_t mValues[kIndexCount] = {};
    // The value of ShadersWithPMAStall, cleared by UpdateDefaultValues when the option is absent.
    std::string mShadersWithPMAStall;
};

// The record handed to the device factory: a configuration and one 16-bit value passed through unchanged.
struct Vodir3DConfig : K3DConfig
{
    // Copied into the record unchanged and compared by operator== like every other field.
    uint16_t passThrough = 0;

    // Also compares the K3DConfig base, so records match only when both the configuration and
    // passThrough are equal.
    bool operator==(const Vodir3DConfig& other) const = default;
};
