#pragma once

#include "NDictionary.h"
#include "NMutex.h"
#include "NString.h"
#include "NVariant.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

// The running requests of one kind for a service; each knows its place through "removal_iter" in its
// request dictionary.
template <typename T> class CResponderList
{
  public:
    using List = std::list<T*>;
    using Iterator = typename List::iterator;

    CResponderList() = default;
    CResponderList(const CResponderList&) = delete;
    CResponderList& operator=(const CResponderList&) = delete;
    ~CResponderList()
    {
        StNMutex hold(mLock);
        for (T* request : mRequests)
            delete request;
        mRequests.clear();
    }

    void SetName(const NString& name) { mName = name; }
    const NString& GetName() const { return mName; }

    // Makes and initialises an R named `name` (or the list's name) followed by a serial number.
    template <typename R = T, typename... Args> Iterator PushBack(NString name, Args&&... args)
    {
        if (name.IsEmpty())
            name = mName;
        const uint32_t serial = mCounter.fetch_add(1);
        R* request = new R(std::forward<Args>(args)...);
        request->Init(NString(name.GetStdString() + std::to_string(serial)));
        Iterator position;
        {
            StNMutex hold(mLock);
            position = mRequests.insert(mRequests.end(), request);
        }
        request->GetRequest().SetValue("removal_iter", NVariant(position));
        return position;
    }

    Iterator GetIterator(const NDictionary& request)
    {
        const NVariant value = request.GetValue("removal_iter");
        if (const Iterator* position = value.GetValue<Iterator>())
            return *position;
        StNMutex hold(mLock);
        return mRequests.end();
    }

    // Runs `visit` on the request the dictionary names, under the list's lock; false when it names none of this
    // list's (also once it was removed).
    template <typename F> bool Visit(const NDictionary& request, F&& visit)
    {
        const NVariant value = request.GetValue("removal_iter");
        const Iterator* position = value.GetValue<Iterator>();
        if (position == nullptr)
            return false;
        StNMutex hold(mLock);
        for (auto it = mRequests.begin(); it != mRequests.end(); ++it)
        {
            if (it == *position)
            {
                visit(**it);
                return true;
            }
        }
        return false;
    }

    // Deletes the request the dictionary names; false when it names none of this list's.
    bool Remove(const NDictionary& request)
    {
        const NVariant value = request.GetValue("removal_iter");
        const Iterator* position = value.GetValue<Iterator>();
        if (position == nullptr)
            return false;
        StNMutex hold(mLock);
        // Only positions still in this list; a stale or foreign one is ignored.
        for (auto it = mRequests.begin(); it != mRequests.end(); ++it)
        {
            if (it == *position)
            {
                T* doomed = *it;
                mRequests.erase(it);
                delete doomed;
                return true;
            }
        }
        return false;
    }

    // Deletes every request.
    void DeleteAll()
    {
        StNMutex hold(mLock);
        for (T* request : mRequests)
            delete request;
        mRequests.clear();
    }

    Iterator End()
    {
        StNMutex hold(mLock);
        return mRequests.end();
    }
    size_t GetSize() const
    {
        StNMutex hold(mLock);
        return mRequests.size();
    }
    template <typename F> void ForEach(F&& visit)
    {
        StNMutex hold(mLock);
        for (T* request : mRequests)
            visit(*request);
    }

  private:
    List mRequests;
    mutable NMutex mLock{3000};
    NString mName;
    std::atomic<uint32_t> mCounter{1};
};
