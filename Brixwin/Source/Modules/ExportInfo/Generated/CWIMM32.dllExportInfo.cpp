#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& GetIMM32_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(ImmAssociateContext),
        BRIX_EXPORT_PENDING(ImmAssociateContextEx),
        BRIX_EXPORT_PENDING(ImmCreateContext),
        BRIX_EXPORT_PENDING(ImmDestroyContext),
        BRIX_EXPORT_PENDING(ImmDisableIME),
        BRIX_EXPORT_PENDING(ImmDisableTextFrameService),
        BRIX_EXPORT_PENDING(ImmEnumInputContext),
        BRIX_EXPORT_PENDING(ImmGetCandidateListA),
        BRIX_EXPORT_PENDING(ImmGetCandidateListW),
        BRIX_EXPORT_PENDING(ImmGetCompositionStringA),
        BRIX_EXPORT_PENDING(ImmGetCompositionStringW),
        BRIX_EXPORT_PENDING(ImmGetContext),
        BRIX_EXPORT_PENDING(ImmGetConversionStatus),
        BRIX_EXPORT_PENDING(ImmGetDefaultIMEWnd),
        BRIX_EXPORT_PENDING(ImmGetGuideLineA),
        BRIX_EXPORT_PENDING(ImmGetIMEFileNameA),
        BRIX_EXPORT_PENDING(ImmGetOpenStatus),
        BRIX_EXPORT_PENDING(ImmGetProperty),
        BRIX_EXPORT_PENDING(ImmGetVirtualKey),
        BRIX_EXPORT_PENDING(ImmIsIME),
        BRIX_EXPORT_PENDING(ImmIsUIMessageA),
        BRIX_EXPORT_PENDING(ImmIsUIMessageW),
        BRIX_EXPORT_PENDING(ImmLockIMC),
        BRIX_EXPORT_PENDING(ImmLockIMCC),
        BRIX_EXPORT_PENDING(ImmNotifyIME),
        BRIX_EXPORT_PENDING(ImmReleaseContext),
        BRIX_EXPORT_PENDING(ImmSetCandidateWindow),
        BRIX_EXPORT_PENDING(ImmSetCompositionStringA),
        BRIX_EXPORT_PENDING(ImmSetCompositionStringW),
        BRIX_EXPORT_PENDING(ImmSetCompositionWindow),
        BRIX_EXPORT_PENDING(ImmSetConversionStatus),
        BRIX_EXPORT_PENDING(ImmSetOpenStatus),
        BRIX_EXPORT_PENDING(ImmSimulateHotKey),
        BRIX_EXPORT_PENDING(ImmUnlockIMC),
        BRIX_EXPORT_PENDING(ImmUnlockIMCC),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
