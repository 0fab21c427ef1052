// 4 x 4 matrices in single and double precision and three-component vectors.
// Vectors are rows: a point transforms as (x, y, z, 1) x M, so the translation
// lives in row 3, and A x B applies A first. The coordinate system is
// left-handed. Calls write through their first pointer and return 0 unless
// noted. Other null pointers give -1 (a dot product 0) rather than a crash.
#pragma once

struct Matrix4 {
  float m[4][4];  // [row][column]
};
struct Matrix4Double {
  double m[4][4];
};
struct Vec3 {
  float x, y, z;
};
struct Vec3Double {
  double x, y, z;
};
// a*x + b*y + c*z + d = 0
struct PlaneDouble {
  double a, b, c, d;
};

int MatrixIdentity(Matrix4* out);
int MatrixIdentityDouble(Matrix4Double* out);
int MatrixDoubleToFloat(Matrix4* out, const Matrix4Double* in);
int MatrixFloatToDouble(Matrix4Double* out, const Matrix4* in);
// out = a x b; out may be a or b. A null out does nothing.
int MatrixMultiply(Matrix4* out, const Matrix4* a, const Matrix4* b);
int MatrixMultiplyDouble(Matrix4Double* out, const Matrix4Double* a, const Matrix4Double* b);
int MatrixTranspose(Matrix4* out, const Matrix4* in);
// -1 with out untouched when the determinant lies strictly inside (-1e-7, 1e-7).
int MatrixInverse(Matrix4* out, const Matrix4* in);
int MatrixInverseDouble(Matrix4Double* out, const Matrix4Double* in);

// View matrix looking from eye to target; no degenerate-input test.
int MatrixLookAtDouble(Matrix4Double* out, const Vec3Double* eye, const Vec3Double* target,
                       const Vec3Double* up);
// An aspect below 0 takes the stored screen's height / width, else 0.75.
// -1 (out untouched) when near and far are closer than 1e-4.
int MatrixOrthoDouble(Matrix4Double* out, double viewHeight, double nearZ, double farZ,
                      double aspect);
// Also -1 when the sine of half the field of view is below 1e-4 in size.
int MatrixPerspectiveDouble(Matrix4Double* out, double fieldOfView, double nearZ, double farZ,
                            double aspect);
int MatrixViewportDouble(Matrix4Double* out, double centerX, double centerY, double width,
                         double height);
// Stores the screen size used for default aspect ratios.
int SetMatrixScreenSize(int width, int height);

// (n/|n|, -(n/|n|) . point); all -1 when |n|^2 < 1e-9.
int PlaneNormalizeDouble(PlaneDouble* out, const Vec3Double* point, const Vec3Double* normal);
// The unit vector; (-1, -1, -1) when the squared length is below 1e-7.
Vec3 Vec3Normalize(float x, float y, float z);
// 0 when the squared length is below 1e-7.
float Vec3Length(float x, float y, float z);
float Vec3Dot(const Vec3* a, const Vec3* b);
// in / |in|, no zero test.
int Vec3NormalizeDouble(Vec3Double* out, const Vec3Double* in);
int Vec3CrossDouble(Vec3Double* out, const Vec3Double* a, const Vec3Double* b);
int Vec3SubDouble(Vec3Double* out, const Vec3Double* a, const Vec3Double* b);
// (x, y, z, w) x M
int Vec4TransformDouble(Vec3Double* outXyz, double* outW, const Vec3Double* inXyz, double inW,
                        const Matrix4Double* matrix);
// (x, y, z, 1) x M, without division by w.
int Vec3TransformPoint(Vec3* out, const Vec3* in, const Matrix4* matrix);
// (x, y, z, 0) x M: rotation and scale only.
int Vec3TransformDir(Vec3* out, const Vec3* in, const Matrix4* matrix);
