#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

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
