// Put routines for libtiff's RGBA reader that write the library's pixels
// themselves, B, G, R, A bytes with straight alpha, as the strips and tiles
// are decoded: RGB with alpha in 8 bits (samples together), and
// premultiplied RGB in 16 bits (together or in planes), whose alpha is taken
// out before the samples are cut to 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include <tiffio.h>

// Installs them for the reader's layout; `premultiplied` when the file calls
// its alpha associated. False when the layout is none of these: the reader's
// own routines stay, giving R, G, B, A bytes as libtiff makes them.
bool InstallTiffPixelWriters(TIFFRGBAImage* reader, bool premultiplied);

// The pixels of the layouts left to libtiff's own routines, R, G, B, A bytes,
// become the library's in place; premultiplied colours are brought back to
// straight alpha as the writers do it.
void TiffRgbaToLibraryPixels(uint32_t* pixels, size_t count, bool premultiplied);
