#pragma once

// Direct3D 9 value types: the vector, the matrix and the viewport records. Layouts are the published ones.

#include <windows.h>

struct D3DVECTOR
{
    float x, y, z;
};
static_assert(sizeof(D3DVECTOR) == 12);

struct D3DMATRIX
{
    union {
        struct
        {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};
static_assert(sizeof(D3DMATRIX) == 64);

struct D3DVIEWPORT9
{
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};
static_assert(sizeof(D3DVIEWPORT9) == 24);
