// Crash reports read back at start-up: the scan for their identifier, system, version and model lines,
// and the record built from them.
#include "Analytics/VodirCrashReporterWrapper.h"

#include "NString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NString report(data, size, NStringEncoding::UTF8);
    const VodirCrashReporterWrapper::CrashReportFields fields = VodirCrashReporterWrapper::ScanCrashReport(report);
    if (fields.foundIncident && fields.incidentId.Contains("\n"))
        std::abort(); // the identifier ends at its line
    const NString record = VodirCrashReporterWrapper::BuildCrashRecord(report, report, report, report, report, {});
    if (!record.StartsWith("<crash version=\"3\">") || !record.EndsWith("</crash>"))
        std::abort();
    return 0;
}
