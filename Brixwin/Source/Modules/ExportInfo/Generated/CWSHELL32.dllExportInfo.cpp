/*
 * Builds the SHELL32 export table, in which every record has a function and none is pending. Most
 * names map to the function of the same name. Seven neutral names, such as DragQueryFile, are
 * mapped through BRIX_EXPORT_AS to their A functions, so looking up the neutral or the A name
 * gives the same pointer. Names absent from the list answer null, for example SHGetFileInfoA or
 * plain ShellExecute. The table is a function-local static built once, on the first call.
 */
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& GetSHELL32_dllExportInfo()
{
    // The # operator stringizes its operand without macro expansion, so each hash is of the name's
    // literal text even where a header macro expands the name for the address.
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT(CommandLineToArgvW),
        BRIX_EXPORT(DragAcceptFiles),
        BRIX_EXPORT(DragFinish),
        BRIX_EXPORT_AS(DragQueryFile, DragQueryFileA),
        BRIX_EXPORT(DragQueryFileA),
        BRIX_EXPORT(DragQueryFileW),
        BRIX_EXPORT(DragQueryPoint),
        BRIX_EXPORT(ExtractIconA),
        BRIX_EXPORT_AS(ExtractIconEx, ExtractIconExA),
        BRIX_EXPORT(ExtractIconExA),
        BRIX_EXPORT(ExtractIconExW),
        BRIX_EXPORT(ExtractIconW),
        BRIX_EXPORT(IsUserAnAdmin),
        BRIX_EXPORT(SHAppBarMessage),
        BRIX_EXPORT_AS(SHBrowseForFolder, SHBrowseForFolderA),
        BRIX_EXPORT(SHBrowseForFolderA),
        BRIX_EXPORT(SHBrowseForFolderW),
        BRIX_EXPORT(SHChangeNotify),
        BRIX_EXPORT(SHCreateDirectory),
        BRIX_EXPORT(SHCreateDirectoryExA),
        BRIX_EXPORT(SHCreateDirectoryExW),
        BRIX_EXPORT_AS(SHFileOperation, SHFileOperationA),
        BRIX_EXPORT(SHFileOperationA),
        BRIX_EXPORT(SHFileOperationW),
        BRIX_EXPORT(SHGetDesktopFolder),
        BRIX_EXPORT(SHGetFileInfoW),
        BRIX_EXPORT(SHGetFolderPathA),
        BRIX_EXPORT(SHGetFolderPathW),
        BRIX_EXPORT(SHGetKnownFolderPath),
        BRIX_EXPORT(SHGetMalloc),
        BRIX_EXPORT_AS(SHGetPathFromIDList, SHGetPathFromIDListA),
        BRIX_EXPORT(SHGetPathFromIDListA),
        BRIX_EXPORT(SHGetPathFromIDListW),
        BRIX_EXPORT(SHGetSpecialFolderLocation),
        BRIX_EXPORT(SHGetSpecialFolderPathA),
        BRIX_EXPORT(SHGetSpecialFolderPathW),
        BRIX_EXPORT(SHParseDisplayName),
        BRIX_EXPORT(ShellExecuteA),
        BRIX_EXPORT_AS(ShellExecuteEx, ShellExecuteExA),
        BRIX_EXPORT(ShellExecuteExA),
        BRIX_EXPORT(ShellExecuteExW),
        BRIX_EXPORT(ShellExecuteW),
        BRIX_EXPORT_AS(Shell_NotifyIcon, Shell_NotifyIconA),
        BRIX_EXPORT(Shell_NotifyIconA),
        BRIX_EXPORT(Shell_NotifyIconW),
        BRIX_EXPORT(StrStrIA),
    };
    // The sizeof division gives 46 records, the 7 aliases included.
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    // The reference stays valid for the program's lifetime, because the table is never rebuilt or
    // freed.
    return table;
}
