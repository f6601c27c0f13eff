#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& Getdbghelp_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(EnumerateLoadedModules64),
        BRIX_EXPORT(ImageDirectoryEntryToDataEx),
        BRIX_EXPORT(ImageNtHeader),
        BRIX_EXPORT(MiniDumpWriteDump),
        BRIX_EXPORT(SearchTreeForFile),
        BRIX_EXPORT(StackWalk64),
        BRIX_EXPORT(SymCleanup),
        BRIX_EXPORT(SymEnumerateModules64),
        BRIX_EXPORT(SymFromAddr),
        BRIX_EXPORT(SymFunctionTableAccess64),
        BRIX_EXPORT(SymGetLineFromAddr64),
        BRIX_EXPORT(SymGetLineFromAddrW64),
        BRIX_EXPORT(SymGetModuleBase64),
        BRIX_EXPORT(SymGetModuleInfo64),
        BRIX_EXPORT(SymGetModuleInfoW64),
        BRIX_EXPORT(SymGetOptions),
        BRIX_EXPORT(SymGetSearchPath),
        BRIX_EXPORT(SymGetSymFromAddr64),
        BRIX_EXPORT(SymInitialize),
        BRIX_EXPORT(SymLoadModule64),
        BRIX_EXPORT(SymSetOptions),
        BRIX_EXPORT(SymSetSearchPath),
        BRIX_EXPORT(UnDecorateSymbolName),
        BRIX_EXPORT(UnDecorateSymbolNameW),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
