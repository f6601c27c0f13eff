#pragma once

// A base that forbids copying and assignment of the classes derived from it.
class NUncopyable
{
  protected:
    NUncopyable() = default;
    ~NUncopyable() = default;

  public:
    NUncopyable(const NUncopyable&) = delete;
    NUncopyable& operator=(const NUncopyable&) = delete;
};
