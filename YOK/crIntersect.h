#pragma once

// The answer of the engine's ray and shape intersection queries.

namespace YOK
{

enum EIntersectResult : int
{
    IntersectNone = 0,
    IntersectHit = 1,
};

} // namespace YOK
