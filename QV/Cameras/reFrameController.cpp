/*
 * Persists the camera-locked flag and swaps the driven frame under the camera lock, running the
 * detach and attach hooks around the swap.
 */
#include "reFrameController.h"

#include "reFrame.h"

namespace QV
{

const char* FrameController::Persist(YOK::IPersistStream& stream)
{
    std::lock_guard lock(m_cameraLock);
    if (const char* err = stream.Persist(m_bCameraLocked))
        return err;
    if (stream.GetDirection() == YOK::IPersistStream::PersistRead)
        m_pFrame = nullptr;
    return nullptr;
}

void FrameController::AttachFrame(Frame* frame)
{
    std::lock_guard lock(m_cameraLock);
    // The detach hook runs only when null replaces an attached frame; replacing one frame with
    // another calls no detach.
    if (frame == nullptr && m_pFrame != nullptr)
        OnFrameDetach();
    m_pFrame = frame;
    if (frame != nullptr && frame->IsInited())
        OnFrameAttach();
}

} // namespace QV
