// Skinned mesh and animation files: packing, refusals, frame blending and the render object's playback.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blkMemBlock.h"
#include "crDebug.h"
#include "qvSkinMeshRenderObj.h"
#include "zekGameObject.h"

namespace qvSkinMeshTests
{

// Builds a test file in memory: each Put appends the raw bytes of its value in host byte order,
// and the calls chain.
struct File
{
    std::vector<unsigned char> bytes;
    template <class T> File& Put(T value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        return *this;
    }
    File& Floats(std::initializer_list<float> values)
    {
        for (float f : values)
            Put(f);
        return *this;
    }
    // One bone record of 136 bytes: a 64-byte name, zero-padded and cut at 63 characters so a
    // terminator remains, an int32 parent, an identity 4×4 matrix of 16 floats and a trailing
    // int32.
    File& Bone(const char* name, int parent)
    {
        char text[64] = {};
        std::strncpy(text, name, 63);
        bytes.insert(bytes.end(), text, text + 64);
        Put(int32_t(parent));
        Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        return Put(int32_t(7));
    }
    YOK::RCPtr<YOK::IReadStream> Stream() const
    {
        return YOK::CreateReadBlockStream(YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size())));
    }
};

// Per-vertex skinning data, written as four index bytes and then four float weights after the
// vertex's eight floats.
struct Vertex
{
    uint8_t bones[4];
    float weights[4];
};

// A skinned mesh of the named bones (136-byte records) with the given vertices at (0.5, 0.25, 0.125) and indices.
File MeshFile(std::vector<const char*> bones, std::vector<Vertex> vertices, std::vector<uint16_t> indices,
              uint64_t format = 1, uint64_t magic = 0x76ABD22D)
{
    File f;
    // Nine 64-bit header fields: the magic, two fixed values, the bone count, the value 42 that
    // GetValue returns, the vertex and index counts, the format and a zero.
    f.Put(magic).Put(uint64_t(1)).Put(uint64_t(2)).Put(uint64_t(bones.size())).Put(uint64_t(42));
    f.Put(uint64_t(vertices.size())).Put(uint64_t(indices.size())).Put(format).Put(uint64_t(0));
    // Bone i's parent is i - 1, so the bones form a chain with the root's parent at -1.
    for (size_t i = 0; i < bones.size(); ++i)
        f.Bone(bones[i], int(i) - 1);
    for (const Vertex& v : vertices)
    {
        // Position (0.5, 0.25, 0.125), normal (0, 0, 1) and texture coordinate (0.5, 0.25) for
        // every vertex.
        f.Floats({0.5f, 0.25f, 0.125f, 0, 0, 1, 0.5f, 0.25f});
        f.bytes.insert(f.bytes.end(), v.bones, v.bones + 4);
        for (float w : v.weights)
            f.Put(w);
    }
    for (uint16_t i : indices)
        f.Put(i);
    return f;
}

// Current layout: frame f of bone b translates x by 10 f + b.
File AnimFile(std::vector<const char*> bones, int frames, uint32_t duration)
{
    File f;
    f.Put(uint64_t(0x54AA321F)).Put(uint64_t(3)).Put(uint64_t(0)).Put(uint64_t(frames)).Put(uint64_t(bones.size()));
    // The four floats end up in the bounding sphere, whose radius reads back as 4.
    f.Put(uint64_t(duration)).Floats({1, 2, 3, 4});
    for (const char* name : bones)
        f.Bone(name, -1);
    for (int frame = 0; frame < frames; ++frame)
        for (size_t b = 0; b < bones.size(); ++b)
            f.Floats({1, 0, 0, float(10 * frame + int(b)), 0, 1, 0, 0, 0, 0, 1, 0});
    return f;
}

YOK::RCPtr<QV::SkinMesh> LoadMesh(const File& file)
{
    YOK::RCPtr<QV::SkinMesh> mesh = new QV::SkinMesh();
    YOK::RCPtr<YOK::IReadStream> stream = file.Stream();
    // A failed load yields an empty pointer, so callers test the result for truth.
    return mesh->Load(stream, "hero.skmsh") ? mesh : YOK::RCPtr<QV::SkinMesh>();
}

YOK::RCPtr<QV::SkinMeshAnim> LoadAnim(const File& file, std::string* error = nullptr)
{
    YOK::RCPtr<QV::SkinMeshAnim> anim = new QV::SkinMeshAnim();
    YOK::RCPtr<YOK::IReadStream> stream = file.Stream();
    const bool ok = anim->Load(stream, "walk.skanm");
    // The error text is copied whether or not the load succeeded.
    if (error != nullptr)
        *error = anim->GetLastError();
    return ok ? anim : YOK::RCPtr<QV::SkinMeshAnim>();
}

TEST(SkinMesh, PacksWeightsIndicesAndNormals)
{
    const Vertex v{{1, 2, 3, 4}, {0.5f, 0.009f, 0.491f, 0.0f}};
    for (uint64_t format : {1u, 2u})
    {
        SCOPED_TRACE(format);
        YOK::RCPtr<QV::SkinMesh> mesh = LoadMesh(MeshFile({"Root", "Arm", "Hand", "A", "B"}, {v, v, v}, {0, 1, 2}, format));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->GetNumBones(), 5);
        // Names are stored lower-case: 'Arm' is found as 'arm'.
        EXPECT_EQ(mesh->GetBone(1).name, YOK::StrID("arm"));
        EXPECT_EQ(mesh->GetValue(), 42u);
        const std::vector<uint8_t>& p = mesh->GetPackedVertices();
        // Three vertices pack to 32 bytes each in format 1 and 40 in format 2.
        ASSERT_EQ(p.size(), format == 1 ? 96u : 120u);
        int16_t s[4];
        // Positions are scaled by 1000 into int16: 0.5 becomes 500.
        std::memcpy(s, p.data(), 8);
        EXPECT_EQ(s[0], 500);
        EXPECT_EQ(s[1], 250);
        EXPECT_EQ(s[2], 125);
        // Texture coordinates are scaled by 5000: 0.5 becomes 2500 and 0.25 becomes 1250.
        std::memcpy(s, p.data() + 8, 4);
        EXPECT_EQ(s[0], 2500);
        EXPECT_EQ(s[1], 1250);
        uint32_t word;
        int16_t weights[4];
        if (format == 1)
        {
            // Format 1 stores 1 in the int16 after the position.
            EXPECT_EQ(int16_t(p[6] | p[7] << 8), 1);
            std::memcpy(&word, p.data() + 12, 4);
            EXPECT_EQ(word, 0x7F7FFFu); // normal (0, 0, 1)
            std::memcpy(&word, p.data() + 16, 4);
            std::memcpy(weights, p.data() + 20, 8);
            // 0.009 falls under 0.01 with its index; the zero weight too.
            EXPECT_EQ(word, (0u << 24) | (3u << 16) | (0u << 8) | 9u);
            EXPECT_EQ(weights[1], 0);
        }
        else
        {
            std::memcpy(&word, p.data() + 12, 4);
            std::memcpy(weights, p.data() + 16, 8);
            // Format 2 keeps the 0.009 weight, so its index byte is non-zero here where format 1
            // stores 0.
            EXPECT_EQ(word, (0u << 24) | (3u << 16) | (6u << 8) | 9u);
            EXPECT_EQ(weights[1], 89); // 0.009 x 10000, truncated
        }
        // Weights are stored as int16 at 10000 per unit in both formats: 0.5 becomes 5000 and
        // 0.491 becomes 4910.
        EXPECT_EQ(weights[0], 5000);
        EXPECT_EQ(weights[2], 4910);
    }
}

TEST(SkinMesh, RefusesFilesTheShaderOrBuffersCannotHold)
{
    const Vertex good{{0, 0, 0, 0}, {1, 0, 0, 0}};
    // Bone index 86 on a weighted vertex refuses the file, while index 200 on a zero weight is
    // dropped and the file still loads.
    const Vertex far{{86, 0, 0, 0}, {1, 0, 0, 0}};
    const Vertex unused{{200, 0, 0, 0}, {0, 1, 0, 0}}; // weight 0: index dropped
    // A bone list of 71 records, which the loader refuses.
    std::vector<const char*> many(71, "b");
    struct Case
    {
        const char* what;
        File file;
        bool loads;
        bool critical; // a bad header is a critical report
    };
    const Case cases[] = {
        {"good", MeshFile({"root"}, {good, unused, good}, {0, 1, 2}), true, false},
        {"bad magic", MeshFile({"root"}, {good}, {0, 0, 0}, 1, 0x1234), false, true},
        {"bone index 86", MeshFile({"root"}, {good, far, good}, {0, 1, 2}), false, false},
        {"index past the vertices", MeshFile({"root"}, {good, good, good}, {0, 1, 3}), false, false},
        {"71 bones", MeshFile(many, {good}, {0, 0, 0}), false, false},
    };
    // Static so the lambda can count without capturing anything.
    static int s_criticals;
    // Only a bad magic is meant to raise a critical report; the previous handler is put back after
    // the loop.
    const auto previous = YOK::Debug::SetCriticalHandler([](const char*, const char*, int) { ++s_criticals; });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        s_criticals = 0;
        EXPECT_EQ(bool(LoadMesh(c.file)), c.loads);
        EXPECT_EQ(s_criticals, c.critical ? 1 : 0);
        // Every case, the good file too, fails once its last byte is removed.
        File cut = c.file;
        cut.bytes.pop_back();
        EXPECT_FALSE(LoadMesh(cut));
    }
    YOK::Debug::SetCriticalHandler(previous);
}

TEST(SkinMeshAnim, LayoutsAndRefusals)
{
    YOK::RCPtr<QV::SkinMeshAnim> anim = LoadAnim(AnimFile({"Root", "Arm"}, 11, 1000));
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->GetDuration(), 1000);
    EXPECT_EQ(anim->GetBoneNames()[1], YOK::StrID("arm"));
    EXPECT_EQ(anim->GetFrame(10, 1).m[0][3], 101.0f);
    EXPECT_EQ(anim->GetBSphere().radius, 4.0f);

    // Old layout, last frame not stored: it is the first.
    File old;
    // Older layout: the second field is 2 instead of 3 and there are no bone records. The header
    // announces five frames of one bone over 400 ms, but only four 4×4 matrices follow, each with
    // its translation in the thirteenth float.
    old.Put(uint64_t(0x54AA321F)).Put(uint64_t(2)).Put(uint64_t(1)).Put(uint64_t(5)).Put(uint64_t(1)).Put(uint64_t(400));
    old.Floats({0, 0, 0, 1});
    for (int frame = 0; frame < 4; ++frame)
        old.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(frame + 1), 0, 0, 1});
    YOK::RCPtr<QV::SkinMeshAnim> looped = LoadAnim(old);
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->GetNumFrames(), 5);
    EXPECT_TRUE(looped->GetBoneNames().empty());
    // Frame 4 is not stored and copies frame 0 (translation 1); frame 3 is the last stored one
    // (translation 4), and both still read back as m[0][3].
    EXPECT_EQ(looped->GetFrame(4, 0).m[0][3], 1.0f);
    EXPECT_EQ(looped->GetFrame(3, 0).m[0][3], 4.0f);

    std::string error;
    // A zero duration refuses the animation with a message naming its frame and bone counts.
    EXPECT_FALSE(LoadAnim(AnimFile({"root"}, 2, 0), &error));
    EXPECT_EQ(error, "SkinMeshAnim 'walk.skanm' has 2 frames of 1 bones over 0 ms!");
    File bad = AnimFile({"root"}, 2, 100);
    // Zeroing the first magic byte gives the bad-header error and exactly one critical report.
    bad.bytes[0] = 0;
    static int s_criticals = 0;
    const auto previous = YOK::Debug::SetCriticalHandler([](const char*, const char*, int) { ++s_criticals; });
    EXPECT_FALSE(LoadAnim(bad, &error));
    YOK::Debug::SetCriticalHandler(previous);
    EXPECT_EQ(error, "[Load error] SkinMeshAnim 'walk.skanm' has bad header!");
    EXPECT_EQ(s_criticals, 1);
    File cut = AnimFile({"root"}, 2, 100);
    // Four missing bytes at the end also refuse the file.
    cut.bytes.resize(cut.bytes.size() - 4);
    EXPECT_FALSE(LoadAnim(cut));
}

TEST(SkinMeshRenderObj, BlendsNeighbouringFramesAndWrapsThePosition)
{
    const Vertex v{{0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}};
    YOK::RCPtr<QV::IMesh> mesh = LoadMesh(MeshFile({"root", "arm"}, {v, v, v}, {0, 1, 2})).Get();
    ASSERT_TRUE(mesh);
    // The animation has an extra bone and a different order, so mesh bones are matched to
    // animation bones by name: root to 2, arm to 1.
    YOK::RCPtr<QV::SkinMeshAnim> anim = LoadAnim(AnimFile({"extra", "arm", "root"}, 11, 1000));
    ASSERT_TRUE(anim);
    EXPECT_TRUE(anim->CheckForMesh(mesh.Get()));
    std::unique_ptr<QV::IRenderObj> created(mesh->CreateRenderObj());
    auto& obj = dynamic_cast<QV::SkinMeshRenderObj&>(*created);
    obj.SetMesh(mesh);
    ZEK::AnimChannel channel;
    obj.SetAnimChannel(0, channel, anim.Get(), 950, 0, 0); // start offset 0, speed 100: position = time
    EXPECT_EQ(obj.GetAnimDuration(), 1000);
    obj.UpdateBones();
    ASSERT_TRUE(obj.AreBonesValid());
    // f = 9.5: frames 9 and 10 half and half; mesh bone 0 is animation bone 2.
    EXPECT_FLOAT_EQ(obj.GetSkinningMatrix(0).m[0][3], 97.0f);
    EXPECT_FLOAT_EQ(obj.GetSkinningMatrix(1).m[0][3], 96.0f);
    EXPECT_EQ(obj.GetBoneIndex(YOK::StrID("arm")), 1);

    struct Case
    {
        int16_t flags;
        int speed;
        int position;
        int expected;
    };
    // Without flag 0x400 the position wraps (-100 gives 900, 2500 gives 500). With it the position
    // stops at the ends: 999 going forwards and 0 going backwards with a -100 modifier.
    const Case cases[] = {{0, 100, -100, 900}, {0x400, 100, 1200, 999}, {0x400, -100, -100, 0}, {0, 100, 2500, 500}};
    for (const Case& c : cases)
    {
        channel.flags = c.flags;
        obj.SetAnimSpeedModifier(c.speed);
        obj.SetAnimChannel(0, channel, anim.Get(), c.position, 0, 0);
        obj.UpdateBones();
        EXPECT_EQ(obj.GetPlayPosition(), c.expected) << c.position;
    }
    // Backwards from a start offset at half speed: g = k + (D - o) x 100 / s.
    channel.flags = 0x1;
    channel.phase = 200;
    channel.speed[0] = 50;
    channel.tSpeed[0] = 10;
    obj.SetAnimChannel(0, channel, anim.Get(), 100, 0, 0);
    // Here k = 10, D = 1000, o = 200, s = 50, so g = 10 + 800 × 100 / 50 = 1610 and the position
    // is (1000 + 1610 - 100 - 1) mod 1000 = 509.
    EXPECT_EQ(obj.GetPlayPosition(), (1000 + (10 + 1600) - 100 - 1) % 1000);
}

// Durations reach 2^31 - 1 ms: positions are worked out in 64 bits and brought back into [0, duration), backwards
// or forwards, at any offset, speed, time and speed modifier.
TEST(SkinMeshRenderObj, PositionStaysWithinLongAnimations)
{
    const Vertex v{{0, 0, 0, 0}, {1, 0, 0, 0}};
    YOK::RCPtr<QV::IMesh> mesh = LoadMesh(MeshFile({"root"}, {v, v, v}, {0, 1, 2})).Get();
    ASSERT_TRUE(mesh);
    // The int32 extremes, used as phase, time, speed modifier and later time to probe overflow.
    const int32_t big = 2147483647, small = -2147483647 - 1;
    for (const uint32_t duration : {1000u, (1u << 30) + 1, 2147483647u})
    {
        YOK::RCPtr<QV::SkinMeshAnim> anim = LoadAnim(AnimFile({"root"}, 3, duration));
        ASSERT_TRUE(anim);
        QV::SkinMeshRenderObj obj;
        obj.SetMesh(mesh);
        const int64_t d = duration;
        // Every combination of flags, speed (including 0 and -32768), phase and time must keep the
        // position in [0, duration), both after the channel is set and after each later time and
        // speed modifier.
        for (const int16_t flags : {int16_t(0x1), int16_t(0), int16_t(0x401)})
            for (const int16_t speed : {int16_t(1), int16_t(99), int16_t(-32768), int16_t(0)})
                for (const int32_t phase : {0, big, small})
                    for (const int32_t time : {0, 12345, big, small})
                    {
                        ZEK::AnimChannel channel;
                        channel.flags = flags;
                        channel.phase = phase;
                        channel.speed[0] = speed;
                        channel.tSpeed[0] = time / 3;
                        obj.SetAnimSpeedModifier(100);
                        obj.SetAnimChannel(0, channel, anim.Get(), time, 0, 0);
                        ASSERT_GE(obj.GetPlayPosition(), 0) << duration << " " << flags << " " << speed;
                        ASSERT_LT(obj.GetPlayPosition(), d) << duration << " " << flags << " " << speed;
                        for (const int modifier : {100, big, small, -100})
                            for (const int32_t later : {small, 0, big})
                            {
                                obj.SetAnimSpeedModifier(modifier);
                                obj.SetAnimTime(later);
                                ASSERT_GE(obj.GetPlayPosition(), 0);
                                ASSERT_LT(obj.GetPlayPosition(), d);
                                obj.UpdateBones();
                                ASSERT_TRUE(obj.AreBonesValid());
                                ASSERT_GE(obj.GetPlayPosition(), 0);
                                ASSERT_LT(obj.GetPlayPosition(), d);
                            }
                    }
        // Backwards at speed 99 from time 0: g = D x 100 / 99, and the position is D + g - 1 within one play.
        ZEK::AnimChannel channel;
        channel.flags = 0x1;
        channel.speed[0] = 99;
        obj.SetAnimSpeedModifier(100);
        obj.SetAnimChannel(0, channel, anim.Get(), 0, 0, 0);
        // For D = 1000: g = 100000 / 99 = 1010, and (1000 + 1010 - 1) mod 1000 = 9.
        EXPECT_EQ(obj.GetPlayPosition(), (d + d * 100 / 99 - 1) % d);
        // A whole day later at twice the speed.
        obj.SetAnimSpeedModifier(200);
        obj.SetAnimTime(86400000);
        // For D = 1000 the day adds 2 × 86,400,000 ms, a whole number of plays, so the position
        // stays 9.
        EXPECT_EQ(obj.GetPlayPosition(), (d + d * 100 / 99 - 1 + 2 * int64_t(86400000)) % d);
    }
}

TEST(SkinMeshRenderObj, MeshWithBonesTheAnimationLacksIsNotMapped)
{
    const Vertex v{{0, 1, 2, 0}, {0.5f, 0.25f, 0.25f, 0}};
    YOK::RCPtr<QV::IMesh> mesh = LoadMesh(MeshFile({"root", "arm", "hand"}, {v, v, v}, {0, 1, 2})).Get();
    YOK::RCPtr<QV::SkinMeshAnim> anim = LoadAnim(AnimFile({"root", "arm"}, 3, 300));
    ASSERT_TRUE(mesh && anim);
    // The mesh's hand bone is missing from the animation, so the check fails.
    EXPECT_FALSE(anim->CheckForMesh(mesh.Get()));
    QV::SkinMeshRenderObj obj;
    obj.SetMesh(mesh);
    obj.SetAnimChannel(0, ZEK::AnimChannel(), anim.Get(), 0, 0, 0);
    EXPECT_EQ(obj.GetAnim(), anim.Get()); // kept, though it cannot drive the mesh
    obj.UpdateBones();
    EXPECT_FALSE(obj.AreBonesValid());
    // Another class of animation is ignored.
    class Other : public QV::IRenderAnim
    {
      public:
        // Class 2 differs from the skin animation's class, so setting it leaves the skin animation
        // in place.
        int GetAnimClass() const override { return 2; }
    };
    YOK::RCPtr<QV::IRenderAnim> other = new Other();
    obj.SetAnimChannel(0, ZEK::AnimChannel(), other.Get(), 0, 0, 0);
    EXPECT_EQ(obj.GetAnim(), anim.Get());
}

} // namespace qvSkinMeshTests

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "qvSkinMeshFactory.h"

namespace qvSkinMeshTests
{

TEST(SkinMeshFactory, CachesMeshesAndAnimationsByName)
{
    const Vertex v{{0, 0, 0, 0}, {1, 0, 0, 0}};
    // A memory file system holds the test files; AddFile takes them as strings, hence the byte
    // copy in text.
    YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
    auto text = [](const File& f) { return std::string(f.bytes.begin(), f.bytes.end()); };
    files->AddFile("hero.skmsh", text(MeshFile({"root"}, {v, v, v}, {0, 1, 2})));
    files->AddFile("walk.skanm", text(AnimFile({"root"}, 2, 100)));
    files->AddFile("bad.skmsh", text(MeshFile({"root"}, {v}, {0, 0, 0}, 1, 0x99)));
    YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    QV::SkinMeshFactory::Init(nullptr, nullptr, nullptr);
    YOK::RCPtr<QV::IMesh> hero = QV::SkinMeshFactory::GetMesh("hero.skmsh");
    YOK::RCPtr<QV::IRenderAnim> walk = QV::SkinMeshFactory::GetAnimation("walk.skanm");
    ASSERT_TRUE(hero && walk);
    // A second request for the same name returns the cached object.
    EXPECT_EQ(QV::SkinMeshFactory::GetMesh("hero.skmsh").Get(), hero.Get());
    EXPECT_EQ(QV::SkinMeshFactory::GetAnimation("walk.skanm").Get(), walk.Get());
    // A name differing only in case finds nothing, and a file with a bad magic gives no mesh.
    EXPECT_FALSE(QV::SkinMeshFactory::GetMesh("HERO.skmsh"));
    EXPECT_FALSE(QV::SkinMeshFactory::GetMesh("bad.skmsh"));
    EXPECT_TRUE(walk->CheckForMesh(hero.Get()));
    // Uncache empties both of the caller's pointers.
    QV::SkinMeshFactory::Uncache(hero, walk);
    EXPECT_FALSE(hero);
    EXPECT_FALSE(walk);
    // Shut down in the reverse order of Init.
    QV::SkinMeshFactory::Done();
    YOK::FS::Done();
}

} // namespace qvSkinMeshTests
