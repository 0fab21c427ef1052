// The data of one database type as CSV text, and the files that hold it.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string>

#include "game/data/DataFile.h"
#include "game/data/Database.h"
#include "game/messages/MessageCatalog.h"
#include "game/shell/ErrorReports.h"
#include "game/shell/PathUtils.h"
#include "game/shell/RuntimeGlobals.h"
#include "game/shell/Text.h"
#include "platform/Crt.h"
#include "platform/Files.h"

namespace {

// The UTF-8 byte order mark: it is written first by the export and recognised and skipped by the
// parse.
constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

// A field's kind: 1 number, 2 string, anything else stores nothing.
int32_t KindOf(FieldCode code) { return code / 1000; }

// AfterQuote follows a closing quote: the value is already stored and everything up to the next
// comma or line break is ignored.
enum class CsvState { FieldStart, InQuotes, Unquoted, AfterQuote };

}  // namespace

// The field codes are copied up front, so a type that does not exist gives an empty header and
// rows that are bare line breaks. Values go through ReadDBInt and ReadDBString, so bad addresses
// are reported and variable-database rows past the entries show defaults.
void Database::BuildDBTypeCsv(std::string& out, int32_t type, int32_t first, int32_t count) {
  const std::vector<FieldCode> codes =
      type >= 0 && static_cast<size_t>(type) < types.size() ? types[type].fieldCodes
                                                             : std::vector<FieldCode>();
  const auto fieldCount = static_cast<int32_t>(codes.size());
  out.assign(kUtf8Signature);
  const DBTypeDefinition* definition =
      type >= 0 && static_cast<size_t>(type) < definitions.size() ? &definitions[type] : nullptr;
  for (int32_t field = 0; field < fieldCount; ++field) {
    // A field without a name in the definition has an empty one.
    out += '"';
    if (definition != nullptr && static_cast<size_t>(field) < definition->fieldNames.size()) {
      out += definition->fieldNames[field];
    }
    // Every field ends with a comma, including the last. When parsed, each row's line break
    // therefore arrives in FieldStart and stores nothing extra.
    out += "\",";
  }
  out += "\r\n";
  // Computed in 64 bits so that first + count cannot overflow; the row number stays within int32.
  const int64_t end = std::min<int64_t>(int64_t{first} + count,
                                        int64_t{std::numeric_limits<int32_t>::max()} + 1);
  for (int64_t row = first; row < end; ++row) {
    const auto data = static_cast<int32_t>(row);
    for (int32_t field = 0; field < fieldCount; ++field) {
      switch (KindOf(codes[field])) {
        case 1:
          out += IntToText(ReadDBInt(type, data, field));
          out += ',';
          break;
        case 2:
          out += '"';
          out += ReadDBString(type, data, field);
          out += "\",";
          break;
        default: break;
      }
    }
    out += "\r\n";
  }
}

int32_t Database::ParseDBTypeCsv(std::string_view text, int32_t type, int32_t first,
                                 int32_t limit, bool apply) {
  text = text.substr(0, text.find('\0'));
  std::vector<int32_t> kinds;
  if (type >= 0 && static_cast<size_t>(type) < types.size()) {
    for (FieldCode code : types[type].fieldCodes) kinds.push_back(KindOf(code));
  }
  size_t at = 0;
  // Text without the signature is taken as UTF-8 only if it validates. Otherwise each string is
  // converted from the current locale's code page when it is stored.
  bool utf8 = text.starts_with(kUtf8Signature);
  if (utf8) {
    at = kUtf8Signature.size();
  } else {
    utf8 = IsValidUtf8(std::string(text).c_str());
  }

  // The header line is skipped. A header without a line break is taken as
  // one row that stores nothing.
  const size_t headerEnd = text.find('\n', at);
  // The header has no line break: any text after the signature counts as one row, an empty text as
  // none.
  if (headerEnd == std::string_view::npos) return at < text.size() ? 1 : 0;
  at = headerEnd + 1;

  int64_t data = first;
  int64_t field = 0;
  int32_t rows = 0;
  CsvState state = CsvState::FieldStart;
  std::string value;
  // Only an applying pass writes. Fields past the type's codes and data past int32 are dropped.
  // Writes go through WriteDBInt and WriteDBString, so a bad data number is reported.
  auto store = [&] {
    if (!apply || field >= static_cast<int64_t>(kinds.size()) ||
        data > std::numeric_limits<int32_t>::max()) {
      return;
    }
    const auto index = static_cast<int32_t>(field);
    if (kinds[index] == 1) {
      WriteDBInt(type, static_cast<int32_t>(data), index, LeadingInteger(value));
    } else if (kinds[index] == 2) {
      WriteDBString(type, static_cast<int32_t>(data), index,
                    utf8 ? value : CodePageTextToUtf8(value, CurrentLocale()));
    }
  };
  // 0x01 and a length byte L (taken unsigned): L + 1 bytes from the 0x01, cut
  // at the end of the text, join the field or are skipped.
  auto controlSequence = [&](bool copy) {
    // Example: 0x01 followed by 0x03 takes 4 bytes, the 0x01, the 0x03 and two more. A 0x01 as the
    // very last byte takes only itself.
    size_t length = at + 1 < text.size() ? static_cast<uint8_t>(text[at + 1]) + size_t{1} : 1;
    length = std::min(length, text.size() - at);
    if (copy) value.append(text.substr(at, length));
    at += length;
  };
  auto nextField = [&] {
    ++field;
    value.clear();
    state = CsvState::FieldStart;
  };

  while (at < text.size()) {
    const char c = text[at];
    if (c == '\x01') {
      // A counting pass leaves the state as it is.
      const bool copy = apply && state != CsvState::AfterQuote;
      if (copy && state == CsvState::FieldStart) state = CsvState::Unquoted;
      controlSequence(copy);
      continue;
    }
    ++at;
    // Carriage returns are dropped everywhere. A line feed inside quotes is stored back as "\r\n".
    if (c == '\r') continue;
    bool rowEnds = false;
    switch (state) {
      case CsvState::FieldStart:
        if (c == '"') {
          state = CsvState::InQuotes;
        } else if (c == ',') {
          store();
          nextField();
        } else if (c == '\n') {
          rowEnds = true;
        } else if (apply) {
          value += c;
          state = CsvState::Unquoted;
        }
        break;
      case CsvState::InQuotes:
        if (c == '"' && at < text.size() && text[at] == '"') {
          value += '"';
          ++at;
        } else if (c == '"') {
          // Stored at the closing quote, so any text between that quote and the next comma is
          // lost.
          store();
          state = CsvState::AfterQuote;
        } else if (c == '\n') {
          value += "\r\n";
        } else {
          value += c;
        }
        break;
      case CsvState::Unquoted:
        if (c == ',') {
          store();
          nextField();
        } else if (c == '\n') {
          store();
          rowEnds = true;
        } else if (c != '"') {
          value += c;
        }
        break;
      case CsvState::AfterQuote:
        if (c == ',') {
          nextField();
        } else if (c == '\n') {
          rowEnds = true;
        }
        break;
    }
    if (rowEnds) {
      ++data;
      // Rows start at 0 and only grow, so a limit of 0 or less never matches and every row is
      // read.
      if (++rows == limit) return rows;
      field = 0;
      value.clear();
      state = CsvState::FieldStart;
    }
  }
  // A last row without a line break counts; a field still unquoted is not stored.
  return rows + (state != CsvState::FieldStart || field != 0 ? 1 : 0);
}

bool Database::ExportDBTypeCsv(const std::string& path, int32_t type, int32_t first,
                               int32_t count) {
  std::string text;
  BuildDBTypeCsv(text, type, first, count);
  // Bad addresses met while building are reported, yet the file is still written.
  return ReplaceFileWith(path, text);
}

int32_t Database::ImportDBTypeCsv(const std::string& path, int32_t type, int32_t first,
                                  int32_t limit, bool apply) {
  DataReadCursor file;
  // A file that cannot be read is reported as missing and nothing is parsed.
  if (!file.LoadFile(path)) {
    std::string location = MakeProcessingPointText();
    ShowErrorWindow(true, LookupMessage(u"読み込みエラー"),
                    FormatText(LookupMessage(u"データファイル %s がありません"), path.c_str()),
                    std::move(location));
    return 0;
  }
  // The view covers the whole buffer; ParseDBTypeCsv itself cuts it at the first 0 byte.
  const std::string_view text(reinterpret_cast<const char*>(file.buffer.data()),
                              file.buffer.size());
  return ParseDBTypeCsv(text, type, first, limit, apply);
}
