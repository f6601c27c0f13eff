#pragma once

// Script state images: a graph of script values (tables, strings, functions with their prototypes and
// upvalues, userdata, suspended coroutines) written to bytes and read back. Shared objects stay shared.
// The permanents table maps values that cannot be written (host functions, engine objects) to keys.

#include "lua.h"

// Expects the permanents table at index 1 and the root value at index 2 (the top); writes the image
// through the writer and leaves the stack as it was. Errors are raised as script errors.
void pluto_persist(lua_State* L, lua_Writer writer, void* ud);

// Expects the permanents table at index 1 (the top); reads one image and leaves the permanents table and
// the root value. A damaged image raises a script error with a message; the collector runs again after.
void pluto_unpersist(lua_State* L, lua_Reader reader, void* ud);

// The same operations without raising: 0 on success, else an error status with the message on top of
// the stack (in place of the root for reading).
int pluto_persist_protected(lua_State* L, lua_Writer writer, void* ud);
int pluto_unpersist_protected(lua_State* L, lua_Reader reader, void* ud);

// Records that a reader of images from outside may refuse: both make values straight from the image's bytes.
enum
{
    PLUTO_REFUSE_LIGHTUSERDATA = 1, // a raw pointer
    PLUTO_REFUSE_USERDATA = 2       // a userdata block copied literally (restored userdata stay allowed)
};
// pluto_unpersist_protected failing with a message on the records named in refused (PLUTO_REFUSE_... bits).
int pluto_unpersist_refusing(lua_State* L, lua_Reader reader, void* ud, int refused);

// Registers the global table "pluto" with persist, unpersist and getparams; returns 1.
int pluto_open(lua_State* L);
