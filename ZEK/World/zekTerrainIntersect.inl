// The ray cast against a height field, shared by the terrain and the walkable surfaces.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ZEK
{

template <class H>
YOK::EIntersectResult GetHeightmapIntersection(D3DXVECTOR3& hit, const H& height, const D3DXVECTOR3& origin,
                                               const D3DXVECTOR3& direction, int sizeX, int sizeY)
{
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (!(length >= 0.1f))
        return YOK::IntersectNone;
    const D3DXVECTOR3 d = direction / length;
    const float hl = std::sqrt(d.x * d.x + d.y * d.y);
    const float t = hl > 0.1f ? 200.0f / hl : 2000.0f;
    const D3DXVECTOR3 step = d * t;

    // Float-to-int conversions truncate, then the margin is added.
    auto limit = [](int n, float v, int margin) {
        return int(std::min<int64_t>(n, int64_t(YOK::TruncToInt(v)) + margin));
    };
    int n = 2048;
    if (step.x < -0.01f)
        n = limit(n, origin.x / -step.x, -1);
    else if (step.x > 0.01f)
        n = limit(n, (float(sizeX) - origin.x) / step.x, -1);
    if (step.y < -0.01f)
        n = limit(n, origin.y / -step.y, -1);
    else if (step.y > 0.01f)
        n = limit(n, (float(sizeY) - origin.y) / step.y, -1);
    if (step.z < -0.01f)
        n = limit(n, origin.z / -step.z, 1);
    else if (step.z > 0.01f)
        n = limit(n, 65536.0f / step.z, 0);
    if (n <= 0)
        return YOK::IntersectNone;

    auto below = [&height](const D3DXVECTOR3& v) { return v.z < height(v.x, v.y); };
    D3DXVECTOR3 p = origin;
    int i = 0;
    while (i < n && below(p))
    {
        p += step;
        ++i;
    }
    if (i == n)
        return YOK::IntersectNone;

    D3DXVECTOR3 q;
    for (;;)
    {
        q = p + step;
        ++i;
        if (i >= n || q.z <= height(q.x, q.y))
            break;
        p = q;
    }
    if (i >= n && q.z > height(q.x, q.y))
        return YOK::IntersectNone;

    const D3DXVECTOR3 e = origin + direction;
    D3DXVECTOR3 upper = p, lower = q;
    float w = hl * t;
    if (length < t * float(i) && below(e))
    {
        upper = origin;
        lower = e;
        w = length;
    }
    D3DXVECTOR3 m;
    for (;;)
    {
        m = (upper + lower) * 0.5f;
        if (w <= 0.05f)
            break;
        w *= 0.5f;
        if (below(m))
            lower = m;
        else
            upper = m;
    }
    hit = D3DXVECTOR3(m.x, m.y, height(m.x, m.y));
    return YOK::IntersectHit;
}

} // namespace ZEK
