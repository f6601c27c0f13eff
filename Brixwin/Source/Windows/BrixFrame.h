#pragma once

// Window geometry in floats: Win32 pixels for window frames, framework points where stated.
struct BrixPoint
{
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const BrixPoint&) const = default;
};

struct BrixFrame
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    BrixPoint GetOrigin() const { return BrixPoint{x, y}; }
    bool HasArea() const { return width != 0.0f && height != 0.0f; }
    bool operator==(const BrixFrame&) const = default;
};
