#include "zekEntityMoment.h"

namespace ZEK
{

namespace
{

struct MomentSearch
{
    const EntityMoment* moments;
    int count;
    int n;
    YOK::StrID type;
    int counted = 0;

    bool Eligible(int i) const { return type == YOK::StrID() || moments[i].type == type; }

    // Counts a qualifying moment; true when it is the answer.
    bool Take() { return counted++ == n; }
};

EntityMoment Answer(const EntityMoment& moment, int64_t distance, int i, int* index)
{
    if (index)
        *index = i;
    EntityMoment result;
    result.type = moment.type;
    result.time = int32_t(distance);
    return result;
}

} // namespace

EntityMoment IterateMomentList(const EntityMoment* moments, int count, int duration, bool looping, int time,
                               bool reversed, int n, const YOK::StrID& type, int* index)
{
    EntityMoment none;
    none.time = -1;
    if (index)
        *index = -1;
    if (!moments || count <= 0 || n < 0)
        return none;
    MomentSearch search{moments, count, n, type};
    const int64_t t = time;
    const int64_t d = duration;

    if (!looping)
    {
        if (!reversed)
        {
            for (int i = 0; i < count; ++i)
                if (search.Eligible(i) && moments[i].time >= t && search.Take())
                    return Answer(moments[i], moments[i].time - t, i, index);
        }
        else
        {
            for (int i = count - 1; i >= 0; --i)
                if (search.Eligible(i) && moments[i].time <= t && search.Take())
                    return Answer(moments[i], t - moments[i].time, i, index);
        }
        return none;
    }

    for (int64_t k = 0;; ++k)
    {
        const int before = search.counted;
        if (!reversed)
        {
            const int64_t o = k * d - t;
            for (int i = 0; i < count; ++i)
                if (search.Eligible(i) && moments[i].time + o >= 0 && search.Take())
                    return Answer(moments[i], moments[i].time + o, i, index);
            if (search.counted == 0 && o > 0)
                return none;
        }
        else
        {
            const int64_t e = t + k * d;
            for (int i = count - 1; i >= 0; --i)
                if (search.Eligible(i) && moments[i].time <= e && search.Take())
                    return Answer(moments[i], e - moments[i].time, i, index);
            if (search.counted == 0 && e - d >= 1)
                return none;
        }
        // Without a positive duration later passes see the same times.
        if (d <= 0 && search.counted == before)
            return none;
    }
}

} // namespace ZEK
