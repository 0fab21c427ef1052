// Double of the sound layer's started flag, which its upkeep doubles and the
// sound thread read.
#pragma once

void SetSoundSystemStartedDouble(int started);
