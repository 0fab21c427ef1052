// What the audio manager's double answers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// PlaySoundByName's answer; -10 (nothing to start) unless a test sets it.
extern int SoundByNameAnswer;
// LoadedSoundHandle's answers by (sound type, id); 0 for others.
extern std::map<std::pair<int, int32_t>, int32_t> LoadedSoundHandles;
// SoundsLoadedByName's answer.
extern std::vector<std::string> SoundPathsLoadedByName;
