#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& GetWINHTTP_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(WinHttpAddRequestHeaders),
        BRIX_EXPORT(WinHttpCheckPlatform),
        BRIX_EXPORT(WinHttpCloseHandle),
        BRIX_EXPORT(WinHttpConnect),
        BRIX_EXPORT(WinHttpCrackUrl),
        BRIX_EXPORT(WinHttpGetDefaultProxyConfiguration),
        BRIX_EXPORT(WinHttpGetIEProxyConfigForCurrentUser),
        BRIX_EXPORT(WinHttpGetProxyForUrl),
        BRIX_EXPORT(WinHttpOpen),
        BRIX_EXPORT(WinHttpOpenRequest),
        BRIX_EXPORT(WinHttpQueryDataAvailable),
        BRIX_EXPORT(WinHttpQueryHeaders),
        BRIX_EXPORT(WinHttpQueryOption),
        BRIX_EXPORT(WinHttpReadData),
        BRIX_EXPORT(WinHttpReceiveResponse),
        BRIX_EXPORT(WinHttpSendRequest),
        BRIX_EXPORT(WinHttpSetOption),
        BRIX_EXPORT(WinHttpSetStatusCallback),
        BRIX_EXPORT(WinHttpSetTimeouts),
        BRIX_EXPORT(WinHttpWriteData),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
