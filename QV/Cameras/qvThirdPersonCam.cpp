/*
 * Each camera quantity is a glide: a start value and an end value over a clock window, read by
 * sampling the game session's clock. Setters take the camera lock, sample the glide at now and
 * restart it from there. Eye, look-at and roll run on game time, and their offsets run on real
 * time. Update adds each point to its offset, converts tenths to camera units, builds a rolled
 * rotation and writes it to the attached frame. Persist stores the base state, both rolls, then
 * the four glides in a fixed order that reading must match.
 */
#include "qvThirdPersonCam.h"

#include "reFrame.h"
#include "reMathUtil.h"
#include "zekGameSession.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace QV
{

namespace
{
constexpr float kDegToRadF = 0.017453292519943278f;

// Game units to tenths; an unset height stays unset.
// Scripts may pass any coordinate: tenths saturate at the 32-bit range.
int32_t Tenths(int32_t v)
{
    // Widened to 64 bits before the multiply, so 300000000 gives 3000000000, which clamps to
    // INT_MAX instead of wrapping.
    return int32_t(std::clamp<int64_t>(int64_t(v) * 10, INT_MIN, INT_MAX));
}
YOK::Point ToPrecise(const YOK::Point& p)
{
    return YOK::Point(Tenths(p.x), Tenths(p.y), p.z == INT_MAX ? INT_MAX : Tenths(p.z));
}
YOK::Point FromPrecise(const YOK::Point& p)
{
    // Integer division truncates toward zero: 25 tenths gives 2, and -25 gives -2.
    return YOK::Point(p.x / 10, p.y / 10, p.z == INT_MAX ? INT_MAX : p.z / 10);
}
// Tenths of game units to camera units; an unset height in either summand gives INT_MAX at float precision.
D3DXVECTOR3 ToCamera(const YOK::Point& a, const YOK::Point& b)
{
    // Summed in 64 bits so two extreme values cannot overflow; 0.001 turns tenths into camera
    // units, so 1000 tenths (100 game units) is 1.0.
    auto axis = [](int32_t u, int32_t v) { return float(double(int64_t(u) + int64_t(v)) * 0.001); };
    const float z = a.z == INT_MAX || b.z == INT_MAX ? float(INT_MAX) * 0.001f : axis(a.z, b.z);
    return D3DXVECTOR3(axis(a.x, b.x), axis(a.y, b.y), z);
}
} // namespace

ThirdPersonCam::ThirdPersonCam(ForLoading)
{
    // A camera built for loading starts with every glide's height unset, so a sample taken before
    // Persist fills it reads as unset rather than zero.
    for (Glide* g : {&m_lookAt, &m_eye, &m_lookAtOffset, &m_eyeOffset})
        g->start[2] = g->end[2] = INT_MAX;
}

int ThirdPersonCam::GameNow()
{
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetGameTime() : 0;
}

int ThirdPersonCam::RealNow()
{
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealTime() : 0;
}

YOK::Point ThirdPersonCam::Glide::At(int t) const
{
    // End is tested first: a zero or negative duration puts t1 at or before t0, so the glide jumps
    // to its end and the division below never sees zero.
    if (t >= t1)
        return YOK::Point(end[0], end[1], end[2]);
    if (t <= t0)
        return YOK::Point(start[0], start[1], start[2]);
    int32_t v[3];
    for (int i = 0; i < 3; ++i)
    {
        // 128-bit: a saved glide may span the whole 32-bit range in both value and time.
        const __int128 step = __int128(int64_t(end[i]) - start[i]) * (int64_t(t) - t0) / (int64_t(t1) - t0);
        v[i] = int32_t(start[i] + int64_t(step));
    }
    return YOK::Point(v[0], v[1], v[2]);
}

void ThirdPersonCam::Glide::Set(const YOK::Point& from, const YOK::Point& to, int now, int duration)
{
    start[0] = from.x, start[1] = from.y, start[2] = from.z;
    end[0] = to.x, end[1] = to.y, end[2] = to.z;
    t0 = now;
    t1 = int32_t(int64_t(now) + duration);
}

float ThirdPersonCam::RollGlide::At(int t) const
{
    if (t >= t1)
        return end;
    if (t <= t0)
        return start;
    // Linear in float: start 0 and end 90 over 0..1000 give 22.5 at t 250.
    return start + (end - start) * float(t - t0) / float(t1 - t0);
}

void ThirdPersonCam::SetEyePos(const YOK::Point& p, int duration)
{
    SetEyePosPrecise(ToPrecise(p), duration);
}

void ThirdPersonCam::SetEyePosPrecise(const YOK::Point& p, int duration)
{
    std::lock_guard lock(m_cameraLock);
    const int now = GameNow();
    // Starting from the value at now, not from the old start, keeps a retarget in the middle of a
    // glide continuous.
    m_eye.Set(m_eye.At(now), p, now, duration);
}

YOK::Point ThirdPersonCam::GetEyePos() const
{
    return FromPrecise(GetEyePosPrecise());
}

YOK::Point ThirdPersonCam::GetEyePosPrecise() const
{
    return m_eye.At(GameNow());
}

void ThirdPersonCam::SetLookAt(const YOK::Point& p, int duration)
{
    SetLookAtPrecise(ToPrecise(p), duration);
}

void ThirdPersonCam::SetLookAtPrecise(const YOK::Point& p, int duration)
{
    std::lock_guard lock(m_cameraLock);
    const int now = GameNow();
    m_lookAt.Set(m_lookAt.At(now), p, now, duration);
}

YOK::Point ThirdPersonCam::GetLookAt() const
{
    return FromPrecise(GetLookAtPrecise());
}

YOK::Point ThirdPersonCam::GetLookAtPrecise() const
{
    return m_lookAt.At(GameNow());
}

void ThirdPersonCam::SetEyePosOffset(const YOK::Point& p, int duration)
{
    std::lock_guard lock(m_cameraLock);
    const int now = RealNow();
    // Offsets arrive in game units and run on the real-time clock, apart from the game clock the
    // base points use.
    m_eyeOffset.Set(m_eyeOffset.At(now), ToPrecise(p), now, duration);
}

YOK::Point ThirdPersonCam::GetEyePosOffset() const
{
    return FromPrecise(GetEyePosOffsetPrecise());
}

YOK::Point ThirdPersonCam::GetEyePosOffsetPrecise() const
{
    return m_eyeOffset.At(RealNow());
}

void ThirdPersonCam::SetLookAtOffset(const YOK::Point& p, int duration)
{
    std::lock_guard lock(m_cameraLock);
    const int now = RealNow();
    m_lookAtOffset.Set(ToPrecise(GetLookAtOffset()), ToPrecise(p), now, duration);
}

YOK::Point ThirdPersonCam::GetLookAtOffset() const
{
    return FromPrecise(GetLookAtOffsetPrecise());
}

YOK::Point ThirdPersonCam::GetLookAtOffsetPrecise() const
{
    return m_lookAtOffset.At(RealNow());
}

void ThirdPersonCam::SetRoll(float degrees, int duration)
{
    std::lock_guard lock(m_cameraLock);
    const int now = GameNow();
    // Roll restarts the same way, from its value at now; the end time is summed in 64 bits before
    // narrowing.
    m_roll = RollGlide{m_roll.At(now), degrees, now, int32_t(int64_t(now) + duration)};
}

float ThirdPersonCam::GetRoll() const
{
    return m_roll.At(GameNow());
}

void ThirdPersonCam::SetRollOffset(float degrees, int duration)
{
    std::lock_guard lock(m_cameraLock);
    const int now = RealNow();
    m_rollOffset = RollGlide{m_rollOffset.At(now), degrees, now, int32_t(int64_t(now) + duration)};
}

float ThirdPersonCam::GetRollOffset() const
{
    return m_rollOffset.At(RealNow());
}

float ThirdPersonCam::GetYaw() const
{
    const YOK::Point eye = GetEyePos();
    const YOK::Point at = GetLookAt();
    // Heading in the ground plane from eye to look-at: a look-at straight along +y from the eye
    // gives 90.
    return float(std::atan2(double(at.y) - eye.y, double(at.x) - eye.x) * 180.0 / 3.141592653589793);
}

float ThirdPersonCam::GetPitch() const
{
    const YOK::Point eye = GetEyePos();
    const YOK::Point at = GetLookAt();
    const double dx = double(at.x) - eye.x, dy = double(at.y) - eye.y;
    // Positive when the eye is above the look-at: 10 units above at 10 units horizontal distance
    // gives 45.
    return float(std::atan2(double(eye.z) - at.z, std::sqrt(dx * dx + dy * dy)) * 180.0 / 3.141592653589793);
}

// The time step is unused, because the pose depends only on the clocks at call time. Nothing
// happens without an attached frame.
void ThirdPersonCam::Update(float)
{
    std::lock_guard lock(m_cameraLock);
    if (m_pFrame == nullptr)
        return;
    const float roll = GetRoll() * kDegToRadF;
    const D3DXVECTOR3 lookAt = ToCamera(GetLookAtPrecise(), GetLookAtOffsetPrecise());
    const D3DXVECTOR3 eye = ToCamera(GetEyePosPrecise(), GetEyePosOffsetPrecise());
    const D3DXVECTOR3 f = Normalized(lookAt - eye);
    // The side axis comes from an up vector turned by roll in the y-z plane: roll 0 gives (0,0,1)
    // and roll 90 degrees gives (0,1,0). u is rebuilt from f and s so the three rows stay
    // orthogonal.
    const D3DXVECTOR3 s = Normalized(Cross(D3DXVECTOR3(0, std::sin(roll), std::cos(roll)), f));
    const D3DXVECTOR3 u = Cross(f, s);
    D3DXMATRIX m = IdentityMatrix();
    // Side, up and forward become the rotation rows and the eye becomes the translation row, so
    // the frame sits at the eye and faces the look-at.
    const D3DXVECTOR3* rows[3] = {&s, &u, &f};
    for (unsigned row = 0; row < 3; ++row)
    {
        m(row, 0) = rows[row]->x;
        m(row, 1) = rows[row]->y;
        m(row, 2) = rows[row]->z;
    }
    m._41 = eye.x;
    m._42 = eye.y;
    m._43 = eye.z;
    m_pFrame->SetTransform(m);
}

const char* ThirdPersonCam::Persist(YOK::IPersistStream& stream)
{
    std::lock_guard lock(m_cameraLock);
    // The base handles the locked flag first; each later field is persisted in place, so one order
    // serves both saving and loading.
    if (const char* err = FrameController::Persist(stream))
        return err;
    for (RollGlide* r : {&m_roll, &m_rollOffset})
    {
        for (float* f : {&r->start, &r->end})
            if (const char* err = stream.Persist(*f))
                return err;
        for (int32_t* t : {&r->t0, &r->t1})
            if (const char* err = stream.Persist(*t))
                return err;
    }
    for (Glide* g : {&m_lookAt, &m_eye, &m_lookAtOffset, &m_eyeOffset})
    {
        int32_t* values[8] = {&g->start[0], &g->start[1], &g->start[2], &g->end[0],
                              &g->end[1],   &g->end[2],   &g->t0,       &g->t1};
        for (int32_t* v : values)
            if (const char* err = stream.Persist(*v))
                return err;
    }
    return nullptr;
}

} // namespace QV
