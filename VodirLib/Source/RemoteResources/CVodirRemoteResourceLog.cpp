/*
 * Writes the remote-resource log. One process-wide instance appends timestamped UTC lines to a
 * single file in the logs folder, named after the moment of its first write. The folder and the
 * clock come in as functions, and mLock serialises Write and GetFileName. On its first write with
 * a valid folder, the log prunes that folder down to kKeptFiles files.
 */
#include "RemoteResources/CVodirRemoteResourceLog.h"

#include "RemoteResources/CVodirRemoteResource.h"

#include <algorithm>
#include <cmath>

namespace
{
NGregorianDate UTCFields(const NDate& date)
{
    return date.GetDate(kNTimeZoneUTC);
}
} // namespace

CVodirRemoteResourceLog::CVodirRemoteResourceLog(FolderFunction folder, ClockFunction clock)
    : mFolder(std::move(folder)), mClock(std::move(clock))
{
}

CVodirRemoteResourceLog& CVodirRemoteResourceLog::Get()
{
    // Created on first call and never deleted.
    static CVodirRemoteResourceLog* sLog =
        new CVodirRemoteResourceLog([] { return CVodirRemoteResource::GetLogsDirectory(); });
    return *sLog;
}

NDate CVodirRemoteResourceLog::Now() const
{
    return mClock ? mClock() : NDate();
}

NString CVodirRemoteResourceLog::MakeFileName(const NDate& date)
{
    const NGregorianDate d = UTCFields(date);
    // Seconds are floored and hyphens separate the time fields, so 7.9 s gives "07" and the name
    // holds no colon.
    return NString::Format("RemoteResources_%04d-%02d-%02dT%02d-%02d-%02dZ.log", d.year, d.month, d.day, d.hour,
                           d.minute, int(std::floor(d.second)));
}

NString CVodirRemoteResourceLog::MakeTimestamp(const NDate& date)
{
    const NGregorianDate d = UTCFields(date);
    // Capped at 59999 so the seconds field never exceeds 59; for example, 12.3456 s gives 12345,
    // printed as "12.345".
    const int milliseconds = std::min(59999, int(std::floor(d.second * 1000.0)));
    return NString::Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", d.year, d.month, d.day, d.hour, d.minute,
                           milliseconds / 1000, milliseconds % 1000);
}

NString CVodirRemoteResourceLog::GetFileName() const
{
    std::lock_guard hold(mLock);
    return mFileName;
}

std::vector<NFile> CVodirRemoteResourceLog::GetLogFiles(const NFile& folder)
{
    std::vector<NFile> files = folder.GetChildren();
    // Comparing b < a reverses NFile's ordering, giving descending order.
    std::sort(files.begin(), files.end(), [](const NFile& a, const NFile& b) { return b < a; });
    return files;
}

void CVodirRemoteResourceLog::Write(const char* sourceFile, unsigned int line, const char* function,
                                    const NString& category, const NString& message)
{
    std::lock_guard hold(mLock);
    const NDate now = Now();
    NString text = category.IsEmpty() ? NString(" ") + message : NString::Format("[%@] %@", category, message);
    // Fixed at the first write, so every later line of this log goes to the same file.
    if (mFileName.IsEmpty())
        mFileName = MakeFileName(now);

    const NFile folder = mFolder ? mFolder() : NFile();
    if (folder.IsValid())
    {
        NString sourceName = sourceFile != nullptr ? NFile(sourceFile).GetName() : NString();
        NString lineText = NString::Format("[%@][%@:%u %s]%@\n", MakeTimestamp(now), sourceName, line,
                                           function != nullptr ? function : "", text);
        // A file that cannot be opened loses the line; the feature goes on.
        NFile file = folder.GetChild(mFileName);
        const std::string& utf8 = lineText.GetStdString();
        if (NFile(folder).CreateDirectory() == kNoErr)
            file.AppendData(NData(utf8.size(), utf8.data()));
    }

    if (!mPruned && folder.IsValid())
    {
        mPruned = true;
        std::vector<NFile> files = GetLogFiles(folder);
        // The list runs from newest to oldest, so popping from the back deletes the oldest files
        // until kKeptFiles remain.
        while (files.size() > kKeptFiles)
        {
            files.back().Delete();
            files.pop_back();
        }
    }
}
