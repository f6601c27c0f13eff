#include "Input/CHIMEContext.h"

void CHIMEContext::NotifyCompositionChanged(const NString& text)
{
    std::lock_guard lock(mLock);
    // A new composition leaves the last committed text behind, so its end cannot commit that text again.
    if (mComposition.IsEmpty() && text.IsNotEmpty())
        mResult = NString();
    mComposition = text;
}

void CHIMEContext::NotifyCompositionEnded(const NString& text)
{
    std::lock_guard lock(mLock);
    mComposition = NString();
    mResult = text;
}

NString CHIMEContext::GetCompositionString() const
{
    std::lock_guard lock(mLock);
    return mComposition;
}

NString CHIMEContext::GetResultString() const
{
    std::lock_guard lock(mLock);
    return mResult;
}

bool CHIMEContext::HasCompositionString() const
{
    std::lock_guard lock(mLock);
    return !mComposition.IsEmpty();
}

bool CHIMEContext::HasResultString() const
{
    std::lock_guard lock(mLock);
    return !mResult.IsEmpty();
}
