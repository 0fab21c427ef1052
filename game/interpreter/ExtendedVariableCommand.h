// The extended variable operation (code 124).
#pragma once

// Set once the map-position range check of test play has reported; it
// reports only once per run of the program.
extern bool PositionCheckFired;
