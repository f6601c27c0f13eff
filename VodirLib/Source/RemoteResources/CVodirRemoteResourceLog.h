#pragma once

#include "NDate.h"
#include "NFile.h"
#include "NString.h"

#include <functional>
#include <mutex>
#include <vector>

// The remote-resource log: one file per run, "RemoteResources_<UTC time>Z.log" in the logs folder, of which
// the newest 10 are kept. All writers of the process are serialised.
class CVodirRemoteResourceLog
{
  public:
    static constexpr size_t kKeptFiles = 10;

    using FolderFunction = std::function<NFile()>;
    using ClockFunction = std::function<NDate()>;

    // The folder is asked for at each line; the clock (the current time when empty) names the file.
    explicit CVodirRemoteResourceLog(FolderFunction folder, ClockFunction clock = ClockFunction());

    // The log of the process, in CVodirRemoteResource::GetLogsDirectory().
    static CVodirRemoteResourceLog& Get();

    void Write(const char* sourceFile, unsigned int line, const char* function, const NString& category,
               const NString& message);

    // This run's file name; empty before the first line.
    NString GetFileName() const;

    // The log files of a folder, newest first (by name, descending).
    static std::vector<NFile> GetLogFiles(const NFile& folder);
    static NString MakeFileName(const NDate& date);
    static NString MakeTimestamp(const NDate& date);

  private:
    NDate Now() const;

    mutable std::mutex mLock;
    FolderFunction mFolder;
    ClockFunction mClock;
    NString mFileName; // fixed at the first line
    bool mPruned = false;
};
