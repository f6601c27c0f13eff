#include "Log/CVodirLog.h"

#include "NFileUtilities.h"
#include "NMutex.h"

namespace
{
NMutex& LogDirLock()
{
    static NMutex sLock(3000);
    return sLock;
}

NFile& LogDir()
{
    static NFile sFolder;
    return sFolder;
}
} // namespace

NFile CVodirLog::GetFileLogDir()
{
    StNMutex lock(LogDirLock());
    if (!LogDir().IsValid())
        return NFileUtilities::GetTemporaryFile().GetParent().GetChild("Logs");
    return LogDir();
}

void CVodirLog::SetFileLogDir(const NFile& folder)
{
    StNMutex lock(LogDirLock());
    LogDir() = folder;
}
