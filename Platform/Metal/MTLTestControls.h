#pragma once

// Test surface of the GPU interface stand-in: what the platform would decide (feature sets, sample counts, the OS
// version, whether a drawable is available), the compile markers, pausing the GPU worker, and reading back the
// command log and validation messages of a device.

#include "MTLCommandLog.h"
#include "MTLDevice.h"

#include <string>
#include <vector>

// Settings a new system device is made with.
struct MTLDeviceSettings
{
    std::string name = "Headless GPU";
    uint32_t featureSets = 0x1FFFF;                     // bit n: MTLFeatureSet n is supported (iOS 0-16)
    uint32_t sampleCounts = (1u << 1) | (1u << 2) | (1u << 4); // bit n: n samples are supported
    bool rasterOrderGroups = true;
    NSUInteger linearTextureAlignment = 16;
    uint64_t recommendedMaxWorkingSetSize = 1ull << 30;
    bool programmableSamplePositions = false;
    NSUInteger readWriteTextureSupport = 0; // MTLReadWriteTextureTier
    NSUInteger maxBufferLength = 256ull << 20;
    NSUInteger maxThreadgroupMemoryLength = 16384;
    MTLSize maxThreadsPerThreadgroup{512, 512, 512};
    NSUInteger argumentBuffersSupport = 0; // MTLArgumentBuffersTier
    NSUInteger maxArgumentBufferSamplerCount = 16;
};

class MTLTestControls
{
  public:
    // Back to the defaults: settings above, system device available, iOS 12.1.0, no markers, drawables
    // available, visibility samples 0, GPU running, empty default library.
    static void Reset();

    static void SetDeviceSettings(const MTLDeviceSettings& settings);
    static MTLDeviceSettings GetDeviceSettings();
    static void SetSystemDeviceAvailable(bool available);
    // After `count` more requests that return the system device, the device becomes unavailable (a negative
    // count: no limit, the default).
    static void SetSystemDeviceRequestsLeft(int count);
    static void SetOSVersion(uint32_t encodedVersion);

    // A source containing the error marker fails to compile; one containing the warning marker compiles with a
    // warning. Empty markers never match.
    static void SetCompileMarkers(const std::string& errorMarker, const std::string& warningMarker);
    // Functions of the application's default library (`newDefaultLibrary` returns null while there are none).
    static void SetDefaultLibraryFunctions(const std::vector<MetalStandIn::FunctionDeclaration>& functions);

    static void SetNextDrawableAvailable(bool available);
    // Samples that each draw adds to its visibility-result counter (counting mode) or writes as 1 (boolean mode).
    static void SetVisibilitySamplesPerDraw(uint64_t samples);

    // The GPU worker stops taking command buffers while paused; buffers committed meanwhile wait.
    static void PauseGPU();
    static void ResumeGPU();
    // Waits until every committed command buffer has completed (the GPU must not be paused).
    static void WaitUntilGPUIdle();

    // Buffers and textures (texture views included) alive in the process now.
    static int64_t GetLiveBufferCount();
    static int64_t GetLiveTextureCount();

    // Devices keep every command record for TakeCommandLog (the default, and after Reset); a program that reads
    // no log turns that off (the file of VODIR_METAL_COMMAND_LOG is written either way).
    static void SetCommandLogKept(bool kept);
    static std::vector<MTLCommandRecord> TakeCommandLog(MTLDevice device);
    static std::vector<std::string> TakeValidationMessages(MTLDevice device);
};
