#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <typename Signature>
class NFunctionView;

// A non-owning reference to a callable: cheap to pass by value, valid only while the callable lives (use it for
// parameters that are called during the call only).
template <typename Result, typename... Args>
class NFunctionView<Result(Args...)>
{
  public:
    template <typename Callable>
        requires(!std::is_same_v<std::remove_cvref_t<Callable>, NFunctionView> &&
                 std::is_invocable_r_v<Result, Callable&, Args...>)
    NFunctionView(Callable&& callable) noexcept
        : mObject(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          mCall([](void* object, Args... args) -> Result
                {
                    return std::invoke(*static_cast<std::remove_reference_t<Callable>*>(object),
                                       std::forward<Args>(args)...);
                })
    {
    }

    Result operator()(Args... args) const { return mCall(mObject, std::forward<Args>(args)...); }

  private:
    void* mObject;
    Result (*mCall)(void*, Args...);
};
