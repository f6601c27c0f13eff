#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& GetWININET_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(HttpAddRequestHeadersA),
        BRIX_EXPORT_PENDING(HttpAddRequestHeadersW),
        BRIX_EXPORT_PENDING(HttpEndRequestA),
        BRIX_EXPORT_PENDING(HttpEndRequestW),
        BRIX_EXPORT_PENDING(HttpOpenRequestA),
        BRIX_EXPORT_PENDING(HttpOpenRequestW),
        BRIX_EXPORT_PENDING(HttpQueryInfoA),
        BRIX_EXPORT_PENDING(HttpQueryInfoW),
        BRIX_EXPORT_PENDING(HttpSendRequestA),
        BRIX_EXPORT_PENDING(HttpSendRequestExA),
        BRIX_EXPORT_PENDING(HttpSendRequestExW),
        BRIX_EXPORT_PENDING(HttpSendRequestW),
        BRIX_EXPORT_PENDING(InternetAttemptConnect),
        BRIX_EXPORT_PENDING(InternetCheckConnectionA),
        BRIX_EXPORT_PENDING(InternetCheckConnectionW),
        BRIX_EXPORT_PENDING(InternetCloseHandle),
        BRIX_EXPORT_PENDING(InternetConnectA),
        BRIX_EXPORT_PENDING(InternetConnectW),
        BRIX_EXPORT_PENDING(InternetCrackUrlA),
        BRIX_EXPORT_PENDING(InternetCrackUrlW),
        BRIX_EXPORT_PENDING(InternetGetConnectedState),
        BRIX_EXPORT_PENDING(InternetGetCookieW),
        BRIX_EXPORT_PENDING(InternetGetLastResponseInfoA),
        BRIX_EXPORT_PENDING(InternetGetLastResponseInfoW),
        BRIX_EXPORT_PENDING(InternetOpenA),
        BRIX_EXPORT_PENDING(InternetOpenUrlA),
        BRIX_EXPORT_PENDING(InternetOpenUrlW),
        BRIX_EXPORT_PENDING(InternetOpenW),
        BRIX_EXPORT_PENDING(InternetQueryDataAvailable),
        BRIX_EXPORT_PENDING(InternetQueryOptionA),
        BRIX_EXPORT_PENDING(InternetQueryOptionW),
        BRIX_EXPORT_PENDING(InternetReadFile),
        BRIX_EXPORT_PENDING(InternetReadFileExA),
        BRIX_EXPORT_PENDING(InternetSetCookieA),
        BRIX_EXPORT_PENDING(InternetSetCookieW),
        BRIX_EXPORT_PENDING(InternetSetOptionA),
        BRIX_EXPORT_PENDING(InternetSetOptionW),
        BRIX_EXPORT_PENDING(InternetSetStatusCallback),
        BRIX_EXPORT_PENDING(InternetSetStatusCallbackA),
        BRIX_EXPORT_PENDING(InternetSetStatusCallbackW),
        BRIX_EXPORT_PENDING(InternetWriteFile),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
