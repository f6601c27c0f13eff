#pragma once

// Hooks called before and after the scene objects of a frame are enumerated.

namespace QV
{

class IFrameHooks
{
  public:
    virtual ~IFrameHooks() = default;
    virtual void OnPreSceneEnum() = 0;
    virtual void OnPostSceneEnum() = 0;

    static void Register(IFrameHooks* hooks);
    static void Unregister(IFrameHooks* hooks);
    static void PreSceneEnum();
    static void PostSceneEnum();
};

} // namespace QV
