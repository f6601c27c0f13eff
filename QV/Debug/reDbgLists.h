#pragma once

// Debug lists of lines, quads, arrows, spline arrows and terrain rectangles in game units (1/100 m), filled by
// any thread (scripts among them), each under its own lock, and refreshed once per built frame by
// DbgClearVectors. A point whose z is unset lies on the ground and takes the ground height when it is added.

#include "reDebugRenderables.h"

#include "crBox.h"
#include "crPoint.h"
#include "crSync.h"

#include <cstdint>
#include <vector>

namespace QV
{

// The ground height (game units) at a point; the current game session's terrain unless a source is given
// (null restores it). Without a terrain the ground is at 0.
using DbgGroundHeight = int (*)(int x, int y);
void SetDbgGroundHeight(DbgGroundHeight source);

class DbgLinesRenderable : public IDebugRenderable
{
  public:
    struct Line
    {
        YOK::Point start, v;
        uint32_t colour, width;
    };
    static DbgLinesRenderable* s_ptr;
    static DbgLinesRenderable* Get();
    void Add(const Line& line);
    void Clear();
    void Render() override;
    // The lines added since the last refresh.
    std::vector<Line> GetBuilding();

  private:
    YOK::CCriticalSection m_cs{"DbgLinesRenderable"};
    std::vector<Line> m_lists[2];
    int m_build = 0;
    int m_display = 1;
};

class DbgQuadsRenderable : public IDebugRenderable
{
  public:
    struct Quad
    {
        YOK::Point corners[4];
        uint32_t colour;
    };
    static DbgQuadsRenderable* s_ptr;
    static DbgQuadsRenderable* Get();
    void Add(const Quad& quad);
    void Clear();
    void Render() override;
    // The quads added since the last refresh.
    std::vector<Quad> GetBuilding();

  private:
    YOK::CCriticalSection m_cs{"DbgQuadsRenderable"};
    std::vector<Quad> m_lists[2];
    int m_build = 0;
    int m_display = 1;
};

class DbgVectorsRenderable : public IDebugRenderable
{
  public:
    struct Vector
    {
        YOK::Point start, v;
        uint32_t colour;
    };
    static DbgVectorsRenderable* s_ptr;
    static DbgVectorsRenderable* Get();
    void Add(const Vector& vector);
    void Clear();
    void Render() override;

  private:
    YOK::CCriticalSection m_cs{"DbgVectorsRenderable"};
    std::vector<Vector> m_list;
};

class DbgSplineVectorsRenderable : public IDebugRenderable
{
  public:
    struct Spline
    {
        YOK::Point points[4];
        uint32_t colour;
    };
    static DbgSplineVectorsRenderable* s_ptr;
    static DbgSplineVectorsRenderable* Get();
    void Add(const Spline& spline);
    void Clear();
    void Render() override;

  private:
    YOK::CCriticalSection m_cs{"DbgSplineVectorsRenderable"};
    std::vector<Spline> m_list;
};

class DbgTerrainRectRenderable : public IDebugRenderable
{
  public:
    struct Rect
    {
        int32_t x0, y0, h0, x1, y1, h1;
        uint32_t colour;
    };
    static DbgTerrainRectRenderable* s_ptr;
    static YOK::CCriticalSection s_cs;
    static DbgTerrainRectRenderable* Get();
    void Add(const Rect& rect);
    void Clear();
    void Render() override;

  private:
    std::vector<Rect> m_list;
};

} // namespace QV

void DbgAddLine(YOK::Point start, YOK::Point v, unsigned int colour, unsigned int width);
void DbgAddQuad(YOK::Point a, YOK::Point b, YOK::Point c, YOK::Point d, unsigned int colour);
void DbgAddVector(YOK::Point start, YOK::Point v, unsigned int colour);
void DbgAddSplineVector(const YOK::Point* points, unsigned int colour);
void DbgAddTerrainRect(YOK::Box box, unsigned int colour);
void DbgClearVectors();
