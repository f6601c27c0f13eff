// Reads fuzz input as a saved session: the clocks, the random generator and the realm, made through the
// persist factory with the classes a running game registers. Every object made must be kept or freed.
#include "blkMemBlock.h"
#include "psFactory.h"
#include "zekDiplomacy.h"
#include "zekEntityManager.h"
#include "zekGameSession.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zekGameSessionRead
{

// A level as saved games hold it: its folder path.
class FuzzRealm : public ZEK::Realm
{
  public:
    const char* Persist(YOK::IPersistStream& stream) override
    {
        if (const char* error = YOK::PersistText(stream, m_path))
            return error;
        return stream.Persist(m_seed);
    }
    uint32_t GetPersistID() override { return 0x6C657665u; } // 'leve'
    std::string GetPath() const override { return m_path; }

  private:
    std::string m_path;
    int m_seed = 0;
};

bool Register()
{
    YOK::Persist::GetFactory()->RegisterCreatorFunc(0x6C657665u,
                                                    []() -> YOK::IPersistent* { return new FuzzRealm; });
    ZEK::RegisterDiplomacy();
    ZEK::EntityManager::RegisterPersistentClasses();
    return true;
}

} // namespace zekGameSessionRead

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = zekGameSessionRead::Register();
    (void)registered;
    auto block = YOK::CreateStaticMemBlock(data, static_cast<uint32_t>(size));
    auto stream = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, (size & 1) != 0);
    ZEK::GameSession session;
    if (session.Persist(*stream) == nullptr)
    {
        (void)session.GetRealmPath();
        session.UpdateOSTime(session.GetGameTime());
        session.SpeedUp();
        session.Run(session.GetLocalTime());
    }
    return 0;
}
