#pragma once

#include <cstdint>

// Where to place a rectangle inside an area.
enum NPosition : uint32_t
{
    kNPositionCenterThird = 0, // centred across, a third of the free space down
    kNPositionCenter = 1,
    kNPositionLeftCenter = 2,
    kNPositionRightCenter = 3,
    kNPositionTopLeft = 4,
    kNPositionTopRight = 5,
    kNPositionTopCenter = 6,
    kNPositionBottomLeft = 7,
    kNPositionBottomRight = 8,
    kNPositionBottomCenter = 9,
};

// One edge of a rectangle.
enum NEdge : uint32_t
{
    kNEdgeTop = 0,
    kNEdgeBottom = 1,
    kNEdgeLeft = 2,
    kNEdgeRight = 3,
};
