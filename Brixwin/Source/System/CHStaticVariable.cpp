/*
 * Registration appends to a list that is allocated on first use. DelayInitializeAll runs
 * Initialise over that list in order and may repeat until it is passed done. DestroyAll runs
 * Destroy in the same order and then frees the list.
 */
#include "System/CHStaticVariable.h"

bool IStaticVariable::sDelayingInit = true;
std::vector<IStaticVariable*>* IStaticVariable::sDelayedVariables = nullptr;

void IStaticVariable::Register(IStaticVariable* variable)
{
    if (sDelayedVariables == nullptr)
        sDelayedVariables = new std::vector<IStaticVariable*>;
    sDelayedVariables->push_back(variable);
}

void IStaticVariable::DelayInitializeAll(bool done)
{
    if (!sDelayingInit || sDelayedVariables == nullptr)
        return;
    for (IStaticVariable* variable : *sDelayedVariables)
        variable->Initialise();
    // After a call with done false, the next call initialises every static again.
    sDelayingInit = !done;
}

void IStaticVariable::DestroyAll()
{
    if (sDelayedVariables == nullptr)
        return;
    for (IStaticVariable* variable : *sDelayedVariables)
        variable->Destroy();
    delete sDelayedVariables;
    sDelayedVariables = nullptr;
}
