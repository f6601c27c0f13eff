// Reads fuzz input as a bounce controller's 56-byte state kept by scripts, then steps it over a small realm
// with a sloped terrain and an object map.
#include "zekBounceController.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{

// Gives a bounce controller a realm to move over: a map and a 65 by 65 height map, built once into
// a game session that is also made the global session on the first input. Each input exactly the
// size of the controller's persist record is copied byte for byte into that record. A controller
// is built from it, stepped four times and asked for its velocity.
class FuzzRealm : public ZEK::Realm
{
  public:
    FuzzRealm() : m_map(ZEK::Map::CreateMap(YOK::Point(12800, 12800, YOK::kUnsetZ), 12))
    {
        // Cell i gets its column times 40 as height: column 0 is 0 and column 64 is 2560, so every
        // row slopes the same way along x.
        m_terrain.Reset(65, 65);
        unsigned short* h = m_terrain.GetVisibleHeightMap();
        for (int i = 0; i < 65 * 65; ++i)
            h[i] = static_cast<unsigned short>((i % 65) * 40);
    }
    ~FuzzRealm() override { delete m_map; }
    const char* Persist(YOK::IPersistStream&) override { return nullptr; }
    uint32_t GetPersistID() override { return 0x667A7A72; }
    ZEK::IMap* GetMap() const override { return m_map; }
    ZEK::Terrain* GetTerrain() const override { return const_cast<ZEK::Terrain*>(&m_terrain); }

  private:
    ZEK::CMap* m_map;
    ZEK::Terrain m_terrain;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZEK::GameSession* session = []
    {
        auto* s = new ZEK::GameSession();
        s->InitRealm(new FuzzRealm());
        ZEK::g_pGameSession = s;
        return s;
    }();
    (void)session;
    // Inputs of any other length are skipped, so the record is always filled completely.
    if (size != sizeof(ZEK::CBounceController::PersistInfo))
        return 0;
    ZEK::CBounceController::PersistInfo info;
    std::memcpy(&info, data, sizeof info);
    ZEK::CBounceController controller(nullptr, info);
    for (int i = 0; i < 4; ++i)
    {
        YOK::Point p;
        float t = 0;
        controller.Simulate(p, t);
    }
    controller.GetVelocity();
    return 0;
}
