#pragma once

// The base of the camera controllers: drives one camera frame (not owned), carries the scripted-control lock
// and the camera lock that keeps the update, queued input and directly delivered gestures from overlapping.

#include "psStream.h"

#include <mutex>

namespace QV
{

class Frame;

class FrameController : public YOK::IPersistent
{
  public:
    static constexpr uint32_t PersistID = 0x6663746C; // 'fctl'

    FrameController() = default;
    ~FrameController() override = default;
    FrameController(const FrameController&) = delete;
    FrameController& operator=(const FrameController&) = delete;

    // The locked flag; reading clears the frame (the game attaches its frame again).
    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }

    // Null detaches; a frame that is already placed is taken over at once.
    void AttachFrame(Frame* frame);
    Frame* GetFrame() const { return m_pFrame; }
    virtual void OnFrameAttach() {}
    virtual void OnFrameDetach() {}
    virtual void Update(float dt) = 0;
    virtual bool IsCameraLocked() const { return m_bCameraLocked; }
    virtual void LockCamera() { m_bCameraLocked = true; }
    virtual void UnlockCamera() { m_bCameraLocked = false; }

    // Taken by the update and by every input handler.
    std::recursive_mutex& GetCameraLock() { return m_cameraLock; }

  protected:
    Frame* m_pFrame = nullptr;
    bool m_bCameraLocked = false;
    std::recursive_mutex m_cameraLock;
};

} // namespace QV
