#pragma once

// The orbit camera of modelling tools: middle button pans, Alt + middle button orbits the selection, the wheel
// dollies and Z frames the selection.

#include "crPoint.h"
#include "crTerminal.h"
#include "reFrameController.h"

#include <d3dx9math.h>

namespace QV
{

class MaxCam : public FrameController, public YOK::Terminal::Target
{
  public:
    static constexpr uint32_t PersistID = 0x636D6178; // 'cmax'

    // The selection the camera orbits: the centre of the selected objects (camera units), their number and the
    // bounding-sphere radius and centre of the first one's render object (radius 0 without one); false without a
    // selection.
    using SelectionQuery = bool (*)(D3DXVECTOR3& centre, int& count, float& firstRadius, D3DXVECTOR3& firstCentre);
    static void SetSelectionQuery(SelectionQuery query);
    static SelectionQuery GetSelectionQuery();

    MaxCam();
    struct ForLoading
    {
    };
    explicit MaxCam(ForLoading) {}

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    void OnFrameAttach() override;
    void Update(float dt) override;
    bool Mouse(const YOK::Terminal::MouseEvent& event) override;
    bool Keyboard(const YOK::Terminal::KeyboardEvent& event) override;

    void SetSpeed(float) {}
    void SetAccelSpeed(float) {}
    void SetPositionAndLookat(const YOK::Point& eye, const YOK::Point& lookAt, float time, bool precise);
    void GetPositionAndLookat(YOK::Point* eye, YOK::Point* lookAt) const;

    // The centre to orbit and frame; false (a point ahead of the camera) without a selection.
    bool GetRotationCenter(D3DXVECTOR3& centre, int& count, float& firstRadius, D3DXVECTOR3& firstCentre) const;
    // Process-wide input state (tests).
    static void ResetInput();

  private:
    float m_cursor[2] = {0.0f, 0.0f};
    bool m_registered = false;
};

} // namespace QV
