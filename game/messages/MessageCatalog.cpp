#include "game/messages/MessageCatalog.h"

#include <mutex>
#include <optional>
#include <unordered_map>

#include "CharCode.h"

// Constant-initialised, so it holds 1 even for lookups made while global
// records are constructed.
constinit std::atomic<int> MessageLanguage{1};

namespace {

constexpr char kMissText[] = "<ERROR STRING>";
constexpr char16_t kMissTextWide[] = u"<ERROR STRING>";

// A table of one language over the rows, rebuilt when the language it was built
// for differs from the current one. Values look into the rows' literals, so a
// found text outlives every rebuild.
class MessageCatalog {
 public:
  std::optional<std::u16string_view> Find(std::u16string_view key) {
    std::lock_guard guard(lock_);
    int language = MessageLanguage.load();
    if (language != builtLanguage_) Rebuild(language);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  void Rebuild(int language) {
    values_.clear();
    builtLanguage_ = language;
    if (language != 0 && language != 1) return;
    for (const MessageRow& row : MessageCatalogRows()) {
      values_.insert_or_assign(row.key, language == 0 ? row.key : row.english);
    }
  }

  std::mutex lock_;
  std::unordered_map<std::u16string_view, std::u16string_view> values_;
  int builtLanguage_ = -1;  // -1 makes the first lookup build
};

// Function-local so that lookups from constructors of global records find them
// ready whatever the order of initialisation.
MessageCatalog& NarrowCatalog() {
  static MessageCatalog catalog;
  return catalog;
}

MessageCatalog& WideCatalog() {
  static MessageCatalog catalog;
  return catalog;
}

// One ring per thread: a shared ring would let another thread's lookups
// overwrite a text this thread is still reading.
MessageResultRing& ThreadRing() {
  thread_local MessageResultRing ring;
  return ring;
}

std::string ToUtf8(std::u16string_view text) {
  int length = static_cast<int>(text.size());
  int bytes = CodeStrConvert(text.data(), length, CharCodeUtf16LE, nullptr, 0, CharCodeUtf8);
  if (bytes <= 0) return {};
  std::string converted(static_cast<size_t>(bytes), '\0');
  CodeStrConvert(text.data(), length, CharCodeUtf16LE, converted.data(), converted.size(),
                 CharCodeUtf8);
  converted.resize(static_cast<size_t>(bytes) - 1);  // the terminator is the string's own
  return converted;
}

}  // namespace

const char* LookupMessage(std::u16string_view key) {
  std::optional<std::u16string_view> value = NarrowCatalog().Find(key);
  if (!value) return kMissText;
  MessageResultRing& ring = ThreadRing();
  ring.index = (ring.index + 1) % MessageResultRing::kSlotCount;
  std::string& slot = ring.slots[ring.index];
  slot = ToUtf8(*value);
  return slot.c_str();
}

const char16_t* LookupMessageWide(std::u16string_view key) {
  std::optional<std::u16string_view> value = WideCatalog().Find(key);
  return value ? value->data() : kMissTextWide;
}

const MessageResultRing& CurrentThreadMessageRing() { return ThreadRing(); }
