// The pre-link pass: annotates every common event's command list in place so
// the dispatcher runs it faster. Jump targets go into each command's jump
// list, operands are bound to their places, and simple commands become the
// internal fast opcodes. Running it again over linked lists gives the same
// annotations.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Main/Windows/MessagePump.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/CommonCalls.h"
#include "game/interpreter/DatabaseCommand.h"
#include "game/interpreter/FastOpcodes.h"
#include "game/interpreter/FlowControl.h"
#include "game/interpreter/VariableOperation.h"
#include "game/interpreter/VariableStore.h"
#include "game/messages/MessageCatalog.h"
#include "game/presentation/GraphicsPort.h"
#include "game/shell/GameRecords.h"
#include "game/shell/RuntimeGlobals.h"

namespace {

using Commands = std::vector<EventCommand>;

// Operands below this are literal numbers; from here up they name variables or database cells to
// bind.
constexpr int32_t kFirstPlace = 1000000;
// Ids from here up bind as a database cell rather than as a fixed slot.
constexpr int32_t kFirstDatabaseId = 1000000000;
// Condition left operands at or above this are not bound, and a variable operation whose target
// equals it keeps its plain form.
constexpr int32_t kDatabaseTarget = 1100000000;
// Messages are pumped before common events 0, 40, 80 and so on during the pass.
constexpr int kPumpEvery = 40;
constexpr int kValWatchWaitMs = 400;

int32_t CodeAt(const Commands& list, size_t index) { return list[index].Code(); }

bool IsLoopStart(int32_t code) {
  // The fast codes are accepted so that a second run over linked lists sees the same loop
  // structure.
  return code == 170 || code == 179 || code == kCountedLoopSkip;
}
bool IsLoopEnd(int32_t code) {
  return code == 498 || code == kUnboundedLoopEnd || code == kCountedLoopEnd;
}

int32_t Index(size_t index) { return static_cast<int32_t>(index); }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A database id's cell as (database, type, data, field), found at each
// access; other ids bind to storage that never moves, or not at all.
bool BindPlace(int32_t id, int32_t common, BoundPlace& place) {
  // A null slot means the id resolves to nothing, and each caller then keeps the command's plain
  // form.
  int32_t* slot = gVariables.ResolveVariableSlot(id, common, 0);
  if (slot == nullptr) return false;
  // Ids below the first database id keep a pointer to their slot.
  if (id < kFirstDatabaseId) {
    place = BoundPlace::Slot(slot);
    return true;
  }
  Database* database = nullptr;
  int32_t base = 0;
  if (id < 1100000000) {
    database = &gUserDatabase;
    base = kFirstDatabaseId;
  } else if (id < 1200000000) {
    database = &gVariableDatabase;
    base = 1100000000;
  } else {
    database = &gSystemDatabase;
    base = 1300000000;
  }
  // Example: id 1002003004 minus base 1000000000 is 2003004, giving type 2, data 3004 / 100 = 30
  // and field 4.
  place = BoundPlace::Cell(database, (id - base) / 1000000, (id % 1000000) / 100, id % 100);
  return true;
}

// Literals below the first variable stand for themselves.
bool BindOperand(int32_t value, int32_t common, BoundPlace& place) {
  // Example: 500 binds as the literal 500, while 1000000 and above go through BindPlace.
  if (value < kFirstPlace) {
    place = BoundPlace::Literal(value);
    return true;
  }
  return BindPlace(value, common, place);
}

// The next command after index at the same indent; -1 when there is none.
int32_t NextAtSameIndent(const Commands& list, size_t index) {
  for (size_t k = index + 1; k < list.size(); ++k) {
    if (list[k].indent == list[index].indent) return Index(k);
  }
  return -1;
}

bool Skippable(int32_t code) {
  // kSkipRun is accepted so that an already linked run is found again; 106 and 107 count only
  // outside test play.
  if (code == 103 || code == kSkipRun) return true;
  return TestPlayFlag == 0 && (code == 106 || code == 107);
}

// Pass A: a run of two or more skippable commands is jumped over from its
// first command.
void LinkSkipRuns(Commands& list) {
  size_t k = 0;
  while (k < list.size()) {
    if (!Skippable(CodeAt(list, k))) {
      ++k;
      continue;
    }
    // last ends on the run's final skippable command.
    size_t last = k;
    while (last + 1 < list.size() && Skippable(CodeAt(list, last + 1))) ++last;
    // Lone skippable commands and runs that reach the list's end stay as they are. Example:
    // skippable commands at 2, 3 and 4 of ten give list[2] the code kSkipRun and jumps {4}, and
    // the scan resumes at 5.
    if (last > k && last + 1 < list.size()) {
      list[k].arguments[0] = kSkipRun;
      list[k].jumps = {Index(last)};
    }
    k = last + 1;
  }
}

// Pass B: continues learn their loop start.
void LinkLoopContinues(Commands& list) {
  // The -1 sentinel is never popped, so back() is always valid, and -1 means no enclosing loop
  // start.
  std::vector<int32_t> starts{-1};
  for (size_t k = 0; k < list.size(); ++k) {
    EventCommand& command = list[k];
    const int32_t code = command.Code();
    if (IsLoopStart(code)) {
      starts.push_back(Index(k));
    } else if (IsLoopEnd(code)) {
      if (starts.size() > 1) starts.pop_back();
    } else if ((code == 176 || code == kLoopContinue) && starts.back() != -1) {
      // A second slot filled by pass C in an earlier run is kept, so a rerun gives the same pair.
      const int32_t kept = command.jumps.size() >= 2 ? command.jumps[1] : 0;
      command.jumps = {starts.back(), kept};
      // The fast code marks it for pass C, which pairs it with its end or turns it back into 176.
      command.arguments[0] = kLoopContinue;
    }
  }
}

// Pass C: loop ends, zero-count loops, breaks and continues learn their
// partners, scanning backward.
void LinkLoopEnds(Commands& list) {
  // Scanning from the list's end, this holds the indexes of ends not yet matched to a start, over
  // the same -1 sentinel.
  std::vector<int32_t> ends{-1};
  // Returns the innermost open end and removes it, but never the sentinel.
  auto pop = [&ends]() {
    const int32_t top = ends.back();
    if (ends.size() > 1) ends.pop_back();
    return top;
  };
  for (size_t back = list.size(); back-- > 0;) {
    EventCommand& command = list[back];
    const int32_t code = command.Code();
    if (IsLoopEnd(code)) {
      ends.push_back(Index(back));
    } else if (code == 170) {
      // A start pairs with the nearest open end after it, and that end gets the start's index and
      // a fast code.
      const int32_t end = pop();
      if (end != -1) {
        list[static_cast<size_t>(end)].jumps = {Index(back)};
        list[static_cast<size_t>(end)].arguments[0] = kUnboundedLoopEnd;
      }
    } else if (code == 179 || code == kCountedLoopSkip) {
      // With argument 1 zero, the counted start jumps straight to its end; this is read before the
      // end is popped.
      if (command.ArgumentAt(1) == 0 && ends.back() != -1) {
        command.jumps = {ends.back()};
        command.arguments[0] = kCountedLoopSkip;
      }
      const int32_t end = pop();
      if (end != -1) {
        list[static_cast<size_t>(end)].jumps = {Index(back)};
        list[static_cast<size_t>(end)].arguments[0] = kCountedLoopEnd;
      }
    } else if (code == 171 && ends.back() != -1) {
      // A break jumps to the innermost end after it.
      command.jumps = {ends.back()};
      command.arguments[0] = kLoopBreak;
    } else if (code == kLoopContinue) {
      // A continue with no enclosing end, or without pass B's two slots, goes back to plain 176
      // with no jumps.
      if (ends.back() == -1 || command.jumps.size() < 2) {
        command.arguments[0] = 176;
        command.jumps.clear();
      } else {
        // jumps then holds the loop start and the loop end.
        command.jumps[1] = ends.back();
      }
    }
  }
}

// 213: the label's index and the loops the jump leaves and enters.
void LinkLabelJump(Commands& list, size_t jump) {
  EventCommand& command = list[jump];
  const std::string& label = command.StringAt(0);
  // A label containing a backslash gets no jumps.
  if (label.find('\\') != std::string::npos) {
    command.jumps.clear();
    return;
  }
  // jumps[0] is the linked flag, [1] the label index, [2] the count of loop changes, then one pair
  // per change; resetting here keeps reruns from stacking pairs.
  command.jumps = {0, -1, 0};
  enum class State { kBeforeJump, kLabelBeforeJump, kAfterJump } state = State::kBeforeJump;
  std::vector<int32_t> open;
  std::vector<int32_t> changes;
  int32_t labelIndex = -1;
  for (size_t k = 0; k < list.size(); ++k) {
    const EventCommand& here = list[k];
    const int32_t code = here.Code();
    if (state == State::kBeforeJump) {
      if (k == jump) {
        state = State::kAfterJump;
      } else if (IsLoopStart(code)) {
        open.push_back(LoopEntry(here));
      } else if (IsLoopEnd(code)) {
        if (!open.empty()) open.pop_back();
      } else if (code == 212 && here.StringAt(0) == label) {
        labelIndex = Index(k);
        state = State::kLabelBeforeJump;
      }
    } else if (state == State::kLabelBeforeJump) {
      if (k == jump) break;
      // Between an earlier label and the jump, a start is a loop the backward jump leaves (-1) and
      // an end is a loop it re-enters; inserting at the front lists them from the jump back to the
      // label.
      if (IsLoopStart(code)) {
        open.push_back(LoopEntry(here));
        changes.insert(changes.begin(), -1);
      } else if (IsLoopEnd(code) && !open.empty()) {
        changes.insert(changes.begin(), open.back());
        open.pop_back();
      }
    } else {
      // After the jump, starts before the label are loops entered and ends are loops left, in scan
      // order.
      if (IsLoopStart(code)) {
        open.push_back(LoopEntry(here));
        changes.push_back(LoopEntry(here));
      } else if (IsLoopEnd(code)) {
        changes.push_back(-1);
        if (!open.empty()) open.pop_back();
      } else if (code == 212 && here.StringAt(0) == label) {
        labelIndex = Index(k);
        break;
      }
    }
  }
  // With no matching label anywhere, the jump has no jumps.
  if (labelIndex == -1) {
    command.jumps.clear();
    return;
  }
  // Example: one loop left then one entered gives {1, label, 2, -1, -1, indent, counter}.
  for (const int32_t change : changes) {
    ++command.jumps[2];
    if (change == -1) {
      command.jumps.insert(command.jumps.end(), {-1, -1});
    } else {
      command.jumps.insert(command.jumps.end(), {LoopEntryIndent(change), LoopEntryCounter(change)});
    }
  }
  command.jumps[1] = labelIndex;
  // The flag is set only once the whole entry is built.
  command.jumps[0] = 1;
}

// Looks a name up in a map of the type; true when found.
bool FindName(const std::vector<std::unordered_map<std::string, int32_t>>& maps, int32_t type,
              const std::string& name, int32_t& number) {
  // number is left untouched whenever this returns false.
  if (type < 0 || static_cast<size_t>(type) >= maps.size()) return false;
  const auto found = maps[static_cast<size_t>(type)].find(name);
  if (found == maps[static_cast<size_t>(type)].end()) return false;
  number = found->second;
  return true;
}

// 250: names become numbers; a plain int-field access becomes 250100 + the
// direction.
void LinkDatabaseCommand(EventCommand& command, int32_t common) {
  std::vector<int32_t>& args = command.arguments;
  if (args.size() < 5) return;
  // Bits 8 to 11 pick the database and name maps, bits 12 to 15 the direction; 0x10000, 0x20000
  // and 0x40000 ask for type, data and field names from strings 1 to 3.
  int32_t flags = args[4];
  const int32_t selector = (flags >> 8) & 0xF;
  Database* database = SelectedDatabase(selector);
  if (database == nullptr) return;
  const DBNameMaps& names = DBNameIndex[static_cast<size_t>(selector)];
  if ((flags & 0xF0000) != 0 && command.strings.size() >= 2) {
    if ((flags & 0x10000) != 0) {
      const auto found = names.typeNames.find(command.strings[1]);
      if (found != names.typeNames.end()) {
        args[1] = found->second;
        if (args[2] != -3 && args[3] != -3) flags &= ~0x10000;
      }
    }
    // Data and field names are looked up only when the type is a literal; the variable database's
    // data names are never resolved here.
    if (args[1] >= 0 && args[1] < kFirstPlace) {
      const bool validType = static_cast<size_t>(args[1]) < database->types.size();
      if ((flags & 0x20000) != 0 && selector != kVariableDBSelector && validType &&
          command.strings.size() >= 3) {
        int32_t data = 0;
        // An unknown name stores the bits cleared so far and leaves the command without a fast
        // form.
        if (!FindName(names.dataNames, args[1], command.strings[2], data)) {
          args[4] = flags;
          return;
        }
        args[2] = data;
        if (args[3] != -3) flags &= ~0x20000;
      }
      if ((flags & 0x40000) != 0 && validType && command.strings.size() >= 4) {
        int32_t field = 0;
        if (!FindName(names.fieldNames, args[1], command.strings[3], field)) {
          args[4] = flags;
          return;
        }
        args[3] = field;
        if (args[2] != -3) flags &= ~0x40000;
      }
    }
    args[4] = flags;
  }

  if (args.size() < 6) return;
  const int32_t type = args[1];
  const int32_t data = args[2];
  const int32_t field = args[3];
  const int32_t variable = args[5];
  // The fast form needs a number variable below database ids, a literal type and field, no low
  // flag bits and no unresolved data name; the data index may be a variable.
  if (!IsNumberVariableId(variable) || variable >= kFirstDatabaseId) return;
  if (type < 0 || data < 0 || field < 0 || type >= kFirstPlace || field >= kFirstPlace) return;
  if ((flags & 0xF) != 0 || (flags & 0x20000) != 0) return;
  if (static_cast<size_t>(type) >= database->types.size()) return;
  const DBType& record = database->types[static_cast<size_t>(type)];
  if (static_cast<size_t>(field) >= record.fieldCodes.size()) return;
  const FieldCode code = record.fieldCodes[static_cast<size_t>(field)];
  // The field must hold numbers.
  if (!IsNumberCode(code)) return;
  BoundPlace dataPlace;
  BoundPlace variablePlace;
  // If either binding fails, jumps is cleared and the code stays 250.
  if (!BindOperand(data, common, dataPlace) || !BindOperand(variable, common, variablePlace)) {
    command.jumps.clear();
    return;
  }
  // The variable database's entry counts change while the game runs.
  const int32_t noGrowth =
      data < database->GetDBDataCount(type) && selector != kVariableDBSelector ? 1 : 0;
  // Example: data 5 in a type with 10 entries in the user database gives noGrowth 1.
  const int32_t direction = (flags >> 12) & 0xF;
  command.jumps = {1, code - 1000, (flags >> 4) & 0xF, direction, noGrowth};
  // The cell is bound with data 0 because the data index comes from dataPlace at run time; the
  // last operand is the field's default.
  command.operands = {BoundPlace::Cell(database, type, 0, field), dataPlace, variablePlace,
                      BoundPlace::Literal(database->FieldDefault(type, field))};
  args[0] = kDatabaseWrite + direction;
}

// 111: up to four conditions with bound places and their cases' indexes.
void LinkNumberCondition(Commands& list, size_t index, int32_t common) {
  EventCommand& command = list[index];
  // Resetting first lets a fast single-condition command be re-derived, and any early return
  // leaves plain 111 with no jumps or operands.
  command.arguments[0] = 111;
  command.jumps.clear();
  command.operands.clear();
  const int32_t count = command.ArgumentAt(1) & 0xF;
  if (count > 4) return;
  std::vector<int32_t> jumps(kConditionJumpCount, 0);
  std::vector<BoundPlace> places;
  jumps[1] = count;
  for (int32_t k = 0; k < count; ++k) {
    // Condition k reads left, right and flags from argument 2 + 3k; condition 1 uses arguments 5,
    // 6 and 7.
    const size_t base = static_cast<size_t>(3 * k);
    const int32_t left = command.ArgumentAt(base + 2);
    const int32_t right = command.ArgumentAt(base + 3);
    const int32_t flags = command.ArgumentAt(base + 4);
    BoundPlace leftPlace;
    BoundPlace rightPlace;
    if (left >= kDatabaseTarget || !BindPlace(left, common, leftPlace)) return;
    // Flag 0x10 or a value below kFirstPlace makes the right side a literal.
    if ((flags & 0x10) != 0 || right < kFirstPlace) {
      rightPlace = BoundPlace::Literal(right);
    } else if (!BindPlace(right, common, rightPlace)) {
      return;
    }
    places.push_back(leftPlace);
    places.push_back(rightPlace);
    // The low flag nibble is the comparison, kept in slots 2 to 5.
    jumps[static_cast<size_t>(2 + k)] = flags & 0xF;
  }
  std::vector<size_t> cases;
  size_t numbered = 0;
  int32_t branchEnd = -1;
  int32_t elseOrEnd = -1;
  for (size_t k = index + 1; k < list.size(); ++k) {
    const EventCommand& here = list[k];
    if (here.indent != command.indent) continue;
    const int32_t code = here.Code();
    // Slot 10 gets whichever of 420 or 499 comes first.
    if ((code == 420 || code == 499) && elseOrEnd == -1) elseOrEnd = Index(k);
    if (code == 499) {
      branchEnd = Index(k);
      break;
    }
    if (code == 401) {
      // Slots 6 to 9 hold the numbered cases.
      if (numbered < 4) jumps[6 + numbered] = Index(k);
      ++numbered;
      cases.push_back(k);
    } else if (code == 420) {
      cases.push_back(k);
    }
  }
  // Without a 499, or with more than five cases, nothing is linked; a fifth 401 is marked but gets
  // no slot.
  if (branchEnd == -1 || cases.size() > 5) return;
  // These cases now have jumps, so pass D, reaching them later, leaves them alone.
  for (const size_t k : cases) list[k].jumps = {kLinkedCaseMark, branchEnd};
  jumps[10] = elseOrEnd;
  jumps[0] = 1;
  command.jumps = std::move(jumps);
  command.operands = std::move(places);
  // The comparison, 0 to 15, picks a code in the range IsSingleCondition accepts.
  if (count == 1) command.arguments[0] = kSingleConditionFirst + command.jumps[2];
}

// 121: bound target and operands; the common cases become 2100xy.
void LinkVariableOperation(EventCommand& command, int32_t common) {
  // Fast arithmetic codes revert to 121 before being re-derived.
  command.arguments[0] = 121;
  command.jumps.clear();
  command.operands.clear();
  const int32_t target = command.ArgumentAt(1);
  const int32_t a = command.ArgumentAt(2);
  const int32_t b = command.ArgumentAt(3);
  const int32_t flags = command.ArgumentAt(4);
  if (target == kDatabaseTarget || (flags & 0xFF) != 0 || (flags & 0x10000) != 0) return;
  if (!IsNumberVariableId(a) || !IsNumberVariableId(b) || a >= kFirstDatabaseId ||
      b >= kFirstDatabaseId) {
    return;
  }
  // From here a failed binding leaves jumps all zero, so jumps[0] reads unlinked.
  command.jumps.assign(8, 0);
  BoundPlace targetPlace;
  BoundPlace aPlace;
  BoundPlace bPlace;
  if (!BindPlace(target, common, targetPlace)) return;
  command.operands.push_back(targetPlace);
  if (!BindOperand(a, common, aPlace)) return;
  command.operands.push_back(aPlace);
  if (!BindOperand(b, common, bPlace)) return;
  command.operands.push_back(bPlace);
  const int32_t assign = (flags >> 8) & 0xF;
  const int32_t calculation = (flags >> 12) & 0xF;
  command.jumps[1] = assign;
  command.jumps[2] = calculation;
  // Calculation 0 or 1 with b equal to 0 needs only two operands.
  command.jumps[0] = (calculation <= 1 && b == 0) ? kLinkedTwoOperands : kLinkedThreeOperands;
  if (assign < 4 && calculation < 3) {
    // Example: assign 2 with calculation 1 gives kArithmeticFirst + 21.
    command.arguments[0] = kArithmeticFirst + 10 * assign + calculation;
  } else if (assign == 4 && calculation < 2 && a < kFirstPlace && b < kFirstPlace) {
    // The divisor as the fast form computes it, wrapping.
    const uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
    const uint32_t difference = static_cast<uint32_t>(a) - static_cast<uint32_t>(b);
    // Example: literals a 5 and b 5 with calculation 1 give 0, so the command stays 121.
    if ((calculation == 0 ? sum : difference) != 0) {
      command.arguments[0] = kArithmeticFirst + 40 + calculation;
    }
  }
}

bool IsSingleCondition(int32_t code) {
  return code >= kSingleConditionFirst && code <= kSingleConditionFirst + 15;
}

bool IsArithmetic(int32_t code) {
  const int32_t offset = code - kArithmeticFirst;
  // Every code LinkVariableOperation produces falls in this set, so a rerun finds them.
  return offset >= 0 && offset <= 43 && offset % 10 <= 3;
}

// Pass D; false when "ValWatch:" in test play stops the whole pass.
bool LinkCommands(Commands& list, int32_t common) {
  for (size_t k = 0; k < list.size(); ++k) {
    EventCommand& command = list[k];
    const int32_t code = command.Code();
    // Outside test play, each 106 text not starting with "MessageBox:" becomes 103; in test play a
    // "ValWatch:" text ends the pass at once.
    if (code == 106 && !command.strings.empty()) {
      const std::string& text = command.strings[0];
      if (TestPlayFlag == 0) {
        if (!StartsWith(text, "MessageBox:")) command.arguments[0] = 103;
      } else if (StartsWith(text, "ValWatch:")) {
        return false;
      }
    } else if (code == 213) {
      LinkLabelJump(list, k);
    } else if (code == 250) {
      LinkDatabaseCommand(command, common);
    } else if ((code == 401 || code == 420) && command.jumps.empty()) {
      const int32_t next = NextAtSameIndent(list, k);
      if (next != -1) {
        command.jumps = {1, next};
        if (code == 420) command.arguments[0] = kLinkedChoiceCase;
      }
    } else if (code == 111 || IsSingleCondition(code)) {
      LinkNumberCondition(list, k, common);
    } else if (code == 121 || IsArithmetic(code)) {
      LinkVariableOperation(command, common);
    }
  }
  return true;
}

}  // namespace

void PrelinkCommonEvents() {
  // Every list is copied before any is linked, so a failure can restore all of them.
  std::vector<Commands> kept;
  kept.reserve(gCommonEvents.size());
  for (size_t q = 0; q < gCommonEvents.size(); ++q) kept.push_back(gCommonEvents[q].commands);

  for (size_t q = 0; q < gCommonEvents.size(); ++q) {
    if (q % kPumpEvery == 0) PumpMessages();
    Commands& list = gCommonEvents[q].commands;
    // The event's index is the common id used for binding.
    const int32_t common = Index(q);
    // Pass B's continues feed pass C, and pass D's conditions mark their cases before pass D
    // reaches them, so this order is needed.
    LinkSkipRuns(list);
    LinkLoopContinues(list);
    LinkLoopEnds(list);
    if (!LinkCommands(list, common)) {
      // Every list goes back to its unlinked copy, including those already linked.
      for (size_t back = 0; back < kept.size(); ++back) gCommonEvents[back].commands = kept[back];
      if (GraphicsPortInstalled()) {
        Graphics().SetMainWindowTitle(
            LookupMessage(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
      }
      PumpMessages();
      WaitMilliseconds(kValWatchWaitMs);
      return;
    }
  }
}
