// Where glibc's legacy code pages differ from the platform's own tables.
#pragma once

#include <cstdint>
#include <span>

#include "platform/WinTypes.h"

namespace platform {

// `count` consecutive codes from `code` decode to consecutive units from
// `unit`; a unit of 0 leaves the codes without a mapping. A code above 0xFF is
// a lead byte and a trail byte.
struct CodePagePatch {
  UINT codePage;
  uint16_t code;
  uint16_t count;
  char16_t unit;
};

// Generated from the platform's published tables; see scripts/gen-code-page-data.py.
std::span<const CodePagePatch> CodePagePatches();

}  // namespace platform
