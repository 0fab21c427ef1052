// Character encodings and conversion between them. The legacy code pages are
// converted through tables built lazily from the platform's code-page service.
#include "CharCode.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Windows/ApiTable.h"

CharCodeState CurrentCharCodeState = {0, 0, 0};

namespace {

constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();
constexpr unsigned kMbErrInvalidChars = 0x00000008;

// Forward: character code -> UTF-16 unit; reverse: UTF-16 unit -> character
// code. 0 means no mapping.
struct CodePageTable {
  // Built once, under a lock: two threads filling the same table at once race.
  std::once_flag built;
  uint16_t forward[65536];
  uint16_t reverse[65536];
  // Every byte 1 to 127 maps to the same code point.
  bool asciiSame;
};

CodePageTable table932;
CodePageTable table936;
CodePageTable table949;
CodePageTable table950;
CodePageTable table1252;
CodePageTable table32764;

bool IsShiftJisLead(unsigned byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsUnicode(CharEncoding encoding) {
  switch (encoding) {
    case 1200: case 1201: case 32766: case 32767: case 65001:
      return true;
    default:
      return false;
  }
}

// One platform conversion of a terminated byte string; 0 when refused.
int ConvertWithPlatform(unsigned codePage, const char* bytes, char16_t* out) {
  EnsureApiTableLoaded();
  if (gApiTable.MultiByteToWideChar == nullptr) return 0;
  return gApiTable.MultiByteToWideChar(codePage, kMbErrInvalidChars, bytes, -1, out, 8);
}

void BuildSingleByteTable(CodePageTable& table) {
  for (int byte = 0; byte < 256; ++byte) {
    const char bytes[2] = {static_cast<char>(byte), 0};
    char16_t out[8] = {};
    if (ConvertWithPlatform(1252, bytes, out) != 0) {
      table.forward[byte] = out[0];
      table.reverse[out[0]] = static_cast<uint16_t>(byte);
    }
  }
}

// Codes are visited in increasing order, so a character reachable from several
// codes keeps the highest of them in the reverse table.
void BuildDoubleByteTable(CodePageTable& table, unsigned codePage) {
  for (int code = 0; code < 65536; ++code) {
    char bytes[3] = {};
    if (code <= 255) {
      bytes[0] = static_cast<char>(code);
    } else {
      if (codePage == 932 ? !IsShiftJisLead(code >> 8) : (code & 0xFF) == 0) continue;
      bytes[0] = static_cast<char>(code >> 8);
      bytes[1] = static_cast<char>(code & 0xFF);
    }
    char16_t out[8] = {};
    int result = ConvertWithPlatform(codePage, bytes, out);
    if (codePage == 932 ? result == 0 : result != 2) continue;
    table.forward[code] = out[0];
    table.reverse[out[0]] = static_cast<uint16_t>(code);
  }
}

void BuildWesternEuroTable(CodePageTable& table) {
  BuildSingleByteTable(table);
  // The ISO-8859-15 positions decode to their new characters and encode from
  // them; the Latin-1 characters they replace still encode to the same bytes.
  static const uint16_t kEuroPositions[][2] = {
      {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
      {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
  };
  for (const auto& position : kEuroPositions) {
    table.forward[position[0]] = position[1];
    table.reverse[position[1]] = position[0];
  }
}

void BuildCodePageTable(CharEncoding encoding, CodePageTable& table) {
  switch (encoding) {
    case 1252: BuildSingleByteTable(table); break;
    case 32764: BuildWesternEuroTable(table); break;
    default: BuildDoubleByteTable(table, static_cast<unsigned>(encoding)); break;
  }
  table.asciiSame = true;
  for (unsigned byte = 1; byte < 0x80; ++byte) table.asciiSame = table.asciiSame && table.forward[byte] == byte;
}

CodePageTable* FindTable(CharEncoding encoding) {
  switch (encoding) {
    case 932: return &table932;
    case 936: return &table936;
    case 949: return &table949;
    case 950: return &table950;
    case 1252: return &table1252;
    case 32764: return &table32764;
    default: return nullptr;
  }
}

// The table of a table-backed encoding, built on first use; null otherwise.
const CodePageTable* GetTable(CharEncoding encoding) {
  CodePageTable* table = FindTable(encoding);
  if (table != nullptr) std::call_once(table->built, BuildCodePageTable, encoding, std::ref(*table));
  return table;
}

uint32_t Read16(const uint8_t* bytes, bool bigEndian) {
  return bigEndian ? (bytes[0] << 8 | bytes[1]) : (bytes[0] | bytes[1] << 8);
}

uint32_t Read32(const uint8_t* bytes, bool bigEndian) {
  return bigEndian ? (uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3])
                   : (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24);
}

// The least value each length may hold, so that every character has one form.
constexpr uint32_t kUtf8LeastValue[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

// A decoded character of `length` bytes in its shortest form and no surrogate.
constexpr bool IsWellFormedUtf8Code(uint32_t code, int length) {
  return code >= kUtf8LeastValue[length] && (code < 0xD800 || code > 0xDFFF);
}

constexpr int Utf8LengthFromLead(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 0;
}

// Reads one character from at most limit bytes. Returns its code; *bytes is the
// unit size at the terminator, and 0 when the text ends here: an undecodable
// byte, an unsupported encoding, or a character cut by the terminator or the
// limit. A lead byte never takes the terminator as its trail, so nothing past
// the terminator or the length is read.
template <CharEncoding Encoding>
inline uint32_t ReadCharAs(const uint8_t* text, size_t limit, int* bytes) {
  *bytes = 0;
  if constexpr (Encoding == 1200 || Encoding == 1201) {
    constexpr bool big = Encoding == 1201;
    if (limit < 2) return 0;
    uint32_t unit = Read16(text, big);
    if (unit == 0) {
      *bytes = 2;
      return 0;
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
      *bytes = 2;
      return unit;
    }
    if (limit < 4) return 0;
    uint32_t next = Read16(text + 2, big);
    if (next == 0) return 0;
    *bytes = 4;
    return ((unit & 0x3FF) << 10 | (next & 0x3FF)) + 0x10000;
  } else if constexpr (Encoding == 32766 || Encoding == 32767) {
    if (limit < 4) return 0;
    *bytes = 4;
    return Read32(text, Encoding == 32767);
  } else {
    if (limit < 1) return 0;
    uint8_t lead = text[0];
    if (lead == 0) {
      *bytes = 1;
      return 0;
    }
    int length = 1;
    if constexpr (Encoding == 932) {
      length = IsShiftJisLead(lead) ? 2 : 1;
    } else if constexpr (Encoding == 936 || Encoding == 949 || Encoding == 950) {
      length = lead >= 0x80 ? 2 : 1;
    } else if constexpr (Encoding == 65001) {
      length = Utf8LengthFromLead(lead);
      if (length == 0) return 0;
    }
    if (length == 1) {
      *bytes = 1;
      return lead;
    }
    if (limit < static_cast<size_t>(length)) return 0;
    for (int i = 1; i < length; ++i) {
      if (text[i] == 0) return 0;
    }
    if constexpr (Encoding == 65001) {
      // Payload bits of the lead, then six bits of each following byte. A
      // byte that is no continuation, an overlong form or a surrogate is not
      // UTF-8: it ends the text like a bad lead, so "\xC0\xAE" is never a '.'
      // to one reader and something else to another.
      uint32_t code = lead & (0x7Fu >> length);
      for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (text[i] & 0x3F);
      }
      if (!IsWellFormedUtf8Code(code, length)) return 0;
      *bytes = length;
      return code;
    } else {
      *bytes = 2;
      return uint32_t{lead} << 8 | text[1];
    }
  }
}

uint32_t ReadCharLimited(const void* text, CharEncoding encoding, size_t limit, int* bytes) {
  const auto* data = static_cast<const uint8_t*>(text);
  switch (encoding) {
    case 932: return ReadCharAs<932>(data, limit, bytes);
    case 936: return ReadCharAs<936>(data, limit, bytes);
    case 949: return ReadCharAs<949>(data, limit, bytes);
    case 950: return ReadCharAs<950>(data, limit, bytes);
    case 1252: return ReadCharAs<1252>(data, limit, bytes);
    case 32764: return ReadCharAs<32764>(data, limit, bytes);
    case 32765: return ReadCharAs<32765>(data, limit, bytes);
    case 65001: return ReadCharAs<65001>(data, limit, bytes);
    case 1200: return ReadCharAs<1200>(data, limit, bytes);
    case 1201: return ReadCharAs<1201>(data, limit, bytes);
    case 32766: return ReadCharAs<32766>(data, limit, bytes);
    case 32767: return ReadCharAs<32767>(data, limit, bytes);
    default:
      *bytes = 0;
      return 0;
  }
}

void Write16(uint8_t* out, uint32_t unit, bool bigEndian) {
  out[bigEndian ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
  out[bigEndian ? 1 : 0] = static_cast<uint8_t>(unit);
}

void Write32(uint8_t* out, uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    out[bigEndian ? 3 - i : i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Encodes one character into out (at least 8 bytes); -> its bytes, 0 when the
// encoding cannot hold it.
template <CharEncoding Encoding>
inline int EncodeCharAs(uint32_t code, uint8_t* out) {
  if constexpr (Encoding == 932 || Encoding == 936 || Encoding == 949 || Encoding == 950) {
    if (code < 256) {
      out[0] = static_cast<uint8_t>(code);
      return 1;
    }
    out[0] = static_cast<uint8_t>(code >> 8);
    out[1] = static_cast<uint8_t>(code);
    return 2;
  } else if constexpr (Encoding == 1252 || Encoding == 32764 || Encoding == 32765) {
    out[0] = static_cast<uint8_t>(code);
    return 1;
  } else if constexpr (Encoding == 1200 || Encoding == 1201) {
    constexpr bool big = Encoding == 1201;
    if (code > 0x10FFFF) return 0;
    if (code < 0x10000) {
      Write16(out, code, big);
      return 2;
    }
    Write16(out, 0xD800 | (code - 0x10000) >> 10, big);
    Write16(out + 2, 0xDC00 | (code & 0x3FF), big);
    return 4;
  } else if constexpr (Encoding == 32766 || Encoding == 32767) {
    Write32(out, code, Encoding == 32767);
    return 4;
  } else if constexpr (Encoding == 65001) {
    // A surrogate has no UTF-8 form the reader would take back.
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code < 0x80) {
      out[0] = static_cast<uint8_t>(code);
      return 1;
    }
    int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : code < 0x200000 ? 4
               : code < 0x4000000 ? 5 : code <= 0x7FFFFFFF ? 6 : 0;
    if (length == 0) return 0;
    static constexpr uint8_t kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (int i = length - 1; i > 0; --i) {
      out[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
      code >>= 6;
    }
    out[0] = static_cast<uint8_t>(kLeadMarks[length] | code);
    return length;
  } else {
    return 0;
  }
}

int EncodeChar(uint32_t code, CharEncoding encoding, uint8_t* out) {
  switch (encoding) {
    case 932: return EncodeCharAs<932>(code, out);
    case 936: return EncodeCharAs<936>(code, out);
    case 949: return EncodeCharAs<949>(code, out);
    case 950: return EncodeCharAs<950>(code, out);
    case 1252: return EncodeCharAs<1252>(code, out);
    case 32764: return EncodeCharAs<32764>(code, out);
    case 32765: return EncodeCharAs<32765>(code, out);
    case 65001: return EncodeCharAs<65001>(code, out);
    case 1200: return EncodeCharAs<1200>(code, out);
    case 1201: return EncodeCharAs<1201>(code, out);
    case 32766: return EncodeCharAs<32766>(code, out);
    case 32767: return EncodeCharAs<32767>(code, out);
    default: return 0;
  }
}

size_t SourceLimit(int sourceLength, int unitSize) {
  return sourceLength < 0 ? kNoLimit : static_cast<size_t>(sourceLength) * unitSize;
}

// Where text of byte units ends: at its terminator or its length, whichever
// comes first, so nothing beyond either is read. An empty text may come
// without any bytes at all (a null pointer).
size_t SingleByteTextEnd(const uint8_t* source, int sourceLength) {
  if (sourceLength == 0) return 0;
  const char* text = reinterpret_cast<const char*>(source);
  return sourceLength < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(sourceLength));
}

// The number of ASCII bytes (below 0x80) that open the sixteen bytes at text.
int AsciiPrefix16(const uint8_t* text) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
  return high == 0 ? 16 : std::countr_zero(high);
#else
  int count = 0;
  while (count < 16 && text[count] < 0x80) ++count;
  return count;
#endif
}

// Sixteen bytes to sixteen little-endian 16-bit units, each byte's own value.
void WidenAscii16(const uint8_t* text, uint8_t* out) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(bytes, zero));
#else
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = text[i];
    out[2 * i + 1] = 0;
  }
#endif
}

// Same encoding: code units are copied without decoding.
int CopyUnits(const uint8_t* source, int sourceLength, uint8_t* destination,
              size_t destinationSize, int unitSize) {
  size_t limitUnits = sourceLength < 0 ? kNoLimit : static_cast<size_t>(sourceLength);
  size_t roomUnits = kNoLimit;
  if (destination != nullptr) {
    if (destinationSize < static_cast<size_t>(unitSize)) return 0;
    roomUnits = destinationSize / unitSize - 1;
  }
  size_t copied = 0;
  for (; copied < limitUnits; ++copied) {
    const uint8_t* unit = source + copied * unitSize;
    bool zero = true;
    for (int i = 0; i < unitSize; ++i) zero = zero && unit[i] == 0;
    if (zero) break;
    if (destination != nullptr) {
      if (copied >= roomUnits) break;
      std::memcpy(destination + copied * unitSize, unit, unitSize);
    }
  }
  if (destination != nullptr) std::memset(destination + copied * unitSize, 0, unitSize);
  return static_cast<int>((copied + 1) * unitSize);
}

// Destination encodings of the direct routines: code point -> bytes, 0 = dropped.
template <CharEncoding Destination>
inline int EncodeDirect(uint32_t codePoint, uint8_t* out, const CodePageTable* destinationTable) {
  if constexpr (Destination == 932) {
    if (codePoint > 0xFFFF) return 0;
    uint32_t code = destinationTable->reverse[codePoint];
    if (code == 0) return 0;
    return EncodeCharAs<932>(code, out);
  } else if constexpr (Destination == 32765) {
    if (codePoint > 255) return 0;
    out[0] = static_cast<uint8_t>(codePoint);
    return 1;
  } else {
    return EncodeCharAs<Destination>(codePoint, out);
  }
}

// The direct routine of one pair of {932, 1200, 1201, 32765, 32766, 32767, 65001},
// from `position` in the source with `written` bytes already in the destination.
// A character that does not fit beside the terminator is skipped, so a later,
// shorter one may still be written.
template <CharEncoding Source, CharEncoding Destination>
int ConvertDirectFrom(const uint8_t* source, size_t limit, uint8_t* destination,
                      size_t destinationSize, size_t position, size_t written) {
  constexpr int terminator = (Destination == 1200 || Destination == 1201) ? 2
                             : (Destination == 32766 || Destination == 32767) ? 4 : 1;
  const CodePageTable* sourceTable = Source == 932 ? GetTable(932) : nullptr;
  const CodePageTable* destinationTable = Destination == 932 ? GetTable(932) : nullptr;
  for (;;) {
    int bytes = 0;
    uint32_t code = ReadCharAs<Source>(source + position, limit - position, &bytes);
    if (code == 0) break;
    position += bytes;
    // A Shift-JIS character's code point is its table entry; an unmapped one
    // becomes 0 and is written as a zero unit.
    if constexpr (Source == 932) code = sourceTable->forward[code];
    uint8_t encoded[8];
    int length = EncodeDirect<Destination>(code, encoded, destinationTable);
    if (length == 0) continue;
    if (destination != nullptr) {
      if (written + length + terminator > destinationSize) continue;
      std::memcpy(destination + written, encoded, length);
    }
    written += length;
  }
  if (destination != nullptr) std::memset(destination + written, 0, terminator);
  return static_cast<int>(written + terminator);
}

template <CharEncoding Source, CharEncoding Destination>
int ConvertDirect(const uint8_t* source, int sourceLength, uint8_t* destination,
                  size_t destinationSize) {
  constexpr int sourceUnit = (Source == 1200 || Source == 1201) ? 2
                             : (Source == 32766 || Source == 32767) ? 4 : 1;
  constexpr int terminator = (Destination == 1200 || Destination == 1201) ? 2
                             : (Destination == 32766 || Destination == 32767) ? 4 : 1;
  if (destination != nullptr && destinationSize < terminator) return 0;
  return ConvertDirectFrom<Source, Destination>(source, SourceLimit(sourceLength, sourceUnit),
                                                destination, destinationSize, 0, 0);
}

// Lengths 1 to 4 of UTF-8 characters by their lead byte; 0 for anything else
// (a trail byte, 5 and 6-byte leads, 0xFE and 0xFF).
constexpr auto kUtf8ShortLengths = [] {
  std::array<uint8_t, 256> lengths{};
  for (int lead = 0; lead < 256; ++lead) {
    const int length = Utf8LengthFromLead(static_cast<uint8_t>(lead));
    lengths[lead] = static_cast<uint8_t>(length <= 4 ? length : 0);
  }
  return lengths;
}();

// UTF-8 to UTF-16LE as ConvertDirect<65001, 1200> converts it, faster. The
// text ends at its terminator or its length, whichever comes first, so nothing
// beyond either is read. Characters of up to four bytes are decoded from four
// bytes read at once, without branching on their length, as long as four
// bytes are left; runs of ASCII go sixteen bytes at a time. While the
// destination has room for whatever the next sixteen source bytes can become,
// no character can be skipped for lack of room; the plain loop does the rest,
// and the characters it alone handles (5 and 6-byte forms, bad leads).
int ConvertUtf8ToUtf16Fast(const uint8_t* source, int sourceLength, uint8_t* destination,
                           size_t destinationSize) {
  constexpr size_t kTerminator = 2;
  constexpr size_t kBlock = 16;
  static constexpr uint32_t kLeadMasks[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  if (destination != nullptr && destinationSize < kTerminator) return 0;
  const size_t limit = SourceLimit(sourceLength, 1);
  const size_t end = SingleByteTextEnd(source, sourceLength);
  size_t position = 0;
  size_t written = 0;
  auto put = [&](uint32_t unit) {
    if (destination != nullptr) {
      destination[written] = static_cast<uint8_t>(unit);
      destination[written + 1] = static_cast<uint8_t>(unit >> 8);
    }
    written += 2;
  };
  int asciiStreak = 0;
  while (end - position >= 4) {
    // Up to sixteen source bytes give at most 32 bytes.
    if (destination != nullptr && destinationSize - written < 2 * kBlock + kTerminator) break;
    // Only after a few ASCII characters in a row is a run worth looking for.
    if (asciiStreak >= 4 && end - position >= kBlock &&
        AsciiPrefix16(source + position) == static_cast<int>(kBlock)) {
      if (destination != nullptr) WidenAscii16(source + position, destination + written);
      position += kBlock;
      written += 2 * kBlock;
      continue;
    }
    const uint8_t* at = source + position;
    const uint8_t lead = at[0];
    const int length = kUtf8ShortLengths[lead];
    if (length == 0) break;
    // Payload bits of the lead, then six bits of each following byte; the
    // bytes beyond the character are shifted out.
    const uint32_t bits = (lead & kLeadMasks[length]) << 18 | (at[1] & 0x3Fu) << 12 |
                          (at[2] & 0x3Fu) << 6 | (at[3] & 0x3Fu);
    const uint32_t code = bits >> (6 * (4 - length));
    // What is not well-formed ends the text: the plain loop stops at it.
    bool continued = true;
    for (int i = 1; i < length; ++i) continued = continued && (at[i] & 0xC0) == 0x80;
    if (!continued || !IsWellFormedUtf8Code(code, length)) break;
    position += static_cast<size_t>(length);
    asciiStreak = length == 1 ? asciiStreak + 1 : 0;
    if (code < 0x10000) {
      put(code);
    } else if (code <= 0x10FFFF) {
      put(0xD800 | (code - 0x10000) >> 10);
      put(0xDC00 | (code & 0x3FF));
    }
  }
  return ConvertDirectFrom<65001, 1200>(source, limit, destination, destinationSize, position,
                                        written);
}

using DirectRoutine = int (*)(const uint8_t*, int, uint8_t*, size_t);

template <CharEncoding Source>
DirectRoutine FindDirectRoutineFrom(CharEncoding destination) {
  switch (destination) {
    case 932: return &ConvertDirect<Source, 932>;
    case 1200: return &ConvertDirect<Source, 1200>;
    case 1201: return &ConvertDirect<Source, 1201>;
    case 32765: return &ConvertDirect<Source, 32765>;
    case 32766: return &ConvertDirect<Source, 32766>;
    case 32767: return &ConvertDirect<Source, 32767>;
    case 65001: return &ConvertDirect<Source, 65001>;
    default: return nullptr;
  }
}

DirectRoutine FindDirectRoutine(CharEncoding source, CharEncoding destination) {
  switch (source) {
    case 932: return FindDirectRoutineFrom<932>(destination);
    case 1200: return FindDirectRoutineFrom<1200>(destination);
    case 1201: return FindDirectRoutineFrom<1201>(destination);
    case 32765: return FindDirectRoutineFrom<32765>(destination);
    case 32766: return FindDirectRoutineFrom<32766>(destination);
    case 32767: return FindDirectRoutineFrom<32767>(destination);
    case 65001: return FindDirectRoutineFrom<65001>(destination);
    default: return nullptr;
  }
}

// CodeCharConvert with both tables at hand (null for an encoding without one).
uint32_t ConvertCode(uint32_t code, CharEncoding source, const CodePageTable* sourceTable,
                     CharEncoding destination, const CodePageTable* destinationTable) {
  if (source == destination) return code;
  if (sourceTable != nullptr) {
    if (destination == 32765) return code < 256 ? code : 0;
    if (code > 0xFFFF) return 0;
    uint32_t unit = sourceTable->forward[code];
    if (destinationTable != nullptr) return destinationTable->reverse[unit];
    return IsUnicode(destination) ? unit : 0;
  }
  if (IsUnicode(source)) {
    if (destinationTable != nullptr) return code > 0xFFFF ? 0 : destinationTable->reverse[code];
    if (IsUnicode(destination)) return code;
    if (destination == 32765) return code < 256 ? code : 0;
    return 0;
  }
  if (source == 32765) return code;
  return 0;
}

// Every other pair: read, convert and write one character at a time; the loop
// ends at the first character that does not fit beside the terminator.
// From `position` in the source with `written` bytes already in the
// destination, which has room for the terminator.
int ConvertGeneralFrom(const uint8_t* source, size_t limit, CharEncoding sourceEncoding,
                       uint8_t* destination, size_t destinationSize, CharEncoding destinationEncoding,
                       size_t position, size_t written) {
  const CodePageTable* sourceTable = GetTable(sourceEncoding);
  const CodePageTable* destinationTable = GetTable(destinationEncoding);
  uint8_t encoded[8];
  const int terminator = EncodeChar(0, destinationEncoding, encoded);
  for (;;) {
    if (destination != nullptr && destinationSize - written <= static_cast<size_t>(terminator)) {
      break;
    }
    int bytes = 0;
    uint32_t code = ReadCharLimited(source + position, sourceEncoding, limit - position, &bytes);
    if (code == 0) break;
    position += bytes;
    code = ConvertCode(code, sourceEncoding, sourceTable, destinationEncoding, destinationTable);
    if (code == 0) continue;
    int length = EncodeChar(code, destinationEncoding, encoded);
    if (length == 0) continue;
    if (destination != nullptr) {
      if (written + length + terminator > destinationSize) break;
      std::memcpy(destination + written, encoded, length);
    }
    written += length;
  }
  if (destination != nullptr) std::memset(destination + written, 0, terminator);
  return static_cast<int>(written + terminator);
}

int ConvertGeneral(const uint8_t* source, int sourceLength, CharEncoding sourceEncoding,
                   uint8_t* destination, size_t destinationSize, CharEncoding destinationEncoding) {
  uint8_t encoded[8];
  const int terminator = EncodeChar(0, destinationEncoding, encoded);
  if (terminator == 0) return 0;
  if (destination != nullptr && destinationSize < static_cast<size_t>(terminator)) return 0;
  const int sourceUnit = CodeUnitSize(sourceEncoding);
  return ConvertGeneralFrom(source, SourceLimit(sourceLength, sourceUnit < 1 ? 1 : sourceUnit),
                            sourceEncoding, destination, destinationSize, destinationEncoding, 0, 0);
}

// 936, 949 and 950 to UTF-8 as ConvertGeneral converts them, faster: a lead
// byte from 0x80 up and its trail through the table, straight into UTF-8,
// characters that have no code point dropped, runs of ASCII sixteen bytes at
// a time where the table leaves it as it is. While the destination has room
// for the longest character and the terminator no character can end the text
// for lack of room; the general loop does the rest, and the last byte before
// the end (a lead there is cut by the terminator or the length).
int ConvertDoubleByteToUtf8Fast(const uint8_t* source, int sourceLength, CharEncoding sourceEncoding,
                                uint8_t* destination, size_t destinationSize) {
  constexpr size_t kTerminator = 1;
  // The longest character (3 bytes) and the terminator, with the one byte the
  // general loop keeps free beyond them.
  constexpr size_t kRoom = 5;
  constexpr size_t kBlock = 16;
  if (destination != nullptr && destinationSize < kTerminator) return 0;
  const CodePageTable& table = *GetTable(sourceEncoding);
  const size_t limit = SourceLimit(sourceLength, 1);
  const size_t end = SingleByteTextEnd(source, sourceLength);
  size_t position = 0;
  size_t written = 0;
  auto room = [&](size_t need) { return destination == nullptr || destinationSize - written >= need; };
  // Both bytes of a pair lie before the end, so neither is 0.
  while (end - position >= 2 && room(kRoom)) {
    const uint8_t lead = source[position];
    if (lead < 0x80 && table.asciiSame) {
      if (end - position >= kBlock && room(kBlock + kRoom) &&
          AsciiPrefix16(source + position) == static_cast<int>(kBlock)) {
        if (destination != nullptr) std::memcpy(destination + written, source + position, kBlock);
        position += kBlock;
        written += kBlock;
        continue;
      }
      if (destination != nullptr) destination[written] = lead;
      ++position;
      ++written;
      continue;
    }
    uint32_t unit = 0;
    if (lead < 0x80) {
      unit = table.forward[lead];
      ++position;
    } else {
      unit = table.forward[uint32_t{lead} << 8 | source[position + 1]];
      position += 2;
    }
    if (unit == 0) continue;
    if (unit < 0x80) {
      if (destination != nullptr) destination[written] = static_cast<uint8_t>(unit);
      written += 1;
    } else if (unit < 0x800) {
      if (destination != nullptr) {
        destination[written] = static_cast<uint8_t>(0xC0 | unit >> 6);
        destination[written + 1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
      }
      written += 2;
    } else {
      if (destination != nullptr) {
        destination[written] = static_cast<uint8_t>(0xE0 | unit >> 12);
        destination[written + 1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
        destination[written + 2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
      }
      written += 3;
    }
  }
  return ConvertGeneralFrom(source, limit, sourceEncoding, destination, destinationSize, CharCodeUtf8, position,
                            written);
}

}  // namespace

void InitDefaultCodes() {
  if (CurrentCharCodeState.charSet != 0) return;
  EnsureApiTableLoaded();
  CurrentCharCodeState.wideCode = 1200;
  unsigned oemCodePage = gApiTable.GetOEMCP != nullptr ? gApiTable.GetOEMCP() : 932;
  CharEncoding charCode = 932;
  switch (oemCodePage) {
    case 936: case 949: case 950: case 1252: case 32764:
      charCode = static_cast<CharEncoding>(oemCodePage);
      break;
    default:
      break;
  }
  SetCharCode(charCode);
}

int SetCharCode(CharEncoding encoding) {
  CurrentCharCodeState.charCode = encoding;
  switch (encoding) {
    case 932: CurrentCharCodeState.charSet = 1; break;
    case 949: CurrentCharCodeState.charSet = 2; break;
    case 950: CurrentCharCodeState.charSet = 3; break;
    case 936: CurrentCharCodeState.charSet = 4; break;
    case 1252: CurrentCharCodeState.charSet = 5; break;
    case 32764: CurrentCharCodeState.charSet = 6; break;
    case 65001: CurrentCharCodeState.charSet = 7; break;
    default:
      if (CurrentCharCodeState.charSet == 0) CurrentCharCodeState.charSet = 1;
      break;
  }
  if (CurrentCharCodeState.wideCode == 0) CurrentCharCodeState.wideCode = 1200;
  return 0;
}

int GetCurrentCharSet() { return CurrentCharCodeState.charSet; }

CharEncoding GetCurrentCharCode() {
  if (CurrentCharCodeState.charCode == 0) InitDefaultCodes();
  return CurrentCharCodeState.charCode;
}

CharEncoding GetCurrentWideCode() {
  if (CurrentCharCodeState.wideCode == 0) InitDefaultCodes();
  return CurrentCharCodeState.wideCode;
}

int CodeUnitSize(CharEncoding encoding) {
  switch (encoding) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001:
      return 1;
    case 1200: case 1201:
      return 2;
    case 32766: case 32767:
      return 4;
    default:
      return -1;
  }
}

int CodeCharBytes(CharEncoding encoding, const void* string) {
  int unitSize = CodeUnitSize(encoding);
  if (unitSize < 0) return -1;
  const auto* text = static_cast<const uint8_t*>(string);
  int length = unitSize;
  switch (encoding) {
    case 932: length = IsShiftJisLead(text[0]) ? 2 : 1; break;
    case 936: case 949: case 950: length = text[0] >= 0x80 ? 2 : 1; break;
    case 65001:
      length = Utf8LengthFromLead(text[0]);
      if (length == 0) return -1;
      break;
    case 1200: case 1201: {
      uint32_t unit = Read16(text, encoding == 1201);
      length = unit >= 0xD800 && unit <= 0xDBFF ? 4 : 2;
      break;
    }
    default: break;
  }
  // A character cut by the terminator ends at the terminator, so a caller that
  // steps by this size never passes it.
  for (int offset = unitSize; offset < length; offset += unitSize) {
    bool zero = true;
    for (int i = 0; i < unitSize; ++i) zero = zero && text[offset + i] == 0;
    if (zero) return offset;
  }
  return length;
}

int CodeCharBytesAt(const void* string, CharEncoding encoding) {
  return CodeCharBytes(encoding, string);
}

uint32_t CodeReadChar(const void* string, CharEncoding encoding, int* outBytes) {
  int bytes = 0;
  uint32_t code = ReadCharLimited(string, encoding, kNoLimit, &bytes);
  if (outBytes != nullptr) *outBytes = bytes;
  return code;
}

uint32_t CodeReadCharCounted(const void* string, CharEncoding encoding, int* outBytes,
                             int* counter) {
  int bytes = 0;
  uint32_t code = ReadCharLimited(string, encoding, kNoLimit, &bytes);
  if (outBytes != nullptr) *outBytes = bytes;
  if (counter != nullptr && bytes > 0) *counter += bytes / CodeUnitSize(encoding);
  return code;
}

int CodeWriteChar(uint32_t code, CharEncoding encoding, void* output, size_t size) {
  uint8_t encoded[8];
  int length = EncodeChar(code, encoding, encoded);
  if (length == 0 || static_cast<size_t>(length) > size) return 0;
  if (output != nullptr) std::memcpy(output, encoded, length);
  return length;
}

int CodeWriteCharUnbounded(uint32_t code, CharEncoding encoding, void* output) {
  return CodeWriteChar(code, encoding, output, kNoLimit);
}

uint32_t CodeCharConvert(uint32_t code, CharEncoding source, CharEncoding destination) {
  return ConvertCode(code, source, GetTable(source), destination, GetTable(destination));
}

namespace {

int ConvertString(const void* source, int sourceLength, CharEncoding sourceEncoding,
                  void* destination, size_t destinationSize, CharEncoding destinationEncoding,
                  bool fast) {
  GetTable(sourceEncoding);
  GetTable(destinationEncoding);
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  if (sourceEncoding == destinationEncoding) {
    int unitSize = CodeUnitSize(sourceEncoding);
    if (unitSize < 0) return -1;
    return CopyUnits(from, sourceLength, to, destinationSize, unitSize);
  }
  if (fast && sourceEncoding == CharCodeUtf8 && destinationEncoding == CharCodeUtf16LE) {
    return ConvertUtf8ToUtf16Fast(from, sourceLength, to, destinationSize);
  }
  if (fast && destinationEncoding == CharCodeUtf8 &&
      (sourceEncoding == 936 || sourceEncoding == 949 || sourceEncoding == 950)) {
    return ConvertDoubleByteToUtf8Fast(from, sourceLength, sourceEncoding, to, destinationSize);
  }
  if (DirectRoutine routine = FindDirectRoutine(sourceEncoding, destinationEncoding)) {
    return routine(from, sourceLength, to, destinationSize);
  }
  return ConvertGeneral(from, sourceLength, sourceEncoding, to, destinationSize,
                        destinationEncoding);
}

// Characters up to the terminator or the first undecodable one into out
// (null: only counted); -> their number. One-byte encodings that keep ASCII
// as itself take runs of it without decoding when fast.
int DecodeToCodes(const void* string, CharEncoding encoding, int32_t* out, bool fast) {
  const auto* text = static_cast<const uint8_t*>(string);
  const bool asciiRuns = fast && CodeUnitSize(encoding) == 1;
  int count = 0;
  for (;;) {
    if (asciiRuns) {
      while (*text != 0 && *text < 0x80) {
        if (out != nullptr) out[count] = *text;
        ++text;
        ++count;
      }
    }
    int bytes = 0;
    uint32_t code = ReadCharLimited(text, encoding, kNoLimit, &bytes);
    if (code == 0) break;
    if (out != nullptr) out[count] = static_cast<int32_t>(code);
    text += bytes;
    ++count;
  }
  if (out != nullptr) out[count] = 0;
  return count;
}

}  // namespace

int CodeStrConvert(const void* source, int sourceLength, CharEncoding sourceEncoding,
                   void* destination, size_t destinationSize, CharEncoding destinationEncoding) {
  return ConvertString(source, sourceLength, sourceEncoding, destination, destinationSize,
                       destinationEncoding, true);
}

int CodeStrConvertPlain(const void* source, int sourceLength, CharEncoding sourceEncoding,
                        void* destination, size_t destinationSize,
                        CharEncoding destinationEncoding) {
  return ConvertString(source, sourceLength, sourceEncoding, destination, destinationSize,
                       destinationEncoding, false);
}

int CodeStrCharCount(const void* string, CharEncoding encoding) {
  const auto* text = static_cast<const uint8_t*>(string);
  int count = 0;
  for (;;) {
    int bytes = 0;
    if (ReadCharLimited(text, encoding, kNoLimit, &bytes) == 0) return count;
    text += bytes;
    ++count;
  }
}

const void* CodeStrCharPtr(const void* string, CharEncoding encoding, int index) {
  if (index < 0) return nullptr;
  const auto* text = static_cast<const uint8_t*>(string);
  for (int current = 0;; ++current) {
    int bytes = 0;
    uint32_t code = ReadCharLimited(text, encoding, kNoLimit, &bytes);
    if (bytes == 0) return nullptr;
    if (current == index) return text;
    if (code == 0) return nullptr;
    text += bytes;
  }
}

int CodeStrToCodeArray(const void* string, CharEncoding encoding, int32_t* outArray) {
  return 4 * (DecodeToCodes(string, encoding, outArray, true) + 1);
}

int CodeStrToCodeArrayPlain(const void* string, CharEncoding encoding, int32_t* outArray) {
  return 4 * (DecodeToCodes(string, encoding, outArray, false) + 1);
}
