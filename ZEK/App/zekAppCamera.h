#pragma once

// A renderer camera controller as the game's controller: it drives a renderer frame that is copied into the
// game's camera frame after each update, and saves as the controller it carries.

#include "zekAppGame.h"

#include "psStream.h"
#include "reFrame.h"
#include "reFrameController.h"

#include <memory>

namespace ZEK
{

class CameraController : public IFrameController, public YOK::IPersistent
{
  public:
    // Takes the controller over (never null).
    explicit CameraController(QV::FrameController* controller);
    ~CameraController() override;

    void AttachFrame(SharedCameraFrame* frame) override;
    void Update(double seconds) override;
    bool IsCameraLocked() const override { return m_pController->IsCameraLocked(); }
    void LockCamera() override { m_pController->LockCamera(); }
    void UnlockCamera() override { m_pController->UnlockCamera(); }
    const char* Persist(YOK::IPersistStream& stream) override { return m_pController->Persist(stream); }
    uint32_t GetPersistID() override { return m_pController->GetPersistID(); }

    QV::FrameController* Get() const { return m_pController.get(); }
    const QV::Frame& GetFrame() const { return m_frame; }

  private:
    std::unique_ptr<QV::FrameController> m_pController;
    QV::Frame m_frame;
    SharedCameraFrame* m_pTarget = nullptr;
};

// The game's frame from a renderer frame and back: rows right, up, view direction.
void CopyFrame(const QV::Frame& from, CameraFrame& to);
void CopyFrame(const CameraFrame& from, QV::Frame& to);

} // namespace ZEK
