/*
 * Checks how CMachine turns OS, date, bundle-dictionary and GPU facts into named numbers, strings,
 * flags and number lists that rules read back through GetNumber, GetString, GetFlag and
 * GetNumberList. Each test fills the fixture's mMachine through one Set… or Add… call and reads
 * keys back, so the expected values pin down the encodings: versions packed into 20-bit fields,
 * dates as seconds from the 2001 reference instant to a local midnight, and sizes in bytes. Host
 * facts such as the language come from the fixture's mHost. The last test gathers the real device
 * through the shared default machine.
 */
#include "RulesFixture.h"

#include "Core/CVodirGPU.h"
#include "System/CSystemUtilities.h"

#include "NArray.h"

namespace RulesMachineTests
{
using Rules::CMachine;

class Machine : public RulesFixture
{
};

TEST_F(Machine, AbsentNamesReadEmpty)
{
    // A name that was never set reads back as zero, an empty string, false or an empty list, and
    // no lookup fails.
    EXPECT_EQ(mMachine.GetNumber("RAM"), 0u);
    EXPECT_TRUE(mMachine.GetString("Model_Name").IsEmpty());
    EXPECT_FALSE(mMachine.GetFlag("GPU_is_external"));
    EXPECT_TRUE(mMachine.GetNumberList("Anything").empty());
}

TEST_F(Machine, SystemVersionScales)
{
    // The override holds major 12, minor 4 and bug fix 1 in one byte each, and it is reset right
    // after SetOSProperties reads it so it does not leak into later tests.
    CSystemUtilities::SetSystemVersionForTesting(0x0C0401);
    mHost.mLanguage = "fr_CA";
    mMachine.SetOSProperties();
    CSystemUtilities::SetSystemVersionForTesting(0);
    // OS_version gives each part 20 bits, while OS_version_combined keeps one byte per part:
    // 12*65536 + 4*256 + 1 = 787457.
    EXPECT_EQ(mMachine.GetNumber("OS_version"), (12ull << 40) + (4ull << 20) + 1);
    EXPECT_EQ(mMachine.GetNumber("OS_version_combined"), 12u * 65536 + 4 * 256 + 1);
    EXPECT_EQ(mMachine.GetNumber("OS_version_bug_fix"), 1u);
    EXPECT_EQ(mMachine.GetString("OS_name"), "iOS");
    EXPECT_EQ(mMachine.GetString("OS_Language"), "fr_CA");
}

TEST_F(Machine, DatesAreLocalMidnightsSince2001)
{
    // Each case gives a date, a zone and the seconds from the 2001-01-01 UTC instant to that day's
    // local midnight, clamped to the uint32_t range: Tokyo's Jan 2 midnight is 15:00 UTC on Jan 1,
    // so 86400 - 32400 = 54000.
    const struct
    {
        int64_t year;
        uint32_t month, day;
        const char* zone;
        uint32_t expected;
    } cases[] = {
        {2001, 1, 1, "Asia/Tokyo", 0},                // east of UTC: before the reference instant
        {2001, 1, 2, "Asia/Tokyo", 86400 - 9 * 3600}, //
        {2001, 1, 1, "UTC", 0},                       //
        {2001, 1, 3, "UTC", 2 * 86400},               //
        {2001, 1, 1, "America/New_York", 5 * 3600},   // west of UTC
        {2001, 256 + 2, 1, "UTC", 31 * 86400},        // month taken as 8 bits
        {1999, 6, 1, "UTC", 0},                       //
        {5000, 1, 1, "UTC", UINT32_MAX},              // saturates
        {-7, 1, 1, "UTC", 0},                         //
    };
    // A month of 258 keeps only its low 8 bits, 2, so February 1 lands 31 days in; years before
    // 2001 clamp to 0 and year 5000 clamps to UINT32_MAX.
    for (const auto& c : cases)
        EXPECT_EQ(CMachine::DateToValue(c.year, c.month, c.day, c.zone), c.expected)
            << c.year << " " << c.zone;
}

TEST_F(Machine, DayOfWeekRunsMondayToSunday)
{
    // Noon UTC on this date was a Sunday, which reads as 7 because days run from Monday = 1 to
    // Sunday = 7.
    const NDate sunday(NGregorianDate{2024, 6, 2, 12, 0, 0.0}, "UTC");
    mMachine.SetDateProperties(sunday, "UTC");
    EXPECT_EQ(mMachine.GetNumber("Day_Of_Week"), 7u);
    EXPECT_EQ(mMachine.GetNumber("Day"), 2u);
    EXPECT_EQ(mMachine.GetNumber("Month"), 6u);
    EXPECT_EQ(mMachine.GetNumber("Year"), 2024u);
    // Date holds the same encoding DateToValue gives for that local day.
    EXPECT_EQ(mMachine.GetNumber("Date"), CMachine::DateToValue(2024, 6, 2, "UTC"));
    mMachine.SetDateProperties(sunday + 86400, "UTC");
    EXPECT_EQ(mMachine.GetNumber("Day_Of_Week"), 1u);
}

TEST_F(Machine, BundleEntriesComeLast)
{
    // Both values are set before the merge, so the reads below show which source wins for each
    // kind.
    mMachine.SetNumber("RAM", 3ull << 30);
    mMachine.SetFlag("Tablet");
    mMachine.AddDictionaryEntries(NDictionary{{"RAM", NVariant(int64_t(512))},
                                              {"Negative", NVariant(int64_t(-1))},
                                              {"Tablet", NVariant(false)},
                                              {"Retina", NVariant(true)},
                                              {"Dark", NVariant(false)},
                                              {"Model_Name", NVariant(NString("iPad99,1"))},
                                              {"List", NVariant(NArray())}});
    // Dictionary numbers replace earlier ones, and -1 reads as UINT64_MAX because the value is
    // stored unsigned.
    EXPECT_EQ(mMachine.GetNumber("RAM"), 512u);
    EXPECT_EQ(mMachine.GetNumber("Negative"), UINT64_MAX);
    // A false boolean entry does not clear a flag already set; only true entries add flags.
    EXPECT_TRUE(mMachine.GetFlag("Tablet"));
    EXPECT_TRUE(mMachine.GetFlag("Retina"));
    EXPECT_FALSE(mMachine.GetFlag("Dark"));
    EXPECT_EQ(mMachine.GetString("Model_Name"), "iPad99,1");
    // A non-numeric entry such as an array yields no number, so it reads as 0.
    EXPECT_EQ(mMachine.GetNumber("List"), 0u);
}

TEST_F(Machine, GPUProperties)
{
    CVodirGPU first;
    first.vendor = CVodirGPU::kVendorNVIDIA;
    first.provider = CVodirGPU::kProviderProprietary;
    first.isExternal = true;
    first.vramMegabytes = 2048;
    // For an NVIDIA GPU these bits read back as major 535, minor 98 and patch 0, so the split
    // differs from the AMD case below, where the usual major<<22, minor<<12, patch layout holds.
    first.vulkanDriverVersion = (535u << 22) | (98u << 14) | 0x3FFF;
    first.glCoreVersion = 0x0410;
    // The vendor version's 16-bit parts are repacked into 20-bit fields: 76<<40 + 3<<20 + 9.
    first.glVendorVersion = (76ull << 32) | (3ull << 16) | 9;
    first.glRenderer = "Renderer One";
    // Driver_version comes out as the part of this text after the dash, 76.3 here.
    first.glVersion = "4.1 Metal - 76.3";
    // renderer_has_changed is taken from the host, not from the GPU record.
    mHost.mRendererChanged = true;
    mMachine.SetGPUProperties(&first);
    EXPECT_EQ(mMachine.GetString("OpenGL_renderer"), "Renderer One");
    EXPECT_EQ(mMachine.GetString("OpenGL_provider"), "proprietary");
    EXPECT_EQ(mMachine.GetString("GPU_vendor"), "nvidia");
    EXPECT_EQ(mMachine.GetString("Driver_version"), "76.3");
    EXPECT_EQ(mMachine.GetNumber("OpenGL_version_major"), 4u);
    EXPECT_EQ(mMachine.GetNumber("OpenGL_core_version_minor"), 1u);
    EXPECT_EQ(mMachine.GetNumber("OpenGL_vendor_version"), (76ull << 40) + (3ull << 20) + 9);
    // VRAM is reported in bytes: 2048 MB << 20.
    EXPECT_EQ(mMachine.GetNumber("VRAM"), 2048ull << 20);
    EXPECT_EQ(mMachine.GetNumber("vulkan_driver_version_major"), 535u);
    EXPECT_EQ(mMachine.GetNumber("vulkan_driver_version_minor"), 98u);
    EXPECT_EQ(mMachine.GetNumber("vulkan_driver_version_patch"), 0u);
    EXPECT_TRUE(mMachine.GetFlag("GPU_is_external"));
    EXPECT_TRUE(mMachine.GetFlag("renderer_has_changed"));

    CVodirGPU second;
    second.vendor = CVodirGPU::kVendorAMD;
    second.vulkanDriverVersion = (2u << 22) | (5u << 12) | 7;
    second.rendererName = "Second";
    // Regeneration replaces the string and number properties, so the OpenGL renderer of the first
    // GPU is gone.
    mMachine.RegenerateGPUProperties(second);
    EXPECT_EQ(mMachine.GetString("GPU_renderer"), "Second");
    EXPECT_EQ(mMachine.GetString("OpenGL_renderer"), "");
    EXPECT_EQ(mMachine.GetNumber("vulkan_driver_version"), (2ull << 40) + (5ull << 20) + 7);
    EXPECT_TRUE(mMachine.GetFlag("GPU_is_external")); // flags are only ever added
}

TEST_F(Machine, GathersThisDevice)
{
    // This reads the real device, so the expectations assume Apple hardware and a clock set to
    // 2024 or later; GetDefaultMachine must return the very object that the refresh filled.
    const CMachine& machine = CMachine::RefreshDefaultMachine();
    EXPECT_GT(machine.GetNumber("RAM"), 0u);
    EXPECT_GE(machine.GetNumber("CPU_cores"), machine.GetNumber("CPU_physical_cores"));
    EXPECT_EQ(machine.GetString("CPU_ID"), "Apple");
    EXPECT_EQ(machine.GetString("GPU_vendor"), "apple");
    EXPECT_FALSE(machine.GetString("Model_Name").IsEmpty());
    EXPECT_GE(machine.GetNumber("Year"), 2024u);
    EXPECT_EQ(&CMachine::GetDefaultMachine(), &machine);
}
} // namespace RulesMachineTests
