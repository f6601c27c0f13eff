#pragma once

#include "Events/CVodirEvent.h"

#include "NFile.h"
#include "NString.h"

#include <cstdio>
#include <vector>

// The key and mouse journal "Events.txt": made in a time-stamped folder when recording, read and replayed
// line by line at the recorded times. Capture and injection are native; on this platform both starts
// report -14 (not supported).
class CVodirEventRecorder
{
  public:
    static constexpr NStatus kErrNoLines = -7;
    static constexpr NStatus kErrNotJournal = -13;
    static constexpr NStatus kErrUnsupported = -14;
    static constexpr NStatus kErrCannotWrite = -16;

    static CVodirEventRecorder* Get();
    CVodirEventRecorder() = default;
    virtual ~CVodirEventRecorder();
    CVodirEventRecorder(const CVodirEventRecorder&) = delete;
    CVodirEventRecorder& operator=(const CVodirEventRecorder&) = delete;

    bool IsRecording() const { return mRecordState != nullptr; }
    NStatus StartRecording();
    void StopRecording();
    NStatus StartReplaying(const NFile& folder);

    NStatus CreateJournal();
    NStatus OpenJournal(const NFile& folder);
    // Queues the next line that has a time stamp; with none left the replay ends.
    void ReplayContinue();

    // True when the line holds a time stamp and a known type.
    bool DecodeEvent(CVodirEvent& event, const NString& line) const;

    const NFile& GetJournalFolder() const { return mJournalFolder; }
    const NFile& GetOutputFolder() const { return mOutputFolder; }
    size_t GetPendingLineCount() const { return mPendingLines.size(); }
    void SetStartTime(double time) { mStartTime = time; }

  protected:
    virtual NStatus RecordStart() { return kErrUnsupported; }
    virtual void RecordStop() {}
    virtual NStatus ReplayStart() { return kErrUnsupported; }
    virtual void ReplayStop() {}
    virtual void ReplayEvent(const CVodirEvent&) {}

  private:
    void CloseJournal();
    void ClearState();

    void* mRecordState = nullptr;
    void* mReplayState = nullptr;
    double mStartTime = 0.0;
    NFile mJournalFolder;
    FILE* mJournal = nullptr;
    std::vector<NString> mPendingLines; // last line first
    NFile mOutputFolder;
};
