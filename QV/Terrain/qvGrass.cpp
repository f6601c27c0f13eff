/*
 * Stateless helpers for baking and drawing grass; apart from the three configuration variables
 * defined here, each one takes all its inputs as arguments and returns a value. The descriptor
 * hash decides which descriptors survive a density percentage. The cube gives the matrix pair that
 * maps positions into a quantised space and back. Shade, tint and wind bytes are per-object vertex
 * data, the fade and wind vectors feed the shader, and PickSlot chooses which pool entry a
 * renderer reuses.
 */
#include "qvGrass.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace QV
{

// The defaults are bit patterns held as int; ObjectTint reads such values one byte per channel, at
// shifts 16, 8 and 0.
CfgInt Grass::ColorPercentMin("qv.GrassColorPercentMin", int(0xFF5F555Fu));
CfgInt Grass::ColorPercentMax("qv.GrassColorPercentMax", int(0xFF697869u));
CfgInt Grass::MaxPerZone("qv.GrassMaxPerZone", 8000);

uint32_t Grass::DescriptorHash(uint32_t d)
{
    // The mask keeps 12 bits, so the hash lies in 0..4095.
    return (d ^ (d >> 11) ^ (((d >> 3) * (d >> 7)) >> 5)) & 0xFFFu;
}

bool Grass::KeepDescriptor(uint32_t d, int density)
{
    // 64-bit math keeps density times 4095 from overflowing; density 50 gives a threshold of 2047
    // (hashes 0..2046 kept), 100 keeps all but 4095, and 0 keeps none.
    return int64_t(DescriptorHash(d)) < int64_t(density) * 4095 / 100;
}

Grass::Cube Grass::QuantisationCube(const int mn[3], const int mx[3])
{
    Cube c;
    // INT_MAX in either z bound makes the z range INT_MAX, which then wins the max.
    const int64_t zr = (mn[2] == INT_MAX || mx[2] == INT_MAX) ? int64_t(INT_MAX) : int64_t(mx[2]) - mn[2];
    int64_t range = std::max({zr, int64_t(mx[1]) - mn[1], int64_t(mx[0]) - mn[0]});
    // Anything up to 1000 becomes 1000, so a 400-unit patch still gets a 1000-unit cube.
    if (range < 1001)
        range = 1000;
    range = std::min<int64_t>(range, INT_MAX);
    c.range = int(range);
    // Maps the side in metres to 119.9: a 1000-unit side is 10 m and gives 11.99 per metre.
    c.scale = float(119.9 / (double(range) * 0.01));
    // The centre is the minimum plus half the range, in metres: mn 5000 with range 1000 gives 55
    // m.
    c.centre.x = float((int64_t(mn[0]) + range / 2) * 0.01);
    c.centre.y = float((int64_t(mn[1]) + range / 2) * 0.01);
    // In the no-height case z takes INT_MAX times 0.01, truncated.
    c.centre.z = (range == INT_MAX || mn[2] == INT_MAX) ? 21474836.0f : float((int64_t(mn[2]) + range / 2) * 0.01);
    D3DXMATRIX t, s;
    D3DXMatrixTranslation(&t, -c.centre.x, -c.centre.y, -c.centre.z);
    D3DXMatrixScaling(&s, c.scale, c.scale, c.scale);
    // With D3DX row vectors, the centre is subtracted first and the scale applied second; the
    // inverse undoes both.
    D3DXMatrixMultiply(&c.quantise, &t, &s);
    D3DXMatrixInverse(&c.inverse, nullptr, &c.quantise);
    return c;
}

uint16_t Grass::TerrainShade(const D3DXVECTOR3& n, const D3DXVECTOR3& l)
{
    // The negated test also catches a NaN z.
    if (!(l.z > 0.0f))
        return 300;
    // The dot product is clamped at 0 and divided by the flat ground's dot (l.z): a normal
    // straight up gives 300, and a face turned away gives 0.
    const float ratio = std::max(n.x * l.x + n.y * l.y + n.z * l.z, 0.0f) / l.z * 300.0f;
    if (!std::isfinite(ratio))
        return 300;
    return uint16_t(int64_t(std::min(ratio, 2147483647.0f)));
}

Grass::Tint Grass::ObjectTint(const D3DXVECTOR3& p, uint32_t lo, uint32_t hi)
{
    uint32_t seed = 0;
    const float f[3] = {p.x, p.y, p.z};
    uint8_t bytes[12];
    // The seed is the sum of the 12 bytes of the position floats, so the same position always gets
    // the same tint.
    std::memcpy(bytes, f, 12);
    for (uint8_t b : bytes)
        seed += b;
    // Three successive linear congruential steps, one per channel.
    const uint32_t r1 = seed * 1664525u + 1013904223u;
    const uint32_t r2 = r1 * 1664525u + 1013904223u;
    const uint32_t r3 = r2 * 1664525u + 1013904223u;
    const auto channel = [lo, hi](int shift, uint32_t r) {
        const uint32_t a = (lo >> shift) & 0xFF, b = (hi >> shift) & 0xFF;
        // Interpolates from a toward b by the low 16 bits of r over 65536: with a=80, b=100 and
        // r&0xFFFF=32768 the result is 90.
        return uint8_t(a + (((b - a) * (r & 0xFFFF)) >> 16));
    };
    Tint t;
    t.red = channel(16, r1);
    t.green = channel(8, r2);
    t.blue = channel(0, r3);
    return t;
}

void Grass::WindBytes(const D3DXVECTOR3& p, const D3DXVECTOR3& v, uint8_t& wx, uint8_t& wy)
{
    // A phase index from the summed coordinates; the & 511 keeps it in 0..511 even for negative
    // sums.
    const int j = int((p.x + v.x + p.y + v.y) * 40.743664f) & 511;
    const double angle = 2.0 * 3.14159265358979323846 * j / 512.0;
    // The amplitude grows with the vertex height v.z.
    const float a = v.z * 4096.0f * 0.5f;
    const auto pack = [](float value) {
        // Truncated, then reduced to its low 16 bits as a signed value, divided by 16 and clamped
        // to a byte: 800 gives 50, stored as 178.
        const int16_t low = int16_t(uint16_t(int64_t(value)));
        return uint8_t(std::clamp(low / 16, -128, 127) + 128);
    };
    wx = pack(a * float(std::sin(angle)));
    wy = pack(a * float(std::cos(angle)));
}

D3DXVECTOR4 Grass::FadeCoef(int a, int b, int deviation, float w11)
{
    // The squares are taken in 64 bits and then narrowed to int.
    const int a2 = int(int64_t(a) * a), b2 = int(int64_t(b) * b);
    // The deviation is divided by the world scale _11; a zero scale gives 0.
    const float dev = w11 != 0.0f ? float(deviation) / w11 : 0.0f;
    if (b2 == a2)
    {
        // No fade range: a hard cut at a, as a ramp too steep to show (0 before a, past 1 just after it).
        const float steep = 1.0e6f;
        return D3DXVECTOR4(-float(a2) * steep, steep, dev, 0.0f);
    }
    const float range = float(b2 - a2);
    // x + d²·y is 0 at a and 1 at b: for a=10 and b=20 the range is 300, x=-1/3 and y=1/300, so
    // d=20 gives 1.
    return D3DXVECTOR4(-float(a2) / range, 1.0f / range, dev, 0.0f);
}

D3DXVECTOR4 Grass::WindPhase(int period, int timeMs, int coefX, int coefY)
{
    // The product is formed unsigned so that overflow wraps instead of being undefined.
    const int product = int(uint32_t(period) * uint32_t(timeMs));
    const float theta = float(product) / 1000.0f;
    const float x = float(coefX) * 0.001f, y = float(coefY) * 0.001f;
    const float k = 1.0f / 4096.0f;
    return D3DXVECTOR4(x * std::sin(theta) * k, x * std::cos(theta) * k, y * std::cos(theta) * k,
                       -y * std::sin(theta) * k);
}

int Grass::PickSlot(const std::vector<SlotAge>& slots, int currentFrame)
{
    // A free slot always wins, the lowest index first.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].free)
            return int(i);
    // bestAge starts at 0, so a slot used in the current frame or later is never taken; ties keep
    // the lower index, so ages 3, 5, 5 give index 1.
    int best = -1, bestAge = 0;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const int age = currentFrame - slots[i].lastUsedFrame;
        if (age > bestAge)
        {
            bestAge = age;
            best = int(i);
        }
    }
    return best;
}

} // namespace QV
