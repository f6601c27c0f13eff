/*
 * Exercises the mesh cache through a subclass whose loader succeeds only for listed names and
 * counts every call. GetMesh keys on the exact name, so names differing only in case load two
 * meshes, and a name already held is returned without loading again. A failed load stores nothing,
 * so the next request tries the loader again. Uncache releases the caller's pointer and drops the
 * entry once no other outside holder is left, while Free empties the cache regardless of holders.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "qvMesh.h"

namespace qvMeshCacheTests
{

class FakeMesh : public QV::IMesh
{
  public:
    explicit FakeMesh(std::string name) : m_Name(std::move(name)) {}
    int GetMeshClass() const override { return ClassStatic; }
    QV::IRenderObj* CreateRenderObj() override { return nullptr; }
    int GetNumVertices() const override { return 3; }
    int GetNumTris() const override { return 1; }
    bool IsStatic() const override { return true; }
    bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return true; }
    std::string m_Name;
};

// Loads any name listed as present; counts loads per name.
class FakeCache : public QV::MeshCache
{
  public:
    // The count goes up before the name is checked, so failed attempts are counted too.
    bool LoadObject(const char*& name, YOK::RCPtr<QV::IMesh>& out, bool, void*) override
    {
        ++loads[name];
        if (present.count(name) == 0)
            return false;
        out = new FakeMesh(name);
        return true;
    }
    std::map<std::string, int> loads;
    std::set<std::string> present{"a.smsh", "A.smsh"};
};

TEST(qvMeshCache, LoadsOncePerExactName)
{
    FakeCache cache;
    YOK::RCPtr<QV::IMesh> first = cache.GetMesh("a.smsh");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetRC(), 2u); // the cache's and ours
    YOK::RCPtr<QV::IMesh> second = cache.GetMesh("a.smsh");
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(cache.loads["a.smsh"], 1);

    YOK::RCPtr<QV::IMesh> upper = cache.GetMesh("A.smsh");
    ASSERT_TRUE(upper);
    EXPECT_NE(upper.Get(), first.Get());
    EXPECT_EQ(cache.GetCount(), 2u);
    EXPECT_EQ(cache.GetInsertCount(), 2u);
    // Insert refuses a name already present, and the first mesh stays in place.
    EXPECT_FALSE(cache.Insert("a.smsh", upper));
    EXPECT_EQ(cache.Find("a.smsh").Get(), first.Get());
}

TEST(qvMeshCache, MissingNameIsTriedAgain)
{
    FakeCache cache;
    EXPECT_FALSE(cache.GetMesh("gone.smsh"));
    EXPECT_FALSE(cache.GetMesh("gone.smsh"));
    EXPECT_EQ(cache.loads["gone.smsh"], 2);
    EXPECT_EQ(cache.GetCount(), 0u);
    // A null name gives an empty pointer.
    EXPECT_FALSE(cache.GetMesh(nullptr));
}

TEST(qvMeshCache, UncacheDropsOnlyTheCallersReference)
{
    FakeCache cache;
    YOK::RCPtr<QV::IMesh> mine = cache.GetMesh("a.smsh");
    YOK::RCPtr<QV::IMesh> other = cache.GetMesh("a.smsh");
    cache.Uncache(mine);
    EXPECT_FALSE(mine);
    EXPECT_EQ(cache.GetCount(), 1u); // other still holds it
    // One count for the cache, one for other.
    EXPECT_EQ(other->GetRC(), 2u);

    YOK::RCPtr<QV::IMesh> stranger = new FakeMesh("x");
    cache.Uncache(stranger); // not cached: nothing happens
    EXPECT_TRUE(stranger);
    EXPECT_EQ(cache.GetCount(), 1u);

    // With no outside holder left the entry is removed, so the next GetMesh calls the loader
    // again.
    cache.Uncache(other);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_TRUE(cache.GetMesh("a.smsh")); // loaded afresh
    EXPECT_EQ(cache.loads["a.smsh"], 2);
}

TEST(qvMeshCache, FreeEmptiesEvenWithOutsideHolders)
{
    FakeCache cache;
    YOK::RCPtr<QV::IMesh> held = cache.GetMesh("a.smsh");
    cache.Free();
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(held->GetRC(), 1u); // the holder's object survives the cache
}

} // namespace qvMeshCacheTests
