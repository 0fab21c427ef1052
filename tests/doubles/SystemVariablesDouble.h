// Double of the system variables until they are built: every call is logged
// in CallLog as GetSystemVariable(index), SetSystemVariable(index,value),
// GetStringSystemVariable(index), SetStringSystemVariable(index,text); reads
// answer what was set here or written (0 and "" otherwise).
#pragma once

#include <cstdint>
#include <string>

void SetDoubleSystemVariable(int32_t index, int32_t value);
void SetDoubleStringSystemVariable(int32_t index, std::string text);
void ClearDoubleSystemVariables();
