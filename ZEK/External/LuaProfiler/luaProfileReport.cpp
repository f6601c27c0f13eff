// The profile report page. Host functions carry the source "=[C]", which the rows replace by a label.

#include "luaProfileReport.h"

#include "FileSystems/fsFacade.h"
#include "Streams/blkBlockStream.h"
#include "luaBase.h"
#include "luaProfiler.h"

#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace ZEK
{

namespace
{

// Replaces the "=[C]" marker in a row's name, so host functions read as exported C functions in
// both tables.
constexpr const char* kHostLabel = "[Exported C function] ";
constexpr const char* kHeadBlock =
    "\t<head>\n\t\t<style type=\"text/css\">\n\t\t\tbody { font-family: Tahoma; font-size: 9pt; "
    "background-color: "
    "white; } table { font-family: Tahoma; font-size: 9pt; text-align=\"center\"; border: 1px solid; "
    "border-collapse: collapse; border-color: #333; } td { border: 1px solid;  border-color: #333;} th{ "
    "font-size: 11 pt; background-color: #EEEEEE; border-color: #333; }th.alleft { text-align=\"left\"; "
    "}</style>\n\t</head>\n";
constexpr const char* kSeparator = "<br/><hr/><br/>\n";

// Collects the page text and writes it through the stream, stopping at the first failure.
class PageWriter
{
  public:
    // Every Put goes to this one stream, so the page text arrives in call order.
    explicit PageWriter(YOK::RCPtr<YOK::IWriteStream> stream) : m_stream(stream) {}

    void Put(const std::string& text)
    {
        // Once a write has failed, later text is dropped, so Error() reports the first failure
        // rather than the last; empty text is skipped without touching the stream.
        if (m_error == nullptr && !text.empty())
            m_error = m_stream->Write(text.data(), unsigned(text.size()));
    }
    const char* Error() const { return m_error; }

  private:
    YOK::RCPtr<YOK::IWriteStream> m_stream;
    const char* m_error = nullptr;
};

std::string TimeCell(int64_t ticks, int64_t frequency)
{
    return "\t\t\t<td align = \"right\">\n\t\t\t" + TProfilerDataGather::TimeText(ticks, frequency) +
           "\n\t\t\t</td>\n";
}

// The caption spans the Max, Avg and Total columns of the second header row; the name, percent and
// call columns span both rows.
std::string TableHeader(const char* caption)
{
    std::string s = "\t<table width=\"100%\" border=\"1\" cellpadding=\"2\">\n";
    s += "\t\t<tr>\n";
    s += "\t\t\t<th style=\"width:35%\" class=\"alleft\" rowspan=\"2\">Script Function Name\n\t\t\t</th>\n";
    s += "<th style=\"width:10%\" rowspan=\"2\">Percent\n\t\t\t</th>\n";
    s += "<th style=\"width:10%\" rowspan=\"2\">Function calls\n\t\t\t</th>\n";
    s += "<th colspan=\"4\">";
    s += caption;
    s += "\n\t\t\t</th>\n";
    s += "\t\t<tr>\n";
    s += "\t\t\t<th style=\"width:15%\">Max\n\t\t\t</th>\n";
    s += "\t\t\t<th style=\"width:15%\">Avg\n\t\t\t</th>\n";
    s += "\t\t\t<th style=\"width:15%\">Total\n\t\t\t</th>\n";
    s += "\t\t</tr>\n";
    return s;
}

std::string TableRow(const TProfilerDataGather::TProfilerData& d, int64_t grandTotal, bool localMode,
                     int64_t frequency)
{
    // Local mode uses time spent in the function itself, otherwise time including callees; the max
    // column follows the same choice.
    const int64_t t = localMode ? d.localTime : d.totalTime;
    const int64_t m = localMode ? d.maxLocalTime : d.maxTotalTime;
    std::string name = d.name;
    // For "print - =[C]" the marker is at 8 of 12 characters, so min(5, 4) replaces the last 4 and
    // the name becomes "print - [Exported C function] ".
    const size_t host = name.find("=[C]");
    if (host != std::string::npos)
        name.replace(host, std::min<size_t>(5, name.size() - host), kHostLabel);
    std::string s = "\t\t<tr>\n";
    s += "\t\t\t<td align = \"left\">\n" + name + "\n\t\t\t</td>\n";
    char buffer[64];
    // The divisor is the sum of local times in both tables, so a row in the total-time table can
    // exceed 100; a zero sum shows 0 instead of dividing.
    const long long percent = grandTotal == 0 ? 0 : (long long)(t * 100 / grandTotal);
    std::snprintf(buffer, sizeof buffer, "\t\t\t%2lld%%\n", percent);
    s += "\t\t\t<td align =\"right\">\n";
    s += buffer;
    s += "\t\t\t</td>\n";
    std::snprintf(buffer, sizeof buffer, "%d", int(d.calls));
    s += "\t\t\t<td align = \"right\">\n";
    s += buffer;
    s += "\t\t\t</td>\n";
    s += TimeCell(m, frequency);
    // With no calls the average cell shows NA rather than dividing by zero.
    if (d.calls == 0)
        s += "\t\t\t<td align = \"right\">\n\t\t\tNA\n\t\t\t</td>\n";
    else
        s += TimeCell(t / int64_t(d.calls), frequency);
    s += TimeCell(t, frequency);
    s += "\t\t</tr>\n";
    return s;
}

std::string LinkBlock()
{
    return "<a href=\"#C\">exported C functions</a><br/>"
           "<a href=\"#lua_local\">lua script:local time</a><br/>"
           "<a href=\"#lua_total\">lua script:total time</a><br/>";
}

} // namespace

void TProfilerDataGather::AddData(const char* source, const char* name, int line, int64_t local,
                                  int64_t total, int64_t maxLocal, int64_t maxTotal, uint32_t calls)
{
    char buffer[1024];
    // snprintf cuts names longer than the buffer; a null name or source prints as an empty string.
    if (line == -1)
        std::snprintf(buffer, sizeof buffer, "%s - %s", name ? name : "", source ? source : "");
    else
        std::snprintf(buffer, sizeof buffer, "%s - %s(%d)", name ? name : "", source ? source : "", line);
    TProfilerData d;
    d.name = buffer;
    d.maxLocalTime = maxLocal;
    d.maxTotalTime = maxTotal;
    d.localTime = local;
    d.totalTime = total;
    d.calls = calls;
    m_data.push_back(std::move(d));
}

std::string TProfilerDataGather::TimeText(int64_t ticks, int64_t frequency)
{
    // A frequency of zero or less gives 0 seconds, which prints as "0.000ns".
    const double s = frequency > 0 ? double(ticks) / double(frequency) : 0.0;
    char buffer[64];
    // Picks the largest unit in which the value is at least 1: 15000 ticks at 10000000 per second
    // is 0.0015 s, below 1 s but 1.5 in ms, so "1.500ms".
    if (s >= 1)
        std::snprintf(buffer, sizeof buffer, "%.3fs", s);
    else if (s * 1000 >= 1)
        std::snprintf(buffer, sizeof buffer, "%.3fms", s * 1000);
    else if (s * 1e6 >= 1)
        std::snprintf(buffer, sizeof buffer, "%.3fus", s * 1e6);
    else
        std::snprintf(buffer, sizeof buffer, "%.3fns", s * 1e9);
    return buffer;
}

const char* TProfilerDataGather::DumpResultHTML(const char* path)
{
    // The frequency comes from the same performance counter that the profiler's records are
    // measured in.
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return DumpResultHTML(path, int64_t(frequency.QuadPart));
}

const char* TProfilerDataGather::DumpResultHTML(const char* path, int64_t frequency)
{
    m_frequency = frequency;
    // The grand total is summed from local times, which do not overlap between functions, so it is
    // the whole profiled time.
    int64_t grandTotal = 0;
    for (const TProfilerData& d : m_data)
        grandTotal += d.localTime;

    const bool exists = YOK::FS::Exists(path);
    YOK::RCPtr<YOK::IBlock> block;
    // An existing file is opened without truncation so the new report is appended after it; only a
    // new file is created and truncated.
    const unsigned flags =
        exists ? YOK::FS::OpenWrite : (YOK::FS::OpenWrite | YOK::FS::OpenCreate | YOK::FS::OpenTruncate);
    if (const char* error = YOK::FS::Open(block, path, flags))
        return error;
    PageWriter out(YOK::CreateAppendBlockStream(block));
    // The style head is written only into a new file; an appended report starts with a line break
    // instead.
    out.Put(exists ? "<br/>" : kHeadBlock);

    // Sorts a copy, leaving m_data in insertion order; the stable sort keeps equal times in the
    // order they were added.
    std::vector<TProfilerData> sorted = m_data;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TProfilerData& a, const TProfilerData& b)
                     { return a.localTime > b.localTime; });
    out.Put(LinkBlock());
    out.Put("<a name = \"lua_local\"></a><br/>");
    out.Put("Total profiled time :" + TimeCell(grandTotal, frequency) + "<br/>");
    out.Put(TableHeader("Local time"));
    for (const TProfilerData& d : sorted)
        out.Put(TableRow(d, grandTotal, true, frequency));
    out.Put("\t\t<pr/>\n");
    out.Put("\t</table>\n");
    out.Put(kSeparator);

    // The same copy is reordered, now by time including callees, for the second table.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TProfilerData& a, const TProfilerData& b)
                     { return a.totalTime > b.totalTime; });
    out.Put(LinkBlock());
    out.Put("<a name = \"lua_total\"></a><br/>");
    out.Put(TableHeader("Total time"));
    for (const TProfilerData& d : sorted)
        out.Put(TableRow(d, grandTotal, false, frequency));
    out.Put("\t\t<pr/>\n");
    out.Put("\t</table>\n");
    out.Put(kSeparator);
    // Null when every write succeeded, otherwise the first stream error.
    return out.Error();
}

void DumpProfilerResultToHTML()
{
    TProfilerDataGather gather;
    // The records are the ones the profiler's stop collected, read only after the run has ended.
    for (const LuaProfilerRecord& r : LuaProfilerRecords())
        gather.AddData(r.source.c_str(), r.name.c_str(), r.line, r.localTime, r.totalTime, r.maxLocalTime,
                       r.maxTotalTime, r.calls);
    gather.DumpResultHTML("Write/profile.html");
}

// The report is registered with the profiler when the script environment is created.
void InitProfiler()
{
    // The profiler's stop calls this report unless it was given false as its only argument.
    SetProfilerReport(DumpProfilerResultToHTML);
}

void DeleteProfiler() {}

} // namespace ZEK
