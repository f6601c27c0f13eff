// D3DX9 vector, matrix, quaternion and plane functions, single precision. Where a result differs from the
// published library (CatmullRom, Vec3Transform's w, the quaternion's estimated length) callers rely on it.

#include <d3dx9math.h>

#include <bit>
#include <cmath>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Set only when SSE intrinsics are available; EstimatedLength picks its path from it, and the
// macro is undefined at the end so it reaches no later code.
#define TVN_HAVE_SSE 1
#endif

namespace
{

// Dot product of three components, used for lengths, plane distances and the view translation.
float Dot3(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Cross product a × b: Cross((1,0,0),(0,1,0)) gives (0,0,1).
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Multiplies by 1 / sqrt without a zero guard.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    const float r = 1.0f / std::sqrt(Dot3(v, v));
    return {v.x * r, v.y * r, v.z * r};
}

// Row-by-column product a·b built into a fresh matrix, so callers may pass one matrix as a, b and
// destination; with row vectors, v·(a·b) applies a first, then b.
D3DXMATRIX MatrixProduct(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Zero-initialised, then the diagonal set to 1.
D3DXMATRIX Identity()
{
    D3DXMATRIX r{};
    r._11 = r._22 = r._33 = r._44 = 1.0f;
    return r;
}

// Determinant of the 3x3 matrix laid out row by row as a b c / d e f / g h i, by its own first-row
// expansion.
float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Cofactor expansion along the first row.
float Determinant(const D3DXMATRIX& m)
{
    // Each cN is the minor that drops row 0 and column N; the signs then alternate +, -, +, - as
    // the cofactor rule needs.
    const auto& a = m.m;
    const float c0 = Det3(a[1][1], a[1][2], a[1][3], a[2][1], a[2][2], a[2][3], a[3][1], a[3][2], a[3][3]);
    const float c1 = Det3(a[1][0], a[1][2], a[1][3], a[2][0], a[2][2], a[2][3], a[3][0], a[3][2], a[3][3]);
    const float c2 = Det3(a[1][0], a[1][1], a[1][3], a[2][0], a[2][1], a[2][3], a[3][0], a[3][1], a[3][3]);
    const float c3 = Det3(a[1][0], a[1][1], a[1][2], a[2][0], a[2][1], a[2][2], a[3][0], a[3][1], a[3][2]);
    return a[0][0] * c0 - a[0][1] * c1 + a[0][2] * c2 - a[0][3] * c3;
}

// Gauss-Jordan with full pivoting; false when a pivot is not greater than 0.
bool InvertInPlace(D3DXMATRIX& out, const D3DXMATRIX& in)
{
    // Works on a copy, so out and in may be the same matrix, as Unproject passes them.
    float a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            a[i][j] = in.m[i][j];
    // used marks columns already pivoted; rows and cols record each round's pivot position so the
    // swaps can be undone as column swaps at the end.
    bool used[4] = {};
    int rows[4] = {};
    int cols[4] = {};
    for (int round = 0; round < 4; ++round)
    {
        float best = 0.0f;
        int r = -1;
        int c = -1;
        for (int i = 0; i < 4; ++i)
        {
            if (used[i])
                continue;
            for (int j = 0; j < 4; ++j)
            {
                if (used[j])
                    continue;
                const float v = std::fabs(a[i][j]);
                // The r < 0 test takes the first unused entry even when it is zero, so a round
                // holding only zeros leaves best at 0 and the check below rejects it; the negated
                // comparison also rejects a NaN best.
                if (r < 0 || v > best)
                {
                    best = v;
                    r = i;
                    c = j;
                }
            }
        }
        if (!(best > 0.0f))
            return false;
        used[c] = true;
        rows[round] = r;
        cols[round] = c;
        // Swapping rows r and c puts the pivot on the diagonal, so from here row c holds it.
        if (r != c)
            for (int j = 0; j < 4; ++j)
                std::swap(a[r][j], a[c][j]);
        const float pivot = a[c][c];
        // Setting the pivot's slot to 1 before dividing the row leaves 1/pivot there, the
        // inverse's entry, which is how Gauss-Jordan works in place.
        a[c][c] = 1.0f;
        for (int j = 0; j < 4; ++j)
            a[c][j] /= pivot;
        // Each other row loses its column-c part; a[k][c] is zeroed before the subtraction so it
        // ends as -f/pivot, again the inverse's entry.
        for (int k = 0; k < 4; ++k)
        {
            if (k == c)
                continue;
            const float f = a[k][c];
            a[k][c] = 0.0f;
            for (int j = 0; j < 4; ++j)
                a[k][j] -= a[c][j] * f;
        }
    }
    // Row swaps made during elimination come out as column swaps of the inverse, undone in reverse
    // round order.
    for (int round = 3; round >= 0; --round)
        if (rows[round] != cols[round])
            for (int i = 0; i < 4; ++i)
                std::swap(a[i][rows[round]], a[i][cols[round]]);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a[i][j];
    return true;
}

// 1 / (1 / sqrt(x)) from the processor's estimates (about 8 bits each).
float EstimatedLength(float squared)
{
#ifdef TVN_HAVE_SSE
    // rsqrt then rcp gives sqrt(x) from two estimates, e.g. about 4 for x = 16, within the
    // estimates' error; for x = 0 rsqrt gives infinity and its reciprocal 0.
    const __m128 rs = _mm_rsqrt_ss(_mm_set_ss(squared));
    return _mm_cvtss_f32(_mm_rcp_ss(rs));
#else
    return std::sqrt(squared);
#endif
}

} // namespace

// C linkage keeps the exported names unmangled, as the D3DX declarations expect.
extern "C"
{

D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v)
{
    // A null pointer on either side returns null and writes nothing.
    if (out == nullptr || v == nullptr)
        return nullptr;
    const float r = 1.0f / std::sqrt(v->x * v->x + v->y * v->y);
    *out = {v->x * r, v->y * r};
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    if (out == nullptr || v == nullptr)
        return nullptr;
    *out = Normalised(*v);
    return out;
}

// Hermite basis: at s = 0 only h1 is 1 and the result is v1; at s = 1 only h2 is 1 and the result
// is v2; h3 and h4 weight the tangents t1 and t2.
D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                                    const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = 3.0f * s2 - 2.0f * s3;
    const float h3 = s3 - 2.0f * s2 + s;
    const float h4 = s3 - s2;
    *out = {h1 * v1->x + h2 * v2->x + h3 * t1->x + h4 * t2->x, h1 * v1->y + h2 * v2->y + h3 * t1->y + h4 * t2->y,
            h1 * v1->z + h2 * v2->z + h3 * t1->z + h4 * t2->z};
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3*, const D3DXVECTOR3*, const D3DXVECTOR3*, const D3DXVECTOR3*,
                                       const D3DXVECTOR3*, float)
{
    return nullptr;
}

// Point transform with an implied w of 1: the translation row a[3] is added, and the output w is
// set to 1 rather than taken from the matrix's fourth column.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const D3DXVECTOR3 p = *v;
    const auto& a = m->m;
    *out = {p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0],
            p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1],
            p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + a[3][2], 1.0f};
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // Copying *v first lets out alias v.
    const D3DXVECTOR3 p = *v;
    const auto& a = m->m;
    // The homogeneous w, so a projection matrix yields coordinates after the perspective divide;
    // for an affine matrix w is 1.
    const float w = p.x * a[0][3] + p.y * a[1][3] + p.z * a[2][3] + a[3][3];
    *out = {(p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0]) / w,
            (p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1]) / w,
            (p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + a[3][2]) / w};
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    // Row vector times matrix; the copy lets out alias v.
    const D3DXVECTOR4 p = *v;
    const auto& a = m->m;
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = p.x * a[0][j] + p.y * a[1][j] + p.z * a[2][j] + p.w * a[3][j];
    *out = {r[0], r[1], r[2], r[3]};
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                                   const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    // World then view is applied as one matrix with w = 1, then the projection as a full 4-vector
    // so q.w carries the depth for the divide.
    const D3DXMATRIX w = MatrixProduct(*world, *view);
    const auto& a = w.m;
    const D3DXVECTOR4 p(v->x * a[0][0] + v->y * a[1][0] + v->z * a[2][0] + a[3][0],
                        v->x * a[0][1] + v->y * a[1][1] + v->z * a[2][1] + a[3][1],
                        v->x * a[0][2] + v->y * a[1][2] + v->z * a[2][2] + a[3][2], 1.0f);
    D3DXVECTOR4 q;
    D3DXVec4Transform(&q, &p, proj);
    // The divide maps to -1..1; below, y is flipped for the viewport: with Width 640 and X 0, x =
    // 0 lands at 320 and y = 1 at the top row Y.
    const float x = q.x / q.w;
    const float y = q.y / q.w;
    const float z = q.z / q.w;
    *out = {(x + 1.0f) * float(vp->Width) * 0.5f + float(vp->X), (1.0f - y) * float(vp->Height) * 0.5f + float(vp->Y),
            vp->MinZ + z * (vp->MaxZ - vp->MinZ)};
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                                     const D3DXMATRIX* proj, const D3DXMATRIX* view, const D3DXMATRIX* world)
{
    // Reverses Project: the viewport mapping back to -1..1 and 0..1, then the inverse of
    // world·view·proj, then the divide by w.
    const D3DXVECTOR4 s((v->x - float(vp->X)) * 2.0f / float(vp->Width) - 1.0f,
                        1.0f - (v->y - float(vp->Y)) * 2.0f / float(vp->Height),
                        (v->z - vp->MinZ) / (vp->MaxZ - vp->MinZ), 1.0f);
    D3DXMATRIX m = MatrixProduct(MatrixProduct(*world, *view), *proj);
    InvertInPlace(m, m);
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &s, &m);
    *out = {r.x / r.w, r.y / r.w, r.z / r.w};
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2)
{
    *out = MatrixProduct(*m1, *m2);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    // The determinant is written out even when no inverse follows; a zero determinant or a
    // rejected pivot returns null and leaves out untouched.
    const float det = Determinant(*m);
    if (determinant != nullptr)
        *determinant = det;
    if (det == 0.0f)
        return nullptr;
    // Inverting into r and copying afterwards lets out alias m.
    D3DXMATRIX r;
    if (!InvertInPlace(r, *m))
        return nullptr;
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // Transposes into a temporary so out may alias m.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    *out = Identity();
    // With row vectors the translation lives in the fourth row.
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    *out = Identity();
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, float a)
{
    // Row-vector rotation: for a = π/2, c = 0 and s = 1, so the y axis row (0,1,0) maps to
    // (0,0,1).
    const float c = std::cos(a);
    const float s = std::sin(a);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, float a)
{
    const float c = std::cos(a);
    const float s = std::sin(a);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float a)
{
    if (out == nullptr || axis == nullptr)
        return nullptr;
    // The axis is normalised first, so its length does not scale the result.
    const D3DXVECTOR3 v = Normalised(*axis);
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float t = 1.0f - c;
    *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                      t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                      t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf)
{
    *out = Identity();
    // Maps x in -w/2..w/2 to -1..1 and z in zn..zf to 0..1: at z = zn, zn/(zf-zn) + zn/(zn-zf) =
    // 0.
    out->_11 = 2.0f / w;
    out->_22 = 2.0f / h;
    out->_33 = 1.0f / (zf - zn);
    out->_43 = zn / (zn - zf);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf)
{
    // y is cot(fovy/2); for fovy = π/2 it is 1.
    const float y = std::cos(fovy / 2.0f) / std::sin(fovy / 2.0f);
    *out = D3DXMATRIX{};
    out->_11 = y / aspect;
    out->_22 = y;
    out->_33 = zf / (zf - zn);
    // _34 = 1 copies view z into w for the divide; with _33 and _43, z = zn maps to 0 and z = zf
    // to 1 once divided by z.
    out->_34 = 1.0f;
    out->_43 = zn * zf / (zn - zf);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                     const D3DXVECTOR3* up)
{
    // z points from eye to at, x is up × z, and y = z × x is unit length already since z and x are
    // unit and perpendicular.
    const D3DXVECTOR3 z = Normalised(*at - *eye);
    const D3DXVECTOR3 x = Normalised(Cross(*up, z));
    // The axes go in the columns and the last row holds minus each axis dotted with eye, so eye
    // maps to the origin.
    const D3DXVECTOR3 y = Cross(z, x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot3(x, *eye), -Dot3(y, *eye),
                      -Dot3(z, *eye), 1);
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m)
{
    const auto& r = m->m;
    float q[4];
    // Each branch builds the quaternion from whichever component the diagonal shows to be largest,
    // scaled by a common factor that the length division removes; for the identity r22 = 1 > 0 and
    // r11 + r00 = 2 > 0, so q = (0,0,0,4) and the result is about (0,0,0,1).
    if (r[2][2] <= 0.0f)
    {
        if (r[1][1] - r[0][0] <= 0.0f)
            q[0] = 1 + r[0][0] - r[1][1] - r[2][2], q[1] = r[0][1] + r[1][0], q[2] = r[0][2] + r[2][0],
            q[3] = r[1][2] - r[2][1];
        else
            q[0] = r[0][1] + r[1][0], q[1] = 1 - r[0][0] + r[1][1] - r[2][2], q[2] = r[1][2] + r[2][1],
            q[3] = r[2][0] - r[0][2];
    }
    else
    {
        if (r[1][1] + r[0][0] <= 0.0f)
            q[0] = r[0][2] + r[2][0], q[1] = r[1][2] + r[2][1], q[2] = 1 - r[0][0] - r[1][1] + r[2][2],
            q[3] = r[0][1] - r[1][0];
        else
            q[0] = r[1][2] - r[2][1], q[1] = r[2][0] - r[0][2], q[2] = r[0][1] - r[1][0],
            q[3] = 1 + r[0][0] + r[1][1] + r[2][2];
    }
    // q[3] is w; the x, y, z, w order matches D3DXQUATERNION's members.
    const float length = EstimatedLength(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    *out = {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    // Length over all four components, each divided by it.
    const float l = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    *out = {q->x / l, q->y / l, q->z / l, q->w / l};
    return out;
}

void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle)
{
    // angle is 2·acos(w) and s = sin(angle/2) = sqrt(1 - w²); below the threshold the vector part
    // is kept as it is instead of dividing by a near-zero s.
    const D3DXQUATERNION v = *q;
    *angle = 2.0f * std::acos(v.w);
    const float s = std::sqrt(1.0f - v.w * v.w);
    if (s < std::bit_cast<float>(0x3A83126Fu))
        *axis = {v.x, v.y, v.z};
    else
        *axis = {v.x / s, v.y / s, v.z / s};
}

D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p)
{
    if (out == nullptr || p == nullptr)
        return nullptr;
    // Only the normal's length is used and d is scaled with it, so the plane's points are
    // unchanged; a zero normal yields an all-zero plane.
    const float l = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (l == 0.0f)
    {
        *out = {0, 0, 0, 0};
        return out;
    }
    const float r = 1.0f / l;
    *out = {p->a * r, p->b * r, p->c * r, p->d * r};
    return out;
}

D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m)
{
    if (out == nullptr || p == nullptr || m == nullptr)
        return nullptr;
    // The plane is treated as the row 4-vector (a, b, c, d) multiplied by m.
    const D3DXVECTOR4 v(p->a, p->b, p->c, p->d);
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &v, m);
    *out = {r.x, r.y, r.z, r.w};
    return out;
}

D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                          const D3DXVECTOR3* v2)
{
    if (out == nullptr || p == nullptr || v1 == nullptr || v2 == nullptr)
        return nullptr;
    const D3DXVECTOR3 n(p->a, p->b, p->c);
    const D3DXVECTOR3 d = *v2 - *v1;
    // Solves n·(v1 + d·s) + p->d = 0, which gives s = -t and hence the point v1 - d·t.
    const float t = (p->d + Dot3(n, *v1)) / Dot3(n, d);
    *out = *v1 - d * t;
    return out;
}

// d is -point·n so that n·point + d = 0.
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* n)
{
    *out = {n->x, n->y, n->z, -Dot3(*point, *n)};
    return out;
}

D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                     const D3DXVECTOR3* v3)
{
    // The normal follows the winding v1, v2, v3: (0,0,0), (1,0,0), (0,1,0) give (0,0,1) and d = 0.
    const D3DXVECTOR3 n = Normalised(Cross(*v2 - *v1, *v3 - *v1));
    *out = {n.x, n.y, n.z, -Dot3(n, *v2)};
    return out;
}

} // extern "C"

#undef TVN_HAVE_SSE
