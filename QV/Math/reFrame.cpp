/*
 * Frame keeps a transform as three rotation rows, a position and a separate uniform scale, and
 * rebuilds D3DX matrices from them on demand. SetTransform splits a matrix into these parts, and
 * GetTransform or GetInverseTransform put them back together. A NaN in the position's x marks a
 * frame that has not been placed. Persist passes the same fields through the stream one float at a
 * time.
 */
#include "reFrame.h"

#include "psStream.h"
#include "reMathUtil.h"

#include <cmath>
#include <limits>

namespace QV
{

Frame::Frame()
    : m_axis{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, m_pos(std::numeric_limits<float>::quiet_NaN(), 0, 0), m_scale(1.0f),
      m_bArchitectView(false)
{
}

void Frame::SetInvalidPos()
{
    m_pos = D3DXVECTOR3(std::numeric_limits<float>::quiet_NaN(), 0, 0);
}

bool Frame::IsInited() const
{
    return !std::isnan(m_pos.x);
}

void Frame::SetRotation(const D3DXMATRIX& rotation)
{
    for (unsigned row = 0; row < 3; ++row)
        m_axis[row] = D3DXVECTOR3(rotation(row, 0), rotation(row, 1), rotation(row, 2));
}

void Frame::GetRotation(D3DXMATRIX& out) const
{
    out = IdentityMatrix();
    for (unsigned row = 0; row < 3; ++row)
    {
        out(row, 0) = m_axis[row].x;
        out(row, 1) = m_axis[row].y;
        out(row, 2) = m_axis[row].z;
    }
}

void Frame::GetInverseRotation(D3DXMATRIX& out) const
{
    out = IdentityMatrix();
    for (unsigned row = 0; row < 3; ++row)
    {
        out(0, row) = m_axis[row].x;
        out(1, row) = m_axis[row].y;
        out(2, row) = m_axis[row].z;
    }
}

void Frame::GetTransform(D3DXMATRIX& out, bool noScale) const
{
    // noScale yields the bare rotation and position.
    const float scale = noScale || m_scale == 1.0f ? 1.0f : m_scale;
    out = IdentityMatrix();
    for (unsigned row = 0; row < 3; ++row)
    {
        out(row, 0) = m_axis[row].x * scale;
        out(row, 1) = m_axis[row].y * scale;
        out(row, 2) = m_axis[row].z * scale;
    }
    out._41 = m_pos.x;
    out._42 = m_pos.y;
    out._43 = m_pos.z;
}

void Frame::GetInverseTransform(D3DXMATRIX& out, bool noScale) const
{
    const float scale = noScale || m_scale == 1.0f ? 1.0f : m_scale;
    out = IdentityMatrix();
    for (unsigned row = 0; row < 3; ++row)
    {
        // The inverse of scaled rotation rows is their transpose divided by the scale.
        out(0, row) = m_axis[row].x / scale;
        out(1, row) = m_axis[row].y / scale;
        out(2, row) = m_axis[row].z / scale;
    }
    // The inverse translation is minus the position projected on each axis, over the scale:
    // position (2, 0, 0) with identity axes and scale 2 gives _41 = -1.
    out._41 = -Dot(m_pos, m_axis[0]) / scale;
    out._42 = -Dot(m_pos, m_axis[1]) / scale;
    out._43 = -Dot(m_pos, m_axis[2]) / scale;
}

void Frame::SetTransform(const D3DXMATRIX& m)
{
    const D3DXVECTOR3 first(m._11, m._12, m._13);
    // Only the first row's length sets the scale, so a first row (2, 0, 0) gives m_scale 2 and
    // every row divided by 2.
    const float scale = std::sqrt(Dot(first, first));
    // Rows within 1e-5 of unit length are kept undivided.
    const bool unit = std::fabs(scale - 1.0f) <= 1e-5f;
    for (unsigned row = 0; row < 3; ++row)
    {
        const D3DXVECTOR3 axis(m(row, 0), m(row, 1), m(row, 2));
        m_axis[row] = unit ? axis : axis / scale;
    }
    m_scale = scale;
    m_pos = D3DXVECTOR3(m._41, m._42, m._43);
}

void Frame::LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, bool architectView)
{
    // z points at the target, x = up × z and y = z × x, so up (0, 1, 0) looking toward +z gives
    // the identity axes; the scale is left unchanged.
    m_axis[2] = Normalized(target - eye);
    m_axis[0] = Normalized(Cross(up, m_axis[2]));
    m_axis[1] = Cross(m_axis[2], m_axis[0]);
    m_pos = eye;
    m_bArchitectView = architectView;
}

D3DXVECTOR3 Frame::TransformPoint(const D3DXVECTOR3& v) const
{
    // Scale is applied before translation, matching GetTransform.
    return m_pos + m_scale * (v.x * m_axis[0] + v.y * m_axis[1] + v.z * m_axis[2]);
}

const char* Frame::Persist(YOK::IPersistStream& stream)
{
    // Each group goes out as x, y, z: the three rows, then the position, with the scale last.
    D3DXVECTOR3* groups[4] = {&m_axis[0], &m_axis[1], &m_axis[2], &m_pos};
    for (D3DXVECTOR3* group : groups)
    {
        const char* error = stream.Persist(group->x);
        stream.Persist(group->y);
        stream.Persist(group->z);
        if (error != nullptr)
            return error;
    }
    return stream.Persist(m_scale);
}

} // namespace QV
