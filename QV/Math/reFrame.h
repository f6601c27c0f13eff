#pragma once

// A transform: three rotation rows, a position (x NaN until placed), a uniform scale and the architect-view flag.

#include <d3dx9math.h>

namespace YOK
{
class IPersistStream;
}

namespace QV
{

class Frame
{
  public:
    Frame();

    void SetInvalidPos();
    bool IsInited() const;
    void SetPos(const D3DXVECTOR3& pos) { m_pos = pos; }
    void SetScale(float scale) { m_scale = scale; }
    void SetRotation(const D3DXMATRIX& rotation);
    void GetRotation(D3DXMATRIX& out) const;
    void GetInverseRotation(D3DXMATRIX& out) const;
    void GetTransform(D3DXMATRIX& out, bool noScale = false) const;
    void GetInverseTransform(D3DXMATRIX& out, bool noScale = false) const;
    void SetTransform(const D3DXMATRIX& m);
    void LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, const D3DXVECTOR3& up, bool architectView);
    D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& v) const;
    // 13 floats: the rows, the position, the scale. Null on success, else the stream's error text.
    const char* Persist(YOK::IPersistStream& stream);

    const D3DXVECTOR3& GetAxisX() const { return m_axis[0]; }
    const D3DXVECTOR3& GetAxisY() const { return m_axis[1]; }
    const D3DXVECTOR3& GetAxisZ() const { return m_axis[2]; }
    const D3DXVECTOR3& GetPos() const { return m_pos; }
    float GetScale() const { return m_scale; }
    bool IsArchitectView() const { return m_bArchitectView; }
    void SetArchitectView(bool architect) { m_bArchitectView = architect; }

  private:
    D3DXVECTOR3 m_axis[3];
    D3DXVECTOR3 m_pos;
    float m_scale;
    bool m_bArchitectView;
};

} // namespace QV
