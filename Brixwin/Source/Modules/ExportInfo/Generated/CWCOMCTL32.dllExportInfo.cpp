#include "Modules/ExportInfo/CWPEFakeExportInfo.h"

// COMCTL32 is served by ordinal only: ordinal 17 is InitCommonControls, which the common controls of the
// window layer provide; until they are built its slot is null and the ordinal answers null.
const CWPEFakeExportInfo& GetCOMCTL32_dllExportInfo()
{
    static const std::vector<void*> ordinals = {nullptr};
    static const CWPEFakeExportInfo table(&ordinals, 17);
    return table;
}
