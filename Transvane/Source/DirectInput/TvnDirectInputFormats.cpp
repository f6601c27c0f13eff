/*
 * Defines the standard DirectInput data formats, which the device classes match by address. There
 * is a keyboard format of 256 key objects and two mouse formats that share one eleven-object
 * table. The mouse formats differ only in data size: 16 bytes for the four-button record and 20
 * for the eight-button one.
 */
#include <dinput.h>

#include <array>

namespace
{
constexpr DWORD kAnyButton = DIDFT_BUTTON | DIDFT_ANYINSTANCE;
constexpr DWORD kAnyAxis = DIDFT_AXIS | DIDFT_ANYINSTANCE;

std::array<DIOBJECTDATAFORMAT, 256> MakeKeyObjects()
{
    std::array<DIOBJECTDATAFORMAT, 256> objects{};
    for (DWORD i = 0; i < objects.size(); ++i)
        objects[i] = {&GUID_Key, i, kAnyButton, 0};
    return objects;
}

// Object i sits at offset i, which EnumKeys relies on when naming keys by index.
std::array<DIOBJECTDATAFORMAT, 256> sKeyObjects = MakeKeyObjects();

// Not const, because rgodf points to modifiable objects.
DIOBJECTDATAFORMAT sMouseObjects[11] = {
    {&GUID_XAxis, 0, kAnyAxis, 0},    {&GUID_YAxis, 4, kAnyAxis, 0},    {&GUID_ZAxis, 8, kAnyAxis, 0},
    {&GUID_Button, 12, kAnyButton, 0}, {&GUID_Button, 13, kAnyButton, 0}, {&GUID_Button, 14, kAnyButton, 0},
    {&GUID_Button, 15, kAnyButton, 0}, {&GUID_Button, 16, kAnyButton, 0}, {&GUID_Button, 17, kAnyButton, 0},
    {&GUID_Button, 18, kAnyButton, 0}, {&GUID_Button, 19, kAnyButton, 0},
};
} // namespace

// extern "C" gives these const objects external linkage under the names dinput.h declares.
extern "C" const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 1, 256,
                                                sKeyObjects.data()};
extern "C" const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 16, 11, sMouseObjects};
extern "C" const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 20, 11,
                                              sMouseObjects};
