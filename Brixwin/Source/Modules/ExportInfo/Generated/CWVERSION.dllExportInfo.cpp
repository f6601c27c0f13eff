#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& GetVERSION_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(GetFileVersionInfoA),     BRIX_EXPORT(GetFileVersionInfoSizeA),
        BRIX_EXPORT(GetFileVersionInfoSizeW), BRIX_EXPORT(GetFileVersionInfoW),
        BRIX_EXPORT(VerQueryValueA),          BRIX_EXPORT(VerQueryValueW),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
