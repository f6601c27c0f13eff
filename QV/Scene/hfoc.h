#pragma once

// Horizon occlusion: a skyline over screen columns holding the highest projected height written so far.
// Near occluders raise it; a farther segment at or below it in every column it covers is hidden.

#include <d3dx9math.h>

#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV
{
class IRenderObj;
}

struct THorizon2
{
    std::vector<float> columns;
    int width = 0;
    int testCount = 0;
    int writeCount = 0;
};

struct THorizon3
{
    THorizon2* buffer = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX viewProj;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float nearDistance = 0.0f;
    float cameraPos[3] = {0.0f, 0.0f, 0.0f};
    int sceneCount = 0;
};

// Segment results.
enum : int
{
    H_HIDDEN = 0,
    H_VISIBLE = 1,
    H_OUTSIDE = 3,
};
// Segment flags: the points are in camera space; the segment is written as an occluder.
enum : int
{
    H_CAMERA_SPACE = 1,
    H_WRITE = 2,
};

constexpr float kHorizonEmpty = -10000000.0f;

THorizon2* H2_Create(int width);
int H2_TestTrapezoid(THorizon2* h, float x1, float y1, float x2, float y2, int flags);
THorizon3* H3_Create(THorizon2* buffer);
void H3_Free(THorizon3* h);
// False when the camera looks down (or up) more than 45° from the horizontal: no occlusion for the scene.
bool H3_BeginScene(THorizon3* h, const float* view, const float* proj, bool parallel);
int H3_TestTrapezoid(THorizon3* h, const float* a, const float* b, int flags);

namespace QV
{

bool IsSphereOccluded(const D3DXVECTOR3& centre, float radius, THorizon3* h, const D3DXVECTOR3& camera);
// corners has room for six points; the first four are the rectangle.
bool IsHorisontalRectOccluded(D3DXVECTOR3* corners, D3DXVECTOR3& toCamera, THorizon3* h);
bool IsParSystemOccluded(const ZEK::GameObject* object, IRenderObj* renderObj, THorizon3* h,
                         const D3DXVECTOR3& camera);
bool IsObjectOccluded(const ZEK::GameObject* object, THorizon3* h, const D3DXVECTOR3& camera);
// Writes the occlusion walls of a visible, opaque, upright and resting object; the number of segments written.
int WriteObjectOccluders(ZEK::GameObject* object, THorizon3* h);
// Writes the two near edges of a terrain patch's area (metres) at its lowest height.
void WritePatchOccluders(THorizon3* h, float x0, float y0, float x1, float y1, float minHeight);

} // namespace QV
