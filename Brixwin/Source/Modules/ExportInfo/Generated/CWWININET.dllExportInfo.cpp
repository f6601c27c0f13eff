/*
 * Serves the WININET export table, a list of named records read through one CWPEFakeExportInfo.
 * The first call builds a static array of records, one BRIX_EXPORT per name, and then the table
 * over that array; every later call returns a reference to that same table.
 */
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& GetWININET_dllExportInfo()
{
    // The 41 names stand in ascending byte order, capitals before lower case, so HttpSendRequestA
    // comes before HttpSendRequestExA.
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(HttpAddRequestHeadersA),
        BRIX_EXPORT(HttpAddRequestHeadersW),
        BRIX_EXPORT(HttpEndRequestA),
        BRIX_EXPORT(HttpEndRequestW),
        BRIX_EXPORT(HttpOpenRequestA),
        BRIX_EXPORT(HttpOpenRequestW),
        BRIX_EXPORT(HttpQueryInfoA),
        BRIX_EXPORT(HttpQueryInfoW),
        BRIX_EXPORT(HttpSendRequestA),
        BRIX_EXPORT(HttpSendRequestExA),
        BRIX_EXPORT(HttpSendRequestExW),
        BRIX_EXPORT(HttpSendRequestW),
        BRIX_EXPORT(InternetAttemptConnect),
        BRIX_EXPORT(InternetCheckConnectionA),
        BRIX_EXPORT(InternetCheckConnectionW),
        BRIX_EXPORT(InternetCloseHandle),
        BRIX_EXPORT(InternetConnectA),
        BRIX_EXPORT(InternetConnectW),
        BRIX_EXPORT(InternetCrackUrlA),
        BRIX_EXPORT(InternetCrackUrlW),
        BRIX_EXPORT(InternetGetConnectedState),
        BRIX_EXPORT(InternetGetCookieW),
        BRIX_EXPORT(InternetGetLastResponseInfoA),
        BRIX_EXPORT(InternetGetLastResponseInfoW),
        BRIX_EXPORT(InternetOpenA),
        BRIX_EXPORT(InternetOpenUrlA),
        BRIX_EXPORT(InternetOpenUrlW),
        BRIX_EXPORT(InternetOpenW),
        BRIX_EXPORT(InternetQueryDataAvailable),
        BRIX_EXPORT(InternetQueryOptionA),
        BRIX_EXPORT(InternetQueryOptionW),
        BRIX_EXPORT(InternetReadFile),
        BRIX_EXPORT(InternetReadFileExA),
        BRIX_EXPORT(InternetSetCookieA),
        BRIX_EXPORT(InternetSetCookieW),
        BRIX_EXPORT(InternetSetOptionA),
        BRIX_EXPORT(InternetSetOptionW),
        BRIX_EXPORT(InternetSetStatusCallback),
        BRIX_EXPORT(InternetSetStatusCallbackA),
        BRIX_EXPORT(InternetSetStatusCallbackW),
        BRIX_EXPORT(InternetWriteFile),
    };
    // The count is computed from the array, 41 here, so adding or removing a line needs no other
    // edit; as a local static the table is built once, on the first call.
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    // The static outlives every call, so callers may keep the reference.
    return table;
}
