#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& Getole32_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(CLSIDFromProgID),       BRIX_EXPORT(CoCreateGuid),
        BRIX_EXPORT(CoCreateInstance),      BRIX_EXPORT(CoFileTimeToDosDateTime),
        BRIX_EXPORT(CoInitialize),          BRIX_EXPORT(CoInitializeEx),
        BRIX_EXPORT(CoLockObjectExternal),  BRIX_EXPORT(CoSetProxyBlanket),
        BRIX_EXPORT(CoTaskMemAlloc),        BRIX_EXPORT(CoTaskMemFree),
        BRIX_EXPORT(CoTaskMemRealloc),      BRIX_EXPORT(CoUninitialize),
        BRIX_EXPORT(CreateStreamOnHGlobal), BRIX_EXPORT(DoDragDrop),
        BRIX_EXPORT(OleFlushClipboard),     BRIX_EXPORT(OleGetClipboard),
        BRIX_EXPORT(OleInitialize),         BRIX_EXPORT(OleIsCurrentClipboard),
        BRIX_EXPORT(OleSetClipboard),       BRIX_EXPORT(OleUninitialize),
        BRIX_EXPORT(PropVariantClear),      BRIX_EXPORT(RegisterDragDrop),
        BRIX_EXPORT(ReleaseStgMedium),      BRIX_EXPORT(RevokeDragDrop),
        BRIX_EXPORT(StringFromCLSID),       BRIX_EXPORT(StringFromGUID2),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
