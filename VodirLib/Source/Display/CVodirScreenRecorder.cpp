/*
 * Tracks capture and recording for one process-wide recorder bound to the main screen. A recording
 * starts capture itself when needed and remembers whether capture was already running, so that
 * stopping the recording stops only the capture it began.
 */
#include "Display/CVodirScreenRecorder.h"

#include "Display/CVodirDisplayManager.h"

CVodirScreenRecorder* CVodirScreenRecorder::Get()
{
    static CVodirScreenRecorder sRecorder;
    return &sRecorder;
}

CVodirScreenRecorder::CVodirScreenRecorder() : mDisplay(CVodirDisplayManager::GetMainScreenDevice())
{
    (void)mWords;
    TargetInitialise();
}

CVodirScreenRecorder::~CVodirScreenRecorder()
{
    if (mRecording)
        StopRecording();
    if (mCapturing)
    {
        CapturerStop();
        mCapturing = false;
    }
    TargetDestroy();
}

NStatus CVodirScreenRecorder::StartCapturing()
{
    const NStatus status = CapturerStart();
    if (status == kNoErr)
        mCapturing = true;
    return status;
}

NStatus CVodirScreenRecorder::StartRecording(const NFile& file)
{
    NStatus status = PrepareFile(file);
    if (status != kNoErr)
        return status;
    // This is recorded before capture is started, so StopRecording can tell whether capture
    // belongs to this recording.
    mCapturingBeforeRecording = mCapturing;
    if (!mCapturing)
    {
        status = CapturerStart();
        if (status != kNoErr)
            return status;
        mCapturing = true;
    }
    status = RecorderStart(file);
    if (status == kNoErr)
        mRecording = true;
    return status;
}

NStatus CVodirScreenRecorder::PrepareFile(const NFile& file)
{
    const NStatus deleted = NFile(file).Delete();
    const NFile parent = file.GetParent();
    // When the folder exists, a file that was already absent counts as success, and any other
    // delete error is returned.
    if (parent.IsDirectory())
        return deleted == kNErrNotFound ? kNoErr : deleted;
    NFile folder = parent;
    // When there is no folder, the delete result is dropped and creating the folder decides the
    // status.
    return folder.CreateDirectory();
}

void CVodirScreenRecorder::StopRecording()
{
    mRecording = false;
    if (!mCapturingBeforeRecording)
    {
        CapturerStop();
        mCapturing = false;
    }
    RecorderStop();
}
