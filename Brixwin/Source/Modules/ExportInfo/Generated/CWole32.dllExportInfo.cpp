#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& Getole32_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(CLSIDFromProgID),       BRIX_EXPORT_PENDING(CoCreateGuid),
        BRIX_EXPORT_PENDING(CoCreateInstance),      BRIX_EXPORT(CoFileTimeToDosDateTime),
        BRIX_EXPORT_PENDING(CoInitialize),          BRIX_EXPORT_PENDING(CoInitializeEx),
        BRIX_EXPORT_PENDING(CoLockObjectExternal),  BRIX_EXPORT_PENDING(CoSetProxyBlanket),
        BRIX_EXPORT_PENDING(CoTaskMemAlloc),        BRIX_EXPORT_PENDING(CoTaskMemFree),
        BRIX_EXPORT_PENDING(CoTaskMemRealloc),      BRIX_EXPORT_PENDING(CoUninitialize),
        BRIX_EXPORT_PENDING(CreateStreamOnHGlobal), BRIX_EXPORT_PENDING(DoDragDrop),
        BRIX_EXPORT_PENDING(OleFlushClipboard),     BRIX_EXPORT_PENDING(OleGetClipboard),
        BRIX_EXPORT_PENDING(OleInitialize),         BRIX_EXPORT_PENDING(OleIsCurrentClipboard),
        BRIX_EXPORT_PENDING(OleSetClipboard),       BRIX_EXPORT_PENDING(OleUninitialize),
        BRIX_EXPORT_PENDING(PropVariantClear),      BRIX_EXPORT_PENDING(RegisterDragDrop),
        BRIX_EXPORT_PENDING(ReleaseStgMedium),      BRIX_EXPORT_PENDING(RevokeDragDrop),
        BRIX_EXPORT_PENDING(StringFromCLSID),       BRIX_EXPORT(StringFromGUID2),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
