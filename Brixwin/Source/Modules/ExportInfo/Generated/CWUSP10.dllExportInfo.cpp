#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& GetUSP10_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(ScriptApplyDigitSubstitution),
        BRIX_EXPORT(ScriptCPtoX),
        BRIX_EXPORT(ScriptStringAnalyse),
        BRIX_EXPORT(ScriptStringCPtoX),
        BRIX_EXPORT(ScriptStringFree),
        BRIX_EXPORT(ScriptStringXtoCP),
        BRIX_EXPORT(ScriptString_pLogAttr),
        BRIX_EXPORT(ScriptString_pcOutChars),
        BRIX_EXPORT(ScriptXtoCP),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
