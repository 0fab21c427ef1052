// Double of the file access layer's start and end: calls are recorded in CallLog.
#include "CallLog.h"
#include "FileHandle.h"

int InitFileAccess() {
  RecordCall("InitFileAccess");
  return 0;
}

int TermFileAccess() {
  RecordCall("TermFileAccess");
  return 0;
}
