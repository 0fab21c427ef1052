// The 4 x 3 matrix helpers agree with the library's 4 x 4 row-vector
// transforms, in both forms over one storage.
#include <gtest/gtest.h>

#include <cstring>

#include "Matrix.h"
#include "Model/ModelMatrix.h"
#include "Model/ModelRecords.h"

namespace {

// A transform with rotation, scale and translation in every element.
Matrix4Double SampleMatrix(double seed) {
  Matrix4Double m{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = seed + r * 3 + c * 0.5;
  }
  m.m[3][3] = 1.0;
  return m;
}

TEST(ModelMatrix, ProductAppliesTheFirstThenTheSecond) {
  const Matrix4Double a4 = SampleMatrix(1.0);
  const Matrix4Double b4 = SampleMatrix(-2.0);
  Matrix4x3T a{}, b{}, product{};
  MatrixDoubleToMatrix4x3Double(&a, &a4);
  MatrixDoubleToMatrix4x3Double(&b, &b4);
  EXPECT_EQ(a.d[1][3], a4.m[3][1]);
  EXPECT_EQ(Matrix4x3MultiplyDouble(&product, &a, &b), &product);
  Matrix4Double expected{};
  MatrixMultiplyDouble(&expected, &a4, &b4);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(product.d[r][c], expected.m[c][r]) << r << c;
  }
  // In place.
  Matrix4x3MultiplyDouble(&a, &a, &b);
  EXPECT_EQ(std::memcmp(&a, &product, sizeof(a)), 0);
}

TEST(ModelMatrix, ExpandingFollowsTheDoublePrecisionFlag) {
  const Matrix4Double source = SampleMatrix(0.25);
  Matrix4x3T m{};
  MatrixDoubleToMatrix4x3Double(&m, &source);
  Matrix4 expanded{};
  ModelLayer.doubleMatrices = 1;
  EXPECT_EQ(Matrix4x3ToMatrix(&expanded, &m), &expanded);
  ModelLayer.doubleMatrices = 0;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double want = c == 3 ? (r == 3 ? 1.0 : 0.0) : source.m[r][c];
      EXPECT_FLOAT_EQ(expanded.m[r][c], static_cast<float>(want)) << r << c;
    }
  }
  // Converted in place to float, the float form expands to the same.
  Matrix4x3DoubleToFloat(&m, &m);
  Matrix4 fromFloat{};
  Matrix4x3FloatToMatrix(&fromFloat, &m);
  Matrix4 viaFlag{};
  Matrix4x3ToMatrix(&viaFlag, &m);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(fromFloat.m[r][c], expanded.m[r][c]);
      EXPECT_EQ(viaFlag.m[r][c], fromFloat.m[r][c]);
    }
  }
}

}  // namespace
