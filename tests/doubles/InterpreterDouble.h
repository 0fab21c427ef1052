// Double of the event interpreter's variable store until it is built: every
// GetNumberVariable is logged in CallLog as GetNumberVariable(id,unused,null)
// and answers the value set here (0 for an id never set; literals below
// 1,000,000 as themselves).
#pragma once

#include <cstdint>
#include <string>

void SetDoubleNumberVariable(int32_t id, int32_t value);
void ClearDoubleNumberVariables();

// String reads are logged as GetStringVariable(id,unused,null) and answer the
// text set here ("" for an id never set). Number writes are logged as
// SetNumberVariable(id,value,null) and later reads of the id see them.
void SetDoubleStringVariable(int32_t id, std::string text);
void ClearDoubleStringVariables();
// The map override the last number access below 1,000,000,000 found (and,
// as the store does, reset to -1); -1 when it was not set.
int32_t DoubleMapOverrideUsed();
