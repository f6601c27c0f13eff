/*
 * Builds a crash record as XML from a crash log and user details, and posts it to a crash report
 * service as a multipart form. ScanCrashReport reads the incident, system version, short version
 * and hardware model from the log text. BuildCrashRecord falls back to the running system and the
 * bundle's info values for any of these that are missing, attaches the listed files as Base64, and
 * escapes every piece of text it embeds. The remaining functions pass calls through to
 * CCrashCatcher or guard the shared user agent string.
 */
#include "Analytics/VodirCrashReporterWrapper.h"

#include "Analytics/CCrashCatcher.h"
#include "Analytics/CVodirAnalyticsEventData.h"
#include "Files/CVodirBundle.h"
#include "Network/CClientHTTP.h"
#include "System/CSystemUtilities.h"

#include "NFile.h"
#include "USysctl.h"

#include <cstring>
#include <mutex>

namespace
{
constexpr uint32_t kSendTimeoutSeconds = 15;
constexpr const char* kBoundary = "----FOO";

std::mutex gAgentLock;
NString gUserAgent = "VodirCrashReporter"; // guarded by gAgentLock

// The rest of the line after the first `marker`, trimmed; false when the marker is absent.
bool GetLineAfter(const std::string& text, const char* marker, NString& value)
{
    const size_t at = text.find(marker);
    if (at == std::string::npos)
        return false;
    const size_t start = at + std::strlen(marker);
    // When the marker is on the last line, the value runs to the end of the text.
    const size_t end = text.find('\n', start);
    value = NString(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    value.Trim();
    return true;
}

NString Element(const char* name, const NString& text)
{
    // Only "&" and "<" are escaped, which is enough for element text.
    return NString::Format("<%s>", name) + VodirCrashReporterWrapper::EscapeText(text) +
           NString::Format("</%s>", name);
}

NString CDATA(const NString& text)
{
    return NString("<![CDATA[") + VodirCrashReporterWrapper::EscapeCDATA(text) + "]]>";
}

NString Base64(const NData& data)
{
    // No line length is passed, so the Base64 has no line breaks.
    return GetAnalyticsBase64(data.begin(), data.GetSize());
}

NString GetVersionSuffix(const CVodirBundle& bundle)
{
    // The suffix keys are tried first; only when both are empty is the pre-release part of the
    // short version used.
    NString suffix = bundle.GetInfoString("VodirVersionSuffix");
    if (suffix.IsEmpty())
        suffix = bundle.GetInfoString("VersionSuffix");
    if (suffix.IsNotEmpty())
        return suffix;
    NString shortVersion = bundle.GetInfoString("CFBundleShortVersionString");
    if (shortVersion.IsEmpty())
        shortVersion = bundle.GetInfoString("VersionShort");
    const std::string& text = shortVersion.GetStdString();
    // Markers are tried in this order, each over the whole string: "2.1b3" has no "a" and gives
    // "b3", and "3.0RC2" gives "RC2".
    for (const char* marker : {"a", "b", "RC"})
    {
        const size_t at = text.find(marker);
        if (at != std::string::npos)
            return NString(text.substr(at));
    }
    return NString();
}

// The file name sent for an attachment: what follows the bundle's name and the one character after it
// (a folder separator); the last path component when the path does not hold the bundle's name.
NString GetAttachmentName(const NString& path, const NString& bundleName)
{
    const std::string& text = path.GetStdString();
    const std::string& name = bundleName.GetStdString();
    const size_t at = name.empty() ? std::string::npos : text.rfind(name);
    // Example: the path "/x/Game/Saves/a.sav" with bundle name "Game" gives "Saves/a.sav". The
    // last match is used, and a path that ends at the name falls back to its last component.
    if (at != std::string::npos && at + name.size() + 1 <= text.size())
        return NString(text.substr(at + name.size() + 1));
    const size_t slash = text.rfind('/');
    return NString(slash == std::string::npos ? text : text.substr(slash + 1));
}
// The system's hardware model value ("hw.model"); empty when it has none.
NString SystemHardwareModel()
{
    size_t size = 0;
    // The first call asks only for the size; the second fills a buffer of that size.
    if (USysctlByName("hw.model", nullptr, &size) != 0 || size == 0)
        return NString();
    std::vector<char> text(size, 0);
    if (USysctlByName("hw.model", text.data(), &size) != 0)
        return NString();
    // The last byte is forced to a terminator before the text is read.
    text.back() = 0;
    return NString(text.data());
}
} // namespace

namespace VodirCrashReporterWrapper
{
void SetIsInVodirPlugin(bool plugIn)
{
    CCrashCatcher::SetIsPlugIn(plugIn);
}

void EnableCrashReporter()
{
    CCrashCatcher::Enable();
}

bool HasCrashReport()
{
    return CCrashCatcher::HasPendingReport();
}

bool HasProcessedACrashReport()
{
    return CCrashCatcher::HasProcessedReport();
}

void PurgeCrashReport()
{
    CCrashCatcher::PurgePendingReport();
}

NString CopyCrashReport()
{
    return CCrashCatcher::LoadPendingReport();
}

void SetUserAgent(const NString& agent)
{
    // The agent is read and written only under gAgentLock.
    std::lock_guard hold(gAgentLock);
    gUserAgent = agent;
}

NString GetUserAgent()
{
    std::lock_guard hold(gAgentLock);
    return gUserAgent;
}

CrashReportFields ScanCrashReport(const NString& report)
{
    CrashReportFields fields;
    const std::string& text = report.GetStdString();
    const char* incident = "Incident Identifier: ";
    const size_t at = text.find(incident);
    if (at != std::string::npos)
    {
        const size_t start = at + std::strlen(incident);
        const size_t end = text.find('\n', start);
        // Unlike the other fields, the incident is taken only when a line break follows it, and it
        // is not trimmed.
        if (end != std::string::npos)
        {
            fields.foundIncident = true;
            fields.incidentId = NString(text.substr(start, end - start));
        }
    }
    fields.foundSystemVersion = GetLineAfter(text, "iPhone OS", fields.systemVersion);
    fields.foundShortVersion = GetLineAfter(text, "Short version:", fields.shortVersion);
    fields.foundHardwareModel = GetLineAfter(text, "Hardware Model:", fields.hardwareModel);
    return fields;
}

NString EscapeText(const NString& text)
{
    NString escaped = text;
    escaped.Replace("&", "&amp;");
    escaped.Replace("<", "&lt;");
    return escaped;
}

NString EscapeCDATA(const NString& text)
{
    NString escaped = text;
    // Splits any "]]>" across two CDATA sections: the first ends after "]]" and the second begins
    // with ">".
    escaped.Replace("]]>", "]]]]><![CDATA[>");
    return escaped;
}

NString BuildCrashRecord(const NString& report, const NString& userId, const NString& contact,
                         const NString& installId, const NString& description,
                         const std::vector<NString>& attachmentPaths)
{
    const CVodirBundle bundle{NFile()};
    const CrashReportFields fields = ScanCrashReport(report);

    NString systemVersion = fields.systemVersion;
    // Without a system version in the log, the running system's version is used: major 17, minor 2
    // and patch 1 give "17.2.1".
    if (!fields.foundSystemVersion)
        systemVersion = NString::Format("%ld.%ld.%ld", long(CSystemUtilities::GetSystemVersionMajor()),
                                        long(CSystemUtilities::GetSystemVersionMinor()),
                                        long(CSystemUtilities::GetSystemVersionPatch()));
    const NString bundleVersion = bundle.GetInfoString("CFBundleVersion");
    NString version = fields.foundShortVersion ? fields.shortVersion : bundleVersion;
    // A version with no pre-release marker gets the bundle's suffix, so "1.4" with suffix "b2"
    // becomes "1.4b2". Any "a", "b" or "RC" anywhere in the version stops this.
    if (!version.Contains("a") && !version.Contains("b") && !version.Contains("RC"))
        version += GetVersionSuffix(bundle);
    const NString hardwareModel = fields.foundHardwareModel ? fields.hardwareModel : SystemHardwareModel();

    NString files;
    const NString bundleName = bundle.GetInfoString("CFBundleName");
    for (const NString& path : attachmentPaths)
    {
        NStatus status = kNoErr;
        // A file that cannot be read is still listed, with an empty CDATA body.
        const NData bytes = NFile(path).GetData(&status);
        // A file name may hold a quote, which would end the attribute.
        NString name = EscapeText(GetAttachmentName(path, bundleName));
        name.Replace("\"", "&quot;");
        files += NString("<file encoding=\"base64\" filename=\"") + name + "\" type=\"savegame\">" +
                 CDATA(status == kNoErr ? Base64(bytes) : NString()) + "</file>\n";
    }

    NString record("<crash version=\"3\">");
    record += Element("applicationname", bundle.GetInfoString("CFBundleExecutable"));
    record += Element("bundleidentifier", bundle.GetInfoString("CFBundleIdentifier"));
    record += Element("systemversion", systemVersion);
    record += Element("platform", "iOS");
    record += Element("senderversion", bundleVersion);
    record += Element("version", version);
    // The whole log is sent as Base64 of its UTF-8 bytes, so it needs no escaping.
    record += NString("<log encoding=\"base64\">") + CDATA(Base64(report.GetData(NStringEncoding::UTF8))) + "</log>";
    record += Element("userid", userId);
    record += Element("contact", contact);
    record += Element("install-id", installId);
    // The description goes into CDATA rather than being entity-escaped.
    record += NString("<description>") + CDATA(description) + "</description>";
    record += NString("<additional-files>") + files + "</additional-files>";
    record += NString("<machine-info>") + Element("hardware-model", hardwareModel) + "</machine-info>";
    record += "</crash>";
    return record;
}

bool SendCrashReport(const NString& baseAddress, const NString& report, const NString& userId,
                     const NString& contact, const NString& installId, const NString& description,
                     const std::vector<NString>& attachmentPaths)
{
    const NString record = BuildCrashRecord(report, userId, contact, installId, description, attachmentPaths);
    // The base address is joined as it is, so it must end with its own separator.
    const NString url = baseAddress + "crash_report.php";

    std::shared_ptr<CClientHTTP> client = CClientHTTP::Create(NString());
    client->SetTimeoutSeconds(kSendTimeoutSeconds, kHTTPTimeoutResolve, kHTTPTimeoutEnd);
    client->SetHeader("User-Agent", GetUserAgent());
    client->SetHeader("Accept-Encoding", "gzip");
    client->SetHeader("Content-type", NString::Format("multipart/form-data; boundary=%s", kBoundary));

    // The body holds one form field, "xmlstring", between the opening and closing boundary lines.
    NString body = NString::Format("--%s\r\n", kBoundary);
    body += "Content-Disposition: form-data; name=\"xmlstring\"\r\n\r\n";
    body += record;
    body += NString::Format("\r\n--%s--\r\n", kBoundary);
    client->SetMessageBodyBuffer(body.GetData(NStringEncoding::UTF8));

    NData reply;
    MsgHTTPComplete complete;
    // Blocks until the request ends. A nonzero result from the client returns false, and only a
    // 2xx status counts as sent.
    if (client->GetURLSync(url, &reply, &complete, kHTTPMethodPOST) != 0)
        return false;
    return complete.statusCode >= 200 && complete.statusCode <= 299;
}
} // namespace VodirCrashReporterWrapper
