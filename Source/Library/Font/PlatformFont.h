// The platform side of fonts: the GDI font behind a font handle, its
// metrics, coverage and kerning, enumeration of installed fonts, and glyph
// batches.
#pragma once

#include "Font/FontHandle.h"

// Creates and measures the platform font. 0 or -1 (everything made is released).
int CFont(const FontCreationSettings& settings, FontHandleData* font, int faceCheck);
// Makes the cache bitmap of text-output mode; clears it otherwise. 0 or -1.
int CreateFontCacheDIB(const FontCreationSettings& settings, FontHandleData* font, int asyncData);
int DeletePlatformFont(FontHandleData* font);
int ReleasePlatformFontData(FontHandleData* font);

// One batch at a time: the memory context with the font selected. 0 or -1.
int BeginPlatformGlyphBatch(FontHandleData* font);
int EndPlatformGlyphBatch(FontHandleData* font);
// The metrics of the font in the open batch.
const platform::TEXTMETRICW& PlatformGlyphBatchMetrics();
platform::HDC PlatformGlyphBatchDc();

// 1 when a non-vertical family of that face (library char code) is installed
// for the char set (negative: any), else 0; -1 on failure.
int CheckFontNameInstalled(const char* face, int charSet);
// Names of 64 bytes each in the library's char code; the count (or, in
// existence mode, 1 or 0), -1 on failure.
int EnumFontNamesToBuffer(char* names, int maxCount, int japaneseOnly, int useCharSet, int charSet,
                          const char* face, int existence);
// Names of 128 bytes (64 UTF-16 units) each.
int EnumFontNamesCore(char16_t* names, int maxCount, int japaneseOnly, int useCharSet, int charSet,
                      const char16_t* face, int existence);
int EnumFontNamesForFace(char16_t* names, int maxCount, const char16_t* face, int charSet);
