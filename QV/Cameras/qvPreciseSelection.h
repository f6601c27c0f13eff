#pragma once

// Exact picking on the GPU: while a frame is built, every candidate whose bounding sphere the touch ray hits
// gets a slot written into its stencil byte; the render thread reads the touched pixel's stencil back through
// a 1 x 1 target and the slot names the object. One set of process-wide state.

#include <cstdint>

namespace ZEK
{
class GameObject;
}

namespace QV
{

struct BSphere;

namespace PreciseSelection
{

inline constexpr uint32_t kMaxSlots = 127;
inline constexpr uint8_t kNoSlot = 255;   // not a candidate
inline constexpr uint8_t kTableFull = 0;  // a candidate beyond the table

void Init();
void Close();

// A touch waits for its pick (terminal input).
void SetHasBeenNewTouchEvent();
// Build thread: a slot for an object whose sphere the ray hits, else kNoSlot or kTableFull.
void AllocObjectStencil(ZEK::GameObject* object, const BSphere* sphere, char* stencil);
// Build thread, end of the build.
void EndAllocation();
// Render thread, main scene pass: reads the touched pixel's stencil back.
void PickFramePoint();
// Slots are handed out for a touch not yet picked: the frame's depth-stencil is still to be read.
bool IsPickPending();
// Script thread: waits for the pending pick and returns the picked object (null for none).
ZEK::GameObject* GetObj();

void SetFilter(int filter);
int GetFilter();

// Test surface.
struct State
{
    bool newTouch;
    bool rayComputed;
    bool pickArmed;
    bool renderedWithNewRay;
    uint32_t slotCount;
    uint32_t pickedValue;
};
State GetStateForTesting();
void ResetForTesting();
// The normalised touch point and ray the next builds use instead of the terminal and the camera.
void SetRayForTesting(float u, float v, const float origin[3], const float direction[3]);
// The last pick's value and the object its slot names in the current table.
void SetPickedValueForTesting(uint32_t value);
// How long GetObj waits for a pick before it answers null (milliseconds).
void SetWaitLimit(int milliseconds);

} // namespace PreciseSelection
} // namespace QV
