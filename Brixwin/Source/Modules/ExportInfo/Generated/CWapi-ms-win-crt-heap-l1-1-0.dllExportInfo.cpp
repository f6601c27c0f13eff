#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& Getapi_ms_win_crt_heap_l1_1_0_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(_aligned_free),    BRIX_EXPORT(_aligned_malloc), BRIX_EXPORT(_aligned_msize),
        BRIX_EXPORT(_aligned_realloc), BRIX_EXPORT(_callnewh),       BRIX_EXPORT(_get_heap_handle),
        BRIX_EXPORT(_heapchk),         BRIX_EXPORT(_heapmin),        BRIX_EXPORT(_heapwalk),
        BRIX_EXPORT(_msize),           BRIX_EXPORT(_recalloc),       BRIX_EXPORT(_set_new_mode),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
