/*
 * Packs each demo command into a CommandContent: the command code first, then operands that often
 * hold several fields OR-ed into one word, and any file name or text in strings. MoveRoute also
 * attaches a route. WithMessagePanel rewrites a finished list, reading each command's code from
 * arguments.front().
 */
#include "demo/DemoCommands.h"

#include <utility>

namespace demo_commands {

namespace {

CommandContent Make(std::vector<int32_t> arguments, uint8_t indent, std::vector<std::string> strings = {}) {
  CommandContent command;
  command.arguments = std::move(arguments);
  command.indent = indent;
  command.strings = std::move(strings);
  return command;
}

// The picture command's flags word.
int32_t PictureFlags(int32_t operation, int32_t kind, int32_t anchor) {
  // Operation sits in bits 0–3, kind from bit 4 and anchor from bit 12: kind 3 with anchor 1 gives
  // 0x1030.
  return operation | (kind << 4) | (anchor << 12);
}

constexpr int32_t kDefaultTint = 0x646464;
constexpr int32_t kKeep = -1000000;

}  // namespace

// Has no code and no arguments at all, so anything that reads arguments.front() must not meet it.
CommandContent End() { return CommandContent{}; }

CommandContent Message(std::string text, uint8_t indent) { return Make({101}, indent, {std::move(text)}); }

// The count sits in the low four bits and the cancel setting from bit 4: three texts give 0x13, so
// the count must stay below 16.
CommandContent Choices(const std::vector<std::string>& texts, uint8_t indent) {
  // Cancel setting 1: the choice cannot be cancelled.
  return Make({102, static_cast<int32_t>(texts.size()) | (1 << 4)}, indent, texts);
}

CommandContent Case(int32_t number, uint8_t indent) { return Make({401, number}, indent); }

CommandContent BranchEnd(uint8_t indent) { return Make({499}, indent); }

CommandContent IfEqual(int32_t variable, int32_t value, uint8_t indent) {
  // One condition, operator 2 (equal), the right side a literal.
  return Make({111, 1, variable, value, 2 | 0x10}, indent);
}

CommandContent Assign(int32_t target, int32_t value, uint8_t indent) {
  // Both right operands literal, value + 0 assigned.
  return Make({121, target, value, 0, 0x4 | 0x8}, indent);
}

CommandContent Wait(int32_t frames, uint8_t indent) { return Make({180, frames}, indent); }

CommandContent PlaySound(int32_t type, std::string file, int32_t fadeFrames, uint8_t indent) {
  // Bit 24 holds 2 and the sound type sits from bit 4; StopMusic puts 1 in bit 24 instead.
  return Make({140, (2 << 24) | (type << 4), fadeFrames, 0, 0, 100, 100, 0}, indent, {std::move(file)});
}

CommandContent StopMusic(int32_t fadeFrames, uint8_t indent) {
  // The number from the operand: -1 stops the channel.
  return Make({140, 1 << 24, fadeFrames, -1, 0}, indent);
}

CommandContent ShowImage(int32_t number, std::string file, int32_t x, int32_t y, int32_t anchor,
                         int32_t frames, int32_t zoom, int32_t angle, uint8_t indent) {
  // Kind 0 with the caller's anchor; ShowShape alone puts its size where images give 1, 1.
  return Make({150, PictureFlags(0, 0, anchor), number, frames, 1, 1, 1, 255, x, y, zoom, angle, 0,
               kDefaultTint},
              indent, {std::move(file)});
}

CommandContent ShowText(int32_t number, std::string text, int32_t x, int32_t y, int32_t frames,
                        uint8_t indent) {
  return Make({150, PictureFlags(0, 2, 0), number, frames, 1, 1, 1, 255, x, y, 100, 0, 0, kDefaultTint},
              indent, {std::move(text)});
}

CommandContent ShowShape(int32_t number, std::string shape, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t tint, int32_t frames, uint8_t indent) {
  // Kind 3 and always centred; the shape string, such as "<CIRCLE>", selects the form.
  return Make({150, PictureFlags(0, 3, 1), number, frames, width, height, 1, 255, x, y, 100, 0, 0, tint},
              indent, {std::move(shape)});
}

// Operation 1 with no file string; the last word sets bit 24 where the show commands give a tint.
CommandContent MovePicture(int32_t number, int32_t x, int32_t y, int32_t zoom, int32_t angle,
                           int32_t opacity, int32_t frames, uint8_t indent) {
  // Blend 15 keeps the picture's blend mode.
  return Make({150, PictureFlags(1, 0, 1) | (15 << 8), number, frames, 0, 0, kKeep, opacity, x, y, zoom,
               angle, 0, 1 << 24},
              indent);
}

// Operation 2 with bit 24 set; the range runs from first to last, so first = last erases one
// picture.
CommandContent ErasePictures(int32_t first, int32_t last, int32_t frames, uint8_t indent) {
  return Make({150, PictureFlags(2, 0, 0) | (1 << 24), first, frames, 0, 0, last}, indent);
}

CommandContent PictureEffect(int32_t first, int32_t last, int32_t kind, int32_t a, int32_t b, int32_t c,
                             int32_t frames, uint8_t indent) {
  return Make({290, kind << 4, frames, first, last, a, b, c}, indent);
}

// Red, green and blue go in bytes 0, 1 and 2: 120, 80, 60 packs to 0x3C5078. Flash differs only by
// bit 24.
CommandContent Tone(int32_t red, int32_t green, int32_t blue, int32_t frames, uint8_t indent) {
  return Make({151, red | (green << 8) | (blue << 16), frames}, indent);
}

CommandContent Flash(int32_t red, int32_t green, int32_t blue, int32_t frames, uint8_t indent) {
  return Make({151, (1 << 24) | red | (green << 8) | (blue << 16), frames}, indent);
}

CommandContent SetTransition(int32_t entry, int32_t frames, uint8_t indent) {
  // Only the low 16 bits of the frame count survive, so 65536 becomes 0.
  return Make({160, entry, frames & 0xFFFF}, indent);
}

CommandContent PrepareTransition(uint8_t indent) { return Make({161}, indent); }

CommandContent RunTransition(uint8_t indent) { return Make({162}, indent); }

CommandContent MoveRoute(int32_t target, const std::vector<RouteStepContent>& steps, bool wait,
                         uint8_t indent) {
  CommandContent command = Make({201, target}, indent);
  RouteContent route;
  // Walking and stepping animation; the wait flag holds the event until the
  // route is done.
  route.settings = {0, 3, 3, 3, 3, static_cast<uint8_t>(wait ? 4 : 0)};
  route.steps = steps;
  command.route = route;
  command.routeFlag = 1;
  return command;
}

RouteStepContent Step(uint8_t code, std::vector<int32_t> arguments) {
  RouteStepContent step;
  step.code = code;
  step.arguments = std::move(arguments);
  return step;
}

// Common event ids are offset by 500000: id 3 is sent as 500003.
CommandContent CallCommon(int32_t id, uint8_t indent) { return Make({210, 500000 + id}, indent); }

CommandContent Save(int32_t slot, uint8_t indent) { return Make({220, 0, slot}, indent); }

CommandContent Load(int32_t slot, uint8_t indent) { return Make({220, 1, slot}, indent); }

CommandContent WriteIntoSave(int32_t slot, int32_t variable, int32_t value, uint8_t indent) {
  // Value, then slot, then the variable as an operand: variable 7 becomes 2000007.
  return Make({222, value, slot, Variable(variable)}, indent);
}

CommandContent PressConfirm(uint8_t indent) { return Make({125, 0x1}, indent); }

CommandContent EndGame(uint8_t indent) { return Make({175}, indent); }

Commands WithMessagePanel(const Commands& commands, int32_t number, const std::string& panel, int32_t x,
                          int32_t y) {
  constexpr int32_t kMessage = 101;
  constexpr int32_t kChoice = 102;
  // Returns 0 past the end, so the look-ahead on the last command is harmless; the list must not
  // yet hold End().
  auto code = [&commands](size_t at) { return at < commands.size() ? commands[at].arguments.front() : 0; };
  Commands out;
  for (size_t at = 0; at < commands.size(); ++at) {
    const CommandContent& command = commands[at];
    // The panel goes up before every message, even back-to-back ones, with no fade so that it is
    // there when the text appears.
    if (code(at) == kMessage) out.push_back(ShowImage(number, panel, x, y, 0, 0, 100, 0, command.indent));
    out.push_back(command);
    // Message, Message, Choices adds two panel shows and no erase, which leaves the panel behind
    // the choices; a message followed by a Wait gets an 8-frame erase after it.
    if (code(at) == kMessage && code(at + 1) != kMessage && code(at + 1) != kChoice) {
      out.push_back(ErasePictures(number, number, 8, command.indent));
    }
  }
  return out;
}

}  // namespace demo_commands
