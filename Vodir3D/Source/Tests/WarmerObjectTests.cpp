/*
 * Exercises warmer objects alone and inside a test device's warmer. It covers how an object's id
 * follows from its class, tagged dependency links and state blobs, and how shader dependencies
 * become warmer or native links. It also covers which natives an object destroys, how the warmer
 * shares one native between objects of equal content and follows renames, and how clients count
 * tasks and register their classes. CountingClient records each creation and destruction, so the
 * tests can see how often a native was made or freed.
 */
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DShader.h"
#include "Vodir3DTestDevice.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <gtest/gtest.h>

namespace WarmerObjectTests
{
constexpr uint32_t kPipe = K3DWarmerFourCC("pipe");
constexpr uint32_t kVrnt = K3DWarmerFourCC("vrnt");

NData Blob(const char* text)
{
    return NData(strlen(text), text);
}

// Sets the first byte and a fixed last byte, so ids differ by their first byte and are never zero.
NDigest128 Digest(uint8_t first)
{
    NDigest128 id;
    id.bytes[0] = first;
    id.bytes[15] = 0xA5;
    return id;
}

// A client whose natives are counters it hands out; creation can be made to fail.
class CountingClient : public Vodir3DWarmerClient
{
  public:
    using Vodir3DWarmerClient::Vodir3DWarmerClient;
    NStatus StatePrepare(Vodir3DWarmerObject&) override { return kNoErr; }
    // Each creation hands out the address of the next of eight slots, so natives stay distinct and
    // non-null across a few creations; with fail set, the object gets no native.
    void NativeCreate(Vodir3DWarmerObject& object) override
    {
        ++created;
        if (!fail)
            object.SetNative(&natives[created % 8]);
    }
    void NativeDestroy(Vodir3DWarmerObject&) override { ++destroyed; }

    int created = 0;
    // Counts NativeDestroy calls, and is checked after scopes end to see which natives were freed.
    int destroyed = 0;
    bool fail = false;
    int natives[8] = {};
};

TEST(Vodir3DWarmerObject, IdDependsOnContentOnly)
{
    const K3DWarmerLink a{K3DWarmerFourCC("wver"), Digest(1)};
    const K3DWarmerLink b{K3DWarmerFourCC("wfrg"), Digest(2)};

    Vodir3DWarmerObject first(nullptr, "mtl.rp", false);
    first.SetDependencies({a, b});
    first.SetState(kPipe, Blob("description"));
    first.SetState(kVrnt, Blob("variant"));
    first.SetName("one");
    first.SetCreateTime(1.5);

    // The same content added in the other order, with another name and no create time; only
    // content should decide the id.
    Vodir3DWarmerObject second(nullptr, "mtl.rp", false);
    second.SetState(kVrnt, Blob("variant"));
    second.SetState(kPipe, Blob("description"));
    second.SetDependencies({b, a});
    second.SetName("two");

    EXPECT_FALSE(first.GetID().IsZero());
    EXPECT_EQ(first.GetID(), second.GetID());
    // The static helper gives the same id from links in either order, so GetID and GetObjectID
    // agree.
    EXPECT_EQ(first.GetID(), Vodir3DWarmerDB::GetObjectID("mtl.rp", {b, a}, second.GetStates()));

    // The id changes with the class, a link's tag or a state blob.
    EXPECT_NE(first.GetID(), Vodir3DWarmerDB::GetObjectID("mtl.cp", {a, b}, first.GetStates()));
    EXPECT_NE(first.GetID(),
              Vodir3DWarmerDB::GetObjectID("mtl.rp", {a, K3DWarmerLink{K3DWarmerFourCC("wgeo"), Digest(2)}},
                                           first.GetStates()));
    second.SetState(kVrnt, Blob("other"));
    EXPECT_NE(first.GetID(), second.GetID());
}

TEST(Vodir3DWarmerObject, StatesKeepTheirPlaceAndEmptyBlobsHaveZeroIds)
{
    Vodir3DWarmerObject object(nullptr, "d3d9.vs", false);
    object.SetState(kPipe, Blob("a"));
    // An empty blob still takes a slot, with the zero id.
    object.SetState(kVrnt, NData());
    // Setting a tag that is already present replaces its blob in place, so pipe stays first after
    // vrnt has been added.
    object.SetState(kPipe, Blob("b"));

    const K3DWarmerLinkList states = object.GetStates();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].tag, kPipe);
    EXPECT_EQ(states[0].id, Vodir3DWarmerDB::GetStateID(Blob("b")));
    EXPECT_EQ(states[1].tag, kVrnt);
    EXPECT_TRUE(states[1].id.IsZero());
    EXPECT_EQ(object.GetState(kPipe), Blob("b"));
    EXPECT_TRUE(object.GetState(K3DWarmerFourCC("none")).IsEmpty());
    EXPECT_EQ(object.GetStatePtr(K3DWarmerFourCC("none")), nullptr);
}

TEST(Vodir3DWarmerObject, SetStateClearsTheIdUnlessPreloaded)
{
    Vodir3DWarmerObject captured(nullptr, "d3d9.vs", false);
    captured.SetState(kPipe, Blob("a"));
    const NDigest128 before = captured.GetID();
    // For a captured object the id follows the content, so a new blob gives a new id.
    captured.SetState(kPipe, Blob("b"));
    EXPECT_NE(captured.GetID(), before);

    // Built from an id alone, the object keeps that id whatever states are set later, and it
    // cannot be captured.
    Vodir3DWarmerObject preloaded(nullptr, Digest(7));
    preloaded.SetState(kPipe, Blob("b"));
    EXPECT_EQ(preloaded.GetID(), Digest(7));
    EXPECT_TRUE(preloaded.IsPreloaded());
    EXPECT_FALSE(preloaded.CanCapture());
}

TEST(Vodir3DWarmerObject, ShaderDependenciesAndCapture)
{
    Vodir3DTestDevice::TestDevice device;
    Vodir3DWarmer& warmer = *device.GetWarmer();
    CountingClient client(&warmer, {"mtl.rp"});

    // A shader the warmer knows becomes a warmer link; an unknown one or one with no id a native link.
    auto known = std::make_unique<Vodir3DWarmerObject>(&client, "d3d9.vs", false);
    known->SetState(kPipe, Blob("vertex"));
    const NDigest128 knownID = known->GetID();
    // AddObject makes the native and keeps the object live under its content id, so a shader
    // carrying that id can resolve to it.
    void* knownNative = warmer.AddObject(std::move(known));
    ASSERT_NE(knownNative, nullptr);

    Vodir3DTestDevice::TestShader vertex(device, Vodir3D::ShaderType::Vertex);
    vertex.SetID(knownID);
    Vodir3DTestDevice::TestShader fragment(device, Vodir3D::ShaderType::Pixel);
    Vodir3DTestDevice::TestShader geometry(device, Vodir3D::ShaderType::Geometry);
    geometry.SetID(Digest(9)); // not live

    Vodir3DWarmerObject pipeline(&client, "mtl.rp", false);
    // With only a live warmer shader, the link is tagged wver and the pipeline can be captured.
    pipeline.SetShaderDependencies({&vertex});
    EXPECT_TRUE(pipeline.CanCapture());
    EXPECT_EQ(pipeline.GetDependencies()[0], (K3DWarmerLink{K3DWarmerFourCC("wver"), knownID}));
    EXPECT_EQ(pipeline.GetShaderDependency(int32_t(Vodir3D::ShaderType::Vertex)), knownNative);

    // A shader with no id, or with the id of nothing live, becomes a native link (nfrg, ngeo) that
    // holds the shader itself, and one native link is enough to stop capture.
    pipeline.SetShaderDependencies({&vertex, &fragment, &geometry});
    EXPECT_FALSE(pipeline.CanCapture());
    const K3DWarmerLinkList links = pipeline.GetDependencies();
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[1].tag, K3DWarmerFourCC("nfrg"));
    EXPECT_EQ(links[2].tag, K3DWarmerFourCC("ngeo"));
    EXPECT_EQ(pipeline.GetShaderDependency(int32_t(Vodir3D::ShaderType::Pixel)), &fragment);
    EXPECT_EQ(pipeline.GetShaderDependency(int32_t(Vodir3D::ShaderType::Geometry)), &geometry);
    EXPECT_EQ(pipeline.GetShaderDependency(int32_t(Vodir3D::ShaderType::Compute)), nullptr);
    // Index 6 gets null as well.
    EXPECT_EQ(pipeline.GetShaderDependency(6), nullptr);

    // A warmer link to an object that is not live gives no shader.
    pipeline.SetDependencies({K3DWarmerLink{K3DWarmerFourCC("wfrg"), Digest(3)}});
    EXPECT_TRUE(pipeline.CanCapture());
    EXPECT_EQ(pipeline.GetShaderDependency(int32_t(Vodir3D::ShaderType::Pixel)), nullptr);
    device.DestroyWarmer(); // while the client that made the live native still exists
}

TEST(Vodir3DWarmerObject, CopiesAndNativeOwnership)
{
    Vodir3DTestDevice::TestDevice device;
    // Statistics are on, so the profiler counts natives made on demand.
    device.SetShowStatistics(true);
    CountingClient client(device.GetWarmer(), {"d3d9.vs"});
    {
        Vodir3DWarmerObject object(&client, "d3d9.vs", false);
        object.SetState(kPipe, Blob("x"));
        object.SetName("shader");
        ASSERT_NE(object.CreateNative(), nullptr);
        EXPECT_EQ(device.GetProfiler()->TakeCreatedOnDemand(), 1u);

        // A copy made from a pointer takes the id, name and states, but neither the client nor the
        // native.
        Vodir3DWarmerObject copy(&object);
        EXPECT_EQ(copy.GetClient(), nullptr);
        EXPECT_EQ(copy.GetNative(), nullptr);
        EXPECT_EQ(copy.GetID(), object.GetID());
        EXPECT_EQ(copy.GetName(), "shader");
        EXPECT_EQ(copy.GetState(kPipe), Blob("x"));

        // A native set from outside is not the object's to destroy.
        Vodir3DWarmerObject borrowed(&client, "d3d9.vs", false);
        int native = 0;
        borrowed.SetNative(&native);
    }
    // Leaving the scope destroyed only the native that CreateNative made; the borrowed native was
    // not destroyed.
    EXPECT_EQ(client.destroyed, 1);

    // A preloaded object is not counted as made on demand; a failed creation returns null.
    client.fail = true;
    Vodir3DWarmerObject preloaded(&client, Digest(4));
    EXPECT_EQ(preloaded.CreateNative(), nullptr);
    EXPECT_EQ(device.GetProfiler()->TakeCreatedOnDemand(), 0u);
}

TEST(Vodir3DWarmer, SameContentGivesOneNativeAndRenamesAreFollowed)
{
    Vodir3DTestDevice::TestDevice device;
    Vodir3DWarmer& warmer = *device.GetWarmer();
    CountingClient client(&warmer, {"d3d9.vs"});

    // Each call makes a fresh object whose only state is the given code.
    auto make = [&](const char* code) {
        auto object = std::make_unique<Vodir3DWarmerObject>(&client, "d3d9.vs", false);
        object->SetState(kPipe, Blob(code));
        return object;
    };
    auto first = make("code");
    const NDigest128 id = first->GetID();
    void* native = warmer.AddObject(std::move(first));
    // A second object with the same content gets the first one's native, and the client created
    // only one.
    EXPECT_EQ(warmer.AddObject(make("code")), native);
    EXPECT_EQ(client.created, 1);

    // Renames chain: Digest(1) leads to Digest(2) and then on to the live id.
    warmer.AddRenames({{Digest(1), Digest(2)}, {Digest(2), id}});
    EXPECT_EQ(warmer.GetObject(Digest(1)), native);
    warmer.AddRenames({{Digest(5), Digest(6)}, {Digest(6), Digest(5)}}); // a circle ends, it does not hang
    EXPECT_EQ(warmer.GetObject(Digest(5)), nullptr);

    client.fail = true;
    auto failing = make("broken");
    const NDigest128 failedID = failing->GetID();
    // A failed creation gives null and marks the content id as failed.
    EXPECT_EQ(warmer.AddObject(std::move(failing)), nullptr);
    EXPECT_TRUE(warmer.IsFailed(failedID));

    // Destroying the warmer frees the single native it created.
    device.DestroyWarmer();
    EXPECT_EQ(client.destroyed, 1);
}

TEST(Vodir3DWarmerClient, TaskLimitsAndRegistration)
{
    // The default limit grows with the input: 1 gives 1 and 6 gives 3.
    EXPECT_EQ(Vodir3DWarmerClient::GetDefaultMaxTasks(1), 1u);
    EXPECT_EQ(Vodir3DWarmerClient::GetDefaultMaxTasks(6), 3u);

    Vodir3DTestDevice::TestDevice device;
    Vodir3DWarmer& warmer = *device.GetWarmer();
    CountingClient client(&warmer, {"d3d9.ps", "d3d9.vs"});
    client.SetMaxTasks(1);
    EXPECT_TRUE(client.CanAcceptTasks());
    client.TaskStarted();
    EXPECT_FALSE(client.CanAcceptTasks());
    // A limit of zero lifts the cap, so a new task can be accepted although one is running.
    client.SetMaxTasks(0);
    EXPECT_TRUE(client.CanAcceptTasks());
    client.TaskStopped();

    // Finalising registers the client under each of its classes, and shutting it down removes them
    // all.
    client.FinaliseWarmerClient();
    EXPECT_EQ(warmer.GetClientClasses(), (std::vector<NString>{"d3d9.ps", "d3d9.vs"}));
    EXPECT_EQ(warmer.GetClient("d3d9.vs"), &client);
    client.ShutdownWarmerClient();
    EXPECT_TRUE(warmer.GetClientClasses().empty());
}
} // namespace WarmerObjectTests
