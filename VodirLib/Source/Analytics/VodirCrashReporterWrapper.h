#pragma once

#include "NString.h"

#include <vector>

// The only code that talks to the crash catcher; also builds and sends the crash record.
namespace VodirCrashReporterWrapper
{
void SetIsInVodirPlugin(bool plugIn);
void EnableCrashReporter();
bool HasCrashReport();
bool HasProcessedACrashReport();
void PurgeCrashReport();
// The pending report as crash-log text; empty when there is none or it cannot be read.
NString CopyCrashReport();

// Posts the crash record to `baseAddress` + "crash_report.php" as the form field "xmlstring" and waits
// for the reply (15 seconds at most). True only for a 2xx reply.
bool SendCrashReport(const NString& baseAddress, const NString& report, const NString& userId,
                     const NString& contact, const NString& installId, const NString& description,
                     const std::vector<NString>& attachmentPaths);

// The "User-Agent" the crash-report service expects, a setting.
void SetUserAgent(const NString& agent);
NString GetUserAgent();

// What the record takes from a report's text; each found flag says whether its line was there.
struct CrashReportFields
{
    bool foundIncident = false; // "Incident Identifier: " followed, somewhere, by a line feed
    NString incidentId;
    bool foundSystemVersion = false; // "iPhone OS"
    NString systemVersion;
    bool foundShortVersion = false; // "Short version:"
    NString shortVersion;
    bool foundHardwareModel = false; // "Hardware Model:"
    NString hardwareModel;
};
CrashReportFields ScanCrashReport(const NString& report);

// The crash record: one line of XML, no declaration.
NString BuildCrashRecord(const NString& report, const NString& userId, const NString& contact,
                         const NString& installId, const NString& description,
                         const std::vector<NString>& attachmentPaths);
// "&" and "<" escaped, in that order; nothing else.
NString EscapeText(const NString& text);
// Text for a CDATA section: every "]]>" split across two sections.
NString EscapeCDATA(const NString& text);
} // namespace VodirCrashReporterWrapper
