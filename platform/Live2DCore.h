// The outside Live2D Cubism core. Linux has none of its own and none is
// fetched: "Live2DCubismCore.dll" loads a real "Live2DCubismCore.so" placed
// beside the executable file, and nothing from the game or current folder,
// so game data never brings code.
#pragma once

#include <string>

namespace platform {

// The library dlopen loads for "Live2DCubismCore.dll": in the folder of the
// executable file itself, links resolved.
std::string Live2DCoreLibraryPath();
// Tests: the folder searched instead; an empty folder gives the executable's back.
void SetLive2DCoreFolder(const std::string& folder);

}  // namespace platform
