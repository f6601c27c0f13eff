#pragma once

#include <vector>

// A library static whose set-up waits for start-up and whose tear-down belongs to shut-down.
class IStaticVariable
{
  public:
    virtual ~IStaticVariable() = default;
    virtual void Initialise() = 0;
    virtual void Destroy() = 0;

    // Registers a static (kept by plain pointer, in order).
    static void Register(IStaticVariable* variable);
    // Initialises every registered static while delayed initialisation is pending; `done` ends the delay.
    static void DelayInitializeAll(bool done);
    // Destroys every registered static and forgets the list.
    static void DestroyAll();

    static bool sDelayingInit;
    static std::vector<IStaticVariable*>* sDelayedVariables;
};
