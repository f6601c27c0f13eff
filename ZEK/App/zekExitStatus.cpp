/*
 * Keeps the run's exit status in an atomic so any thread may record a failure, and builds the
 * folder text used in failure messages.
 */
#include "zekExitStatus.h"

#include "crDebug.h"
#include "Files/CFileUtilities.h"

#include <NLog.h>

#include <atomic>

namespace ZEK
{

namespace
{
std::atomic<int> s_exitStatus{0};
}

int GetExitStatus()
{
    return s_exitStatus.load();
}

void ReportFailure(const std::string& message)
{
    s_exitStatus = 1;
    DbgCat_Debug.Error("%s", message.c_str());
    NLog::Write(NString("vodir: " + message));
}

// Example: "Scripts\\Start.LUA" gives "looked for <data root>/scripts/start.lua".
std::string SearchedFolders(const char* enginePath)
{
    std::string path = enginePath != nullptr ? enginePath : "";
    for (char& c : path)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    const NFile root = CFileUtilities::GetDataRoot();
    if (!root.IsValid())
        return "no data folder was found";
    return "looked for " + std::string(root.GetPath().GetUTF8()) + "/" + path;
}

} // namespace ZEK
