/*
 * Converts between the renderer's frame and the game's camera frame, and wraps a renderer frame
 * controller as the game's controller. The wrapper lets the controller drive its own renderer
 * frame, which is seeded from the game's frame when that frame is placed. After each update, a
 * placed result is copied back into the shared game frame.
 */
#include "zekAppCamera.h"

#include "reMathUtil.h"

namespace ZEK
{

void CopyFrame(const QV::Frame& from, CameraFrame& to)
{
    to.right = from.GetAxisX();
    to.up = from.GetAxisY();
    to.dir = from.GetAxisZ();
    to.pos = from.GetPos();
}

void CopyFrame(const CameraFrame& from, QV::Frame& to)
{
    // Starting from identity keeps the fourth row and column as identity; each axis fills one row
    // of the 3x3 block.
    D3DXMATRIX rotation = QV::IdentityMatrix();
    const D3DXVECTOR3* rows[3] = {&from.right, &from.up, &from.dir};
    for (unsigned row = 0; row < 3; ++row)
    {
        rotation(row, 0) = rows[row]->x;
        rotation(row, 1) = rows[row]->y;
        rotation(row, 2) = rows[row]->z;
    }
    to.SetRotation(rotation);
    to.SetPos(from.pos);
}

CameraController::CameraController(QV::FrameController* controller) : m_pController(controller)
{
}

CameraController::~CameraController()
{
    // m_frame is destroyed before the owned controller, so the controller is detached first and
    // holds no pointer to it meanwhile.
    m_pController->AttachFrame(nullptr);
}

void CameraController::AttachFrame(SharedCameraFrame* frame)
{
    m_pTarget = frame;
    if (frame == nullptr)
    {
        m_pController->AttachFrame(nullptr);
        return;
    }
    // A placed game frame is taken over; an unplaced one stays unplaced for the controller to place.
    m_frame = QV::Frame();
    const CameraFrame placed = frame->Get();
    if (placed.IsInited())
        CopyFrame(placed, m_frame);
    m_pController->AttachFrame(&m_frame);
}

void CameraController::Update(double seconds)
{
    m_pController->Update(float(seconds));
    // An unplaced renderer frame is not copied back, so the game's frame keeps its last placed
    // value.
    if (m_pTarget != nullptr && m_frame.IsInited())
    {
        CameraFrame frame;
        CopyFrame(m_frame, frame);
        m_pTarget->Set(frame);
    }
}

} // namespace ZEK
