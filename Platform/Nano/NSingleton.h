#pragma once

// Base for a class with one shared instance, made on first use (thread-safe) and never destroyed, so that
// it stays usable from other objects' destructors at process exit.
//
//     class CFoo : public NSingleton<CFoo> { friend class NSingleton<CFoo>; CFoo(); ... };
//     CFoo::Get()->DoSomething();
template <typename T> class NSingleton
{
  public:
    NSingleton(const NSingleton&) = delete;
    NSingleton& operator=(const NSingleton&) = delete;

    static T* Get()
    {
        static T* sInstance = new T();
        return sInstance;
    }

  protected:
    NSingleton() = default;
    ~NSingleton() = default;
};
