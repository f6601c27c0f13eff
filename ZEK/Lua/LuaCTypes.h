#pragma once

// Typed argument readers and value pushers of the script exports.
//
// Export convention: check the argument count, read the arguments in order, and on the first error report
// it with LuaError(L, text, 1) and return LuaPushValue(L, LuaNil()) (no values): argument errors never raise.
// Otherwise do the work and return the count of values pushed.

#include "crBox.h"
#include "crPoint.h"
#include "crStrID.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

extern "C"
{
#include "lua.h"
}

class CVodirEvent;

namespace ZEK
{

class GameObject;
class Entity;
class Grid;

// Fills a spare parameter slot; pushing it pushes nothing.
struct LuaNil
{
};
// A value accepted and dropped.
struct LuaIgnore
{
};

// A view on caller storage of fixed capacity.
template <class T> struct PtrArray
{
    T* data = nullptr;
    int32_t capacity = 0;
};

inline constexpr size_t kReadErrorSize = 4096;
// The last error text of any reader; valid until the next reader fails.
extern char readval_error_buf[kReadErrorSize];
// Set while the elements of a list are read: errors take the element form.
extern bool s_bLuaArrayMsg;

// The game object of the twin table at index: its raw "__cobject" when that is a light userdata holding the
// address of a live game object, else null (nothing is read through an unknown address).
GameObject* RawCObject(lua_State* L, int index);

char* FormatTypeError(lua_State* L, int index, const char* expected);
char* FormatArgsNumberError(lua_State* L, int expected);

// The userdata block at index when its metatable is the registry entry under name (or number key), else null.
void* LuaCheckUserdata(lua_State* L, int index, const char* name);
void* LuaCheckUserdata(lua_State* L, int index, int key);

// Readers: null on success, else the error text; on failure out keeps its initial value.
inline char* LuaReadValue(lua_State*, int, LuaIgnore&)
{
    return nullptr;
}
char* LuaReadValue(lua_State* L, int index, bool& out);
char* LuaReadValue(lua_State* L, int index, int& out);
char* LuaReadValue(lua_State* L, int index, const char*& out);
char* LuaReadValue(lua_State* L, int index, std::string& out);
char* LuaReadValue(lua_State* L, int index, YOK::StrID& out);
char* LuaReadValue(lua_State* L, int index, GameObject*& out);
char* LuaReadValue(lua_State* L, int index, const GameObject*& out);
char* LuaReadValue(lua_State* L, int index, YOK::Point*& out);
char* LuaReadValue(lua_State* L, int index, YOK::Point& out);
char* LuaReadValue(lua_State* L, int index, YOK::Box*& out);
char* LuaReadValue(lua_State* L, int index, Grid**& out);
char* LuaReadValue(lua_State* L, int index, Entity*& out);
char* LuaReadValue(lua_State* L, int index, std::vector<GameObject*>& out);
char* LuaReadValue(lua_State* L, int index, std::map<int, int>& out);
char* LuaReadValue(lua_State* L, int index, std::map<std::string, int>& out);
char* LuaReadValue(lua_State* L, int index, std::vector<YOK::Point>& out);
char* LuaReadValue(lua_State* L, int index, std::vector<int>& out);
char* LuaReadValue(lua_State* L, int index, PtrArray<YOK::Point>& out);

// Container tests behind the container readers.
bool lua_CheckObjList(lua_State* L, int index, std::vector<GameObject*>& out);
bool lua_CheckMap(lua_State* L, int index, std::map<int, int>& out);
bool lua_CheckMap(lua_State* L, int index, std::map<std::string, int>& out);
bool lua_CheckVectorPoints(lua_State* L, int index, std::vector<YOK::Point>& out);
bool lua_CheckVectorNumbers(lua_State* L, int index, std::vector<int>& out);
char* LuaReadPtrArray(lua_State* L, int index, PtrArray<YOK::Point>& out);

// Pushers: the number of values pushed.
inline int LuaPushValue(lua_State*, LuaNil)
{
    return 0;
}
int LuaPushValue(lua_State* L, bool value);
int LuaPushValue(lua_State* L, int value);
int LuaPushValue(lua_State* L, long value);
int LuaPushValue(lua_State* L, const char* value);
int LuaPushValue(lua_State* L, const std::string& value);
int LuaPushValue(lua_State* L, GameObject* value);
int LuaPushValue(lua_State* L, const YOK::Point& value);
int LuaPushValue(lua_State* L, const YOK::Box& value);
int LuaPushValue(lua_State* L, const std::vector<YOK::Point>& value);
int LuaPushValue(lua_State* L, const std::vector<int>& value);
int LuaPushValue(lua_State* L, const std::vector<const char*>& value);
int LuaPushValue(lua_State* L, const std::vector<std::string>& value);
int LuaPushValue(lua_State* L, std::vector<GameObject*>& value);
int LuaPushValue(lua_State* L, const CVodirEvent& value);

void LuaPushPoint(lua_State* L, YOK::Point p);
void LuaPushBox(lua_State* L, YOK::Box b);
void LuaPushGameObject(lua_State* L, const GameObject* object);
// Pushes a new object list, or nil when the script list constructor fails.
void LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects);
void LuaPushStringTable(lua_State* L, std::vector<std::string>& strings);
// Appends text to the list on top of the stack at index (raw set) and counts index on; a null or empty text
// is left out.
void TablePushBackString(lua_State* L, int& index, const char* text);
void LuaPushGesture(lua_State* L, const CVodirEvent& event);

// Reads a whole argument list into the given variables. With checkCount the argument count must equal the
// number of variables; without it extra arguments are allowed and a missing one fails in its reader.
template <class... T> class TLuaParams
{
  public:
    TLuaParams(lua_State* L, T&... args) : TLuaParams(true, L, args...) {}
    TLuaParams(bool checkCount, lua_State* L, T&... args) : m_pError(nullptr), m_L(L)
    {
        constexpr int n = int(sizeof...(T));
        if (checkCount && lua_gettop(L) != n)
        {
            m_pError = FormatArgsNumberError(L, n);
            return;
        }
        int index = 0;
        // Stops at the first error: the fold short-circuits.
        (void)((m_pError = LuaReadValue(L, ++index, args), m_pError == nullptr) && ...);
    }

    char* GetError() const { return m_pError; }
    bool IsOK() const { return m_pError == nullptr; }

  private:
    char* m_pError;
    lua_State* m_L;
};

} // namespace ZEK
