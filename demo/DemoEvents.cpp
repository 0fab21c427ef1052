#include "demo/DemoEvents.h"

#include <string>
#include <utility>

#include "demo/DemoAssets.h"
#include "demo/DemoCommands.h"

namespace {

using namespace demo_commands;
using namespace demo_scenes;
namespace assets = demo_assets;

// Trigger bytes: the low nibble is the kind, the high one the condition's
// operator (2: the variable equals the value).
constexpr uint8_t kCalledOnly = 0x00;
constexpr uint8_t kAutorunWhenEqual = 0x21;
constexpr uint8_t kParallelAlways = 0x03;

constexpr int32_t kSeType = 2;
constexpr int32_t kBgmType = 0;

CommonEventContent Common(int32_t id, std::string name, Commands commands, uint8_t trigger = kCalledOnly,
                          int32_t conditionVariable = Variable(0), int32_t conditionValue = 0) {
  CommonEventContent event;
  event.id = id;
  event.name = std::move(name);
  event.trigger = trigger;
  event.conditionVariable = conditionVariable;
  event.conditionValue = conditionValue;
  commands = WithMessagePanel(commands, kPanelPicture, assets::kPanel, kPanelX, kPanelY);
  commands.push_back(End());
  event.commands = std::move(commands);
  return event;
}

// The title: a picture backdrop, the name as a string picture, the MIDI
// theme, and a choice of a new game, the saved game or the end.
CommonEventContent Title() {
  Commands c = {
      PlaySound(kBgmType, assets::kMidiTune),
      ShowImage(1, assets::kTitle, 0, 0, 0, 30),
      ShowText(2, "\\f[40]\\c[3]デモの村\n\\f[24]\\c[0]The Demo Village", 210, 36, 30),
      ShowShape(3, "<SQUARE>", 320, 128, 360, 4, 0x646464, 30),
      Wait(30),
      Message("ようこそ！　ゲームをはじめますか？\nWelcome! Shall we begin?"),
      Choices({"はじめから / New game", "つづきから / Continue", "おわる / Quit"}),
      Case(2, 0),
      PlaySound(kSeType, assets::kCursor, 0, 1),
      StopMusic(30, 1),
      ErasePictures(1, 3, 30, 1),
      ErasePictures(kPanelPicture, kPanelPicture, 30, 1),
      Wait(30, 1),
      Assign(Variable(kStage), 1, 1),
      Case(3, 0),
      PlaySound(kSeType, assets::kCursor, 0, 1),
      Load(1, 1),
      // Only reached when slot 1 holds nothing to load.
      Message("スロット1にセーブデータがありません。\nThere is no saved game in slot 1.", 1),
      Case(4, 0),
      StopMusic(20, 1),
      ErasePictures(1, 3, 20, 1),
      ErasePictures(kPanelPicture, kPanelPicture, 20, 1),
      Wait(20, 1),
      EndGame(1),
      BranchEnd(0),
  };
  return Common(kTitle, "Title", std::move(c), kAutorunWhenEqual, Variable(kStage), 0);
}

// The tour: music and a fade in, the player walks, then every scene once.
CommonEventContent Tour() {
  Commands c = {
      PlaySound(kBgmType, assets::kFieldMusic, 60),
      Tone(0, 0, 0, 0),
      Tone(100, 100, 100, 60),
      // The fog over the map: layer image 1, half transparent.
      Assign(SystemVariable(65), 150),
      Assign(SystemVariable(61), kMistLayer),
      Wait(60),
      Message("\\c[2]デモの村\\c[0]へようこそ。案内します。\n"
              "Welcome to the \\c[2]Demo Village\\c[0]. Let me show you around."),
      MoveRoute(kPlayer, {Step(kStepUp), Step(kStepUp), Step(kStepRight), Step(kStepRight)}, true),
      CallCommon(kWords),
      CallCommon(kPictures),
      CallCommon(kScreen),
      CallCommon(kSounds),
      CallCommon(kMovie),
      Assign(Variable(kStage), 2),
      Message("これで案内はおしまい。村のみんなに話しかけてみてね。\n"
              "That is the tour. Walk with the arrow keys and talk\nto everyone with Enter or Space."),
      CallCommon(kSaveAndLoad),
      IfEqual(Variable(kPiloted), 1),
      Case(1, 0),
      EndGame(1),
      BranchEnd(0),
  };
  return Common(kTour, "Tour", std::move(c), kAutorunWhenEqual, Variable(kStage), 1);
}

// The message window: colours, sizes, ruby over kanji and an inline icon.
CommonEventContent Words() {
  Commands c = {
      Message("メッセージには\\c[2]色\\c[0]や\\f[28]大きな字\\f[20]が使えます。\n"
              "Messages take \\c[2]colours\\c[0] and \\f[28]big letters\\f[20]."),
      Message("\\r[漢字,かんじ]には\\r[振,ふ]り\\r[仮名,がな]、アイコンも \\i[1] 出せます。\n"
              "Kanji carry ruby, and icons sit in the text: \\i[1]"),
      Message("どれを見ますか？\nWhich one would you like to see?"),
      Choices({"ピクチャ / Pictures", "あとで / Later"}),
      Case(2, 0),
      Message("では、ピクチャをどうぞ。\nHere come the pictures.", 1),
      Case(3, 0),
      Message("ではまたあとで…と思いきや、やっぱり見せます。\nLater... well, here they come anyway.", 1),
      BranchEnd(0),
  };
  return Common(kWords, "Words", std::move(c));
}

// Pictures: an image, a string picture, shapes, a moved and turned card and
// the effects on them.
CommonEventContent Pictures() {
  Commands c = {
      ShowImage(10, assets::kEmblem, 160, 160, 1, 20),
      ShowText(11, "\\f[26]ピクチャ文字列\n\\f[20]A string picture", 260, 60, 20),
      ShowShape(12, "<CIRCLE>", 480, 150, 90, 90, 0x1E6428, 20),
      ShowShape(13, "<TRI-UP>", 560, 260, 60, 60, 0x641E1E, 20),
      ShowImage(14, assets::kCard, 100, 330, 1, 20),
      Wait(30),
      MovePicture(14, 480, 330, 150, 3600, 255, 90),
      PictureEffect(10, 10, 3, 8, 0, 6, 4),
      Wait(50),
      PictureEffect(12, 13, 0, 200, 200, 200, 30),
      PictureEffect(10, 10, 21, 120, 0, 0, 0),
      Wait(50),
      Message("ピクチャは画像・文字・図形を出して、動かして回せます。\n"
              "Pictures show images, text and shapes, and move and turn."),
      ErasePictures(10, 14, 30),
      Wait(30),
  };
  return Common(kPictures, "Pictures", std::move(c));
}

// The screen: a tone, a flash, and a transition into the fog's map.
CommonEventContent Screen() {
  Commands c = {
      Message("画面の色調を変えます。夕暮れです。\nThe screen's tone changes: evening falls."),
      Tone(120, 80, 60, 60),
      Wait(70),
      Tone(60, 60, 110, 60),
      Wait(70),
      Flash(100, 100, 100, 20),
      Tone(100, 100, 100, 30),
      Wait(30),
      SetTransition(kWipeTransition, 60),
      PrepareTransition(),
      ShowImage(20, assets::kEmblem, 320, 240, 1, 0, 200),
      RunTransition(),
      Wait(60),
      SetTransition(kWipeTransition, 40),
      PrepareTransition(),
      ErasePictures(20, 20, 0),
      RunTransition(),
      Wait(40),
      Message("トランジションで画面が切り替わりました。\nA transition wiped the screen over."),
  };
  return Common(kScreen, "Screen", std::move(c));
}

// Sounds: an effect from a WAV file and the MIDI piece, then the field music
// from its Ogg Vorbis file again.
CommonEventContent Sounds() {
  Commands c = {
      PlaySound(kSeType, assets::kChime),
      Message("効果音（WAV）です。\nThat was a sound effect (WAV)."),
      PlaySound(kBgmType, assets::kMidiTune, 30),
      Message("これはMIDIの曲です。\nThis is a MIDI piece."),
      PlaySound(kBgmType, assets::kFieldMusic, 30),
      Message("BGM（Ogg Vorbis）に戻ります。\nBack to the Ogg Vorbis music."),
  };
  return Common(kSounds, "Sounds", std::move(c));
}

// A short Theora movie in a picture.
CommonEventContent Movie() {
  Commands c = {
      ShowImage(30, assets::kMovie, 320, 200, 1, 10, 200),
      Wait(100),
      Message("ピクチャで動画（Theora）も流せます。\nA picture can play a movie (Theora)."),
      ErasePictures(30, 30, 10),
      Wait(10),
  };
  return Common(kMovie, "Movie", std::move(c));
}

// Saves into slot 1 and offers to load it straight back. A load restarts the
// scripts from the saved state, so the loaded game learns of the load from a
// variable written into the save file.
CommonEventContent SaveAndLoad() {
  Commands c = {
      Message("スロット1にセーブします。\nSaving the game into slot 1."),
      Assign(Variable(kLoaded), 0),
      Save(1),
      WriteIntoSave(1, kLoaded, 1),
      PlaySound(kSeType, assets::kChime),
      Message("セーブしました。ロードしてみますか？\nSaved. Shall we load it back?"),
      Choices({"ロードする / Load it", "しない / Not now"}),
      Case(2, 0),
      ErasePictures(kPanelPicture, kPanelPicture, 0, 1),
      Load(1, 1),
      Case(3, 0),
      Message("タイトルの「つづきから」でもロードできます。\nContinue on the title loads it too.", 1),
      BranchEnd(0),
  };
  return Common(kSaveAndLoad, "Save and load", std::move(c));
}

CommonEventContent AfterLoad() {
  Commands c = {
      Assign(Variable(kLoaded), 0),
      PlaySound(kBgmType, assets::kFieldMusic, 30),
      Message("スロット1からロードしました。\nLoaded the game from slot 1."),
      IfEqual(Variable(kPiloted), 1),
      Case(1, 0),
      Message("デモはここまで。ありがとう！\nThat is the whole demo. Thank you!", 1),
      EndGame(1),
      BranchEnd(0),
  };
  return Common(kAfterLoad, "After load", std::move(c), kAutorunWhenEqual, Variable(kLoaded), 1);
}

CommonEventContent Autopilot(bool on) {
  Commands c = {
      Assign(Variable(kPiloted), 1),
      Wait(15),
      PressConfirm(),
  };
  return Common(kAutopilot, "Autopilot", std::move(c), on ? kParallelAlways : kCalledOnly);
}

}  // namespace

std::vector<CommonEventContent> DemoCommonEvents(bool autopilot) {
  return {Title(),  Tour(),  Words(),       Pictures(),  Screen(),
          Sounds(), Movie(), SaveAndLoad(), AfterLoad(), Autopilot(autopilot)};
}
