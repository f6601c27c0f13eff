/*
 * Probes the Metal device and fills the capability tables. FillSampleCountTable maps each
 * requested sample count to a supported one, and HasRenderbufferSupport checks counts against that
 * table. InitCaps turns the supported feature sets and the OS version into feature bits,
 * capability bits, numeric limits and alignments, then passes them to SetCaps. InitCaps reads
 * sampleCountTable, so the table must be filled first.
 */
#include "Metal/CMetalDevice.h"

#include "MTLPixelFormatInfo.h"

#include <algorithm>
#include <array>
#include <bitset>

namespace
{
// Packs major, minor and patch into one word so versions compare as integers; 10.3 gives
// 0x300A0300. Minor and patch must stay below 256.
constexpr uint32_t OSVersion(uint32_t major, uint32_t minor, uint32_t patch = 0)
{
    return 0x30000000u + (major << 16) + (minor << 8) + patch;
}

// Last feature set index that InitCaps probes.
constexpr unsigned kHighestFeatureSet = 16;
} // namespace

void CMetalDevice::FillSampleCountTable()
{
    sampleCountTable[0] = 1;
    unsigned smallest = 0; // smallest supported count of at least 2
    // Entry n-1 ends up as the largest supported count not above n. With support for 1, 2, 4 and
    // 8, request 3 maps to 2, requests 5 to 7 map to 4, and requests 9 to 32 map to 8.
    for (unsigned n = 2; n <= 32; ++n)
    {
        const bool supported = mMetalDevice.supportsTextureSampleCount(n);
        // An unsupported count copies the previous entry; if nothing above 1 is supported, every
        // entry stays 1.
        sampleCountTable[n - 1] = supported ? uint8_t(n) : sampleCountTable[n - 2];
        if (supported && smallest == 0)
            smallest = n;
    }
    // Requests below the smallest multisample count round up to it.
    for (unsigned n = 2; smallest >= 3 && n < smallest; ++n)
        sampleCountTable[n - 1] = uint8_t(smallest);
}

// Counts 0 and 1 always pass. Higher counts pass only if the table maps them to themselves, so 3
// fails when it maps to 2, and counts above 32 fail.
bool CMetalDevice::HasRenderbufferSupport(Vodir3D::Format, unsigned sampleCount)
{
    // Every format the device stores can be a target; the sample count decides.
    return sampleCount <= 1 || (sampleCount <= 32 && sampleCountTable[sampleCount - 1] == sampleCount);
}

void CMetalDevice::InitCaps()
{
    const uint32_t os = MTLSystemOSVersion();
    const Vodir3DConfig& config = GetConfig();
    const bool noGeometryAsCompute = config.Get<K3DConfig::Mtl::DisableGeometryShadersAsCompute>();

    // Driver workarounds: the Metal backend keeps the low 24 of the first set; uploads from buffers prefer
    // the CPU.
    mDriverWorkarounds[0] &= 0xFFFFFFull;
    mDriverWorkarounds[1] &= ~0x1Full;
    mDriverWorkarounds[1] |= 1ull << 50;

    uint32_t featureSets = 0;
    unsigned highest = 0;
    // Each supported feature set sets its bit in the mask. highest is the largest supported index
    // from 1 up and stays 0 when only set 0, or no set, is supported.
    for (unsigned set = 0; set <= kHighestFeatureSet; ++set)
    {
        if (mMetalDevice.supportsFeatureSet(MTLFeatureSet(set)))
        {
            featureSets |= 1u << set;
            if (set >= 1)
                highest = set;
        }
    }
    auto has = [&](unsigned set) { return (featureSets >> set & 1) != 0; };
    auto anyOf = [&](unsigned first, unsigned last)
    {
        for (unsigned set = first; set <= last; ++set)
            if (has(set))
                return true;
        return false;
    };

    // Bits 0 to 16 of the feature word are the feature-set mask itself; the higher bits come from
    // set ranges and OS checks.
    uint64_t features = featureSets;
    if (highest > 4)
        features |= 1ull << 28;
    if (anyOf(8, 11))
        features |= 1ull << 29;
    if (anyOf(12, 16))
        features |= 1ull << 30;
    features |= 1ull << kFeaturePacked16BitColor;
    if (os >= OSVersion(11, 0))
        features |= (1ull << kFeatureOneComponentVertexFormats) | (1ull << kFeatureCaptureScopes) |
                    (1ull << kFeatureDebugGroups);
    if (os >= OSVersion(10, 0))
        features |= 1ull << kFeatureUntrackedResources;
    if (os >= OSVersion(10, 3))
        features |= 1ull << kFeatureTimedPresents;
    if (has(11) && os >= OSVersion(11, 0))
        features |= 1ull << kFeatureNonUniformThreadgroups;
    if (has(4))
        features |= 1ull << 44;
    if (os >= OSVersion(12, 1))
        features |= (1ull << kFeatureMaxTotalThreadsPerThreadgroup) | (1ull << kFeatureConcurrentCompute);

    std::bitset<64> caps;
    // These bits are set unconditionally, before the ones that depend on feature sets, the OS or
    // the config.
    for (unsigned bit : {1,  2,  6,  9,  10, 11, 14, 16, 17, 20, 22, 27, 29, 30, 33, 34,
                         37, 39, 40, 41, 42, 43, 44, 45, 46, 47, 53, 54, 56, 60, 61, 62})
        caps.set(bit);
    caps.set(12, has(11));
    caps.set(21, os >= OSVersion(11, 0));
    for (unsigned bit : {23, 24, 25, 26})
        caps.set(bit, has(4));
    caps.set(36, has(4) && highest > 6);
    caps.set(38, has(4) && highest > 6);
    caps.set(35, !noGeometryAsCompute);
    caps.set(58, !noGeometryAsCompute);
    caps.set(57, mMetalDevice.areRasterOrderGroupsSupported());
    caps.set(59, has(16) && !noGeometryAsCompute);
    caps.set(63, config.Get<K3DConfig::Mtl::AllowHalfFloats>());

    std::array<int, kCapabilityLimits> limits{};
    // Limits depend on highest: for example, highest 4 gives limits[0] 8 and, with set 4 present,
    // limits[4] 16384.
    const bool family1 = highest == 0 || highest == 2 || highest == 5 || highest == 8 || highest == 12;
    limits[0] = family1 ? 4 : 8;
    limits[1] = 31;
    limits[2] = 8;
    // The largest supported sample count up to 32, taken from the table's last entry.
    limits[3] = sampleCountTable[31];
    limits[4] = has(4) ? 16384 : (highest < 2 ? 4096 : 8192);
    limits[5] = 2048;
    for (unsigned i = 6; i <= 12; ++i)
        limits[i] = 32;
    limits[21] = -8;
    limits[22] = 7;
    limits[23] = -8;
    limits[24] = 7;
    limits[25] = has(4) ? 1 : 4;
    limits[26] = 0;
    const std::array<float, 2> floats{16.0f, 511.0f};

    linearRowAlignment = os < OSVersion(10, 0) ? 64 : 1;
    // Threadgroup memory defaults to 16352 bytes and rises to 16384 or 32768 for some highest
    // values. It becomes 65536 whenever set 11 is present on OS 12.1 or later.
    if (highest == 4 || highest == 7 || highest == 10 || highest == 14)
        threadgroupMemoryLimit = 16384;
    else if (highest == 11 || highest == 15)
        threadgroupMemoryLimit = 32768;
    else
        threadgroupMemoryLimit = 16352;
    if (has(11) && os >= OSVersion(12, 1))
        threadgroupMemoryLimit = 65536;
    maxBufferArguments = 31;
    linearTextureAlignment = 0;
    // Takes the largest alignment the device reports for the three 32-bit single-channel formats.
    for (MTLPixelFormat format : {MTLPixelFormatR32Uint, MTLPixelFormatR32Sint, MTLPixelFormatR32Float})
        linearTextureAlignment =
            std::max(linearTextureAlignment,
                     uint32_t(mMetalDevice.minimumLinearTextureAlignmentForPixelFormat(format)));
    maxViewports = has(16) ? 16 : 1;
    metalFeatureBits = features;
    resourceLimits[0] = 32767;
    resourceLimits[1] = 16;
    resourceLimits[2] = 16;
    resourceLimits[3] = 268435456;

    SetCaps(caps, limits, floats);

    // Driver workaround 32 (never kept in the first set here unless the process overrides it) or no GPU family
    // 3: the wider feature word.
    const bool workaround32 = Vodir3DDeviceInfo::HasDriverBug(mDriverWorkarounds, 32);
    // The two values differ only in bit 0x200. Bit 0x80 is added when caps bit 21 is clear, which
    // happens before OS 11.0.
    mShaderFeatures = workaround32 || !has(4) ? 0x7F70 : 0x7D70;
    if (!caps.test(21))
        mShaderFeatures |= 0x80;
}
