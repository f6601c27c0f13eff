// Frames, cameras, frusta, bounding volumes and the renderer's free math functions.
#include "crTerminal.h"
#include "psStream.h"
#include "reBounds.h"
#include "reCamera.h"
#include "reFrustum.h"
#include "reMathUtil.h"
#include "reShellLink.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace reFrameCameraTests
{

// Floats in and out, with an error text for one chosen float.
class FloatStream : public YOK::IPersistStream
{
  public:
    // Reference counting does nothing: the stream lives on the stack and its count stays 1. Every
    // persist overload except the float one succeeds without doing anything.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    uint32_t GetRC() const override { return 1; }
    const char* Persist(void*, unsigned int) override { return nullptr; }
    const char* Persist(bool&) override { return nullptr; }
    const char* Persist(unsigned char&) override { return nullptr; }
    const char* Persist(unsigned short&) override { return nullptr; }
    const char* Persist(unsigned int&) override { return nullptr; }
    const char* Persist(signed char&) override { return nullptr; }
    const char* Persist(short&) override { return nullptr; }
    const char* Persist(int&) override { return nullptr; }
    const char* Persist(long&) override { return nullptr; }
    // Each float call takes the next index from calls. Writing appends the value, while reading
    // replays the stored float at that index and leaves value alone past the end. The error text
    // is returned after the store, so with failAt 3 the fourth float is still written before the
    // caller sees the error.
    const char* Persist(float& value) override
    {
        const size_t index = calls++;
        if (direction == PersistWrite)
            floats.push_back(value);
        else if (index < floats.size())
            value = floats[index];
        return index == failAt ? "stream error" : nullptr;
    }
    const char* Checkpoint(const char*) override { return nullptr; }
    const char* Persist(YOK::IPersistent*&) override { return nullptr; }
    const char* Persist(YOK::RCPtr<YOK::IPersistentRC>&) override { return nullptr; }
    EPersistDir GetDirection() override { return direction; }

    // Starts as a writer; a test switches it to PersistRead and resets calls to 0 to replay what
    // was written.
    EPersistDir direction = PersistWrite;
    std::vector<float> floats;
    size_t calls = 0;
    // size_t(-1) is an index no test reaches, so by default no call fails.
    size_t failAt = size_t(-1);
};

// Compares component by component against an absolute tolerance, not by the distance between the
// points.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-4f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Stops at the first element that differs by more than the tolerance; a tolerance of 0 demands
// exact equality.
bool NearMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-4f)
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (std::fabs(a(r, c) - b(r, c)) > tolerance)
                return false;
    return true;
}

TEST(Frame, PlacementScaleAndTransforms)
{
    QV::Frame frame;
    // A new frame is not inited until a position is set, and SetInvalidPos returns it to that
    // state.
    EXPECT_FALSE(frame.IsInited());
    frame.SetPos(D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(frame.IsInited());
    frame.SetInvalidPos();
    EXPECT_FALSE(frame.IsInited());

    // A first row of length 1.000005 keeps the rows but stores the length as the scale.
    const D3DXMATRIX nearlyUnit(1.000005f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    frame.SetTransform(nearlyUnit);
    EXPECT_EQ(frame.GetAxisX().x, 1.000005f);
    EXPECT_FLOAT_EQ(frame.GetScale(), 1.000005f);
    D3DXMATRIX m;
    frame.GetTransform(m);
    // GetTransform scales the stored rows by the scale, so a row already 1.000005 long comes out
    // with _11 at 1.000005 squared, about 1.00001.
    EXPECT_FLOAT_EQ(m._11, 1.000005f * 1.000005f);

    // Scale 2: the no-scale transform has the bare rows; the inverse undoes the transform.
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, 0.5f);
    frame.SetRotation(rotation);
    frame.SetScale(2.0f);
    frame.SetPos(D3DXVECTOR3(1, -2, 3));
    // Passing true asks for the rows without the scale, so _11 is the rotation's own cos 0.5.
    frame.GetTransform(m, true);
    EXPECT_FLOAT_EQ(m._11, rotation._11);
    frame.GetTransform(m);
    D3DXMATRIX inverse, product;
    frame.GetInverseTransform(inverse);
    // Transform times inverse gives the identity within 1e-4, with scale and translation included.
    D3DXMatrixMultiply(&product, &m, &inverse);
    EXPECT_TRUE(NearMatrix(product, QV::IdentityMatrix()));
    // TransformPoint scales the rotated X row by 2 and adds the position, giving (1 + 2 cos 0.5,
    // -2 + 2 sin 0.5, 3), about (2.755, -1.041, 3).
    EXPECT_TRUE(Near(frame.TransformPoint(D3DXVECTOR3(1, 0, 0)),
                     D3DXVECTOR3(1 + 2 * rotation._11, -2 + 2 * rotation._12, 3)));

    QV::Frame look;
    // Z points from eye to target, (0, 1, 0). X is up cross Z: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
    // Y comes out as the up vector, and the last argument sets the architect view flag.
    look.LookAt(D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 10, 10), D3DXVECTOR3(0, 0, 1), true);
    EXPECT_TRUE(Near(look.GetAxisZ(), D3DXVECTOR3(0, 1, 0)));
    EXPECT_TRUE(Near(look.GetAxisX(), D3DXVECTOR3(-1, 0, 0)));
    EXPECT_TRUE(Near(look.GetAxisY(), D3DXVECTOR3(0, 0, 1)));
    EXPECT_TRUE(look.IsArchitectView());
}

TEST(Frame, PersistsThirteenFloatsExactly)
{
    QV::Frame frame;
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, new (&rotation) D3DXVECTOR3(0.3f, 0.5f, 0.8f), 1.1f);
    frame.SetRotation(rotation);
    frame.SetPos(D3DXVECTOR3(123.456f, -0.001f, 1e7f));
    frame.SetScale(0.37f);
    frame.SetArchitectView(true);
    FloatStream stream;
    // A null result means the write succeeded.
    EXPECT_EQ(frame.Persist(stream), nullptr);
    // Index 3 holding Y.x and index 9 holding the position's x place three floats per axis before
    // the position, with the scale last at 12.
    ASSERT_EQ(stream.floats.size(), 13u);
    EXPECT_EQ(stream.floats[3], frame.GetAxisY().x);
    EXPECT_EQ(stream.floats[9], 123.456f);
    EXPECT_EQ(stream.floats[12], 0.37f);

    QV::Frame read;
    stream.direction = YOK::IPersistStream::PersistRead;
    // calls goes back to 0 so that reading replays the floats from the first one.
    stream.calls = 0;
    EXPECT_EQ(read.Persist(stream), nullptr);
    // memcmp over 12 bytes compares the three floats bit for bit, so reading must not renormalise
    // the axes.
    EXPECT_EQ(std::memcmp(&read.GetAxisX(), &frame.GetAxisX(), 12), 0);
    EXPECT_EQ(std::memcmp(&read.GetAxisZ(), &frame.GetAxisZ(), 12), 0);
    EXPECT_EQ(std::memcmp(&read.GetPos(), &frame.GetPos(), 12), 0);
    EXPECT_EQ(read.GetScale(), 0.37f);
    EXPECT_FALSE(read.IsArchitectView()); // not part of the stream

    // An error on a group's first float ends the operation after that group.
    FloatStream failing;
    failing.failAt = 3;
    EXPECT_STREQ(frame.Persist(failing), "stream error");
    // Failing at index 3, Y's first float, still writes the rest of Y, six floats in all, and then
    // stops.
    EXPECT_EQ(failing.floats.size(), 6u);
}

// Resets the terminal and gives it fixed sizes before each test. TearDown resets it again and
// clears the shell link and the ortho settings, so no test's zoom shell or sizes carry over to the
// next.
class CameraTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        YOK::Terminal::ResetForTesting();
        YOK::Terminal::SetSizesForTesting(1024, 768, 800, 600, false);
    }
    void TearDown() override
    {
        YOK::Terminal::ResetForTesting();
        QV::SetShellLink(nullptr);
        QV::Camera::ResetOrthoSettings();
    }
};

TEST_F(CameraTest, PerspectiveMatricesFollowTheLeftHandedFormulas)
{
    QV::Camera camera;
    camera.m_Frame.LookAt(D3DXVECTOR3(10, 20, 30), D3DXVECTOR3(10, 40, 30), D3DXVECTOR3(0, 0, 1), false);
    camera.m_fAspect = 4.0f / 3.0f;
    // The expected matrix is the projection followed by a 0.25 translation, so the offset shifts
    // the image along x in clip space.
    camera.m_fOffsetX = 0.25f;
    camera.UpdateMatrices();
    D3DXMATRIX projection, offset, expected;
    // The expected field of view is 1.287 radians, with the near and far planes at 1 and 2047.
    D3DXMatrixPerspectiveFovLH(&projection, 1.287f, 4.0f / 3.0f, 1.0f, 2047.0f);
    D3DXMatrixTranslation(&offset, 0.25f, 0, 0);
    D3DXMatrixMultiply(&expected, &projection, &offset);
    EXPECT_TRUE(NearMatrix(camera.m_Projection, expected));
    D3DXMATRIX lookAt;
    const D3DXVECTOR3 eye(10, 20, 30), at(10, 40, 30), up(0, 0, 1);
    D3DXMatrixLookAtLH(&lookAt, &eye, &at, &up);
    EXPECT_TRUE(NearMatrix(camera.m_View, lookAt));
    D3DXVECTOR3 viewEye;
    // The eye recovered from the view matrix is the LookAt position.
    QV::GetViewMatrixEyePos(camera.m_View, viewEye);
    EXPECT_TRUE(Near(viewEye, eye));

    camera.UpdateCosModifier();
    // A level view gives a modifier of 1; the same camera looking straight down from a height of
    // 30 is expected to give 11.
    EXPECT_FLOAT_EQ(camera.m_fCosModifier, 1.0f);
    camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 30), D3DXVECTOR3(0, 0.0f, 0), D3DXVECTOR3(0, 1, 0), false);
    camera.UpdateCosModifier();
    EXPECT_NEAR(camera.m_fCosModifier, 11.0f, 1e-4f);
}

TEST_F(CameraTest, GameAndScreenConversions)
{
    QV::Camera camera;
    camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(0, 0, 1), false);
    camera.UpdateMatrices();
    YOK::Point screen(-7, -8, 99);
    // On the camera plane: false, output kept.
    EXPECT_FALSE(camera.GameToScreen(YOK::Point(500, 0, 0), screen));
    EXPECT_EQ(screen.x, -7);
    EXPECT_EQ(screen.y, -8);
    // A point behind the camera also fails.
    EXPECT_FALSE(camera.GameToScreen(YOK::Point(0, -500, 0), screen));
    // Straight ahead: the window's centre.
    EXPECT_TRUE(camera.GameToScreen(YOK::Point(0, 5000, 0), screen));
    EXPECT_EQ(screen.x, 400);
    EXPECT_EQ(screen.y, 300);
    // z is kept from the point passed in rather than replaced.
    EXPECT_EQ(screen.z, 99);

    // The centre goes back half-way through the projected depth range, on the view axis.
    D3DXVECTOR3 world;
    EXPECT_TRUE(camera.ScreenToGame(YOK::Point(400, 300), world));
    EXPECT_NEAR(world.x, 0.0f, 0.5f);
    EXPECT_NEAR(world.z, 0.0f, 0.5f);
    EXPECT_GT(world.y, 100.0f); // beyond the near plane (1 m)
    EXPECT_LT(world.y, 1024.0f * 100.0f); // short of the middle of the clip range
    YOK::Point game;
    EXPECT_TRUE(camera.ScreenToGame(YOK::Point(400, 300), game));
    // The integer overload gives the same depth truncated to int, with 0.1 allowed for float
    // rounding.
    EXPECT_EQ(game.y, int32_t(world.y + 0.1f));

    // From another eye along the same direction.
    EXPECT_TRUE(camera.GameToCamera(YOK::Point(1000, 5000, 0), YOK::Point(1000, 0, 0), YOK::Point(), screen));
    EXPECT_EQ(screen.x, 400);
    // A point at the eye itself fails.
    EXPECT_FALSE(camera.GameToCamera(YOK::Point(1000, 0, 0), YOK::Point(1000, 0, 0), YOK::Point(), screen));
}

// Supplies the architect zoom range given to its constructor, fixed ortho scales of 0.1 at minimum
// zoom and 0.3 at maximum, and an 800 by 600 resolution.
class ZoomShell : public QV::ShellLink
{
  public:
    ZoomShell(float minZoom, float maxZoom) : m_min(minZoom), m_max(maxZoom) {}
    float GetArchitectModeMinZoom() override { return m_min; }
    float GetArchitectModeMaxZoom() override { return m_max; }
    float GetOrthoScaleAtMaxZoom() override { return 0.3f; }
    float GetOrthoScaleAtMinZoom() override { return 0.1f; }
    void GetResolution(int& width, int& height) override
    {
        width = 800;
        height = 600;
    }

  private:
    float m_min, m_max;
};

TEST_F(CameraTest, OrthographicZoomFollowsTheHeight)
{
    struct Case
    {
        float minZoom, maxZoom, z, height;
    };
    const Case cases[] = {
        {0, 1, 130, 300}, // minZ 110, maxZ 150: half-way between the scales
        {0, 1, 190, 750}, // above maxZ the view keeps growing
        {0, 1, 50, 150},  // below minZ: sMin
        {1, 1, 500, 150}, // an empty zoom range keeps sMin
        {2, 1, 500, 150}, // so does a reversed one
    };
    // Each case installs its own shell and resets the ortho settings, so the camera reads that
    // shell's zoom range. The shell is cleared at the end of the iteration, before it is
    // destroyed.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.z);
        ZoomShell shell(c.minZoom, c.maxZoom);
        QV::SetShellLink(&shell);
        QV::Camera::ResetOrthoSettings();
        QV::Camera camera(true);
        camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, c.z), D3DXVECTOR3(0, 1, c.z - 1), D3DXVECTOR3(0, 0, 1), true);
        camera.UpdateMatrices();
        EXPECT_NEAR(camera.m_fOrthoHeight, c.height, 1e-2f);
        // Width follows the 800 by 600 aspect, so a height of 300 gives 400.
        EXPECT_NEAR(camera.m_fOrthoWidth, c.height * 800.0f / 600.0f, 1e-2f);
        D3DXMATRIX expected;
        D3DXMatrixOrthoLH(&expected, camera.m_fOrthoWidth, camera.m_fOrthoHeight, 1.0f, 2047.0f);
        // The projection is expected to be a left-handed orthographic one with planes at 1 and
        // 2047.
        EXPECT_TRUE(NearMatrix(camera.m_Projection, expected));
        QV::SetShellLink(nullptr);
    }
}

TEST_F(CameraTest, FrustumCullsBoxesAndSpheres)
{
    QV::Camera camera;
    camera.m_Frame.LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 10), D3DXVECTOR3(0, 1, 0), false);
    camera.UpdateMatrices();
    QV::Frustum frustum;
    EXPECT_EQ(frustum.TestSphere({{0, 0, 0}, 1}, 0x3F), 0); // no planes yet
    frustum.CreateFrustum(camera);
    ASSERT_EQ(frustum.GetNumPlanes(), 6u);
    EXPECT_TRUE(frustum.IsFull());

    struct Case
    {
        QV::AABB box;
        int mask;
        int expected;
    };
    // The mask chooses which planes are tested, bit 0 for the first. A result of 0 means inside
    // and kOutside means outside; any other value holds the bits of the tested planes the volume
    // crosses, 1 for the near plane and 0x20 for the far one. With a mask of 0 or 0x1F the far
    // plane is not tested, so a box beyond it or across it still gives 0.
    const Case cases[] = {
        {{{-1, -1, 10}, {1, 1, 12}}, 0x3F, 0},
        {{{-1, -1, 3000}, {1, 1, 3002}}, 0x3F, QV::Frustum::kOutside}, // beyond the far plane
        {{{-1, -1, 3000}, {1, 1, 3002}}, 0, 0},                        // nothing tested
        {{{-0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 2}}, 0x3F, 1},                      // across the near plane
        {{{-0.1f, -0.1f, 0.2f}, {0.1f, 0.1f, 0.9995f}}, 0x3F, 1},                // touching it from outside
        {{{-1, -1, 0.2f}, {1, 1, 0.99f}}, 0x3F, QV::Frustum::kOutside},
        {{{-1, -1, 2046}, {1, 1, 2050}}, 0x1F, 0}, // the far plane untested
    };
    for (const Case& c : cases)
        EXPECT_EQ(frustum.TestAABB(c.box, c.mask), c.expected) << c.box.min.z << " " << c.mask;

    EXPECT_EQ(frustum.TestSphere({{0, 0, 100}, 1}, 0x3F), 0);
    EXPECT_EQ(frustum.TestSphere({{0, 0, -5}, 1}, 0x3F), QV::Frustum::kOutside);
    // A sphere of radius 2 centred on the far plane at 2047 crosses it, which gives that plane's
    // bit, 0x20.
    EXPECT_EQ(frustum.TestSphere({{0, 0, 2047}, 2}, 0x3F), 0x20);

    QV::Frustum compact;
    // 0b100101 sets bits 0, 2 and 5, so planes 0, 2 and 5 are copied in that order.
    compact.CreateCompactFrustum(frustum, 0b100101);
    ASSERT_EQ(compact.GetNumPlanes(), 3u);
    EXPECT_FALSE(compact.IsFull());
    EXPECT_EQ(std::memcmp(&compact.GetPlane(0), &frustum.GetPlane(0), sizeof(D3DXPLANE)), 0);
    EXPECT_EQ(std::memcmp(&compact.GetPlane(1), &frustum.GetPlane(2), sizeof(D3DXPLANE)), 0);
    EXPECT_EQ(std::memcmp(&compact.GetPlane(2), &frustum.GetPlane(5), sizeof(D3DXPLANE)), 0);
    // CompactTest takes no mask and tests the compact frustum's own planes.
    EXPECT_EQ(compact.CompactTest({{0, 0, 100}, 1}), 0);
    EXPECT_EQ(compact.CompactTest({{0, 0, 3000}, 1}), QV::Frustum::kOutside);
}

TEST(Bounds, BoxTransformAndRays)
{
    QV::AABB box{{0, 0, 0}, {2, 1, 1}};
    D3DXMATRIX rotation, translation, m;
    D3DXMatrixRotationZ(&rotation, float(M_PI / 2));
    D3DXMatrixTranslation(&translation, 10, 0, 0);
    D3DXMatrixMultiply(&m, &rotation, &translation);
    // Rotating 90 degrees about Z maps x to y and y to -x. So x in 0..2 becomes y in 0..2, and y
    // in 0..1 becomes x in -1..0; the translation by 10 then gives x in 9..10.
    box *= m;
    EXPECT_TRUE(Near(box.min, D3DXVECTOR3(9, 0, 0)));
    EXPECT_TRUE(Near(box.max, D3DXVECTOR3(10, 2, 1)));

    const QV::AABB unit{{0, 0, 0}, {1, 1, 1}};
    D3DXVECTOR3 hit(7, 7, 7);
    // A result of -1 is a miss and 0 is a hit, with the hit point written to the last argument.
    EXPECT_EQ(unit.IntersectRay(D3DXVECTOR3(0.5f, 0.5f, -1), D3DXVECTOR3(0, 0, 0.0005f), hit), -1); // parallel, outside
    // Directions need not be unit length: (0, 0, 2) from inside still finds the exit at z = 1.
    EXPECT_EQ(unit.IntersectRay(D3DXVECTOR3(0.5f, 0.5f, 0.5f), D3DXVECTOR3(0, 0, 2), hit), 0);
    EXPECT_TRUE(Near(hit, D3DXVECTOR3(0.5f, 0.5f, 1))); // from inside: the exit point
    EXPECT_EQ(unit.IntersectRay(D3DXVECTOR3(-1, 0.5f, 0.5f), D3DXVECTOR3(1, 0, 0), hit), 0);
    EXPECT_TRUE(Near(hit, D3DXVECTOR3(0, 0.5f, 0.5f)));
    EXPECT_EQ(unit.IntersectRay(D3DXVECTOR3(-1, 0.5f, 0.5f), D3DXVECTOR3(-1, 0, 0), hit), -1); // pointing away
    // When the ray reaches x = 0 it is at y = 3.1, above the box.
    EXPECT_EQ(unit.IntersectRay(D3DXVECTOR3(-1, 3, 0.5f), D3DXVECTOR3(1, 0.1f, 0), hit), -1);

    QV::Mat3x4 bone;
    // Mat3x4 holds the matrix's first three columns as its rows, so bone.m[r][c] is m(c, r) and
    // the translation 10 lands in m[0][3]. The round trip back is exact.
    QV::ConvertMatrixToMat3x4(m, bone);
    EXPECT_EQ(bone.m[0][3], 10.0f);
    EXPECT_EQ(bone.m[1][0], m._12);
    D3DXMATRIX back;
    QV::ConvertMat3x4ToMatrix(bone, back);
    EXPECT_TRUE(NearMatrix(back, m, 0));
}

TEST(RendererMath, TrianglesSunAndInverses)
{
    const D3DXVECTOR3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    D3DXVECTOR3 hit;
    // A ray straight down onto the triangle hits at (0.25, 0.25, 0).
    EXPECT_TRUE(QV::TestRayTriangle(D3DXVECTOR3(0.25f, 0.25f, 5), D3DXVECTOR3(0, 0, -1), a, b, c, &hit));
    EXPECT_TRUE(Near(hit, D3DXVECTOR3(0.25f, 0.25f, 0)));
    EXPECT_TRUE(QV::TestRayTriangle(D3DXVECTOR3(0.25f, 0.25f, -5), D3DXVECTOR3(0, 0, 1), a, b, c, nullptr)); // back
    EXPECT_FALSE(QV::TestRayTriangle(D3DXVECTOR3(-1, 0.25f, 0), D3DXVECTOR3(1, 0, 0), a, b, c, nullptr)); // in plane
    // (0.75, 0.75) lies past the hypotenuse, since 0.75 + 0.75 > 1.
    EXPECT_FALSE(QV::TestRayTriangle(D3DXVECTOR3(0.75f, 0.75f, 5), D3DXVECTOR3(0, 0, -1), a, b, c, nullptr));
    // A ray pointing away from the triangle misses.
    EXPECT_FALSE(QV::TestRayTriangle(D3DXVECTOR3(0.25f, 0.25f, 5), D3DXVECTOR3(0, 0, 1), a, b, c, nullptr));

    // Out-of-range angles are clamped: (400, -10) gives bit for bit the result for (360, 0).
    const D3DXVECTOR4 clamped = QV::SetSunDirection(400, -10);
    const D3DXVECTOR4 plain = QV::SetSunDirection(360, 0);
    EXPECT_NEAR(clamped.x, 1.0f, 1e-6f);
    EXPECT_NEAR(clamped.y, 0.0f, 1e-6f);
    EXPECT_EQ(std::memcmp(&clamped, &plain, sizeof(plain)), 0);
    // At azimuth 90 and elevation 30 the expected direction is (0, cos 30°, -0.5), about (0,
    // 0.866, -0.5), pointing down by sin 30°, with w set to 1.
    const D3DXVECTOR4 high = QV::SetSunDirection(90, 30);
    EXPECT_NEAR(high.x, 0.0f, 1e-6f);
    EXPECT_NEAR(high.y, std::cos(float(M_PI / 6)), 1e-6f);
    EXPECT_NEAR(high.z, -0.5f, 1e-6f);
    EXPECT_EQ(high.w, 1.0f);

    D3DXMATRIX rotation, scaling, m, expected, fast;
    // The rotation axis is built in the storage of hit, which is no longer needed.
    D3DXMatrixRotationAxis(&rotation, new (&hit) D3DXVECTOR3(1, 2, 3), 0.7f);
    D3DXMatrixScaling(&scaling, 2, 3, 0.5f);
    D3DXMatrixMultiply(&m, &scaling, &rotation);
    m._41 = 4;
    m._42 = -5;
    m._43 = 6;
    D3DXMatrixInverse(&expected, nullptr, &m);
    // The fast inverse is expected to match the general one even with the unequal scales 2, 3 and
    // 0.5.
    QV::FastOrthoTransformInverse(&fast, &m);
    EXPECT_TRUE(NearMatrix(fast, expected));

    // The direction ends up in the rotated view's XY plane, and back undoes the rotation.
    D3DXMATRIX view, rotated, back, undone;
    D3DXMatrixRotationX(&view, 0.4f);
    const D3DXVECTOR3 dir(0.3f, 0.2f, 0.9f);
    // rotated leaves dir with no component along the view's third column, and multiplying back
    // after it gives the original view.
    QV::TransformViewForOrthoDir(view, dir, rotated, back);
    const float z = dir.x * rotated._13 + dir.y * rotated._23 + dir.z * rotated._33;
    EXPECT_NEAR(z, 0.0f, 1e-5f);
    D3DXMatrixMultiply(&undone, &rotated, &back);
    EXPECT_TRUE(NearMatrix(undone, view));
}

} // namespace reFrameCameraTests
