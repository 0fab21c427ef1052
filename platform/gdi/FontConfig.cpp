// The one fontconfig configuration: the system's fonts, and the face names
// games ask for mapped onto installed families that answer for them.
#include <fontconfig/fontconfig.h>

#if defined(__SANITIZE_ADDRESS__)
#define RURAZ_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RURAZ_LSAN 1
#endif
#endif
#if defined(RURAZ_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/gdi/FontStore.h"
#include "platform/gdi/Fonts.h"

namespace platform {
namespace {

constexpr FontFaceAlias kAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},
    {"ＭＳ Ｐゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"ＭＳ 明朝", "Noto Serif CJK JP"},
    {"ＭＳ Ｐ明朝", "Noto Serif CJK JP"},
    {"MS Mincho", "Noto Serif CJK JP"},
    {"MS PMincho", "Noto Serif CJK JP"},
    {"メイリオ", "Noto Sans CJK JP"},
    {"Meiryo", "Noto Sans CJK JP"},
    {"Yu Gothic UI", "Noto Sans CJK JP"},
    {"Malgun Gothic", "Noto Sans CJK KR"},
    {"Gulim", "Noto Sans CJK KR"},
    {"Batang", "Noto Serif CJK KR"},
    {"Microsoft JhengHei", "Noto Sans CJK TC"},
    {"微軟正黑體", "Noto Sans CJK TC"},
    {"PMingLiu", "Noto Serif CJK TC"},
    {"新細明體", "Noto Serif CJK TC"},
    {"Microsoft YaHei", "Noto Sans CJK SC"},
    {"黑体", "Noto Sans CJK SC"},
    {"SimHei", "Noto Sans CJK SC"},
    {"KaiTi", "Noto Serif CJK SC"},
    {"楷体", "Noto Serif CJK SC"},
    {"SimSun", "Noto Serif CJK SC"},
    {"宋体", "Noto Serif CJK SC"},
    {"SimSun-ExtB", "Noto Serif CJK SC"},
    {"中易宋体", "Noto Serif CJK SC"},
    {"Tahoma", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"Arial", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
    {"Times New Roman", "DejaVu Serif"},
    {"MS Serif", "DejaVu Serif"},
};

// Face names reach the configuration as XML text.
std::string EscapeXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}

std::string AliasRules() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const FontFaceAlias& alias : kAliases) {
    // Assigning replaces the asked family, so the alias wins over any
    // generic fallback the system configuration would add.
    xml += "<match target=\"pattern\"><test name=\"family\" qual=\"any\"><string>" +
           EscapeXml(alias.face) +
           "</string></test><edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>" +
           EscapeXml(alias.family) + "</string></edit></match>\n";
  }
  // Windows raster faces (".fon", ".fnt") are accepted although the
  // system's configuration may reject bitmap fonts: a game ships them as
  // its own fonts and asks for them by name.
  xml +=
      "<selectfont><acceptfont><pattern><patelt name=\"fontformat\"><string>Windows FNT</string>"
      "</patelt></pattern></acceptfont></selectfont>\n";
  xml += "</fontconfig>\n";
  return xml;
}

}  // namespace

const FontFaceAlias* FontFaceAliases(size_t* count) {
  *count = std::size(kAliases);
  return kAliases;
}

std::mutex& FontConfigLock() {
  static std::mutex lock;
  return lock;
}

FcConfig* FontConfiguration() {
  static FcConfig* config = [] {
#if defined(RURAZ_LSAN)
    // fontconfig loses a few bytes of the system configuration's parse; the
    // configuration lives as long as the process anyway.
    __lsan::ScopedDisabler ignore;
#endif
    FcConfig* made = FcInitLoadConfigAndFonts();
    if (made != nullptr) {
      const std::string rules = AliasRules();
      FcConfigParseAndLoadFromMemory(made, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue);
    }
    return made;
  }();
  return config;
}

const char* CharSetLanguage(DWORD charSet) {
  switch (charSet) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET: return "ko";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GB2312_CHARSET: return "zh-cn";
    default: return nullptr;
  }
}

namespace {

bool SameFamily(const std::string& left, std::string_view right) {
  const std::string other(right);
  return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(left.c_str()),
                            reinterpret_cast<const FcChar8*>(other.c_str())) == 0;
}

// Font lock held.
bool MatchFontFileLocked(FcConfig* config, std::string_view face, DWORD charSet, LONG weight, bool italic,
                         bool scalableOnly, FontMatch* match) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  if (!face.empty()) {
    const std::string family(face);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  if (const char* language = CharSetLanguage(charSet); language != nullptr) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
  }
  const int asked = weight <= 0 ? FW_NORMAL : std::min<int>(weight, 1000);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(asked));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (scalableOnly) FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr) return false;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  int index = 0;
  const bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    match->file = reinterpret_cast<const char*>(file);
    match->index = index;
    match->family.clear();
    if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch) {
      match->family = reinterpret_cast<const char*>(family);
    }
  }
  FcPatternDestroy(found);
  return ok;
}

// Remembered answers, asked again after the configuration changes.
struct MatchKey {
  std::string face;
  DWORD charSet;
  LONG weight;
  bool italic;
  auto operator<=>(const MatchKey&) const = default;
};
struct MatchMemory {
  uint64_t generation = 0;
  std::map<MatchKey, std::optional<FontMatch>> answers;
};
std::atomic<uint64_t> gConfigurationGeneration{1};

bool MatchFontFileUncached(FcConfig* config, std::string_view face, DWORD charSet, LONG weight, bool italic,
                           FontMatch* match) {
  const bool found = MatchFontFileLocked(config, face, charSet, weight, italic, true, match);
  if (face.empty() || (found && SameFamily(match->family, face))) return found;
  for (const FontFaceAlias& alias : kAliases) {
    if (SameFamily(alias.face, face)) return found;
  }
  // No outline face of that name: a raster face of that very name answers,
  // as the platform would give it; any other stays with the outline match.
  FontMatch raster;
  if (MatchFontFileLocked(config, face, charSet, weight, italic, false, &raster) &&
      SameFamily(raster.family, face)) {
    *match = raster;
    return true;
  }
  return found;
}

}  // namespace

void FontConfigurationChanged() { ++gConfigurationGeneration; }
uint64_t FontConfigurationGeneration() { return gConfigurationGeneration.load(); }

bool MatchFontFile(std::string_view face, DWORD charSet, LONG weight, bool italic, FontMatch* match) {
  FcConfig* config = FontConfiguration();
  if (config == nullptr) return false;
  std::lock_guard<std::mutex> hold(FontConfigLock());
  // A match takes fontconfig a good part of a millisecond; games make fonts
  // of the same few faces again and again.
  static MatchMemory& memory = *new MatchMemory;
  const uint64_t generation = gConfigurationGeneration.load();
  if (memory.generation != generation) {
    memory.answers.clear();
    memory.generation = generation;
  }
  const MatchKey key{std::string(face), charSet, weight, italic};
  if (const auto found = memory.answers.find(key); found != memory.answers.end()) {
    if (found->second) *match = *found->second;
    return found->second.has_value();
  }
  FontMatch answer;
  const bool found = MatchFontFileUncached(config, face, charSet, weight, italic, &answer);
  memory.answers.emplace(key, found ? std::optional<FontMatch>(answer) : std::nullopt);
  if (found) *match = answer;
  return found;
}

std::string MatchFontFamily(std::string_view face, DWORD charSet) {
  FontMatch match;
  return MatchFontFile(face, charSet, FW_NORMAL, false, &match) ? match.family : std::string();
}

}  // namespace platform
