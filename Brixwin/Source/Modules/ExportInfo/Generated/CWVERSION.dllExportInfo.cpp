#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& GetVERSION_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(GetFileVersionInfoA),     BRIX_EXPORT_PENDING(GetFileVersionInfoSizeA),
        BRIX_EXPORT_PENDING(GetFileVersionInfoSizeW), BRIX_EXPORT_PENDING(GetFileVersionInfoW),
        BRIX_EXPORT_PENDING(VerQueryValueA),          BRIX_EXPORT_PENDING(VerQueryValueW),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
