// Double of the error reports and the program's end until they are built:
// every call is logged in CallLog, reports as
// ShowErrorWindow(flush,heading,detail,location).
#pragma once

// ExitGame never returns: the double throws this instead, for the test to catch.
struct ExitGameCalled {};
