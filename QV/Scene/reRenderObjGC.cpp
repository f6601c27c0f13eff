/*
 * Keeps two lists of render objects, each swept by a cursor that resumes where the last Update
 * stopped. Each Update examines a bounded number of positions per list. A recently used entry
 * advances the cursor; any other entry is swapped with the last one, popped and deleted through
 * the host, while the cursor stays put so the moved entry is examined next. Loose objects also
 * leave the scene graph first.
 */
#include "reRenderObjGC.h"

#include "luaVars.h"

namespace QV
{

namespace
{
// No object is deleted within six frames of its last use, whatever the keep time.
constexpr uint32_t kMinAge = 6;

ZEK::LuaInt s_gcFrames("qv.RenderObjGCFrames", 40);

uint32_t MaxGameRenderObjCount()
{
    if (auto* var = dynamic_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("config.MaxGameRenderObjCount")))
        return uint32_t(var->m_Value);
    return 20000;
}
} // namespace

RenderObjGC::RenderObjGC(RenderObjGCHost& host) : YOK::StatsSender(900), m_host(host) {}

RenderObjGC::~RenderObjGC()
{
    Clear();
}

void RenderObjGC::RegisterGameRenderObj(IRenderObj* object)
{
    if (object == nullptr)
        return;
    YOK::CCriticalSectionGuard guard(m_lock);
    m_gameObjs.push_back(object);
}

void RenderObjGC::RegisterRenderObject(IRenderObj* object)
{
    if (object == nullptr)
        return;
    // The stamp makes a new loose object wait the minimum age before it can be deleted.
    m_host.SetLastUseFrame(object, m_host.GetNumFrames());
    YOK::CCriticalSectionGuard guard(m_lock);
    m_looseObjs.push_back(object);
}

uint32_t RenderObjGC::KeepFrames(size_t n)
{
    const uint64_t max = MaxGameRenderObjCount();
    uint32_t d = uint32_t(s_gcFrames.m_Value);
    // The keep time halves past 1/2, 3/4 and 7/8 of the cap; with 40 frames and a cap of 20000,
    // 12000 objects give 20 frames and 18000 give 5.
    if (n > max / 2)
        d >>= 1;
    if (n > 3 * max / 4)
        d >>= 1;
    if (n > 7 * max / 8)
        d >>= 1;
    return d;
}

size_t RenderObjGC::GameBudget(size_t n)
{
    // A quarter of the list, at least 100.
    return n / 4 > 100 ? n / 4 : 100;
}

size_t RenderObjGC::LooseBudget(size_t n)
{
    // Up to 64 objects are all examined; above that, an eighth plus 63, so 800 objects give 163.
    return n <= 64 ? n : n / 8 + 63;
}

void RenderObjGC::Update(uint32_t frame)
{
    YOK::CCriticalSectionGuard guard(m_lock);
    if (!m_gameObjs.empty())
    {
        const uint32_t keep = KeepFrames(m_gameObjs.size());
        for (size_t budget = GameBudget(m_gameObjs.size()); budget > 0 && !m_gameObjs.empty(); --budget)
        {
            if (m_gameCursor >= m_gameObjs.size())
                m_gameCursor = 0;
            IRenderObj* object = m_gameObjs[m_gameCursor];
            // The unsigned subtraction keeps ages right when the frame counter wraps.
            const uint32_t age = frame - m_host.GetLastUseFrame(object);
            // An object that lost its game object goes as soon as it reaches kMinAge.
            if (age < kMinAge || (age <= keep && m_host.HasGameObject(object)))
            {
                ++m_gameCursor;
                continue;
            }
            m_gameObjs[m_gameCursor] = m_gameObjs.back();
            m_gameObjs.pop_back();
            m_host.DeleteRenderObj(object);
        }
    }
    for (size_t budget = LooseBudget(m_looseObjs.size()); budget > 0 && !m_looseObjs.empty(); --budget)
    {
        if (m_looseCursor >= m_looseObjs.size())
            m_looseCursor = 0;
        IRenderObj* object = m_looseObjs[m_looseCursor];
        if (frame - m_host.GetLastUseFrame(object) < kMinAge)
        {
            ++m_looseCursor;
            continue;
        }
        m_looseObjs[m_looseCursor] = m_looseObjs.back();
        m_looseObjs.pop_back();
        m_host.RemoveFromSceneGraph(object);
        m_host.DeleteRenderObj(object);
    }
}

void RenderObjGC::Clear()
{
    YOK::CCriticalSectionGuard guard(m_lock);
    std::vector<IRenderObj*> game;
    std::vector<IRenderObj*> loose;
    game.swap(m_gameObjs);
    loose.swap(m_looseObjs);
    m_gameCursor = 0;
    m_looseCursor = 0;
    for (IRenderObj* object : game)
        m_host.DeleteRenderObj(object);
    for (IRenderObj* object : loose)
    {
        m_host.RemoveFromSceneGraph(object);
        m_host.DeleteRenderObj(object);
    }
}

size_t RenderObjGC::GetNumGameRenderObjs() const
{
    YOK::CCriticalSectionGuard guard(m_lock);
    return m_gameObjs.size();
}

size_t RenderObjGC::GetNumLooseRenderObjs() const
{
    YOK::CCriticalSectionGuard guard(m_lock);
    return m_looseObjs.size();
}

} // namespace QV
