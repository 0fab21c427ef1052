/*
 * Row-vector 4 x 4 matrix math in float and double, with small vector and plane helpers. Template
 * helpers in the anonymous namespace serve both precisions: identity, a product built in a
 * temporary, and a cofactor inverse. The exported wrappers check their pointers and return 0 or
 * -1. Camera matrices (look-at, orthographic, perspective, viewport) are built in double.
 * Orthographic and perspective take a default aspect from the size that SetMatrixScreenSize stores
 * in file-level state, so that call must come first for the stored ratio to apply.
 */
#include "Matrix.h"

#include <cmath>

#include "Base.h"

namespace {

// Screen size behind the default aspect ratio; 0 until set.
int screenWidth = 0;
int screenHeight = 0;

template <typename T>
void Identity(T (&m)[4][4]) {
  for (int r = 0; r < 4; ++r) {
    // Every element is written, so the target needs no clearing beforehand.
    for (int c = 0; c < 4; ++c) m[r][c] = (r == c) ? T(1) : T(0);
  }
}

template <typename T>
void Multiply(T (&out)[4][4], const T (&a)[4][4], const T (&b)[4][4]) {
  // Through a copy, so out may be a or b.
  T product[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      T sum = T(0);
      // Element (i, j) is row i of a dotted with column j of b.
      for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
      product[i][j] = sum;
    }
  }
  // The copy-back waits until all sums are done; writing out early would change a row of a that
  // later sums still read when out is a.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i][j] = product[i][j];
  }
}

// Determinant of the 3 x 3 minor left when row skipRow and column skipColumn go.
template <typename T>
T Minor(const T (&m)[4][4], int skipRow, int skipColumn) {
  T s[3][3];
  // rr and cc pack the kept rows and columns into s; for skipRow 1 and skipColumn 2, rows 0, 2 and
  // 3 of m become rows 0, 1 and 2 of s.
  for (int r = 0, rr = 0; r < 4; ++r) {
    if (r == skipRow) continue;
    for (int c = 0, cc = 0; c < 4; ++c) {
      if (c == skipColumn) continue;
      s[rr][cc++] = m[r][c];
    }
    // rr advances only for kept rows, while cc restarts at 0 for each row.
    ++rr;
  }
  // Expansion of the 3 x 3 determinant along its first row.
  return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
         s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
         s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

template <typename T>
int Inverse(T (&out)[4][4], const T (&in)[4][4]) {
  T cofactor[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const T minor = Minor(in, r, c);
      // The sign alternates as (-1)^(r+c): entry (0, 1) is negated and entry (1, 1) is kept.
      cofactor[r][c] = ((r + c) % 2 == 0) ? minor : -minor;
    }
  }
  T determinant = T(0);
  // Expands along row 0 and reuses the cofactors; for the identity only cofactor[0][0] = 1
  // contributes, which gives 1.
  for (int c = 0; c < 4; ++c) determinant += in[0][c] * cofactor[0][c];
  // The bound is absolute, so a uniform scale of 0.01 (determinant 1e-8) also returns -1. Out is
  // not written on this path.
  if (determinant > T(-1e-7) && determinant < T(1e-7)) return -1;
  // The inverse is the transposed cofactor matrix over the determinant.
  for (int r = 0; r < 4; ++r) {
    // Reading cofactor[c][r] performs the transpose (the adjugate).
    for (int c = 0; c < 4; ++c) out[r][c] = cofactor[c][r] / determinant;
  }
  return 0;
}

double DefaultAspect(double aspect) {
  // Any aspect at or above 0, zero included, is used exactly as given.
  if (aspect >= 0.0) return aspect;
  // Both sizes must be nonzero. Aspect here is height over width, so 1280 x 720 gives 0.5625.
  if (screenWidth != 0 && screenHeight != 0) {
    return static_cast<double>(screenHeight) / static_cast<double>(screenWidth);
  }
  return 0.75;
}

double Dot(const Vec3Double& a, const Vec3Double& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3Double Normalized(const Vec3Double& v) {
  const double length = std::sqrt(Dot(v, v));
  return Vec3Double{v.x / length, v.y / length, v.z / length};
}

Vec3Double Cross(const Vec3Double& a, const Vec3Double& b) {
  return Vec3Double{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 TransformRow(const Vec3& in, float w, const Matrix4& matrix) {
  const auto& m = matrix.m;
  // Each output component is in dotted with a column of m plus w times row 3. A w of 1 adds the
  // translation, 0 drops it, and column 3 is never computed.
  return Vec3{in.x * m[0][0] + in.y * m[1][0] + in.z * m[2][0] + w * m[3][0],
              in.x * m[0][1] + in.y * m[1][1] + in.z * m[2][1] + w * m[3][1],
              in.x * m[0][2] + in.y * m[1][2] + in.z * m[2][2] + w * m[3][2]};
}

}  // namespace

int MatrixIdentity(Matrix4* out) {
  if (out == nullptr) return -1;
  Identity(out->m);
  return 0;
}

int MatrixIdentityDouble(Matrix4Double* out) {
  if (out == nullptr) return -1;
  Identity(out->m);
  return 0;
}

int MatrixDoubleToFloat(Matrix4* out, const Matrix4Double* in) {
  if (out == nullptr || in == nullptr) return -1;
  for (int r = 0; r < 4; ++r) {
    // Narrowing rounds each element to the nearest float.
    for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
  }
  return 0;
}

int MatrixFloatToDouble(Matrix4Double* out, const Matrix4* in) {
  if (out == nullptr || in == nullptr) return -1;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[r][c];
  }
  return 0;
}

int MatrixMultiply(Matrix4* out, const Matrix4* a, const Matrix4* b) {
  // This null test comes before the a and b tests, so a null out gives 0 even when a or b is null.
  if (out == nullptr) return 0;
  if (a == nullptr || b == nullptr) return -1;
  Multiply(out->m, a->m, b->m);
  return 0;
}

int MatrixMultiplyDouble(Matrix4Double* out, const Matrix4Double* a, const Matrix4Double* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return -1;
  Multiply(out->m, a->m, b->m);
  return 0;
}

int MatrixTranspose(Matrix4* out, const Matrix4* in) {
  if (out == nullptr || in == nullptr) return -1;
  // Copying first lets out equal in; otherwise m[c][r] would be overwritten before it is read.
  const Matrix4 copy = *in;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out->m[r][c] = copy.m[c][r];
  }
  return 0;
}

int MatrixInverse(Matrix4* out, const Matrix4* in) {
  if (out == nullptr || in == nullptr) return -1;
  // Working in a local keeps out unchanged on a singular input and allows out to equal in.
  Matrix4 result;
  if (Inverse(result.m, in->m) != 0) return -1;
  *out = result;
  return 0;
}

int MatrixInverseDouble(Matrix4Double* out, const Matrix4Double* in) {
  if (out == nullptr || in == nullptr) return -1;
  Matrix4Double result;
  if (Inverse(result.m, in->m) != 0) return -1;
  *out = result;
  return 0;
}

int MatrixLookAtDouble(Matrix4Double* out, const Vec3Double* eye, const Vec3Double* target,
                       const Vec3Double* up) {
  if (out == nullptr || eye == nullptr || target == nullptr || up == nullptr) return -1;
  // z is the forward axis, x = up x z and y = z x x. Eye at the origin, target (0, 0, 1) and up
  // (0, 1, 0) give x = (1, 0, 0), y = (0, 1, 0) and z = (0, 0, 1).
  const Vec3Double z = Normalized(Vec3Double{target->x - eye->x, target->y - eye->y,
                                             target->z - eye->z});
  const Vec3Double x = Normalized(Cross(*up, z));
  const Vec3Double y = Normalized(Cross(z, x));
  auto& m = out->m;
  // Each axis fills a column, so a row vector dotted with that column gives its coordinate along
  // the axis.
  m[0][0] = x.x; m[0][1] = y.x; m[0][2] = z.x; m[0][3] = 0.0;
  m[1][0] = x.y; m[1][1] = y.y; m[1][2] = z.y; m[1][3] = 0.0;
  m[2][0] = x.z; m[2][1] = y.z; m[2][2] = z.z; m[2][3] = 0.0;
  // Row 3 moves the eye to the origin; with the axes above, an eye at (0, 0, -5) gives row 3 = (0,
  // 0, 5, 1).
  m[3][0] = -Dot(x, *eye); m[3][1] = -Dot(y, *eye); m[3][2] = -Dot(z, *eye); m[3][3] = 1.0;
  return 0;
}

int MatrixOrthoDouble(Matrix4Double* out, double viewHeight, double nearZ, double farZ,
                      double aspect) {
  if (out == nullptr) return -1;
  if (std::fabs(nearZ - farZ) < 1e-4) return -1;
  aspect = DefaultAspect(aspect);
  *out = Matrix4Double{};
  // The width is viewHeight / aspect because aspect is height over width. viewHeight 2 with aspect
  // 0.5 gives a width of 4 and m[0][0] = 0.5.
  out->m[0][0] = 2.0 / (viewHeight / aspect);
  out->m[1][1] = 2.0 / viewHeight;
  // Together with m[3][2], this maps z = near to 0 and z = far to 1; near 1 and far 11 give 0.1 -
  // 0.1 = 0 and 1.1 - 0.1 = 1.
  out->m[2][2] = 1.0 / (farZ - nearZ);
  out->m[3][2] = nearZ / (nearZ - farZ);
  out->m[3][3] = 1.0;
  return 0;
}

int MatrixPerspectiveDouble(Matrix4Double* out, double fieldOfView, double nearZ, double farZ,
                            double aspect) {
  if (out == nullptr) return -1;
  double sine = 0.0;
  double cosine = 0.0;
  SinCosDouble(fieldOfView / 2.0, &sine, &cosine);
  if (std::fabs(farZ - nearZ) < 1e-4 || std::fabs(sine) < 1e-4) return -1;
  aspect = DefaultAspect(aspect);
  // yScale is cos/sin of half the field of view, so a field of view of pi/2 gives 1; with an
  // aspect of 0.75, xScale is 0.75.
  const double yScale = cosine / sine;
  const double xScale = aspect * yScale;
  // After division by w = z (from m[2][3]), depth is q(z - near)/z: 0 at near and 1 at far.
  const double q = farZ / (farZ - nearZ);
  *out = Matrix4Double{};
  out->m[0][0] = xScale;
  out->m[1][1] = yScale;
  out->m[2][2] = q;
  out->m[2][3] = 1.0;
  out->m[3][2] = -nearZ * q;
  return 0;
}

int MatrixViewportDouble(Matrix4Double* out, double centerX, double centerY, double width,
                         double height) {
  if (out == nullptr) return -1;
  *out = Matrix4Double{};
  // x runs from centerX - width/2 to centerX + width/2; with width 800 and centerX 400, x = -1
  // lands at 0 and x = 1 at 800.
  out->m[0][0] = width / 2.0;
  // The negation sends y = 1 to centerY - height/2: with height 600 and centerY 300, y = 1 gives 0
  // and y = -1 gives 600. Depth passes through unchanged.
  out->m[1][1] = -height / 2.0;
  out->m[2][2] = 1.0;
  out->m[3][3] = 1.0;
  out->m[3][0] = centerX;
  out->m[3][1] = centerY;
  return 0;
}

int SetMatrixScreenSize(int width, int height) {
  // Not validated; a zero in either value makes DefaultAspect fall back to 0.75.
  screenWidth = width;
  screenHeight = height;
  return 0;
}

int PlaneNormalizeDouble(PlaneDouble* out, const Vec3Double* point, const Vec3Double* normal) {
  if (out == nullptr || point == nullptr || normal == nullptr) return -1;
  const double squared = Dot(*normal, *normal);
  // The bound is about 3.2e-5 in length, since sqrt(1e-9) is about 3.16e-5. This path still
  // returns 0.
  if (squared < 1e-9) {
    *out = PlaneDouble{-1.0, -1.0, -1.0, -1.0};
    return 0;
  }
  const Vec3Double n = Normalized(*normal);
  *out = PlaneDouble{n.x, n.y, n.z, -Dot(n, *point)};
  return 0;
}

Vec3 Vec3Normalize(float x, float y, float z) {
  const float squared = x * x + y * y + z * z;
  if (squared < 1e-7f) return Vec3{-1.0f, -1.0f, -1.0f};
  const float length = std::sqrt(squared);
  return Vec3{x / length, y / length, z / length};
}

float Vec3Length(float x, float y, float z) {
  const float squared = x * x + y * y + z * z;
  // This bound corresponds to lengths below about 3.2e-4.
  if (squared < 1e-7f) return 0.0f;
  return std::sqrt(squared);
}

float Vec3Dot(const Vec3* a, const Vec3* b) {
  if (a == nullptr || b == nullptr) return 0.0f;
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

int Vec3NormalizeDouble(Vec3Double* out, const Vec3Double* in) {
  if (out == nullptr || in == nullptr) return -1;
  *out = Normalized(*in);
  return 0;
}

int Vec3CrossDouble(Vec3Double* out, const Vec3Double* a, const Vec3Double* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return -1;
  *out = Cross(*a, *b);
  return 0;
}

int Vec3SubDouble(Vec3Double* out, const Vec3Double* a, const Vec3Double* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return -1;
  *out = Vec3Double{a->x - b->x, a->y - b->y, a->z - b->z};
  return 0;
}

int Vec4TransformDouble(Vec3Double* outXyz, double* outW, const Vec3Double* inXyz, double inW,
                        const Matrix4Double* matrix) {
  if (outXyz == nullptr || outW == nullptr || inXyz == nullptr || matrix == nullptr) return -1;
  const auto& m = matrix->m;
  const double v[4] = {inXyz->x, inXyz->y, inXyz->z, inW};
  double result[4];
  for (int c = 0; c < 4; ++c) {
    // result[c] is v dotted with column c, so the w output comes from column 3; with a perspective
    // matrix's m[2][3] = 1, outW equals z.
    result[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + v[3] * m[3][c];
  }
  *outXyz = Vec3Double{result[0], result[1], result[2]};
  *outW = result[3];
  return 0;
}

int Vec3TransformPoint(Vec3* out, const Vec3* in, const Matrix4* matrix) {
  if (out == nullptr || in == nullptr || matrix == nullptr) return -1;
  *out = TransformRow(*in, 1.0f, *matrix);
  return 0;
}

int Vec3TransformDir(Vec3* out, const Vec3* in, const Matrix4* matrix) {
  if (out == nullptr || in == nullptr || matrix == nullptr) return -1;
  *out = TransformRow(*in, 0.0f, *matrix);
  return 0;
}
