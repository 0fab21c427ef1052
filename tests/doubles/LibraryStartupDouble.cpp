// Double of the library's start and end until they are built: calls are
// logged in CallLog.
#include "CallLog.h"
#include "LibraryStartup.h"

int ShutdownLibrary() {
  LogCall("ShutdownLibrary");
  return 0;
}
