#include "Modules/ExportInfo/CWPEFakeExportInfo.h"

#include <commctrl.h>

// COMCTL32 is served by ordinal only: ordinal 17 is InitCommonControls.
const CWPEFakeExportInfo& GetCOMCTL32_dllExportInfo()
{
    static const std::vector<void*> ordinals = {reinterpret_cast<void*>(&InitCommonControls)};
    static const CWPEFakeExportInfo table(&ordinals, 17);
    return table;
}
