// The built-in shaders' shared names: the colour treatment a blend mode needs
// on top of texture x vertex colour, and the packages of compiled shader code
// the program carries.
#pragma once

#include <cstddef>

// The shader variant of a blend mode (the blend tables' variant column).
enum ShaderVariant : int {
  ShaderVariant_Plain = 0,
  ShaderVariant_FadeToFactor = 1,       // colour faded toward the factor colour (white) as alpha falls
  ShaderVariant_Inverted = 2,           // 1 - colour
  ShaderVariant_Times4 = 3,             // colour x 4
  ShaderVariant_Premultiplied = 4,      // colour x alpha
  ShaderVariant_InvertedPremultiplied = 5,
  ShaderVariant_Times4Premultiplied = 6,
};
constexpr int kShaderVariantCount = 7;

// Compiled shader code kept in the program as sized Base64 text. On first
// use the text is decoded in place (DecodeBase64Sized) and `converted` set, so
// later start-ups only expand it (LzDecode): into a table of unsigned 16-bit
// sizes, one per entry, followed by the entries back to back, or into an
// archive of the library's format for the archive packages.
struct ShaderCodePackage {
  char* text;
  int converted;
  // Entries of a numbered table; 0 for an archive package.
  int entryCount;
};

// The packages, generated at build time.
extern ShaderCodePackage gD3D9Shader2DPackage;        // archive: the 2D and mask shaders
extern ShaderCodePackage gD3D9NumberedShaderPackage;  // 512 entries, the filters'
extern ShaderCodePackage gD3D9FilterShaderPackage;    // archive: the filters' files
extern ShaderCodePackage gD3D11BaseShaderPackage;     // 259 entries
extern ShaderCodePackage gD3D11FilterBlendShaderPackage;  // 512 entries
extern ShaderCodePackage gD3D11FilterShaderPackage;   // archive: the filters' files
extern ShaderCodePackage gD3D11Shader3DPackage;       // 2822 entries
extern ShaderCodePackage gD3D11ModelShaderPackage;    // 2476 entries
extern ShaderCodePackage gLive2DD3D9ShaderPackage;    // archive
extern ShaderCodePackage gLive2DD3D11ShaderPackage;   // archive
