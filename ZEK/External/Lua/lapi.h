// Internals of the host API shared with the rest of the VM.
#pragma once

#include "lobject.h"

// Stops the process: a host called the API with a broken precondition.
[[noreturn]] void luaA_checkfailed(const char* func, const char* condition);

// Stringifies the failed condition and passes it with the enclosing function's name to
// luaA_checkfailed, which does not return. The cast of L to void marks L as used, so the macro
// compiles cleanly even where the check never touches L.
#define api_check(L, e)                                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        (void)(L);                                                                                           \
        if (!(e))                                                                                            \
            luaA_checkfailed(__func__, #e);                                                                  \
    } while (0)

// Checks that the slot being pushed lies below the current call frame's limit (ci->top) before it
// bumps top. A host that pushes past the room it was granted therefore stops the process instead
// of overrunning the frame.
#define api_incr_top(L)                                                                                      \
    {                                                                                                        \
        api_check(L, L->top < L->ci->top);                                                                   \
        L->top++;                                                                                            \
    }

// Pushes the given value onto the top of L's stack.
void luaA_pushobject(lua_State* L, const TValue* o);
