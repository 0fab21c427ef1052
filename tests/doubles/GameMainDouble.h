// Double of the error reports and the program's end until they are built:
// every call is logged in CallLog, reports as
// ShowErrorWindow(flush,heading,detail,location).
#pragma once

#include <functional>

// When set, ShowErrorWindow asks it first with the flush flag: false drops
// the report unrecorded. The interpreter harness drops reports as the real
// window does and flushes the saves it asks for.
extern std::function<bool(bool)> ErrorReportGate;
