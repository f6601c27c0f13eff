/*
 * Gathers machine facts on Linux from sysfs text files, the password database and the host name,
 * and routes every query through GetBrixHostSource. That function returns a source installed with
 * SetBrixHostSource, or else a function-local CBrixLinuxHostSource with the default folders.
 * ReadLine and ListFolder turn missing files and folders into empty strings and empty lists. As a
 * result, absent data falls back to defaults such as zero cache sizes, rather than errors.
 * CountProcessorList and ParseCacheSize turn the kernel's list and size notations into numbers.
 */
#include "System/BrixHostSource.h"

#include <NSystemUtilities.h>

#include <atomic>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Null means the machine's own source is used. SetBrixHostSource only stores the pointer and never
// deletes it.
std::atomic<IBrixHostSource*> gHostSource{nullptr};

// Only the first line is read, with trailing whitespace including the newline removed. An
// unreadable or empty file gives an empty string.
std::string ReadLine(const std::string& path)
{
    std::ifstream stream(path);
    std::string line;
    if (!stream || !std::getline(stream, line))
        return std::string();
    while (!line.empty() && std::isspace(uint8_t(line.back())))
        line.pop_back();
    return line;
}

// Names starting with '.' are skipped, which removes "." and "..". The order is whatever readdir
// yields, unsorted.
std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str()))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// "0-3,8,10-11" counts 7 processors.
uint64_t CountProcessorList(const std::string& list)
{
    uint64_t count = 0;
    std::stringstream stream(list);
    std::string range;
    while (std::getline(stream, range, ','))
    {
        unsigned long first = 0, last = 0;
        const size_t dash = range.find('-');
        try
        {
            first = std::stoul(range.substr(0, dash));
            last = dash == std::string::npos ? first : std::stoul(range.substr(dash + 1));
        }
        catch (...)
        {
            // An unparsable piece is skipped. An empty list such as a missing file gives 0,
            // because stoul throws on an empty string.
            continue;
        }
        // A reversed range such as "5-3" adds nothing.
        if (last >= first)
            count += last - first + 1;
    }
    return count;
}

// "48K", "2048K", "32M" or a plain byte count.
uint64_t ParseCacheSize(const std::string& text)
{
    size_t used = 0;
    uint64_t value = 0;
    try
    {
        // stoull stops at the first non-digit and records its index in used. For "48K", used is 2,
        // the unit is 'K', and the value becomes 49152.
        value = std::stoull(text, &used);
    }
    catch (...)
    {
        // Text with no leading number, including an empty string, gives 0.
        return 0;
    }
    const char unit = used < text.size() ? char(std::toupper(uint8_t(text[used]))) : '\0';
    if (unit == 'K')
        value *= 1024;
    else if (unit == 'M')
        value *= 1024 * 1024;
    else if (unit == 'G')
        value *= 1024ull * 1024 * 1024;
    return value;
}
} // namespace

IBrixHostSource& GetBrixHostSource()
{
    // Built on the first call even when an override is installed, and then kept for the life of
    // the process.
    static CBrixLinuxHostSource sMachine;
    IBrixHostSource* source = gHostSource.load();
    return source != nullptr ? *source : sMachine;
}

void SetBrixHostSource(IBrixHostSource* source)
{
    gHostSource = source;
}

CBrixLinuxHostSource::CBrixLinuxHostSource(const NString& cpuFolder, const NString& powerFolder)
    : mCPUFolder(cpuFolder), mPowerFolder(powerFolder)
{
}

BrixProcessorLayout CBrixLinuxHostSource::GetProcessorLayout()
{
    BrixProcessorLayout layout;
    layout.logical = NSystemUtilities::GetCPUCount(false);
    layout.physical = NSystemUtilities::GetCPUCount(true);
    // Only cpu0's caches are examined.
    const std::string cacheFolder = mCPUFolder.GetStdString() + "/cpu0/cache";
    for (const std::string& index : ListFolder(cacheFolder))
    {
        const std::string folder = cacheFolder + "/" + index;
        const std::string levelText = ReadLine(folder + "/level");
        // Only single-digit levels 1 to 3 are kept, so a level-4 cache or an unreadable level is
        // skipped.
        if (levelText.size() != 1 || levelText[0] < '1' || levelText[0] > '3')
            continue;
        // The instruction half of a split level-1 cache is left out: one record per level.
        if (ReadLine(folder + "/type") == "Instruction")
            continue;
        const int level = levelText[0] - '0';
        // When two entries report the same level, the one listed later overwrites the earlier.
        layout.cacheSharing[level] = CountProcessorList(ReadLine(folder + "/shared_cpu_list"));
        layout.cacheSize[level] = ParseCacheSize(ReadLine(folder + "/size"));
    }
    return layout;
}

size_t CBrixLinuxHostSource::GetPageSize()
{
    return NSystemUtilities::GetPageSize();
}

NString CBrixLinuxHostSource::GetUserName()
{
    passwd entry{};
    passwd* found = nullptr;
    // A record larger than 16384 bytes makes getpwuid_r fail, and the name is then empty.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return NString();
    // The full name is the first field of the comment; the login name stands in when it is empty.
    std::string fullName = found->pw_gecos != nullptr ? found->pw_gecos : "";
    // The text before the first comma is the full name; "Full Name,Office,Phone" gives "Full
    // Name", and text with no comma is kept whole.
    fullName = fullName.substr(0, fullName.find(','));
    if (fullName.empty() && found->pw_name != nullptr)
        fullName = found->pw_name;
    return NString(fullName);
}

NString CBrixLinuxHostSource::GetMachineName()
{
    char name[256] = {};
    // Passing one byte less than the array keeps a terminator in place even if gethostname
    // truncates without one.
    if (gethostname(name, sizeof(name) - 1) != 0)
        return NString();
    return NString(name);
}

bool CBrixLinuxHostSource::GetPowerDescription(BrixPowerDescription& description)
{
    // Starts from the defaults, mains power and no battery, so nothing from an earlier call
    // survives.
    description = BrixPowerDescription();
    bool sawMains = false;
    bool mainsOnline = false;
    bool discharging = false;
    const std::string root = mPowerFolder.GetStdString();
    for (const std::string& supply : ListFolder(root))
    {
        const std::string folder = root + "/" + supply;
        const std::string type = ReadLine(folder + "/type");
        // USB supplies count as mains, and any one online among them sets mainsOnline.
        if (type == "Mains" || type == "USB")
        {
            sawMains = true;
            mainsOnline = mainsOnline || ReadLine(folder + "/online") == "1";
        }
        else if (type == "Battery" && !description.hasBattery)
        {
            description.hasBattery = true;
            const std::string status = ReadLine(folder + "/status");
            description.charging = status == "Charging";
            description.full = status == "Full";
            discharging = status == "Discharging";
            const std::string capacity = ReadLine(folder + "/capacity");
            try
            {
                // A missing or unparsable capacity is stored as -100, the negative value meaning
                // the level cannot be measured.
                description.currentCapacity = capacity.empty() ? -100 : std::stoi(capacity);
            }
            catch (...)
            {
                description.currentCapacity = -100;
            }
        }
    }
    // Without a mains supply to ask, a battery that is not discharging means the device is plugged in.
    description.onMainsPower = sawMains ? mainsOnline : !discharging;
    // Always succeeds, even when the folder is missing or empty.
    return true;
}
