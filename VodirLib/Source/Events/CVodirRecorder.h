#pragma once

#include "Events/CVodirRecorderTypes.h"

#include "NDictionary.h"
#include "NFile.h"

#include <memory>
#include <mutex>
#include <vector>

class CVodirEventSource;
class CVodirWindow;

// Captures the events that sources dispatch while recording is on (and replay is off) and writes them as a
// JSON recording at Stop; in replay mode it loads such a recording and hands it to the replay dispatcher.
// One process-wide instance, sRecorder; every source offers it each event it dispatches.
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
    bool IsInReplayMode() const;
    bool IsRecording() const;

    // Takes the start time when recording, then starts replaying when in replay mode.
    void Start();
    void StartReplaying();
    // Writes the recording (once), leaves replay mode and stops the replay thread. Safe from any thread.
    void Stop();
    void StopRecording();
    double GetStartTime() const;
    void SetStartTime(double time);

    void SetGameWindow(CVodirWindow* window);
    CVodirWindow* GetGameWindow() const;

    // The capture hooks of every dispatch and of the raw-input layer.
    void AddVodirEvent(const CVodirEvent& event, int32_t sourceID, CVodirEventSource* source);
    void AddRawInputEvent(CRIData data);

    // Every source enters the process-wide source list while it lives.
    static void AddEventSource(CVodirEventSource* source);
    static void RemoveEventSource(CVodirEventSource* source);

    // Replaces the list with the recording's entries; false when the text holds no recording.
    bool LoadRecordedEvents(const NString& text);
    // One decoded "vodirEvent" entry (its data object), times counted from `startTime`.
    std::shared_ptr<SVodirRecorderStructureVodirEvent> DecodeVodirEvent(double time, const NDictionary& data,
                                                                        double startTime) const;
    // The JSON text of the captured entries at or after the start time.
    NString EncodeRecording(EntryList entries) const;

    void ConvertToRelativeLocation(CVodirEvent& event) const;
    void ConvertToAbsoluteLocation(CVodirEvent& event) const;
    static void GetScreenWidthAndHeight(int& width, int& height);

    // A copy of the list.
    EntryList GetEntries() const;

  private:
    NDictionary EncodeVodirEvent(const SVodirRecorderStructureVodirEvent& entry, CVodirWindow* gameWindow) const;
    NString EncodeRecording(EntryList entries, double startTime, CVodirWindow* gameWindow) const;
    // True while recording and not replaying.
    bool IsCapturing() const;
    void Append(std::shared_ptr<SVodirRecorderStructure> entry);

    // Guards every member below: sources capture on any thread while Stop may run on the exit path.
    mutable std::mutex mLock;
    EntryList mEntries;
    double mStartTime = 0.0;
    bool mRecording = false;
    bool mReplayMode = false;
    NFile mRecordFile;
    NFile mReplayFile;
    CVodirWindow* mGameWindow = nullptr;
};
