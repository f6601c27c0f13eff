/*
 * Builds the IMM32 export table from functions declared through BrixExportDeclarations. Every
 * record has a function and none is pending, so all names answer as soon as the table exists. It
 * is built on the first call as a function-local static, whose initialization C++ runs once even
 * under concurrent calls. Lookups match the exact, case-sensitive text of each name.
 */
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& GetIMM32_dllExportInfo()
{
    // Each BRIX_EXPORT both stringizes the name for its hash and takes the function's address, so
    // every listed symbol must be declared and linked.
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(ImmAssociateContext),
        BRIX_EXPORT(ImmAssociateContextEx),
        BRIX_EXPORT(ImmCreateContext),
        BRIX_EXPORT(ImmDestroyContext),
        BRIX_EXPORT(ImmDisableIME),
        BRIX_EXPORT(ImmDisableTextFrameService),
        BRIX_EXPORT(ImmEnumInputContext),
        BRIX_EXPORT(ImmGetCandidateListA),
        BRIX_EXPORT(ImmGetCandidateListW),
        BRIX_EXPORT(ImmGetCompositionStringA),
        BRIX_EXPORT(ImmGetCompositionStringW),
        BRIX_EXPORT(ImmGetContext),
        BRIX_EXPORT(ImmGetConversionStatus),
        BRIX_EXPORT(ImmGetDefaultIMEWnd),
        BRIX_EXPORT(ImmGetGuideLineA),
        BRIX_EXPORT(ImmGetIMEFileNameA),
        BRIX_EXPORT(ImmGetOpenStatus),
        BRIX_EXPORT(ImmGetProperty),
        BRIX_EXPORT(ImmGetVirtualKey),
        BRIX_EXPORT(ImmIsIME),
        BRIX_EXPORT(ImmIsUIMessageA),
        BRIX_EXPORT(ImmIsUIMessageW),
        BRIX_EXPORT(ImmLockIMC),
        BRIX_EXPORT(ImmLockIMCC),
        BRIX_EXPORT(ImmNotifyIME),
        BRIX_EXPORT(ImmReleaseContext),
        BRIX_EXPORT(ImmSetCandidateWindow),
        BRIX_EXPORT(ImmSetCompositionStringA),
        BRIX_EXPORT(ImmSetCompositionStringW),
        BRIX_EXPORT(ImmSetCompositionWindow),
        BRIX_EXPORT(ImmSetConversionStatus),
        BRIX_EXPORT(ImmSetOpenStatus),
        BRIX_EXPORT(ImmSimulateHotKey),
        BRIX_EXPORT(ImmUnlockIMC),
        BRIX_EXPORT(ImmUnlockIMCC),
    };
    // The sizeof division gives 35 records; GetRecordCount also gives 35 as long as no two names
    // share a hash.
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    // The static lives until the program ends, so references and function pointers taken from it
    // stay valid.
    return table;
}
