/*
 * Checks the vertices and clusters UIL builds from recorded draws. Each test records items inside
 * the fixture's Frame and then reads UIL::s_clusters and UIL::s_vertices. Positions are in clip
 * space, and PixelX and PixelY turn them back into pixels of the 256 x 128 target. Texture
 * coordinates are fractions of a 2048 x 1024 atlas, so each one is scaled and compared with the
 * image's atlas slot from s_treePack. The tests cover clipping, rotation, solid primitives, buffer
 * growth, anchored images, transitions, sprite cells and the second texture.
 */
#include "qvUILFixture.h"
#include "qvUILVars.h"
#include "luaViewExports.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qvUILVertexTests
{

using qvUILFixture::Box;
using QV::UIL;

class UILVertices : public qvUILFixture::Fixture
{
  protected:
    // Screen pixel of a vertex (the render target is 256 x 128).
    static float PixelX(const QV::UILVertex& v) { return (v.x + 1.0f) * 128.0f + 0.5f; }
    static float PixelY(const QV::UILVertex& v) { return (v.y + 1.0f) * 64.0f + 0.5f; }
};

TEST_F(UILVertices, ClippedQuadStartsAtTheClipEdgeWithItsTextureRangeCutToMatch)
{
    AddFile("img.tga", qvUILFixture::SolidTGA(16, 16, 0xFFFF0000));
    Frame([] {
        UIL::SetClip(Box(15, 0, 100, 100));
        UIL::DrawImage("img.tga", Box(10, 10, 20, 20), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr,
                       RenderSyncData());
    });
    ASSERT_EQ(UIL::s_clusters.size(), 1u);
    const QV::UILCluster& cluster = UIL::s_clusters[0];
    ASSERT_EQ(cluster.count, 4u);
    const YOK::Point pos =
        UIL::s_treePack->GetPos(uint64_t(UIL::s_imageDescs[size_t(UIL::FindImageIdx("img.tga"))].slot));
    const QV::UILVertex* v = &UIL::s_vertices[cluster.start];
    // The clip's left edge at 15 cuts the 10-pixel-wide quad in half. It now spans x 15..20, while
    // y stays 10..20.
    EXPECT_FLOAT_EQ(PixelX(v[0]), 15.0f);
    EXPECT_FLOAT_EQ(PixelX(v[1]), 20.0f);
    EXPECT_FLOAT_EQ(PixelY(v[0]), 10.0f);
    EXPECT_FLOAT_EQ(PixelY(v[2]), 20.0f);
    // u runs over the image's atlas columns and starts halfway.
    EXPECT_FLOAT_EQ(v[0].u * 2048.0f, float(pos.x) + 8.0f);
    EXPECT_FLOAT_EQ(v[1].u * 2048.0f, float(pos.x) + 16.0f);
    // Nothing is cut vertically, so v starts at the image's top row in the atlas.
    EXPECT_FLOAT_EQ(v[0].v * 1024.0f, float(pos.y));
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    // Every vertex built in the frame was uploaded.
    EXPECT_EQ(UIL::s_uploadedVertices, UIL::s_vertices.size());
}

TEST_F(UILVertices, RotatedQuadLandsOnWholePixels)
{
    AddFile("img.tga", qvUILFixture::SolidTGA(4, 4, 0xFFFF0000));
    Frame([] {
        // The angle 90 is in degrees, and the quad turns about its destination's centre.
        UIL::DrawImage("img.tga", Box(0, 0, 10, 20), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 90, nullptr,
                       RenderSyncData());
    });
    ASSERT_EQ(UIL::s_clusters.size(), 1u);
    const QV::UILVertex* v = &UIL::s_vertices[UIL::s_clusters[0].start];
    // About (5, 10): the corner (0, 0) goes to (15, 5), (10, 20) to (-5, 15).
    EXPECT_FLOAT_EQ(PixelX(v[0]), 15.0f);
    EXPECT_FLOAT_EQ(PixelY(v[0]), 5.0f);
    EXPECT_FLOAT_EQ(PixelX(v[3]), -5.0f);
    EXPECT_FLOAT_EQ(PixelY(v[3]), 15.0f);
}

TEST_F(UILVertices, SolidPrimitivesClipToTheirRectangle)
{
    Frame([] {
        UIL::SetClip(Box(0, 0, 50, 50));
        UIL::DrawSolidRect(Box(40, 40, 60, 60), 0xFF00FF00, 0);            // cut to 40..50
        UIL::DrawSolidRect(Box(60, 60, 70, 70), 0xFF00FF00, 0);            // wholly outside
        UIL::DrawSolidTriangle({40, 0}, {60, 0}, {40, 20}, 0xFF0000FF, 0); // a corner cut off: a quad
        UIL::DrawLine({-10, 10}, {60, 10}, 0xFFFFFFFF, 0, false);
        UIL::DrawLine({0, 0}, {10, 0}, 0xFFFFFFFF, 0, true);
    });
    // There are four clusters, not five, because the rectangle wholly outside the clip makes none.
    ASSERT_EQ(UIL::s_clusters.size(), 4u);
    const auto& c = UIL::s_clusters;
    EXPECT_EQ(c[0].kind, QV::UILCluster::KindTriangles);
    EXPECT_EQ(c[0].count, 6u);
    float maxX = 0;
    for (uint64_t i = 0; i < 6; ++i)
        maxX = std::max(maxX, PixelX(UIL::s_vertices[c[0].start + i]));
    // The cut rectangle's right edge lands on the clip edge at 50.
    EXPECT_FLOAT_EQ(maxX, 50.0f);
    EXPECT_EQ(c[1].kind, QV::UILCluster::KindTriangles);
    EXPECT_EQ(c[1].count, 6u); // a four-sided polygon as a fan of two
    EXPECT_EQ(c[2].kind, QV::UILCluster::KindLines);
    ASSERT_EQ(c[2].count, 2u);
    // The line from -10 to 60 is cut at both clip edges, x 0 and 50.
    EXPECT_FLOAT_EQ(PixelX(UIL::s_vertices[c[2].start]), 0.0f);
    EXPECT_FLOAT_EQ(PixelX(UIL::s_vertices[c[2].start + 1]), 50.0f);
    // A dotted line of length 10: dots around 2.5 and 7.5, each two triangles with two clear corners.
    EXPECT_EQ(c[3].kind, QV::UILCluster::KindTriangles);
    ASSERT_EQ(c[3].count, 12u);
    const QV::UILVertex* dot = &UIL::s_vertices[c[3].start];
    // The first corners of the two dots lie 1.5 pixels left of their centres, 2.5 and 7.5.
    EXPECT_FLOAT_EQ(PixelX(dot[0]), 1.0f);
    EXPECT_FLOAT_EQ(PixelX(dot[6]), 6.0f);
    // The clear corners carry colour 0, and the other corners carry the line's opaque white.
    EXPECT_EQ(dot[2].color, 0u);
    EXPECT_EQ(dot[0].color, 0xFFFFFFFFu);
}

TEST_F(UILVertices, TheBufferGrowsWithHeadroomOrClustersStopAtWhatWasUploaded)
{
    auto rects = [](int count) {
        return [count] {
            for (int i = 0; i < count; ++i)
                UIL::DrawSolidRect(Box(0, 0, 4, 4), 0xFFFFFFFF, 0);
        };
    };
    Frame(rects(500)); // 3,000 vertices
    // Each rectangle is 6 vertices. The buffer grows past the 3,000 needed, to 4,024, while only
    // the 3,000 used are uploaded.
    EXPECT_EQ(UIL::s_vertexBuffer.GetCount(), 4024u);
    EXPECT_EQ(UIL::s_uploadedVertices, 3000u);
    {
        // ScopedVar turns growth off for this block only and restores the variable when the block
        // ends.
        qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> noGrow(QV::UILVars::DoGrow, 0);
        Frame(rects(700)); // 4,200 vertices
        EXPECT_EQ(UIL::s_vertexBuffer.GetCount(), 4024u);
        // 4,200 vertices do not fit, so the upload stops at the buffer's 4,024.
        EXPECT_EQ(UIL::s_uploadedVertices, 4024u);
        for (const QV::UILCluster& cluster : UIL::s_clusters)
            EXPECT_LE(cluster.start + cluster.count, 4024u);
        // Only whole clusters are kept: 4,024 / 6 = 670.67 leaves 670 rectangles.
        EXPECT_EQ(UIL::s_clusters.size(), 670u);
    }
}

TEST_F(UILVertices, MinimapAndUnknownKindsMakeNoVertices)
{
    Frame([] {
        UIL::DrawMinimap(Box(0, 0, 30, 30), 5, 0);
        UIL::DrawSolidRect(Box(0, 0, 4, 4), 0xFFFFFFFF, 0);
        QV::UILItem odd;
        odd.kind = 42;
        UIL::s_items.push_back(odd);
    });
    // The item of kind 42 makes no cluster, so there are two clusters, not three.
    ASSERT_EQ(UIL::s_clusters.size(), 2u);
    EXPECT_EQ(UIL::s_clusters[0].kind, QV::UILCluster::KindMinimap);
    EXPECT_EQ(UIL::s_clusters[0].count, 0u);
    EXPECT_EQ(UIL::s_clusters[0].maskId, 5);
    // The minimap takes no vertices, so the rectangle's vertices start at 0.
    EXPECT_EQ(UIL::s_clusters[1].start, 0u);
}

} // namespace qvUILVertexTests

namespace qvUILVertexTests
{

// This projection shifts a game point by (100, 50), ignores the flag and always succeeds.
bool ShiftedProjection(const YOK::Point& point, YOK::Point& out, bool)
{
    out = {point.x + 100, point.y + 50, 0};
    return true;
}

TEST_F(UILVertices, AnchoredImagesAreCentredOnTheProjectedPoint)
{
    AddFile("img.tga", qvUILFixture::SolidTGA(4, 4, 0xFFFF0000));
    auto& links = ZEK::GetLuaViewLinks();
    // The real projection is saved here and restored before any assertion runs, so a failing check
    // cannot leave this one in place.
    const auto saved = links.gameToScreen;
    links.gameToScreen = &ShiftedProjection;
    RenderSyncData centred;
    centred.valid = true;
    centred.posGameSpace = {10, 20, 0};
    RenderSyncData offset = centred;
    offset.hasOffset = true;
    offset.offsetScreenSpace = {5, 5, YOK::kUnsetZ};
    Frame([&] {
        UIL::DrawImage("img.tga", Box(0, 0, 20, 10), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr, centred);
        UIL::DrawImage("img.tga", Box(0, 0, 20, 10), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr, offset);
    });
    links.gameToScreen = saved;
    ASSERT_EQ(UIL::s_clusters.size(), 2u);
    // (10, 20) projects to (110, 70), and the 20 x 10 image centred there spans (100, 65)-(120,
    // 75).
    EXPECT_EQ(UIL::s_clusters[0].dst, Box(100, 65, 120, 75));
    // The screen-space offset moves the second image's rectangle to (105, 65)-(125, 75).
    EXPECT_EQ(UIL::s_clusters[1].dst, Box(105, 65, 125, 75));
}

TEST_F(UILVertices, TransitionsAndSpriteCellsShapeTheQuads)
{
    AddFile("sheet.tga", qvUILFixture::SolidTGA(40, 20, 0xFF00FF00));
    auto* fade = new QV::UILTransitionParams;
    fade->flags = QV::UILTransitionParams::FlagAlpha | QV::UILTransitionParams::FlagSrcAlpha;
    fade->alpha = 255;
    fade->start[QV::UILTransitionParams::PropAlpha] = 10000;
    fade->duration[QV::UILTransitionParams::PropAlpha] = 500;
    const unsigned id = UIL::CreateTransition(fade);
    QV::UILAnimateParams anim;
    anim.rows = 2;
    anim.columns = 4;
    anim.intervalFrames = 8;
    anim.intervalDuration = 1000;
    anim.startTime = 10000;
    link.now = 10250;
    Frame([&] {
        UIL::SetTransition(id);
        UIL::DrawImage("sheet.tga", Box(0, 0, 10, 10), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr,
                       RenderSyncData());
        UIL::SetTransition(0);
        UIL::DrawImage("sheet.tga", Box(20, 0, 30, 10), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, &anim,
                       RenderSyncData());
    });
    ASSERT_EQ(UIL::s_clusters.size(), 2u);
    const QV::UILVertex* faded = &UIL::s_vertices[UIL::s_clusters[0].start];
    // 250 of the 500 ms puts the alpha at about half.
    EXPECT_NEAR(double(faded[0].color >> 24), 127.0, 1.0);
    // 250 ms at 8 cells a second from cell 1: cell 3, the last of the top row.
    const YOK::Point pos =
        UIL::s_treePack->GetPos(uint64_t(UIL::s_imageDescs[size_t(UIL::FindImageIdx("sheet.tga"))].slot));
    const QV::UILVertex* cell = &UIL::s_vertices[UIL::s_clusters[1].start];
    // Cells are 10 pixels wide, so cell 3 starts 30 columns into the sheet.
    EXPECT_FLOAT_EQ(cell[0].u * 2048.0f, float(pos.x + 30));
    // The bottom corner of a top-row cell is 10 rows down.
    EXPECT_FLOAT_EQ(cell[3].v * 1024.0f, float(pos.y + 10));

    // Once finished, an item shows the final state once more and drops the transition.
    link.now = 10600;
    ++link.frame;
    // At 10,600 the 500 ms fade, which started at 10,000, is over.
    UIL::Build();
    UIL::Render();
    EXPECT_EQ(UIL::s_vertices[UIL::s_clusters[0].start].color >> 24, 254u); // 255 x 255 / 256
    EXPECT_EQ(UIL::s_items[0].transition, nullptr);
}

TEST_F(UILVertices, SecondTextureServesTheNextTexturedDrawOnly)
{
    AddFile("img.tga", qvUILFixture::SolidTGA(16, 16, 0xFFFF0000));
    AddFile("overlay.tga", qvUILFixture::SolidTGA(32, 32, 0xFF00FF00));
    // Each pass runs the second texture against a different draw order.
    for (bool solidFirst : {true, false})
    {
        SCOPED_TRACE(solidFirst);
        Frame([solidFirst] {
            UIL::SetSecondTexture("overlay.tga", Box(0, 0, 0, 0), true, true, 0, nullptr);
            if (solidFirst)
                UIL::DrawSolidRect(Box(0, 0, 10, 10), 0xFFFFFFFF, 0);
            UIL::DrawImage("img.tga", Box(20, 0, 36, 16), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr,
                           RenderSyncData());
        });
        // The name set by SetSecondTexture is consumed within the frame.
        EXPECT_TRUE(UIL::s_secTexName.empty());
        const QV::UILItem& image = UIL::s_items.back();
        if (solidFirst)
        {
            // The rectangle takes no blend item and switches the second texture off: the image draws plain.
            EXPECT_EQ(UIL::s_items[0].blendItem, -1);
            EXPECT_EQ(image.blendItem, -1);
            EXPECT_TRUE(UIL::s_blendItems.empty());
        }
        else
            EXPECT_EQ(image.blendItem, 0);
        const QV::UILCluster& cluster = UIL::s_clusters.back();
        // A cluster carries an item index only when its draw is blended with the second texture.
        EXPECT_EQ(cluster.item >= 0, !solidFirst);
        const QV::UILVertex* v = &UIL::s_vertices[cluster.start];
        if (solidFirst)
        {
            // Plain: the second coordinates are the white ones the rectangle's corners (x1, y2), (x2, y1) have.
            EXPECT_EQ(cluster.texture2, nullptr);
            const QV::UILVertex* solid = &UIL::s_vertices[UIL::s_clusters.front().start];
            EXPECT_FLOAT_EQ(v[0].u2, solid[0].u2);
            EXPECT_FLOAT_EQ(v[3].u2, solid[1].u2);
            continue;
        }
        const UIL::ImageDesc& overlay = UIL::s_imageDescs[size_t(UIL::FindImageIdx("overlay.tga"))];
        const YOK::Point pos = UIL::s_treePack->GetPos(uint64_t(overlay.slot));
        EXPECT_EQ(cluster.texture2, UIL::s_atlasTexture);
        // u2 spans the overlay's 32 atlas columns, starting at its slot's x.
        EXPECT_FLOAT_EQ(v[0].u2 * 2048.0f, float(pos.x));
        EXPECT_FLOAT_EQ(v[3].u2 * 2048.0f, float(pos.x + 32));
    }
}

TEST_F(UILVertices, SecondTextureAngleCellAndTransitionReachTheVertices)
{
    AddFile("img.tga", qvUILFixture::SolidTGA(16, 16, 0xFFFF0000));
    AddFile("overlay.tga", qvUILFixture::SolidTGA(40, 20, 0xFF00FF00));
    using TP = QV::UILTransitionParams;
    auto* t = new TP;
    t->flags = TP::FlagRect2 | TP::FlagAngle2 | TP::FlagSrcAngle2;
    t->rect2 = Box(10, 0, 30, 20);
    t->angle2 = 90;
    for (int prop : {TP::PropRect2, TP::PropAngle2})
    {
        t->start[prop] = 10000;
        t->duration[prop] = 1000;
    }
    const unsigned id = UIL::CreateTransition(t);
    QV::UILAnimateParams cells; // two cells side by side; no time passes, so the start cell 1 shows
    cells.columns = 2;
    // With no interval frames, the clock never moves the cell.
    cells.intervalFrames = 0;
    link.now = 10500;
    // The first pass takes the angle and cell from SetSecondTexture. The second pass takes them
    // from the transition, halfway through at 10,500.
    for (bool transition : {false, true})
    {
        SCOPED_TRACE(transition);
        Frame([&] {
            UIL::SetTransition(transition ? id : 0);
            UIL::SetSecondTexture("overlay.tga", Box(0, 0, 0, 0), true, true, transition ? 0.0f : 90.0f,
                                  transition ? nullptr : &cells);
            UIL::DrawImage("img.tga", Box(20, 0, 36, 16), Box(0, 0, 0, 0), 0xFFFFFFFF, 0, 0, nullptr,
                           RenderSyncData());
            UIL::SetTransition(0);
        });
        const YOK::Point pos =
            UIL::s_treePack->GetPos(uint64_t(UIL::s_imageDescs[size_t(UIL::FindImageIdx("overlay.tga"))].slot));
        const QV::UILVertex* v = &UIL::s_vertices[UIL::s_clusters.back().start];
        // Cell 1 is (20, 0)-(40, 20). Halfway, rect2 moves (0, 0)-(40, 20) to (5, 0)-(31, 20) and angle2 is 45.
        EXPECT_FLOAT_EQ(v[0].u2 * 2048.0f, float(pos.x + (transition ? 5 : 20)));
        EXPECT_FLOAT_EQ(v[3].u2 * 2048.0f, float(pos.x + (transition ? 31 : 40)));
        // Rotation is stored in radians: 90 degrees is pi / 2, and the transition's 45 degrees is
        // pi / 4.
        EXPECT_FLOAT_EQ(v[0].rotation, float(M_PI) / (transition ? 4.0f : 2.0f));
        EXPECT_FLOAT_EQ(v[0].aspect, 2.0f); // the atlas, 2048 x 1024
    }
}

} // namespace qvUILVertexTests
