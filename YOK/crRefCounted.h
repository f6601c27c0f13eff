#pragma once

// Reference counting of shared engine objects. Interfaces derive virtually from IRefCounted; implementations
// also derive virtually from CRefCounted, so an object implementing several counted interfaces has one counter.
// Holders keep an RCPtr. A new object has count 0 until the first RCPtr takes it.

#include <atomic>
#include <cstdint>

namespace YOK
{

class IRefCounted
{
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual uint32_t GetRC() const = 0;
    virtual ~IRefCounted() = default;
};

class CRefCounted : public virtual IRefCounted
{
  public:
    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    uint32_t AddRef() override { return uint32_t(m_count.fetch_add(1, std::memory_order_relaxed) + 1); }
    uint32_t Release() override
    {
        const int32_t left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return uint32_t(left);
    }
    uint32_t GetRC() const override { return uint32_t(m_count.load(std::memory_order_relaxed)); }

  protected:
    ~CRefCounted() override = default;

  private:
    // Atomic so that objects shared between threads count correctly without an outside lock.
    std::atomic<int32_t> m_count{0};
};

template <class T> class RCPtr
{
  public:
    RCPtr() = default;
    RCPtr(T* p) : m_p(p) { Retain(m_p); }
    RCPtr(const RCPtr& other) : m_p(other.m_p) { Retain(m_p); }
    RCPtr(RCPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    template <class U> RCPtr(const RCPtr<U>& other) : m_p(other.Get()) { Retain(m_p); }
    ~RCPtr() { Drop(m_p); }

    RCPtr& operator=(const RCPtr& other) { return Assign(other.m_p); }
    RCPtr& operator=(T* p) { return Assign(p); }
    RCPtr& operator=(RCPtr&& other) noexcept
    {
        if (this != &other)
        {
            T* old = m_p;
            m_p = other.m_p;
            other.m_p = nullptr;
            Drop(old);
        }
        return *this;
    }

    void Reset() { Assign(nullptr); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool IsNull() const { return m_p == nullptr; }

  private:
    // Through the IRefCounted base, whatever T is.
    static void Retain(T* p)
    {
        if (p != nullptr)
            static_cast<IRefCounted*>(p)->AddRef();
    }
    static void Drop(T* p)
    {
        if (p != nullptr)
            static_cast<IRefCounted*>(p)->Release();
    }
    RCPtr& Assign(T* p)
    {
        Retain(p); // before the release: self-assignment keeps the object alive
        T* old = m_p;
        m_p = p;
        Drop(old);
        return *this;
    }

    T* m_p = nullptr;
};

} // namespace YOK
