#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& GetWINHTTP_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(WinHttpAddRequestHeaders),
        BRIX_EXPORT_PENDING(WinHttpCheckPlatform),
        BRIX_EXPORT_PENDING(WinHttpCloseHandle),
        BRIX_EXPORT_PENDING(WinHttpConnect),
        BRIX_EXPORT_PENDING(WinHttpCrackUrl),
        BRIX_EXPORT_PENDING(WinHttpGetDefaultProxyConfiguration),
        BRIX_EXPORT_PENDING(WinHttpGetIEProxyConfigForCurrentUser),
        BRIX_EXPORT_PENDING(WinHttpGetProxyForUrl),
        BRIX_EXPORT_PENDING(WinHttpOpen),
        BRIX_EXPORT_PENDING(WinHttpOpenRequest),
        BRIX_EXPORT_PENDING(WinHttpQueryDataAvailable),
        BRIX_EXPORT_PENDING(WinHttpQueryHeaders),
        BRIX_EXPORT_PENDING(WinHttpQueryOption),
        BRIX_EXPORT_PENDING(WinHttpReadData),
        BRIX_EXPORT_PENDING(WinHttpReceiveResponse),
        BRIX_EXPORT_PENDING(WinHttpSendRequest),
        BRIX_EXPORT_PENDING(WinHttpSetOption),
        BRIX_EXPORT_PENDING(WinHttpSetStatusCallback),
        BRIX_EXPORT_PENDING(WinHttpSetTimeouts),
        BRIX_EXPORT_PENDING(WinHttpWriteData),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
