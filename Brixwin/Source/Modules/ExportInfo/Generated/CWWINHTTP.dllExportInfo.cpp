#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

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
