/*
 * Answers questions about the machine and the process by reading Linux text files under /proc and
 * /sys, with sysconf and uname as extra sources. Three anonymous helpers do the parsing:
 * ReadFirstLine reads single-value /sys files, GetCPUInfoValue reads "key : value" lines of
 * /proc/cpuinfo, and GetProcKilobytes reads "Key: N kB" lines. Each helper returns an empty string
 * or 0 when a file is missing or holds no match. The public methods treat that as "unknown" and
 * try their next source in order. CompareVersionText supplies the natural ordering behind
 * CompareVersions.
 */
#include "NSystemUtilities.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace
{
// When the file cannot be opened, getline fails and the result is empty, which callers read as
// "not present".
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The value of the first "key : value" line of /proc/cpuinfo whose key matches.
std::string GetCPUInfoValue(std::string_view key)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
    {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Trailing blanks are trimmed from the key, so a key padded before the colon, as in "model
        // name\t: Foo", still matches "model name".
        std::string name = line.substr(0, colon);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (name != key)
            continue;
        // Blanks after the colon are skipped. A matching line with nothing after the colon returns
        // empty at once; later lines are not tried.
        size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

// A "Key:   1234 kB" line of a /proc status file, in bytes.
uint64_t GetProcKilobytes(const char* path, std::string_view key)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        // The key must be followed directly by ':', so a longer key that shares its prefix does
        // not match. strtoull skips the spaces and stops at " kB". For example, "VmSize:   1234
        // kB" gives 1234 * 1024 = 1263616 bytes.
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Walks both strings together. A digit run in one string is compared as a number against a digit
// run in the other; any other pair of bytes is compared as unsigned values.
int CompareVersionText(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size())
    {
        if (isDigit(a[i]) && isDigit(b[j]))
        {
            size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                endA++;
            while (endB < b.size() && isDigit(b[endB]))
                endB++;
            // Compare the runs by value: skip leading zeros, then the longer run is larger.
            std::string_view runA = a.substr(i, endA - i), runB = b.substr(j, endB - j);
            // For an all-zero run, find_first_not_of returns npos, so std::min clamps the count to
            // the size. "000" then becomes empty and equals "0". Example: "v02" against "v10"
            // gives runs "2" and "10", and the shorter one is smaller, so the result is -1.
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (int c = runA.compare(runB); c != 0)
                return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        i++;
        j++;
    }
    // When one string runs out first, the one with text left is larger, so "1.2" < "1.2.1".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
} // namespace

// The logical count comes from sysconf and is clamped to at least 1. For physical cores, the
// method collects the distinct (package, core) pairs found under the sysfs topology directories.
uint32_t NSystemUtilities::GetCPUCount(bool physical)
{
    long logical = sysconf(_SC_NPROCESSORS_ONLN);
    if (logical < 1)
        logical = 1;
    if (!physical)
        return uint32_t(logical);

    // Physical cores are the distinct (package, core) pairs of the online processors.
    std::set<std::pair<std::string, std::string>> cores;
    // CPU numbers can be sparse, so a gap does not end the scan. It stops when it has found as
    // many cores as logical processors, or when it passes four times the logical count; 4096 is
    // the hard bound.
    for (long cpu = 0; cpu < 4096; cpu++)
    {
        std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::string core = ReadFirstLine(base + "core_id");
        if (core.empty())
        {
            if (long(cores.size()) >= logical || cpu > logical * 4)
                break;
            continue;
        }
        cores.emplace(ReadFirstLine(base + "physical_package_id"), core);
    }
    // With no topology files at all, the logical count is used. The physical count is never
    // reported above the logical count.
    if (cores.empty())
        return uint32_t(logical);
    return uint32_t(std::min<size_t>(cores.size(), size_t(logical)));
}

uint64_t NSystemUtilities::GetCPUSpeed(uint64_t divisor)
{
    // A divisor of 0 is treated as 1, which keeps the division below defined.
    if (divisor == 0)
        divisor = 1;
    uint64_t hertz = 0;
    std::string maxFreq = ReadFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!maxFreq.empty())
        hertz = std::strtoull(maxFreq.c_str(), nullptr, 10) * 1000;
    if (hertz == 0)
    {
        std::string mhz = GetCPUInfoValue("cpu MHz");
        if (!mhz.empty())
            hertz = uint64_t(std::strtod(mhz.c_str(), nullptr) * 1000000.0);
    }
    return hertz / divisor;
}

NString NSystemUtilities::GetCPUName()
{
    // The fields are tried in order, and the first non-empty value wins.
    std::string name = GetCPUInfoValue("model name");
    if (name.empty())
        name = GetCPUInfoValue("Model");
    if (name.empty())
        name = GetCPUInfoValue("Hardware");
    return NString(name.c_str());
}

NString NSystemUtilities::GetCPUVendorID()
{
    std::string vendor = GetCPUInfoValue("vendor_id");
    if (vendor.empty())
        vendor = GetCPUInfoValue("CPU implementer");
    return NString(vendor.c_str());
}

size_t NSystemUtilities::GetPageSize()
{
    long size = sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf fails.
    return size > 0 ? size_t(size) : 4096;
}

uint64_t NSystemUtilities::GetSystemRAM()
{
    // Reads MemTotal, which is given in kilobytes. If it cannot be read, the total is physical
    // pages times page size.
    uint64_t bytes = GetProcKilobytes("/proc/meminfo", "MemTotal");
    if (bytes == 0)
    {
        long pages = sysconf(_SC_PHYS_PAGES);
        if (pages > 0)
            bytes = uint64_t(pages) * GetPageSize();
    }
    return bytes;
}

uint64_t NSystemUtilities::GetProcessVMSize()
{
    return GetProcKilobytes("/proc/self/status", "VmSize");
}

// Parses the uname release text. For example, "5.15.0-91" gives parts 5, 15 and 0, so the result
// is 0x30000000 + 0x50000 + 0xF00 = 0x30050F00. Parsing stops at a part that does not start with a
// digit, or one not followed by '.', and the parts after it stay 0.
uint32_t NSystemUtilities::GetOSVersion()
{
    struct utsname name
    {
    };
    if (uname(&name) != 0)
        return 0x30000000;
    unsigned parts[3] = {0, 0, 0};
    const char* text = name.release;
    for (unsigned& part : parts)
    {
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            break;
        char* end = nullptr;
        // Each part is capped at 255 so that it stays within its own byte of the result.
        part = unsigned(std::min<unsigned long>(std::strtoul(text, &end, 10), 255));
        text = end;
        if (*text != '.')
            break;
        text++;
    }
    return 0x30000000u + (parts[0] << 16) + (parts[1] << 8) + parts[2];
}

NString NSystemUtilities::GetOSBuild()
{
    struct utsname name
    {
    };
    if (uname(&name) != 0)
        return NString();
    // Returns the utsname version field, which is distinct from the release text parsed by
    // GetOSVersion.
    return NString(name.version);
}

int NSystemUtilities::CompareVersions(const NString& a, const NString& b)
{
    // Both strings are compared as UTF-8 bytes.
    return CompareVersionText(a.GetUTF8(), b.GetUTF8());
}
