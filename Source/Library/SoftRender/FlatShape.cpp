#include "SoftRender/FlatShape.h"

#include "Memory.h"
#include "SoftRender/MemImgShape.h"

namespace softrender {
namespace {

// The leak report names the row flags by the module that draws circles and
// ovals.
constexpr char kRowFlagsFile[] = "..\\..\\..\\..\\..\\Source\\Library\\Main\\ViZorUduDrawFunction3";

int64_t walkCount = 0;

}  // namespace

ShapeRowFlags::ShapeRowFlags(int64_t rows, int line)
    : flags_(static_cast<uint8_t*>(
          TrackedCalloc(static_cast<size_t>(std::max<int64_t>(rows, 0)), kRowFlagsFile, line))) {}

ShapeRowFlags::~ShapeRowFlags() { TrackedFree(flags_); }

void SetShapeWalkCount(int64_t count) { walkCount = count; }

}  // namespace softrender

int64_t GetMemImgShapeWalkCount() { return softrender::walkCount; }
