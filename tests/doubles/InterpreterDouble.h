// Double of the event interpreter's variable store until it is built: every
// GetNumberVariable is logged in CallLog as GetNumberVariable(id,unused,null)
// and answers the value set here (0 for an id never set; literals below
// 1,000,000 as themselves).
#pragma once

#include <cstdint>

void SetDoubleNumberVariable(int32_t id, int32_t value);
void ClearDoubleNumberVariables();
