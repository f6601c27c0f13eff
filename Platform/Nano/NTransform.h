#pragma once

// An affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
template <typename T> struct NTransformT
{
    T a = T(1);
    T b = T(0);
    T c = T(0);
    T d = T(1);
    T tx = T(0);
    T ty = T(0);

    bool operator==(const NTransformT&) const = default;
};

using NTransform = NTransformT<float>;
