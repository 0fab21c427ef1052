// Command 260: one HTTP GET or POST whose answer goes into a file of the game
// folder or into a string variable, handed to the single transfer job. The
// command never waits itself; asked to, it gives the interpreter a wait that
// the run loop holds while the job runs.
#include <cstdint>
#include <string>
#include <utility>

#include "game/data/BasicInfo.h"
#include "game/interpreter/EventInterpreter.h"
#include "game/interpreter/SystemVariables.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/TextCodes.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/GameRecords.h"
#include "game/shell/HttpTransfer.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"

namespace {

constexpr int32_t kAnswerIntoString = 0x1;
constexpr int32_t kWaitForTheEnd = 0x2;

constexpr int32_t kKeepUrlUtf8 = 0x2;
constexpr int32_t kEncodeQuery = 0x4;
constexpr int32_t kPostBody = 0x10;
constexpr int32_t kKeepBodyUtf8 = 0x20;
constexpr int32_t kEncodeBody = 0x40;
constexpr int32_t kAnswerUtf8 = 0x100;

constexpr int32_t kNoTransfer = -4;
constexpr int32_t kGatedNoTransfer = -1;

// The UTF-8 options count only for games whose data is stored in UTF-8.
bool Utf8Data() { return gBasicInfo.dataEncoding == 1; }

std::string ToGameCodePage(const std::string& text) {
  return Utf8ToCodePage(text.c_str(), CurrentLocale());
}

}  // namespace

bool EventInterpreter::ExecDownloadCommand() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.ArgumentAt(1);
  const int32_t options = command.ArgumentAt(3);
  const bool utf8Data = Utf8Data();

  std::string url =
      ExpandTextCodes(command.StringAt(0), eventId, commonId, mapId, true, false, nullptr, nullptr, false);
  const std::string localPath = ControlSequencesToEscapes(
      ExpandTextCodes(command.StringAt(1), eventId, commonId, mapId, true, false, nullptr, nullptr, false));
  int32_t* wait = (flags & kWaitForTheEnd) != 0 ? &downloadWait : nullptr;

  int32_t answer = command.ArgumentAt(2);
  if (answer >= 1600000 && answer <= 1699999) answer = 15000000 + 100 * commonId + answer % 100;

  if ((options & kKeepUrlUtf8) == 0 || !utf8Data) url = ToGameCodePage(url);
  const bool answerInCodePage = (options & kAnswerUtf8) == 0 || !utf8Data;
  if ((options & kEncodeQuery) != 0) {
    const size_t question = url.find('?');
    if (question != std::string::npos) url = url.substr(0, question + 1) + UrlEncode(url.substr(question + 1));
  }

  bool post = false;
  std::string body;
  if ((options & kPostBody) != 0 && command.strings.size() >= 3) {
    post = true;
    body = ControlSequencesToEscapes(
        ExpandTextCodes(command.StringAt(2), eventId, commonId, mapId, true, false, nullptr, nullptr, false));
    if ((options & kKeepBodyUtf8) == 0 || !utf8Data) body = ToGameCodePage(body);
    if ((options & kEncodeBody) != 0) body = UrlEncode(std::move(body));
  }

  if (answer == kNoTransfer) return true;
  if (answer == kGatedNoTransfer && MakerFeatureGateOpen()) return true;
  // The text alone here; the job checks the file the answer goes to, which
  // takes the URL's file name, and writes where that check finds it.
  if (!IsSafeGamePath(localPath, 1)) {
    ShowErrorWindow(true, LookupMessage(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                    localPath, MakeProcessingPointText());
    return true;
  }
  // A running job keeps the event that asked for it: its answer is expanded
  // for that event.
  if (gHttpTransfer.busy == 0) {
    gHttpTransfer.eventId = eventId;
    gHttpTransfer.commonEventId = commonId;
    gHttpTransfer.mapId = mapId;
  }
  if (!StartHttpTransfer(std::move(url), localPath, (flags & kAnswerIntoString) != 0, answer, wait, post,
                         std::move(body), answerInCodePage)) {
    ShowErrorWindow(true, LookupMessage(u"前のインターネット接続が未終了です、以下のURLに接続できませんでした"),
                    command.StringAt(0), "");
  }
  return true;
}
