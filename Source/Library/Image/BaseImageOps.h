// Small operations on a BASEIMAGE in place: fills, circles, mirroring, single
// pixels, and the half-float conversions of the float formats.
#pragma once

#include <cstdint>

#include "Image/BaseImage.h"

// Every pixel becomes the format's value of the colour; a one-byte format gets
// the red argument itself (an index or grey level).
int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha);
// As FillBaseImage on a rectangle clipped to the image; -1 when it starts past
// the right or bottom edge or is empty.
int FillBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha);
// Outline, or filled with the fill flag; clipped to the image. -1 when the
// fill's row flags cannot be allocated.
int DrawCircleOnBaseImage(BASEIMAGE* image, int centerX, int centerY, int radius, int red,
                          int green, int blue, int alpha, int fillFlag);
// -1 for a block-compressed image.
int FlipBaseImageVertical(BASEIMAGE* image);
// -1 for an empty image.
int FlipBaseImageHorizontal(BASEIMAGE* image);

// 0xAARRGGBB with each channel at the top of its byte (low bits 0 for narrower
// channels); 0 for pixel sizes other than 2 to 4 bytes. No bounds check.
uint32_t GetBaseImagePixelARGB8(const BASEIMAGE* image, int x, int y);
// Components 0..255; any output may be null. Block-compressed images are
// decoded first. -1 outside the image or for a format it cannot read.
int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha);
int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha);

// The float formats' half-float rule: exponent rebased by 112, mantissa cut,
// no rounding and no special cases beyond zero.
float ConvertHalfToFloat(uint16_t half);
uint16_t ConvertFloatToHalf(float value);
