#pragma once

// One particle: a plain record kept by value in its system's vector; default construction zeroes it.

#include <d3dx9math.h>

#include <cstdint>

namespace QV::Particles
{

struct Particle
{
    D3DXVECTOR3 position{0.0f, 0.0f, 0.0f}; // object space, or world space with the world-space flag
    D3DXVECTOR3 normal{0.0f, 0.0f, 0.0f};   // facing normal
    D3DXVECTOR3 velocity{0.0f, 0.0f, 0.0f}; // units per second
    float sizeX = 0.0f;
    float sizeY = 0.0f;
    float angle = 0.0f;    // degrees
    float angSpeed = 0.0f; // degrees per second
    uint32_t color = 0;    // A8R8G8B8
    int birthTick = 0;
    int lifetime = 0; // ticks, 0 = unlimited
    int age = 0;      // ticks
    float startSizeX = 0.0f;
    float startSizeY = 0.0f;
    uint32_t startColor = 0;
    float rotValue = 0.0f;
    uint32_t bins = 0;
    int8_t emitter = 0; // index of the emitting behaviour
    int8_t rop = 0;     // render-operation index of the emitting behaviour
    uint8_t frameX = 0;
    uint8_t frameY = 0;
    bool world = false;
    float displacerValue = 0.0f;
    int orientFlags = 0; // 0 camera-facing; bit 0 oriented by the normal, bit 1 along the movement
};

} // namespace QV::Particles
