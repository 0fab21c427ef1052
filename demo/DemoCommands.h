// Builders of the event commands the demo's scripts use, in the operand
// layout the interpreter reads. Every builder takes the command's indent last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/EventCommandWriter.h"

namespace demo_commands {

using Commands = std::vector<CommandContent>;

// Normal variable n as an operand.
constexpr int32_t Variable(int32_t n) { return 2000000 + n; }
// System variable n as an operand.
constexpr int32_t SystemVariable(int32_t n) { return 9000000 + n; }
// Move-route targets.
constexpr int32_t kPlayer = -2;
constexpr int32_t kThisEvent = -1;

// The list's closing command.
CommandContent End();
CommandContent Message(std::string text, uint8_t indent = 0);
// Choices with cancelling switched off; the cases are 2, 3, ... in order.
CommandContent Choices(const std::vector<std::string>& texts, uint8_t indent = 0);
CommandContent Case(int32_t number, uint8_t indent = 0);
CommandContent BranchEnd(uint8_t indent = 0);
// A branch on "variable = value"; its case 1 holds when it is equal, case 0 else.
CommandContent IfEqual(int32_t variable, int32_t value, uint8_t indent = 0);
CommandContent Assign(int32_t target, int32_t value, uint8_t indent = 0);
CommandContent Wait(int32_t frames, uint8_t indent = 0);

// Sounds by file name: type 0 BGM, 1 BGS, 2 SE.
CommandContent PlaySound(int32_t type, std::string file, int32_t fadeFrames = 0, uint8_t indent = 0);
CommandContent StopMusic(int32_t fadeFrames, uint8_t indent = 0);

// Pictures. Anchor 0 places the top left corner, 1 the centre.
CommandContent ShowImage(int32_t number, std::string file, int32_t x, int32_t y, int32_t anchor,
                         int32_t frames, int32_t zoom = 100, int32_t angle = 0, uint8_t indent = 0);
CommandContent ShowText(int32_t number, std::string text, int32_t x, int32_t y, int32_t frames,
                        uint8_t indent = 0);
CommandContent ShowShape(int32_t number, std::string shape, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t tint, int32_t frames, uint8_t indent = 0);
CommandContent MovePicture(int32_t number, int32_t x, int32_t y, int32_t zoom, int32_t angle,
                           int32_t opacity, int32_t frames, uint8_t indent = 0);
CommandContent ErasePictures(int32_t first, int32_t last, int32_t frames, uint8_t indent = 0);
CommandContent PictureEffect(int32_t first, int32_t last, int32_t kind, int32_t a, int32_t b, int32_t c,
                             int32_t frames, uint8_t indent = 0);

// Tone and flash by percentages (100 neutral).
CommandContent Tone(int32_t red, int32_t green, int32_t blue, int32_t frames, uint8_t indent = 0);
CommandContent Flash(int32_t red, int32_t green, int32_t blue, int32_t frames, uint8_t indent = 0);
// Transition image entry and time, then the capture and the run.
CommandContent SetTransition(int32_t entry, int32_t frames, uint8_t indent = 0);
CommandContent PrepareTransition(uint8_t indent = 0);
CommandContent RunTransition(uint8_t indent = 0);

CommandContent MoveRoute(int32_t target, const std::vector<RouteStepContent>& steps, bool wait,
                         uint8_t indent = 0);
RouteStepContent Step(uint8_t code, std::vector<int32_t> arguments = {});
// Route step codes.
constexpr uint8_t kStepDown = 0;
constexpr uint8_t kStepLeft = 1;
constexpr uint8_t kStepRight = 2;
constexpr uint8_t kStepUp = 3;
constexpr uint8_t kFaceDown = 8;
constexpr uint8_t kRouteWait = 47;

CommandContent CallCommon(int32_t id, uint8_t indent = 0);
CommandContent Save(int32_t slot, uint8_t indent = 0);
CommandContent Load(int32_t slot, uint8_t indent = 0);
// Writes a literal value into a normal variable kept in a save file.
CommandContent WriteIntoSave(int32_t slot, int32_t variable, int32_t value, uint8_t indent = 0);
CommandContent PressConfirm(uint8_t indent = 0);

// The message window draws no frame of its own: shows the panel image as
// picture `number` under every message, and takes it away after a message
// that is not followed by another message or a choice.
Commands WithMessagePanel(const Commands& commands, int32_t number, const std::string& panel, int32_t x,
                          int32_t y);
CommandContent EndGame(uint8_t indent = 0);

}  // namespace demo_commands
