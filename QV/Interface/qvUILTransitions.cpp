// Sprite-sheet animations and the transition pool of the interface layer.
#include "qvUIL.h"

#include "qvUILInternal.h"
#include "qvUILLink.h"

#include "luaBase.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace QV
{
namespace
{

using TP = UILTransitionParams;
// Ids run from 1 to kSlots - 1; slot 0 is never filled, so 0 can serve as the failure result of
// CreateTransition.
constexpr unsigned kSlots = 2048;

// Owns every transition by id. Cancels and changes are queued by the public calls and applied only
// in CheckTransitions. highest bounds that function's per-frame scan.
struct Pool
{
    std::array<std::unique_ptr<TP>, kSlots> slots;
    // Every slot below searchFrom is occupied. Creation advances it past the slot it fills, and
    // Free resets it to 1. This is why the free-slot search and CountFreeTransitions can both
    // start here.
    unsigned searchFrom = 1;
    // The largest occupied id, or 0 when the pool is empty. CheckTransitions uses 0 together with
    // empty queues to return early.
    unsigned highest = 0;
    std::vector<unsigned> cancels;
    std::vector<std::pair<unsigned, std::unique_ptr<TP>>> changes;
    // Script callbacks waiting for a build that holds the script lock.
    std::vector<int> callbacks;
};

// Each UIL member in this file locks s_csUil before reading or writing the pool.
Pool g_pool;

bool ValidId(unsigned id)
{
    return id >= 1 && id < kSlots;
}

// Returns null both for ids outside 1..kSlots-1 and for empty slots, so callers need a single
// check.
TP* Used(unsigned id)
{
    return ValidId(id) ? g_pool.slots[id].get() : nullptr;
}

bool Present(const TP& t, int prop)
{
    return (t.flags & TP::PresentBit(prop)) != 0;
}

// A zero duration means the property sits at its target at once, with factor 1; any other duration
// starts at 0.
float StartFactor(uint32_t duration)
{
    return duration == 0 ? 1.0f : 0.0f;
}

// The plain factor of a property at a time (up to the pause while paused).
float FactorAt(const TP& t, int prop, uint32_t now)
{
    // While paused, time is frozen at the pause moment, so the factor stops advancing.
    if (t.pauseTime != -1)
        now = uint32_t(t.pauseTime);
    const uint32_t duration = t.duration[prop];
    if (duration == 0)
        return 1.0f;
    // Clamping gives 0 before the start and 1 after the end. For example, start 1000, duration 400
    // and now 1100 give 100 / 400 = 0.25.
    const int64_t elapsed = std::clamp<int64_t>(int64_t(now) - int64_t(t.start[prop]), 0, duration);
    return float(elapsed) / float(duration);
}

int Lerp(int from, int to, float f)
{
    // The int cast truncates toward zero, so going from 10 to 13 at f = 0.5 gives 11.5, which
    // becomes 11.
    return int(float(from) + float(to - from) * f);
}

YOK::Box LerpBox(const YOK::Box& a, const YOK::Box& b, float f)
{
    // Only x and y are interpolated; the third coordinate of both corners is set to kUnset.
    return {{Lerp(a.min.x, b.min.x, f), Lerp(a.min.y, b.min.y, f), kUnset},
            {Lerp(a.max.x, b.max.x, f), Lerp(a.max.y, b.max.y, f), kUnset}};
}

// Maps a point from one frame to another, integer arithmetic, a divisor of 1 for a zero size.
YOK::Point MapPoint(const YOK::Point& p, const YOK::Box& from, const YOK::Box& to)
{
    const int64_t fw = from.max.x - from.min.x, fh = from.max.y - from.min.y;
    const int64_t tw = to.max.x - to.min.x, th = to.max.y - to.min.y;
    // 64-bit intermediates keep the product from overflowing. For example, x = 15 mapped from
    // 10..20 onto 100..300 gives 100 + 5 * 200 / 10 = 200.
    return {int32_t(to.min.x + (int64_t(p.x) - from.min.x) * tw / (fw != 0 ? fw : 1)),
            int32_t(to.min.y + (int64_t(p.y) - from.min.y) * th / (fh != 0 ? fh : 1)), kUnset};
}

YOK::Box MapBox(const YOK::Box& box, const YOK::Box& from, const YOK::Box& to)
{
    return {MapPoint(box.min, from, to), MapPoint(box.max, from, to)};
}

// When the boxes do not overlap, the result has min greater than max.
void IntersectClip(YOK::Box& clip, const YOK::Box& limit)
{
    clip.min.x = std::max(clip.min.x, limit.min.x);
    clip.min.y = std::max(clip.min.y, limit.min.y);
    clip.max.x = std::min(clip.max.x, limit.max.x);
    clip.max.y = std::min(clip.max.y, limit.max.y);
}

// Pointers held by items, blend items and the current transition are cleared before the object is
// destroyed; otherwise they would refer to freed memory.
void Free(unsigned id)
{
    TP* freed = g_pool.slots[id].get();
    for (UILItem& item : UIL::s_items)
        if (item.transition == freed)
            item.transition = nullptr;
    for (UILBlendItem& blend : UIL::s_blendItems)
        if (blend.transition == freed)
            blend.transition = nullptr;
    if (UIL::s_currentTransition == freed)
        UIL::s_currentTransition = nullptr;
    g_pool.slots[id].reset();
    // Reset so the slot just freed is found by the next CreateTransition.
    g_pool.searchFrom = 1;
    // When the top slot is freed, highest drops past any empty slots below it, so the scan in
    // CheckTransitions stays short.
    if (id == g_pool.highest)
        while (g_pool.highest > 0 && !g_pool.slots[g_pool.highest])
            --g_pool.highest;
}

void QueueCallback(int reference)
{
    // A reference of -1 means no callback is attached.
    if (reference != -1)
        g_pool.callbacks.push_back(reference);
}

// Merges a queued change c into the live transition t. Both rect factors are read before the
// durations are overwritten, so they reflect the old timing.
void ApplyChange(TP& t, const TP& c, uint32_t now)
{
    const float rectFactor = FactorAt(t, TP::PropRect, now);
    const float rect2Factor = FactorAt(t, TP::PropRect2, now);
    t.duration[TP::PropRect] = c.duration[TP::PropRect];
    t.duration[TP::PropRect2] = c.duration[TP::PropRect2];
    t.flags &= ~uint64_t(TP::FlagFinished);

    struct RectSet
    {
        YOK::Box TP::*trans, TP::*src, TP::*rect;
        uint64_t srcBit, transBit, rectBit;
        int prop;
        float factor;
    };
    const RectSet sets[2] = {
        {&TP::transRect, &TP::srcRect, &TP::rect, TP::FlagSrcRect, TP::FlagTransRect, TP::FlagRect, TP::PropRect,
         rectFactor},
        {&TP::transRect2, &TP::srcRect2, &TP::rect2, TP::FlagSrcRect2, TP::FlagTransRect2, TP::FlagRect2,
         TP::PropRect2, rect2Factor}};
    for (const RectSet& s : sets)
    {
        // The new start of the rect is chosen in order: an explicit source from the change;
        // otherwise, when t maps through a trans rect, its current interpolated position, so the
        // motion continues without a jump; otherwise the change's own source.
        if (c.flags & s.srcBit)
            t.*s.src = c.*s.src;
        else if (t.flags & s.transBit)
            t.*s.src = LerpBox(t.*s.src, t.*s.rect, s.factor);
        else if (c.flags & s.rectBit)
            t.*s.src = c.*s.src;
        if (c.flags & s.transBit)
        {
            t.*s.trans = c.*s.trans;
            t.flags |= s.transBit;
        }
        if (c.flags & s.rectBit)
        {
            t.*s.rect = c.*s.rect;
            t.start[s.prop] = c.start[s.prop];
            t.flags |= s.rectBit;
            // Clearing the done bit lets CheckTransitions run this rect again.
            t.done &= uint8_t(~s.rectBit);
        }
        else if (t.flags & s.transBit)
            t.*s.rect = t.*s.src;
    }
    if (c.flags & TP::FlagClipRect)
    {
        t.clipRect = c.clipRect;
        t.flags |= TP::FlagClipRect;
    }

    // Applied only to properties that the change carries. The current value uses t's stored
    // factor, rounded to the nearest integer. Timing restarts with the change's start and
    // duration.
    auto scalar = [&](int prop, uint64_t srcBit, auto TP::*src, auto TP::*target) {
        if (!(c.flags & TP::PresentBit(prop)))
            return;
        const float f = t.factor[prop];
        using Value = std::remove_reference_t<decltype(t.*src)>;
        const auto current = Value(std::lround(float(t.*src) + f * float(t.*target - t.*src)));
        t.start[prop] = c.start[prop];
        t.duration[prop] = c.duration[prop];
        t.factor[prop] = StartFactor(c.duration[prop]);
        if (c.flags & srcBit)
        {
            t.*src = c.*src;
            t.flags |= srcBit;
        }
        else if (t.flags & srcBit)
            t.*src = current;
        t.*target = c.*target;
        t.flags |= TP::PresentBit(prop);
        t.done &= uint8_t(~TP::PresentBit(prop));
    };
    scalar(TP::PropDesat, TP::FlagSrcDesat, &TP::srcDesat, &TP::desat);
    scalar(TP::PropAlpha, TP::FlagSrcAlpha, &TP::srcAlpha, &TP::alpha);
    scalar(TP::PropAngle, TP::FlagSrcAngle, &TP::srcAngle, &TP::angle);
    scalar(TP::PropAngle2, TP::FlagSrcAngle2, &TP::srcAngle2, &TP::angle2);

    uint64_t behaviour = TP::FlagKeepRender;
    for (int prop = 0; prop < TP::PropCount; ++prop)
        behaviour |= TP::RevertBit(prop) | TP::ReverseBit(prop);
    // Keep-render, revert and reverse flags are replaced wholesale, so a change that omits them
    // turns them off.
    t.flags = (t.flags & ~behaviour) | (c.flags & behaviour);
    // The rect factors restart under the new durations. They were not reset in the loop above,
    // which needed their old values.
    t.factor[TP::PropRect] = StartFactor(t.duration[TP::PropRect]);
    t.factor[TP::PropRect2] = StartFactor(t.duration[TP::PropRect2]);
}

} // namespace

int64_t UIL::InsertAnimation(const AnimateParams& params)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_animParams.push_back(params);
    // The returned index is the animation handle that TextureFrame looks up.
    return int64_t(s_animParams.size() - 1);
}

uint32_t UIL::CheckAnimations()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    UILLink& link = GetUILLink();
    const uint32_t ticks = link.GetTickCount();
    const uint32_t gameTime = link.GetGameRealTime();
    // Every record once: items' and second textures' (the pieces of a frame share one).
    for (AnimateParams& a : s_animParams)
    {
        const bool realtime = (a.flags & AnimateParams::FlagRealtime) != 0;
        // Game time is used unless the record is realtime or game time has not yet reached
        // startTime; in those cases tick count is used.
        const uint32_t t = !realtime && gameTime >= a.startTime ? gameTime : ticks;
        const uint64_t n = uint64_t(a.rows) * a.columns;
        // Computes the frames elapsed since the start. For example, 500 ms with intervalFrames 1
        // and intervalDuration 100 gives 5; adding startFrame 2 gives 7; with n = 4 that makes run
        // 1 and frame 3.
        uint64_t h = a.intervalDuration == 0
                         ? 0
                         : uint64_t(uint32_t(t - a.startTime)) * a.intervalFrames / a.intervalDuration;
        h += a.startFrame;
        const uint64_t run = n == 0 ? 0 : h / n;
        if (n != 0)
            h %= n;
        // A sequential animation advances at most one frame per check from its current frame, so
        // no frame is skipped even when time has jumped.
        if ((a.flags & AnimateParams::FlagSequential) && n != 0 && int64_t(h) != a.frame)
            h = uint64_t(a.frame + 1) % n;
        // Once the loop count is used up, the animation parks on its last frame. In reverse mode
        // with an even count it parks on frame 0, since the final run played backwards.
        if (a.loops != 0 && run >= a.loops)
        {
            const bool reverseEven = (a.flags & AnimateParams::FlagReverse) && a.loops % 2 == 0;
            a.frame = int16_t(reverseEven || n == 0 ? 0 : n - 1);
            continue;
        }
        if ((a.flags & AnimateParams::FlagReverse) && run % 2 == 1)
            h = n - 1 - h;
        if (int64_t(h) != a.frame)
        {
            a.frame = int16_t(h);
            // Items are marked dirty only when the shown frame actually changes.
            s_itemsDirty = true;
        }
    }
    return ticks;
}

void UIL::GetTextureFrame(const Item& item, int width, int height, YOK::Box& box)
{
    TextureFrame(item.animation, item.src, width, height, box);
}

void UIL::GetTextureFrame(const BlendItem& blend, int width, int height, YOK::Box& box)
{
    TextureFrame(blend.animation, blend.src, width, height, box);
}

void UIL::TextureFrame(int64_t animation, const YOK::Box& src, int width, int height, YOK::Box& box)
{
    // An unknown handle leaves box untouched.
    if (animation < 0 || size_t(animation) >= s_animParams.size())
        return;
    const AnimateParams& a = s_animParams[size_t(animation)];
    // A non-empty source rect replaces the texture size as the sheet's extent.
    if (src.min.x < src.max.x && src.min.y < src.max.y)
    {
        width = src.max.x - src.min.x;
        height = src.max.y - src.min.y;
    }
    // Each cell of the grid is the sheet size divided by the columns and rows. For example, frame
    // 5 with 4 columns on a 256-wide sheet gives column 1 and row 1, and cells 64 wide.
    const int w = a.columns != 0 ? width / a.columns : 0;
    const int hh = a.rows != 0 ? height / a.rows : 0;
    const int frame = std::max<int>(a.frame, 0);
    const int column = a.columns != 0 ? frame % a.columns : 0;
    const int row = a.columns != 0 ? frame / a.columns : 0;
    // box.min is offset rather than replaced, so the caller's min acts as the sheet origin.
    box.min.x += w * column;
    box.min.y += hh * row;
    box.max.x = box.min.x + w;
    box.max.y = box.min.y + hh;
}

unsigned UIL::CreateTransition(TransitionParams* params)
{
    // Ownership is taken immediately; when no slot is free, the object is destroyed as owned goes
    // out of scope.
    std::unique_ptr<TP> owned(params);
    if (!owned)
        return 0;
    YOK::CCriticalSectionGuard guard(s_csUil);
    // The angle properties keep the factor values they arrived with.
    for (int prop : {TP::PropColor, TP::PropDesat, TP::PropAlpha, TP::PropRect, TP::PropRect2})
        owned->factor[prop] = StartFactor(owned->duration[prop]);
    uint8_t present = 0;
    for (int prop = 0; prop < TP::PropCount; ++prop)
        if (Present(*owned, prop))
            present |= uint8_t(TP::PresentBit(prop));
    // All seven done bits start set except those of present properties. So done reaches 0x7F
    // exactly when every present property has finished.
    owned->done = uint8_t(0x7F & ~present);
    owned->active = 0;
    for (unsigned id = std::max(1u, g_pool.searchFrom); id < kSlots; ++id)
        if (!g_pool.slots[id])
        {
            g_pool.slots[id] = std::move(owned);
            g_pool.searchFrom = id + 1;
            g_pool.highest = std::max(g_pool.highest, id);
            return id;
        }
    return 0;
}

void UIL::SetTransition(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    TP* t = Used(id);
    // An unknown or finished transition clears the current one instead.
    s_currentTransition = t != nullptr && !(t->flags & TP::FlagFinished) ? t : nullptr;
}

void UIL::CancelTransition(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // Cancelling is deferred; CheckTransitions queues the cancel callback and frees the slot.
    if (Used(id) != nullptr)
        g_pool.cancels.push_back(id);
}

void UIL::ChangeTransition(unsigned id, TransitionParams* params)
{
    std::unique_ptr<TP> owned(params);
    YOK::CCriticalSectionGuard guard(s_csUil);
    // The id is checked again when the change is applied, since the transition may be freed in
    // between.
    if (owned && Used(id) != nullptr)
        g_pool.changes.emplace_back(id, std::move(owned));
}

void UIL::PauseTransition(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // A second pause keeps the first pause time.
    if (TP* t = Used(id); t != nullptr && t->pauseTime == -1)
        t->pauseTime = int32_t(GetUILLink().GetScriptRealTime());
}

void UIL::ResumeTransition(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    TP* t = Used(id);
    if (t == nullptr || t->pauseTime == -1)
        return;
    // Every start is shifted by the paused span, so progress resumes where it stopped. For
    // example, a pause from 5000 to 5300 adds 300 to each start.
    const uint32_t paused = GetUILLink().GetScriptRealTime() - uint32_t(t->pauseTime);
    for (uint32_t& start : t->start)
        start += paused;
    t->pauseTime = -1;
}

bool UIL::GetTransitionRect(unsigned id, unsigned time, YOK::Box& out)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    const TP* t = Used(id);
    if (t == nullptr)
        return false;
    // The caller supplies the time; only the plain interpolated rect is returned, with no
    // trans-rect mapping.
    out = LerpBox(t->srcRect, t->rect, FactorAt(*t, TP::PropRect, time));
    return true;
}

bool UIL::IsTransitionFinished(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    const TP* t = Used(id);
    // An unknown id reports false.
    return t != nullptr && ((t->flags & TP::FlagFinished) || t->done == 0x7F);
}

unsigned UIL::CountFreeTransitions()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    unsigned count = 0;
    for (unsigned id = std::max(1u, g_pool.searchFrom); id < kSlots; ++id)
        count += g_pool.slots[id] ? 0 : 1;
    return count;
}

const UIL::TransitionParams* UIL::GetTransition(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // The object stays owned by the pool and is destroyed when its slot is freed.
    return Used(id);
}

void UIL::InitTransitions()
{
    DoneTransitions();
}

void UIL::DoneTransitions()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // Freeing through Free also clears items' pointers. Queued cancels, changes and callbacks are
    // then dropped without running.
    for (unsigned id = 1; id < kSlots; ++id)
        if (g_pool.slots[id])
            Free(id);
    g_pool.cancels.clear();
    g_pool.changes.clear();
    g_pool.callbacks.clear();
    g_pool.searchFrom = 1;
    g_pool.highest = 0;
}

void UIL::CheckTransitions()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (g_pool.highest == 0 && g_pool.cancels.empty() && g_pool.changes.empty())
        return;
    const uint32_t now = GetUILLink().GetGameRealTime();

    // Changes are applied first, then cancels, so a transition both changed and cancelled in one
    // frame ends cancelled.
    for (auto& [id, change] : g_pool.changes)
        if (TP* t = Used(id))
            ApplyChange(*t, *change, now);
    g_pool.changes.clear();

    for (unsigned id : g_pool.cancels)
        if (TP* t = Used(id))
        {
            QueueCallback(t->cancelCallback);
            Free(id);
            s_itemsDirty = true;
        }
    g_pool.cancels.clear();

    for (unsigned id = 1; id <= g_pool.highest; ++id)
    {
        TP* t = g_pool.slots[id].get();
        // Paused and fully finished transitions are skipped.
        if (t == nullptr || t->pauseTime != -1 || t->done == 0x7F)
            continue;
        for (int prop = 0; prop < TP::PropCount; ++prop)
        {
            const uint8_t bit = uint8_t(TP::PresentBit(prop));
            // A property becomes active once its start has passed. The 32-bit signed difference
            // keeps this correct across tick wraparound.
            if (Present(*t, prop) && !(t->done & bit) && int32_t(now - t->start[prop]) >= 0)
                t->active |= bit;
        }
        if (t->active == 0)
            continue;
        if (!t->started)
        {
            t->started = true;
            QueueCallback(t->startCallback);
        }
        // Items are dirtied unless colour, alpha, desat, rect and angle are all done.
        if ((t->done & (TP::FlagColor | TP::FlagAlpha | TP::FlagDesat | TP::FlagRect | TP::FlagAngle)) !=
            (TP::FlagColor | TP::FlagAlpha | TP::FlagDesat | TP::FlagRect | TP::FlagAngle))
            s_itemsDirty = true;
        for (int prop = 0; prop < TP::PropCount; ++prop)
        {
            const uint8_t bit = uint8_t(TP::PresentBit(prop));
            if (!Present(*t, prop) || (t->done & bit) || !(t->active & bit))
                continue;
            // At the end of its duration, a reverting property restarts from now, and a reversing
            // property keeps running so its factor ping-pongs. Any other property is marked done
            // at factor 1. Without keep-render, it also stops being active, so
            // InterpolateTransition no longer applies it.
            if (t->duration[prop] == 0 || int64_t(now) - int64_t(t->start[prop]) >= int64_t(t->duration[prop]))
            {
                if (t->flags & TP::RevertBit(prop))
                    t->start[prop] = now;
                else if (!(t->flags & TP::ReverseBit(prop)))
                {
                    t->done |= bit;
                    t->factor[prop] = 1.0f;
                    if (!(t->flags & TP::FlagKeepRender))
                        t->active &= uint8_t(~bit);
                }
            }
        }
        if (t->done == 0x7F)
        {
            // Keep-render transitions are never marked finished, so they stay applied at their
            // final values.
            if (t->flags & TP::FlagKeepRender)
                continue;
            t->flags |= TP::FlagFinished;
            // Every present property is reactivated so the finished transition still renders its
            // end state. The slot itself is not freed here.
            for (int prop = 0; prop < TP::PropCount; ++prop)
                if (Present(*t, prop))
                    t->active |= uint8_t(TP::PresentBit(prop));
            QueueCallback(t->endCallback);
            continue;
        }
        for (int prop = 0; prop < TP::PropCount; ++prop)
        {
            const uint8_t bit = uint8_t(TP::PresentBit(prop));
            // A property that has not started gets factor 0, because its elapsed time is clamped
            // to 0.
            if (t->done & bit)
                continue;
            const uint32_t duration = t->duration[prop];
            const int64_t elapsed = int64_t(now) - int64_t(t->start[prop]);
            if (duration == 0)
                t->factor[prop] = 1.0f;
            else if (t->flags & TP::ReverseBit(prop))
            {
                // Ping-pong example: with duration 400, elapsed 1000 gives k = 2 and w = 0.5, so
                // the factor is 0.5. Elapsed 500 gives k = 1 and w = 0.25, so the factor is 0.75.
                const int64_t e = std::max<int64_t>(elapsed, 0);
                const int64_t k = e / duration;
                const float w = float(std::min<int64_t>(e - k * duration, duration)) / float(duration);
                t->factor[prop] = k % 2 == 0 ? w : 1.0f - w;
            }
            else
                t->factor[prop] = float(std::clamp<int64_t>(elapsed, 0, duration)) / float(duration);
        }
    }
}

void UIL::RunPendingCallbacks()
{
    std::vector<int> callbacks;
    // Callbacks run only under the script lock; when another thread holds it they wait for the next build.
    if (!ZEK::s_LuaAndGameStateCS.TryEnter())
        return;
    {
        YOK::CCriticalSectionGuard guard(s_csUil);
        callbacks.swap(g_pool.callbacks);
    }
    for (int reference : callbacks)
        GetUILLink().RunScriptCallback(reference);
    ZEK::s_LuaAndGameStateCS.Leave();
}

size_t UIL::CountPendingCallbacks()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    return g_pool.callbacks.size();
}

void UIL::InterpolateTransition(YOK::Box& box, YOK::Box& clip, uint32_t& colour, uint8_t& desat, float& angle,
                                YOK::Point& rotCentre, TransitionParams* t)
{
    if (t == nullptr)
        return;
    // A property applies only while it is both present and active.
    auto on = [&](int prop) {
        const uint8_t bit = uint8_t(TP::PresentBit(prop));
        return (t->active & bit) && Present(*t, prop);
    };
    if (on(TP::PropColor))
    {
        // The colour moves from the item's own colour; its alpha is the alpha part's.
        const float f = t->factor[TP::PropColor];
        uint32_t mixed = colour & 0xFF000000u;
        for (int shift : {0, 8, 16})
        {
            const int from = int(colour >> shift & 0xFF), to = int(t->color >> shift & 0xFF);
            mixed |= uint32_t(std::clamp(Lerp(from, to, f), 0, 255)) << shift;
        }
        colour = mixed;
    }
    if (on(TP::PropDesat))
    {
        const int from = (t->flags & TP::FlagSrcDesat) ? t->srcDesat : desat;
        desat = uint8_t(std::clamp(Lerp(from, t->desat, t->factor[TP::PropDesat]), 0, 255));
    }
    if (on(TP::PropAlpha))
    {
        const int itemAlpha = int(colour >> 24);
        const float f = t->factor[TP::PropAlpha];
        int alpha;
        // With a source alpha, the lerped transition alpha scales the item's alpha by value / 256.
        // For example, item alpha 255 with a lerped value of 128 gives 127.
        if (t->flags & TP::FlagSrcAlpha)
            alpha = itemAlpha * std::clamp(Lerp(t->srcAlpha, t->alpha, f), 0, 255) >> 8;
        else
            alpha = Lerp(itemAlpha, t->alpha, f);
        colour = (colour & 0x00FFFFFFu) | uint32_t(std::clamp(alpha, 0, 255)) << 24;
    }
    if (on(TP::PropRect))
    {
        const float f = t->factor[TP::PropRect];
        if (t->flags & TP::FlagTransRect)
        {
            const YOK::Box r = LerpBox(t->srcRect, t->rect, f);
            // With a trans rect, box and clip are mapped from the transRect frame into the current
            // interpolated rect.
            box = MapBox(box, t->transRect, r);
            clip = MapBox(clip, t->transRect, r);
        }
        else
        {
            const YOK::Box moved = LerpBox(box, t->rect, f);
            // The clip is mapped before box is replaced, because the old box is the source frame
            // of that mapping.
            clip = MapBox(clip, box, moved);
            box = moved;
        }
        if (t->flags & TP::FlagClipRect)
            IntersectClip(clip, t->clipRect);
    }
    if (on(TP::PropAngle))
    {
        const float f = t->factor[TP::PropAngle];
        const float from = (t->flags & TP::FlagSrcAngle) ? float(t->srcAngle) : angle;
        angle = from + f * (float(t->angle) - from);
        if (t->flags & TP::FlagRotCentre)
        {
            const float rf = t->factor[TP::PropRect];
            // The rotation centre moves with the rect's min corner, scaled by the rect factor
            // rather than the angle factor.
            rotCentre = {t->rotCentre.x + int(float(t->rect.min.x - t->srcRect.min.x) * rf),
                         t->rotCentre.y + int(float(t->rect.min.y - t->srcRect.min.y) * rf), kUnset};
        }
    }
}

void UIL::InterpolateTransition(YOK::Box& box, float& angle2, TransitionParams* t)
{
    if (t == nullptr)
        return;
    auto on = [&](int prop) {
        const uint8_t bit = uint8_t(TP::PresentBit(prop));
        return (t->active & bit) && Present(*t, prop);
    };
    if (on(TP::PropRect2))
    {
        const float f = t->factor[TP::PropRect2];
        if (t->flags & TP::FlagTransRect2)
            box = MapBox(box, t->transRect2, LerpBox(t->srcRect2, t->rect2, f));
        else
        {
            const YOK::Box old = box;
            // The min corner is lerped directly, while the max is scaled about the new min. For
            // example, old 0..100 with target 50..150 at f = 0.5 gives p1 = 25 and q = 125, so max
            // = 25 + 100 * 75 / 100 = 100.
            const YOK::Point p1(Lerp(old.min.x, t->rect2.min.x, f), Lerp(old.min.y, t->rect2.min.y, f), kUnset);
            const YOK::Point q(Lerp(old.max.x, t->rect2.max.x, f), Lerp(old.max.y, t->rect2.max.y, f), kUnset);
            const int64_t w = old.max.x - old.min.x, h = old.max.y - old.min.y;
            box.min = p1;
            box.max = {int32_t(p1.x + (int64_t(q.x) - p1.x) * (int64_t(old.max.x) - p1.x) / (w != 0 ? w : 1)),
                       int32_t(p1.y + (int64_t(q.y) - p1.y) * (int64_t(old.max.y) - p1.y) / (h != 0 ? h : 1)),
                       kUnset};
        }
    }
    if (on(TP::PropAngle2))
    {
        const float f = t->factor[TP::PropAngle2];
        const float from = (t->flags & TP::FlagSrcAngle2) ? float(t->srcAngle2) : angle2;
        // Without a source angle, the item's own angle2 is the starting value.
        angle2 = from + f * (float(t->angle2) - from);
    }
}

} // namespace QV
