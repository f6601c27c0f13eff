#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function the emulation does not have yet is
// pending: it answers null until its function is built and the record points at it.

const CWPEFakeExportInfo& GetSHELL32_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(CommandLineToArgvW),
        BRIX_EXPORT_PENDING(DragAcceptFiles),
        BRIX_EXPORT_PENDING(DragFinish),
        BRIX_EXPORT_PENDING(DragQueryFile),
        BRIX_EXPORT_PENDING(DragQueryFileA),
        BRIX_EXPORT_PENDING(DragQueryFileW),
        BRIX_EXPORT_PENDING(DragQueryPoint),
        BRIX_EXPORT_PENDING(ExtractIconA),
        BRIX_EXPORT_PENDING(ExtractIconEx),
        BRIX_EXPORT_PENDING(ExtractIconExA),
        BRIX_EXPORT_PENDING(ExtractIconExW),
        BRIX_EXPORT_PENDING(ExtractIconW),
        BRIX_EXPORT_PENDING(IsUserAnAdmin),
        BRIX_EXPORT_PENDING(SHAppBarMessage),
        BRIX_EXPORT_PENDING(SHBrowseForFolder),
        BRIX_EXPORT_PENDING(SHBrowseForFolderA),
        BRIX_EXPORT_PENDING(SHBrowseForFolderW),
        BRIX_EXPORT_PENDING(SHChangeNotify),
        BRIX_EXPORT_PENDING(SHCreateDirectory),
        BRIX_EXPORT_PENDING(SHCreateDirectoryExA),
        BRIX_EXPORT_PENDING(SHCreateDirectoryExW),
        BRIX_EXPORT_PENDING(SHFileOperation),
        BRIX_EXPORT_PENDING(SHFileOperationA),
        BRIX_EXPORT_PENDING(SHFileOperationW),
        BRIX_EXPORT_PENDING(SHGetDesktopFolder),
        BRIX_EXPORT_PENDING(SHGetFileInfoW),
        BRIX_EXPORT_PENDING(SHGetFolderPathA),
        BRIX_EXPORT_PENDING(SHGetFolderPathW),
        BRIX_EXPORT_PENDING(SHGetKnownFolderPath),
        BRIX_EXPORT_PENDING(SHGetMalloc),
        BRIX_EXPORT_PENDING(SHGetPathFromIDList),
        BRIX_EXPORT_PENDING(SHGetPathFromIDListA),
        BRIX_EXPORT_PENDING(SHGetPathFromIDListW),
        BRIX_EXPORT_PENDING(SHGetSpecialFolderLocation),
        BRIX_EXPORT_PENDING(SHGetSpecialFolderPathA),
        BRIX_EXPORT_PENDING(SHGetSpecialFolderPathW),
        BRIX_EXPORT_PENDING(SHParseDisplayName),
        BRIX_EXPORT_PENDING(ShellExecuteA),
        BRIX_EXPORT_PENDING(ShellExecuteEx),
        BRIX_EXPORT_PENDING(ShellExecuteExA),
        BRIX_EXPORT_PENDING(ShellExecuteExW),
        BRIX_EXPORT_PENDING(ShellExecuteW),
        BRIX_EXPORT_PENDING(Shell_NotifyIcon),
        BRIX_EXPORT_PENDING(Shell_NotifyIconA),
        BRIX_EXPORT_PENDING(Shell_NotifyIconW),
        BRIX_EXPORT_PENDING(StrStrIA),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
