#pragma once

#include "Display/CVodirDisplay.h"

#include "NFile.h"
#include "NanoTypes.h"

#include <cstdint>

// Screen capture and recording. This platform supports neither: starting fails with -14, while the file
// preparation and the flags still follow the usual steps.
class CVodirScreenRecorder
{
  public:
    static CVodirScreenRecorder* Get();

    virtual ~CVodirScreenRecorder();

    NStatus StartCapturing();
    // Deletes an existing file (or makes the missing folder) first.
    NStatus StartRecording(const NFile& file);
    void StopRecording();
    bool IsRecording() const { return mRecording; }
    bool IsCapturing() const { return mCapturing; }

  private:
    CVodirScreenRecorder();

    static NStatus PrepareFile(const NFile& file);

    // Platform primitives.
    void TargetInitialise() {}
    void TargetDestroy() {}
    NStatus CapturerStart() { return kNErrNotSupported; }
    void CapturerStop() {}
    NStatus RecorderStart(const NFile&) { return kNErrNotSupported; }
    void RecorderStop() {}

    bool mCapturing = false;
    bool mRecording = false;
    bool mCapturingBeforeRecording = false;
    CVodirDisplay mDisplay;
    uint32_t mWords[2] = {0, 0};
};
