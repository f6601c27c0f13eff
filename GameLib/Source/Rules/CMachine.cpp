/*
 * Gathers the device facts the rules test into four name-keyed maps: numbers, number lists,
 * strings and flags. The full constructor runs the gathering steps in a fixed order; each assigns
 * into the maps, so a later step replaces a same-named string or number from an earlier one, and
 * the bundle's information dictionary, added last, has the final say. One process-wide machine
 * sits behind a function-local pointer: GetDefaultMachine builds it on first use and
 * RefreshDefaultMachine replaces it. The language and renderer-change properties come from the
 * rules host, so they appear only when the host is set before the machine is built.
 */
#include "Rules/CMachine.h"

#include "Application/CVodirInfo.h"
#include "Core/CVodirGPU.h"
#include "Display/CVodirDisplayManager.h"
#include "Files/CVodirFolders.h"
#include "Rules/CGameRulesLoader.h"
#include "Strings/CVodirLanguage.h"
#include "System/CSystemUtilities.h"

#include "NBundle.h"
#include "NNumber.h"
#include "NSystemUtilities.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>

namespace Rules
{
namespace
{
// A function-local static, so the machine is built on first use rather than during static
// initialisation.
std::unique_ptr<CMachine>& DefaultMachine()
{
    static std::unique_ptr<CMachine> sMachine;
    return sMachine;
}

// The last space-separated word, or the whole text when it has none.
NString LastWord(const NString& text)
{
    // Example: "2.1 Metal 42" gives "42"; a text ending in a space, such as "a b ", comes back
    // whole.
    const std::string& utf8 = text.GetStdString();
    const size_t space = utf8.rfind(' ');
    if (space == std::string::npos || space + 1 == utf8.size())
        return text;
    return NString(utf8.substr(space + 1));
}
} // namespace

CMachine::CMachine()
{
    // Order matters: later steps replace same-named values written by earlier ones.
    SetVodirInfoProperties();
    SetOSProperties();
    SetBasicHardwareProperties();
    SetGPUProperties(CVodirGPU::GetCurrentGPU());
    SetDateProperties();
    SetPlatformSpecificProperties();
    AddDictionaryEntries(NBundle::GetMain().GetInfoDictionary());
}

CMachine::CMachine(EmptyTag) {}

CMachine& CMachine::GetDefaultMachine()
{
    if (!DefaultMachine())
        DefaultMachine() = std::make_unique<CMachine>();
    return *DefaultMachine();
}

CMachine& CMachine::RefreshDefaultMachine()
{
    // The old machine is destroyed before the new one is built, so any reference taken from an
    // earlier call no longer refers to a live object.
    DefaultMachine().reset();
    DefaultMachine() = std::make_unique<CMachine>();
    return *DefaultMachine();
}

uint64_t CMachine::GetNumber(const NString& name) const
{
    const auto found = mNumbers.find(name);
    // A missing name and a stored 0 read the same.
    return found != mNumbers.end() ? found->second : 0;
}

const std::vector<uint64_t>& CMachine::GetNumberList(const NString& name) const
{
    const auto found = mNumberLists.find(name);
    // The empty list is a member, so the returned reference stays valid as long as this machine
    // does.
    return found != mNumberLists.end() ? found->second : mEmptyNumberList;
}

const NString& CMachine::GetString(const NString& name) const
{
    const auto found = mStrings.find(name);
    return found != mStrings.end() ? found->second : mEmptyString;
}

bool CMachine::GetFlag(const NString& name) const
{
    // Flags are stored only when set, so presence alone means true.
    return mFlags.count(name) != 0;
}

uint64_t CMachine::GetVersionsAsSingleNumber(uint64_t major, uint64_t minor, uint64_t patch)
{
    // Each field is 20 bits wide, so a minor of 2^20 or more spills into the major's field.
    // Example: 1, 2, 3 gives 1099511627776 + 2097152 + 3 = 1099513724931.
    return (major << 40) + (minor << 20) + patch;
}

uint32_t CMachine::DateToValue(int64_t year, uint32_t month, uint32_t day, const NString& timeZone)
{
    // Every year before 2001 gives 0 and every year after 2137 saturates, so clamping keeps the result
    // and keeps the calendar arithmetic small.
    year = std::clamp<int64_t>(year, 1900, 2300);
    NGregorianDate date;
    date.year = int32_t(year);
    // Only the low 8 bits are kept, so a month of 257 is read as 1.
    date.month = int32_t(uint8_t(month));
    date.day = int32_t(uint8_t(day));
    const NTime seconds = NDate(date, timeZone).GetTime();
    // The negated test also sends NaN to 0, along with every time at or before the reference
    // moment.
    if (!(seconds > 0.0))
        return 0;
    if (seconds >= 4294967295.0)
        return UINT32_MAX;
    return uint32_t(seconds);
}

void CMachine::SetVodirInfoProperties()
{
    const CVodirInfo* info = CVodirInfo::Get();
    // Without the application information no InfoPlist strings are added.
    if (info == nullptr)
        return;
    for (const NString& key : info->GetDictionaryKeys("InfoPlist"))
        mStrings[key] = info->GetValueFromDictionary("InfoPlist", key);
}

void CMachine::SetOSProperties()
{
    mStrings["OS_name"] = "iOS";
    // Negative version parts are clamped to 0.
    const uint64_t major = uint64_t(std::max(0, CSystemUtilities::GetSystemVersionMajor()));
    const uint64_t minor = uint64_t(std::max(0, CSystemUtilities::GetSystemVersionMinor()));
    const uint64_t patch = uint64_t(std::max(0, CSystemUtilities::GetSystemVersionPatch()));
    mNumbers["OS_version_major"] = major;
    mNumbers["OS_version_minor"] = minor;
    mNumbers["OS_version_bug_fix"] = patch;
    // Example: 17.2.1 gives 17 * 65536 + 2 * 256 + 1 = 1114625; a minor or patch of 256 or more
    // overlaps the next field.
    mNumbers["OS_version_combined"] = major * 65536 + minor * 256 + patch;
    mNumbers["OS_version"] = GetVersionsAsSingleNumber(major, minor, patch);
    if (CGameRulesLoader::sRulesHost != nullptr)
        mStrings["OS_Language"] = CGameRulesLoader::sRulesHost->GetRulesLanguageName();
    mStrings["System_Language"] =
        CVodirLanguage::GetISO639LanguageCodeFromISOCode(CVodirLanguage::GetSystemLanguage());
}

void CMachine::SetBasicHardwareProperties()
{
    mStrings["CPU_ID"] = CSystemUtilities::GetCPUBrandString();
    mNumbers["CPU_speed_MHz"] = NSystemUtilities::GetCPUSpeed(1000000);
    const uint32_t logical = NSystemUtilities::GetCPUCount(false);
    const uint32_t physical = NSystemUtilities::GetCPUCount(true);
    mNumbers["CPU_cores"] = logical;
    mNumbers["CPU_physical_cores"] = physical;
    // Set only when there are fewer physical cores than logical ones.
    if (physical < logical)
        mFlags.insert("CPU_has_hyperthreading");
    mNumbers["RAM"] = NSystemUtilities::GetSystemRAM();

    uint64_t total = 0;
    uint64_t available = 0;
    const NFile support = CVodirFolders::GetAppSupport();
    struct statvfs volume = {};
    // f_blocks and f_bavail count f_frsize-sized blocks; f_bavail is the space open to
    // unprivileged processes. An invalid folder or a failed statvfs leaves both sizes at 0.
    if (support.IsValid() && statvfs(support.GetPathUTF8().c_str(), &volume) == 0)
    {
        total = uint64_t(volume.f_blocks) * uint64_t(volume.f_frsize);
        available = uint64_t(volume.f_bavail) * uint64_t(volume.f_frsize);
    }
    mNumbers["Storage_Total"] = total;
    mNumbers["Storage_Free"] = available;
    mNumbers["Attached_Display_Count"] = CVodirDisplayManager::CountPickableDisplays();
}

void CMachine::SetGPUProperties(const CVodirGPU* gpu)
{
    if (gpu == nullptr)
        return;
    // The GPU description keeps no separate mark for OpenGL facts; any of them counts.
    const bool hasGL = gpu->glCoreVersion != 0 || gpu->glVendorVersion != 0 || gpu->glRenderer.IsNotEmpty() ||
                       gpu->glVendor.IsNotEmpty() || gpu->glVersion.IsNotEmpty();
    // Without OpenGL facts these strings are emptied rather than left alone, so a regeneration
    // clears values from an earlier GPU.
    mStrings["OpenGL_renderer"] = hasGL ? gpu->glRenderer : NString();
    mStrings["OpenGL_vendor"] = hasGL ? gpu->glVendor : NString();
    mStrings["OpenGL_provider"] = hasGL ? NString(CVodirGPU::ProviderEnumToString(gpu->provider)) : NString();
    mStrings["GPU_vendor"] = CVodirGPU::VendorEnumToString(gpu->vendor);
    mStrings["GPU_driver_provider"] = CVodirGPU::ProviderEnumToString(gpu->provider);
    mStrings["GPU_driver_kernel_module"] = CVodirGPU::KernelModuleEnumToString(gpu->kernelModule);
    mStrings["GPU_PCI_device_name"] = gpu->deviceName;
    mStrings["GPU_PCI_enclosure_name"] = gpu->enclosureName;
    mStrings["GPU_PCI_enclosure_vendor_name"] = gpu->enclosureVendorName;
    mStrings["GPU_PCI_model"] = gpu->modelName;
    mNumbers["GPU_PCI_id"] = gpu->pciDeviceId;
    mNumbers["GPU_PCI_vendor_id"] = gpu->pciVendorId;
    mStrings["GPU_renderer"] = gpu->rendererName;
    if (gpu->isExternal)
        mFlags.insert("GPU_is_external");

    if (hasGL)
    {
        mStrings["Driver_version"] = LastWord(gpu->glVersion);
        // The core version holds the major from bit 8 up and the minor in bits 4 to 7: 0x410 gives
        // 4 and 1. The vendor version holds the major above bit 32, the minor in bits 16 to 31 and
        // the fix in bits 0 to 15.
        const uint64_t v = gpu->glCoreVersion;
        const uint64_t w = gpu->glVendorVersion;
        const uint64_t vendorMajor = w >> 32;
        const uint64_t vendorMinor = (w >> 16) & 0xFFFF;
        const uint64_t vendorFix = w & 0xFFFF;
        // The same values are written under both prefixes.
        for (const char* prefix : {"OpenGL_core_", "OpenGL_"})
        {
            const NString p(prefix);
            mNumbers[p + "version_major"] = v >> 8;
            mNumbers[p + "version_minor"] = (v >> 4) & 0xF;
            mNumbers[p + "version_combined"] = v;
            mNumbers[p + "vendor_major"] = vendorMajor;
            mNumbers[p + "vendor_minor"] = vendorMinor;
            mNumbers[p + "vendor_fix"] = vendorFix;
            mNumbers[p + "vendor_version"] = GetVersionsAsSingleNumber(vendorMajor, vendorMinor, vendorFix);
        }
        mNumbers["OpenGL_max_texture_units"] = 8;
    }

    // Megabytes to bytes.
    mNumbers["VRAM"] = uint64_t(gpu->vramMegabytes) * 1048576;
    mNumbers["Vulkan_api_version"] = gpu->vulkanApiVersion;
    const uint32_t u = gpu->vulkanDriverVersion;
    mNumbers["vulkan_driver_version_raw"] = u;
    uint64_t major = 0, minor = 0, patch = 0;
    // AMD and Intel: a 10-bit major, a 10-bit minor and a 12-bit patch, so (2 << 22) | (1 << 12) |
    // 5 = 8392709 gives 2.1.5. NVIDIA keeps an 8-bit minor at bits 14 to 21 and a patch of 0;
    // every other vendor reads 0.0.0.
    if (gpu->vendor == CVodirGPU::kVendorAMD || gpu->vendor == CVodirGPU::kVendorIntel)
    {
        major = u >> 22;
        minor = (u >> 12) & 0x3FF;
        patch = u & 0xFFF;
    }
    else if (gpu->vendor == CVodirGPU::kVendorNVIDIA)
    {
        major = u >> 22;
        minor = (u >> 14) & 0xFF;
    }
    mNumbers["vulkan_driver_version_major"] = major;
    mNumbers["vulkan_driver_version_minor"] = minor;
    mNumbers["vulkan_driver_version_patch"] = patch;
    mNumbers["vulkan_driver_version"] = GetVersionsAsSingleNumber(major & 0x3FF, minor, patch);

    // Runs after every value above, so it has the last word on any name it writes.
    gpu->AssignSpecificationProperties(mNumbers, mStrings, mFlags);
    if (CGameRulesLoader::sRulesHost != nullptr && CGameRulesLoader::sRulesHost->HasRendererChanged())
        mFlags.insert("renderer_has_changed");
}

void CMachine::RegenerateGPUProperties(const CVodirGPU& gpu)
{
    // Flags from the earlier GPU stay, as do the driver and OpenGL numbers when the new GPU has no
    // OpenGL facts, since those are written only in that case.
    SetGPUProperties(&gpu);
}

void CMachine::SetDateProperties(const NDate& now, const NString& timeZone)
{
    const NGregorianDate today = now.GetDate(timeZone);
    // Negative date parts are clamped to 0.
    mNumbers["Day"] = uint64_t(std::max(0, today.day));
    mNumbers["Month"] = uint64_t(std::max(0, today.month));
    mNumbers["Year"] = uint64_t(std::max(0, today.year));
    mNumbers["Day_Of_Week"] = uint64_t(std::max(0, now.GetDayOfWeek(timeZone)));
    // The seconds value of local midnight today, through DateToValue.
    mNumbers["Date"] = DateToValue(today.year, uint32_t(today.month), uint32_t(today.day), timeZone);
}

void CMachine::SetPlatformSpecificProperties()
{
    mStrings["Model_Name"] = CSystemUtilities::GetModelName();
}

void CMachine::AddDictionaryEntries(const NDictionary& dictionary)
{
    dictionary.ForEach(
        [this](const NString& key, const NVariant& value)
        {
            // Types are tried in this order and the first match wins. A false boolean adds nothing
            // and removes no existing flag; a negative integer wraps, so -1 is stored as 2^64 - 1.
            if (const NString* text = value.GetValue<NString>())
                mStrings[key] = *text;
            else if (const bool* flag = value.GetValue<bool>())
            {
                if (*flag)
                    mFlags.insert(key);
            }
            else if (const int64_t* number = value.GetValue<int64_t>())
                mNumbers[key] = uint64_t(*number);
            else if (const int32_t* small = value.GetValue<int32_t>())
                mNumbers[key] = uint64_t(int64_t(*small));
            else if (const uint64_t* unsignedNumber = value.GetValue<uint64_t>())
                mNumbers[key] = *unsignedNumber;
            else if (const double* real = value.GetValue<double>())
                mNumbers[key] = uint64_t(NNumber(*real).GetInt64());
        });
}
} // namespace Rules
