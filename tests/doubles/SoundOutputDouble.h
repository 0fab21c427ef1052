// Double of the sound output's device clock and state: tests choose what the
// clock answers and record how often it was asked.
#pragma once

#include <cstdint>

// result 0 answers position and frequency; anything else fails the call.
void SetOutputClockDouble(int result, uint64_t position, uint64_t frequency);
int OutputClockDoubleCalls();
