#!/bin/sh
# Writes Source/Library/Font/BuiltInFontData.cpp: the built-in font's data
# image and glyph sheet. Run from the checkout's root after configuring
# build/test (needs fonts-dejavu-core and FreeType).
set -e
cmake --build build/test --target BuiltInFontWriter
build/test/tests/fixtures/BuiltInFontWriter /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
  Source/Library/Font/BuiltInFontData.cpp
