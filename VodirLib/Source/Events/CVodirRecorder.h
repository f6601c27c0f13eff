#pragma once

#include "Events/CVodirRecorderTypes.h"

#include "NFile.h"

#include <memory>
#include <vector>

class CVodirEventSource;
class CVodirWindow;

// Captures the events that sources dispatch while recording is on (and replay is off). One process-wide
// instance, sRecorder; every source offers it each event it dispatches.
class CVodirRecorder
{
  public:
    using EntryList = std::vector<std::shared_ptr<SVodirRecorderStructure>>;

    static CVodirRecorder sRecorder;

    // Switches "-record" and "-replay", each optionally "=file"; true when either is present.
    bool SetModeFromCmdLine();
    static NFile GetDefaultRecordDestination();
    static NFile GetDefaultReplayDestination();
    void EnableReplayMode(const NFile& file);
    bool IsInReplayMode() const { return mReplayMode; }
    bool IsRecording() const { return mRecording; }
    // Stops capture and replay mode; captured entries stay in the list.
    void Stop();

    void SetGameWindow(CVodirWindow* window) { mGameWindow = window; }

    // The capture hook of every dispatch.
    void AddVodirEvent(const CVodirEvent& event, int32_t sourceID, CVodirEventSource* source);

    // Every source enters the process-wide source list while it lives.
    static void AddEventSource(CVodirEventSource* source);
    static void RemoveEventSource(CVodirEventSource* source);

    const EntryList& GetEntries() const { return mEntries; }

  private:
    EntryList mEntries;
    bool mRecording = false;
    bool mReplayMode = false;
    NFile mRecordFile;
    NFile mReplayFile;
    CVodirWindow* mGameWindow = nullptr;
};
