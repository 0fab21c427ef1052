// Bytes as a text file of the game folder read by an event's string command:
// into a string as UTF-8, as the locale's code page or by guess (the first
// byte picks the command's encoding and the locale), and as Base64. A text
// read ends at the file's first zero byte.
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "fuzz/InterpreterFuzzSupport.h"
#include "game/interpreter/StringCommand.h"
#include "tests/doubles/CallLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHarness("text-file-fuzz");
  static const bool entered = [] { return ::chdir(GameFolder.c_str()) == 0; }();
  Check(entered);
  if (size < 1) return 0;
  const std::string name = "fuzz.txt";
  WriteFuzzFile(GameFolder + name, data + 1, size - 1);
  EventCommand command;
  command.arguments = {122, 0, 0x500, 0, data[0] & 3};
  RuntimeSettings.CharsetIndex = (data[0] >> 2) % (kLocaleCount + 1);
  std::string value = name;
  Check(RunStringFileStep(gScreenState.mainInterpreter, command, kQueryOrReadOperation, "", value));
  Check(value.find('\0') == std::string::npos);
  value = name;
  RunStringFileStep(gScreenState.mainInterpreter, command, kBase64Operation, "", value);
  ClearRecordedCalls();
  return 0;
}
