#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& GetUSP10_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(ScriptApplyDigitSubstitution),
        BRIX_EXPORT_PENDING(ScriptCPtoX),
        BRIX_EXPORT_PENDING(ScriptStringAnalyse),
        BRIX_EXPORT_PENDING(ScriptStringCPtoX),
        BRIX_EXPORT_PENDING(ScriptStringFree),
        BRIX_EXPORT_PENDING(ScriptStringXtoCP),
        BRIX_EXPORT_PENDING(ScriptString_pLogAttr),
        BRIX_EXPORT_PENDING(ScriptString_pcOutChars),
        BRIX_EXPORT_PENDING(ScriptXtoCP),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
