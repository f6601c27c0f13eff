// Vector, quaternion and matrix helpers of the transforms and poses. 3x3 matrices are row-major and act on
// column vectors; 4x4 world matrices are row-major in the row-vector convention (row 3 the translation).
#pragma once

#include "granny_types.h"

namespace granny
{

extern const real32 GlobalIdentity4x4[16];

// out = a after b (Hamilton product); out may not alias the inputs.
void QuaternionMultiply4(real32* out, const real32* a, const real32* b);
void NormalQuaternionTransform3(real32* v, const real32* q);
void QuaternionDifferenceToAngularVelocity(real32* out3, const real32* a, const real32* b);
void EnsureQuaternionContinuity(int32 count, real32* quaternions);
void MatrixEqualsQuaternion3x3(real32* m, const real32* q);
void QuaternionEqualsMatrix3x3(real32* q, const real32* m);
void MatrixMultiply3x3(real32* out, const real32* a, const real32* b);
void TransposeMatrixMultiply3x3(real32* out, const real32* a, const real32* b);
void MatrixIdentity3x3(real32* out);
// False for a determinant of exactly 0, with out unchanged.
bool MatrixInvert3x3(real32* out, const real32* m);
real32 MatrixDeterminant3x3(const real32* m);
// m = q s with q orthonormal. False when it did not converge or met a singular step (q is then the identity and
// s = m).
bool PolarDecompose(const real32* m, real32 tolerance, real32* q, real32* s);

typedef void column_matrix_multiply_4x3(real32* out, const real32* a, const real32* b);
void ColumnMatrixMultiply4x3Impl_Generic(real32* out, const real32* a, const real32* b);
extern column_matrix_multiply_4x3* ColumnMatrixMultiply4x3Impl;

real32 FindAllowedLODError(real32 errorInPixels, int32 viewportHeightInPixels, real32 cameraFovY,
                           real32 distanceFromCamera);

} // namespace granny
