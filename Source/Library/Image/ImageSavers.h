// Base images written to files: BMP and DDS byte by byte, JPEG and PNG
// through the codecs. Every saver writes the whole file under a temporary
// name beside the target and puts it in the target's place only when it is
// complete and on the disk (the platform's replacing writer), so a failed
// save leaves an earlier file as it was. Paths are wide text. 0, or -1 (with
// the reason logged where there is a text for it: BMP and DDS log their file
// text for a file that cannot be made, written or put in place).
#pragma once

#include "Image/BaseImage.h"

// 8-bit palette images as 8-bit files, 16, 24 and 32-bit images as 24-bit
// files (alpha dropped), rows bottom-up. A block-compressed image is decoded
// into a copy first (the caller's image is not changed). Other formats write
// nothing and answer -1.
int SaveBaseImageAsBMP(const char16_t* path, BASEIMAGE* image);
// One image, one per cube face (six with the cube flag), each with mipCount
// levels when that is 2 or more: the faces one after another, each face's
// levels from the largest. The header comes from the first image; every
// image must be its level's size and of the first image's format. -1 for a
// format the file cannot describe (block-compressed, palette, unusual
// channel layouts), checked before the file is touched.
int SaveBaseImageAsDDS(const char16_t* path, BASEIMAGE* images, int cubeFlag, int mipCount);
// The codecs' savers; the flag is not passed on.
int SaveBaseImageAsJPEG(const char16_t* path, BASEIMAGE* image, int quality, int flag);
int SaveBaseImageAsPNG(const char16_t* path, BASEIMAGE* image, int compressionLevel);
