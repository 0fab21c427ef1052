// The lowest layer of the library: byte-block primitives, exact 128-bit
// arithmetic for time and rate conversions, math wrappers with fixed float and
// double signatures, and the sine table of the drawing paths.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte blocks. A size of 0 does nothing.
void MemFill(void* destination, int byteValue, size_t size);
void FillInt32(uint32_t* array, uint32_t value, size_t count);
// The blocks must not overlap; use MemMoveBytes for overlapping blocks.
void MemCopy(void* destination, const void* source, size_t size);
int MemMoveBytes(void* destination, const void* source, size_t size);
// 0 when equal; at the first differing byte (unsigned) -1 when a's byte is the
// greater and 1 when it is the smaller. Callers only test for 0.
int MemCompare(const void* a, const void* b, size_t size);

// 128-bit values are four 32-bit words and 64-bit operands two words, least
// significant first.
void UInt128Multiply(const uint32_t* a, const uint32_t* b, uint32_t* product);
// The low 64 bits of dividend / divisor, by shift and subtract. 0, or -1 with a
// quotient of 0 when the divisor is 0.
int UInt128Divide(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient);

// Math wrappers: float versions widen to double and narrow the result.
float AcosFloat(float value);
double Atan2Double(double y, double x);
float ExpFloat(float value);
double Log10Double(double value);
float PowFloat(float base, float exponent);
float SqrtFloat(float value);
double SqrtDouble(double value);
void SinCosFloat(float angle, float* sine, float* cosine);
void SinCosDouble(double angle, double* sine, double* cosine);
// Truncated toward zero. NaN and values out of range give the processor's
// "integer indefinite" value (the most negative integer), as its conversion does.
int64_t DoubleToInt64(double value);
// The same for 32 bits: out of range or NaN gives 0x80000000.
int32_t TruncateDoubleToInt(double value);
void RectDoubleToInt(double left, double top, double right, double bottom, int* out);
void RectFloatToInt(float left, float top, float right, float bottom, int* out);

// sin(2 pi i / 65536) for i in 0..65535; the cosine of the same angle is entry
// (i + 16384) mod 65536. Zero until InitSineTable runs at library start.
constexpr int SineTableSize = 65536;
extern float SineTable[SineTableSize];
int InitSineTable();
