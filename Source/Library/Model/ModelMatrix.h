// Conversions and products of the model layer's 4 x 3 matrices. Each returns
// its output.
#pragma once

#include "Matrix.h"
#include "Model/ModelRecords.h"

// The twelve elements of a double matrix as float.
Matrix4x3T* Matrix4x3DoubleToFloat(Matrix4x3T* out, const Matrix4x3T* in);
// The row-vector 4 x 4 transform of a float matrix; last column (0, 0, 0, 1).
Matrix4* Matrix4x3FloatToMatrix(Matrix4* out, const Matrix4x3T* in);
// The same from the form the double-precision flag selects.
Matrix4* Matrix4x3ToMatrix(Matrix4* out, const Matrix4x3T* in);
// The first three columns of a 4 x 4 transform, as rows.
Matrix4x3T* MatrixDoubleToMatrix4x3Double(Matrix4x3T* out, const Matrix4Double* in);
// a applied first, then b (double form). out may be a or b.
Matrix4x3T* Matrix4x3MultiplyDouble(Matrix4x3T* out, const Matrix4x3T* a, const Matrix4x3T* b);
// A point transformed by the matrix in the form the flag selects.
void Matrix4x3TransformPoint(const Matrix4x3T* m, const float in[3], float out[3]);
