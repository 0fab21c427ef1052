/*
 * Converts the layer's 4 x 3 matrices, whose rows hold the columns of a row-vector 4 x 4
 * transform, to and from 4 x 4 form. It also multiplies them in double form and transforms points.
 * Functions not named for one form pick float or double by the layer's double-precision flag.
 */
#include "Model/ModelMatrix.h"

Matrix4x3T* Matrix4x3DoubleToFloat(Matrix4x3T* out, const Matrix4x3T* in) {
  // Read everything first: the two forms share the storage.
  double values[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) values[r][c] = in->d[r][c];
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out->f[r][c] = static_cast<float>(values[r][c]);
  }
  return out;
}

namespace {

// Transposes back: 4 x 4 element (row, column) is input element (column, row), so the translation
// lands in row 3, and the last column becomes (0, 0, 0, 1).
template <typename Element>
void ExpandToMatrix(Matrix4* out, const Element (&in)[3][4]) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 3; ++column) {
      out->m[row][column] = static_cast<float>(in[column][row]);
    }
    out->m[row][3] = row == 3 ? 1.0f : 0.0f;
  }
}

}  // namespace

Matrix4* Matrix4x3FloatToMatrix(Matrix4* out, const Matrix4x3T* in) {
  ExpandToMatrix(out, in->f);
  return out;
}

Matrix4* Matrix4x3ToMatrix(Matrix4* out, const Matrix4x3T* in) {
  if (ModelLayer.doubleMatrices != 0) {
    ExpandToMatrix(out, in->d);
  } else {
    ExpandToMatrix(out, in->f);
  }
  return out;
}

// Row r takes column r of the input, translation included at c = 3.
Matrix4x3T* MatrixDoubleToMatrix4x3Double(Matrix4x3T* out, const Matrix4Double* in) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out->d[r][c] = in->m[c][r];
  }
  return out;
}

Matrix4x3T* Matrix4x3MultiplyDouble(Matrix4x3T* out, const Matrix4x3T* a, const Matrix4x3T* b) {
  // Row r of b combines the rows of a: b's column r of the 4 x 4 form.
  double result[3][4];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += b->d[r][k] * a->d[k][c];
      result[r][c] = sum;
    }
    // a's implied fourth row (0, 0, 0, 1) contributes only b's translation.
    result[r][3] += b->d[r][3];
  }
  // Written only after every sum is done, which lets out alias a or b.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) out->d[r][c] = result[r][c];
  }
  return out;
}

// The flag is read per row, and the double path rounds each result to float.
void Matrix4x3TransformPoint(const Matrix4x3T* m, const float in[3], float out[3]) {
  for (int r = 0; r < 3; ++r) {
    if (ModelLayer.doubleMatrices != 0) {
      out[r] = static_cast<float>(m->d[r][0] * in[0] + m->d[r][1] * in[1] + m->d[r][2] * in[2] +
                                  m->d[r][3]);
    } else {
      out[r] = m->f[r][0] * in[0] + m->f[r][1] * in[1] + m->f[r][2] * in[2] + m->f[r][3];
    }
  }
}
