#pragma once

// The profile report: the script profiler's records as an HTML page with the functions ordered by their own
// time and by their time including callees, written to (or appended to) "Write/profile.html".

#include <cstdint>
#include <string>
#include <vector>

namespace ZEK
{

class TProfilerDataGather
{
  public:
    struct TProfilerData
    {
        std::string name;
        int64_t maxLocalTime = 0;
        int64_t maxTotalTime = 0;
        int64_t localTime = 0;
        int64_t totalTime = 0;
        uint32_t calls = 0;
    };

    // Display name "name - source(line)", or "name - source" for line -1.
    void AddData(const char* source, const char* name, int line, int64_t local, int64_t total,
                 int64_t maxLocal, int64_t maxTotal, uint32_t calls);
    // Reads the counter frequency and writes the report; the first file-system error, or null.
    const char* DumpResultHTML(const char* path);
    // The same at a given frequency (ticks per second).
    const char* DumpResultHTML(const char* path, int64_t frequency);

    // "1.500ms" and the like: ticks at the frequency in s, ms, us or ns.
    static std::string TimeText(int64_t ticks, int64_t frequency);
    const std::vector<TProfilerData>& GetData() const { return m_data; }

  private:
    int64_t m_frequency = 1;
    std::vector<TProfilerData> m_data;
};

// Called by the profiler's stop: the records of the run into "Write/profile.html".
void DumpProfilerResultToHTML();

} // namespace ZEK
