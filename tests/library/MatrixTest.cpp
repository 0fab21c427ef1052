/*
 * Exercises the 4x4 matrix, vector and plane helpers from Matrix.h in float and double precision.
 * The tests fix a row-vector layout: a point is multiplied on the left, translations sit in row 3,
 * and MatrixMultiply(out, a, b) applies a before b. Successful calls are expected to return 0,
 * while rejected inverses and projections return -1 and leave their output as it was. The
 * default-aspect test is the only one that stores a screen size, and it sets it back to 0, 0
 * before it ends.
 */
#include "Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Identity with the offset in row 3, so a point (px, py, pz, 1) multiplied on the left gains (x,
// y, z).
Matrix4 Translation(float x, float y, float z) {
  Matrix4 m;
  MatrixIdentity(&m);
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Uniform scale on the first three diagonal entries, leaving m[3][3] at 1.
Matrix4 Scale(float s) {
  Matrix4 m;
  MatrixIdentity(&m);
  m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
  return m;
}

// Compares all 16 elements with an absolute tolerance of 1e-12. A failure prints row and column
// run together, so 23 means row 2, column 3.
void ExpectMatrixNear(const Matrix4Double& actual, const double (&expected)[4][4]) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], 1e-12) << r << c;
  }
}

TEST(MatrixTest, ProductsComposeLeftToRightOnRowVectors) {
  // Translate first, then scale: (1, 1, 1) -> (2, 3, 4) -> (4, 6, 8).
  const Matrix4 translate = Translation(1, 2, 3);
  const Matrix4 scale = Scale(2);
  Matrix4 both;
  // The product is translate·scale, and with row vectors that applies the translation first, which
  // gives the trace in the comment above.
  ASSERT_EQ(MatrixMultiply(&both, &translate, &scale), 0);
  const Vec3 point{1, 1, 1};
  Vec3 moved;
  ASSERT_EQ(Vec3TransformPoint(&moved, &point, &both), 0);
  EXPECT_FLOAT_EQ(moved.x, 4);
  EXPECT_FLOAT_EQ(moved.y, 6);
  EXPECT_FLOAT_EQ(moved.z, 8);
  // A direction ignores the translation.
  ASSERT_EQ(Vec3TransformDir(&moved, &point, &both), 0);
  // Only the upper 3x3 block acts on a direction, and here that block is the scale, so (1, 1, 1)
  // becomes (2, 2, 2).
  EXPECT_FLOAT_EQ(moved.x, 2);
  EXPECT_FLOAT_EQ(moved.z, 2);
  // The product may be written over one of its inputs.
  Matrix4 inPlace = translate;
  // The output aliases the first input. The byte comparison requires the same bits as the
  // separately computed product, not just close values.
  ASSERT_EQ(MatrixMultiply(&inPlace, &inPlace, &scale), 0);
  EXPECT_EQ(std::memcmp(&inPlace, &both, sizeof both), 0);
  // A null output is expected to be accepted with 0 rather than rejected.
  EXPECT_EQ(MatrixMultiply(nullptr, &translate, &scale), 0);

  Matrix4 transposed;
  // Transposing moves the translation from row 3 into column 3, so (1, 2, 3) appears at
  // m[0][3]..m[2][3] and row 3 becomes (0, 0, 0, 1).
  ASSERT_EQ(MatrixTranspose(&transposed, &translate), 0);
  EXPECT_FLOAT_EQ(transposed.m[0][3], 1);
  EXPECT_FLOAT_EQ(transposed.m[2][3], 3);
  EXPECT_FLOAT_EQ(transposed.m[3][0], 0);
}

TEST(MatrixTest, InverseOfTranslationAndOfGeneralMatrix) {
  const Matrix4 translate = Translation(1, 2, 3);
  Matrix4 inverse;
  // The inverse of a pure translation is the opposite translation, compared element by element in
  // float.
  ASSERT_EQ(MatrixInverse(&inverse, &translate), 0);
  const Matrix4 expected = Translation(-1, -2, -3);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(inverse.m[r][c], expected.m[r][c]) << r << c;
  }

  // The upper 3x3 block has determinant 2·12 + 1·1 = 25 and the last column is (0, 0, 0, 1), so
  // the whole matrix has determinant 25 with row 3 acting as a translation. general·inverse must
  // come back as the identity within 1e-12.
  const Matrix4Double general{{{2, 0, 1, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, -2, 1, 1}}};
  Matrix4Double generalInverse;
  Matrix4Double product;
  ASSERT_EQ(MatrixInverseDouble(&generalInverse, &general), 0);
  MatrixMultiplyDouble(&product, &general, &generalInverse);
  ExpectMatrixNear(product, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

TEST(MatrixTest, NearlySingularInverseFailsAndLeavesOutput) {
  // The determinant is 0.01^4 = 1e-8, which both the float and the double inverse are expected to
  // treat as singular.
  Matrix4 tiny = Scale(0.01f);
  tiny.m[3][3] = 0.01f;  // determinant 1e-8
  // Seeded with a recognisable translation so the checks below can tell that the failed inverse
  // did not write to it.
  Matrix4 out = Translation(7, 8, 9);
  EXPECT_EQ(MatrixInverse(&out, &tiny), -1);
  EXPECT_FLOAT_EQ(out.m[3][0], 7);
  EXPECT_FLOAT_EQ(out.m[0][0], 1);

  Matrix4Double tinyDouble;
  Matrix4Double outDouble;
  // The same nearly singular matrix is widened so the double path sees equal input.
  MatrixFloatToDouble(&tinyDouble, &tiny);
  MatrixIdentityDouble(&outDouble);
  EXPECT_EQ(MatrixInverseDouble(&outDouble, &tinyDouble), -1);
  EXPECT_EQ(outDouble.m[0][0], 1.0);
}

TEST(MatrixTest, DefaultAspectFollowsTheStoredScreenSize) {
  // One test, because the screen size is process-wide and starts unset.
  const double fov = 1.0;
  // Cotangent of half the field of view, with fov/2 = 0.5.
  const double yScale = std::cos(0.5) / std::sin(0.5);
  struct Case {
    int width, height;  // 0, 0: nothing stored yet
    double expectedAspect;
  };
  // The aspect is height over width: 480/640 = 0.75 and 450/800 = 0.5625. With nothing stored, the
  // expected default is 0.75 as well. The unset case must come first, because once a size is
  // stored it stays set.
  const Case cases[] = {{0, 0, 0.75}, {640, 480, 0.75}, {800, 450, 0.5625}};
  for (const Case& c : cases) {
    if (c.width != 0) SetMatrixScreenSize(c.width, c.height);
    Matrix4Double m;
    // A last argument of -1 takes the aspect from the stored screen size, and the result is
    // expected to have m[0][0] = aspect·cot(fov/2).
    ASSERT_EQ(MatrixPerspectiveDouble(&m, fov, 1, 101, -1), 0);
    EXPECT_DOUBLE_EQ(m.m[0][0], c.expectedAspect * yScale) << c.width;
    Matrix4Double ortho;
    // With height 4 the width is 4 / aspect, so m[0][0] = 2 / width. At 0.75 that is 2 / 5.333 =
    // 0.375.
    ASSERT_EQ(MatrixOrthoDouble(&ortho, 4, 0, 10, -1), 0);
    EXPECT_DOUBLE_EQ(ortho.m[0][0], 2 / (4 / c.expectedAspect)) << c.width;
  }
  // Back to unset, the state the first case started from.
  SetMatrixScreenSize(0, 0);
}

TEST(MatrixTest, ProjectionsHoldThePlacedElements) {
  Matrix4Double m;
  // With aspect 2, near 1 and far 101: m[0][0] = 2·cot(0.5), m[2][2] = far/(far - near) = 1.01 and
  // m[3][2] = -near·1.01. m[2][3] = 1 copies view z into w.
  ASSERT_EQ(MatrixPerspectiveDouble(&m, 1.0, 1, 101, 2), 0);
  const double y = std::cos(0.5) / std::sin(0.5);
  const double q = 101.0 / 100.0;
  ExpectMatrixNear(m, {{2 * y, 0, 0, 0}, {0, y, 0, 0}, {0, 0, q, 1}, {0, 0, -q, 0}});

  // Height 4, near 2, far 10, aspect 0.5. The width of 8 gives 2/8 = 0.25, the height gives 2/4 =
  // 0.5, then 1/(10 - 2) = 0.125 and -near/(far - near) = -0.25.
  ASSERT_EQ(MatrixOrthoDouble(&m, 4, 2, 10, 0.5), 0);
  ExpectMatrixNear(m, {{0.25, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 0.125, 0}, {0, 0, -0.25, 1}});

  // For these arguments x is scaled by 320 and shifted by 320, and y by -240 and 240, so y is
  // flipped. z passes through unchanged.
  ASSERT_EQ(MatrixViewportDouble(&m, 320, 240, 640, 480), 0);
  ExpectMatrixNear(m, {{320, 0, 0, 0}, {0, -240, 0, 0}, {0, 0, 1, 0}, {320, 240, 0, 1}});
}

TEST(MatrixTest, DegenerateProjectionsFail) {
  Matrix4Double m;
  MatrixIdentityDouble(&m);
  // A zero depth range and one of only 0.00005 are both expected to fail, as are equal near and
  // far planes and a zero field of view in the perspective calls.
  EXPECT_EQ(MatrixOrthoDouble(&m, 4, 5, 5, 1), -1);
  EXPECT_EQ(MatrixOrthoDouble(&m, 4, 5, 5.00005, 1), -1);
  EXPECT_EQ(MatrixPerspectiveDouble(&m, 1.0, 3, 3, 1), -1);
  EXPECT_EQ(MatrixPerspectiveDouble(&m, 0.0, 1, 10, 1), -1);
  // A perspective result would hold 0 here, so 1 shows the failing perspective calls did not
  // write.
  EXPECT_EQ(m.m[3][3], 1.0);  // untouched
}

TEST(MatrixTest, LookAtAlongZIsIdentityAndMovesTheEyeToOrigin) {
  const Vec3Double origin{0, 0, 0};
  const Vec3Double forward{0, 0, 1};
  const Vec3Double up{0, 1, 0};
  Matrix4Double view;
  // An eye at the origin looking down +z with +y up already matches the view axes, so the view is
  // the identity.
  ASSERT_EQ(MatrixLookAtDouble(&view, &origin, &forward, &up), 0);
  ExpectMatrixNear(view, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});

  // Looking down +x from (0, 0, -5): the eye maps to the origin, the target
  // lies on +z of the view.
  const Vec3Double eye{0, 0, -5};
  const Vec3Double target{10, 0, -5};
  ASSERT_EQ(MatrixLookAtDouble(&view, &eye, &target, &up), 0);
  Vec3Double moved;
  double w = 0;
  // The point is passed with w = 1, and the transformed w is written separately into w.
  ASSERT_EQ(Vec4TransformDouble(&moved, &w, &eye, 1, &view), 0);
  EXPECT_NEAR(moved.x, 0, 1e-12);
  EXPECT_NEAR(moved.z, 0, 1e-12);
  EXPECT_DOUBLE_EQ(w, 1);
  ASSERT_EQ(Vec4TransformDouble(&moved, &w, &target, 1, &view), 0);
  EXPECT_NEAR(moved.x, 0, 1e-12);
  EXPECT_NEAR(moved.y, 0, 1e-12);
  // The target is 10 units from the eye along the view direction, hence z = 10.
  EXPECT_NEAR(moved.z, 10, 1e-12);
}

TEST(MatrixTest, VectorHelpers) {
  // A zero vector cannot be normalised, and the expected result is the marker (-1, -1, -1).
  const Vec3 zero = Vec3Normalize(0, 0, 0);
  EXPECT_EQ(zero.x, -1.0f);
  EXPECT_EQ(zero.y, -1.0f);
  EXPECT_EQ(zero.z, -1.0f);
  EXPECT_EQ(Vec3Length(0, 0, 0), 0.0f);
  EXPECT_EQ(Vec3Length(0.0001f, 0, 0), 0.0f);  // squared length below 1e-7
  EXPECT_FLOAT_EQ(Vec3Length(3, 4, 0), 5);
  const Vec3 unit = Vec3Normalize(0, 3, 4);
  EXPECT_FLOAT_EQ(unit.y, 0.6f);
  EXPECT_FLOAT_EQ(unit.z, 0.8f);
  const Vec3 a{1, 2, 3};
  const Vec3 b{4, -5, 6};
  // 1·4 + 2·(-5) + 3·6 = 12.
  EXPECT_FLOAT_EQ(Vec3Dot(&a, &b), 12);

  const Vec3Double x{1, 0, 0};
  const Vec3Double y{0, 1, 0};
  Vec3Double result;
  ASSERT_EQ(Vec3CrossDouble(&result, &x, &y), 0);
  EXPECT_DOUBLE_EQ(result.z, 1);
  // (1, 0, 0) - (0, 1, 0) = (1, -1, 0).
  ASSERT_EQ(Vec3SubDouble(&result, &x, &y), 0);
  EXPECT_DOUBLE_EQ(result.y, -1);
  const Vec3Double long3{0, 0, 8};
  ASSERT_EQ(Vec3NormalizeDouble(&result, &long3), 0);
  EXPECT_DOUBLE_EQ(result.z, 1);
}

TEST(MatrixTest, PlaneThroughPointWithNormal) {
  const Vec3Double point{0, 0, 5};
  const Vec3Double normal{0, 0, 2};
  PlaneDouble plane;
  // The normal is scaled to unit length, (0, 0, 1), and d = -(n·point) = -5.
  ASSERT_EQ(PlaneNormalizeDouble(&plane, &point, &normal), 0);
  EXPECT_DOUBLE_EQ(plane.c, 1);
  EXPECT_DOUBLE_EQ(plane.d, -5);
  const Vec3Double none{0, 0, 1e-5};
  // A normal of length 1e-5 counts as too short. The call still returns 0 but fills all four
  // coefficients with -1.
  ASSERT_EQ(PlaneNormalizeDouble(&plane, &point, &none), 0);
  EXPECT_EQ(plane.a, -1);
  EXPECT_EQ(plane.b, -1);
  EXPECT_EQ(plane.c, -1);
  EXPECT_EQ(plane.d, -1);
}

TEST(MatrixTest, PrecisionConversionsRoundTrip) {
  // All three values are exact in float, so widening and narrowing back must reproduce the same
  // bits, which memcmp checks.
  Matrix4 single = Translation(0.5f, -2, 1e6f);
  Matrix4Double wide;
  Matrix4 back;
  ASSERT_EQ(MatrixFloatToDouble(&wide, &single), 0);
  EXPECT_DOUBLE_EQ(wide.m[3][2], 1e6);
  ASSERT_EQ(MatrixDoubleToFloat(&back, &wide), 0);
  EXPECT_EQ(std::memcmp(&single, &back, sizeof back), 0);
}

}  // namespace
