/*
 * Checks whether a Vorbis identification packet and setup packet can be decoded, reading each
 * field in the order the packets store it and returning false at the first unsound or truncated
 * one. One BitReader carries the bit cursor through every reader in turn, so each must consume
 * exactly its own fields before the next starts. The setup is walked as codebooks, then a list of
 * 16-bit values that must be zero, then floors, residues, mappings, modes and a final framing bit.
 * Later sections are checked against what earlier ones recorded: books by number against the
 * Codebook table, mapping limits against the floor and residue counts and the channel count.
 */
#include "Sound/VorbisSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Vorbis packs its header fields from the low bit of each byte up.
class BitReader {
 public:
  // size is in bytes, while the cursor counts bits from the first byte's lowest bit.
  BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  // Reads up to 32 bits; false when the packet ends first.
  bool Read(int bits, uint32_t* value) {
    uint32_t result = 0;
    // The check comes before any bit is taken, so a failed read moves no cursor and leaves value
    // untouched.
    if (uint64_t(bits) > Remaining()) return false;
    for (int i = 0; i < bits; ++i, ++position_) {
      // position_ >> 3 picks the byte and position_ & 7 the bit in it: position 10 reads bit 2 of
      // byte 1.
      const uint32_t bit = (bytes_[position_ >> 3] >> (position_ & 7)) & 1u;
      result |= bit << i;
    }
    *value = result;
    return true;
  }

  bool Skip(uint64_t bits) {
    if (bits > Remaining()) return false;
    position_ += bits;
    return true;
  }

  // The byte count is widened before multiplying by 8, so a large size cannot wrap.
  uint64_t Remaining() const { return uint64_t(size_) * 8 - position_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  uint64_t position_ = 0;
};

struct Codebook {
  uint32_t dimensions;
  uint32_t entries;
  uint32_t lookupType;
  bool decodable;  // its codeword lengths make a whole prefix code
  bool unused;     // no entry has a codeword
};

// Sums 2 ** -length over the used entries, in units of 2 ** -32.
class CodeSpace {
 public:
  // Callers pass a 5-bit field plus one, so length is 1 to 32: length 1 takes 2^31, half the
  // space, and length 32 takes 1.
  void Add(uint32_t length) {
    ++used_;
    taken_ += uint64_t{1} << (32 - length);
  }
  // More codewords than the lengths leave room for, or fewer than fill the
  // tree, cannot be decoded; a single codeword is the one tree left short.
  bool Whole() const { return used_ == 1 || (used_ > 1 && taken_ == uint64_t{1} << 32); }
  bool Empty() const { return used_ == 0; }

 private:
  uint64_t used_ = 0;
  // Overfull codes can push this past 2^32; at most 2^24 entries of 2^31 each is 2^55, which still
  // fits.
  uint64_t taken_ = 0;
};

// The count of significant bits: ILog(0) is 0, ILog(1) is 1, ILog(8) is 4.
int ILog(uint32_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

// value ** power, or more than limit when it exceeds it.
uint64_t PowerUpTo(uint64_t value, uint32_t power, uint64_t limit) {
  // Zero powers give 1; stopping once past limit keeps the product from overflowing for the small
  // values callers pass.
  uint64_t result = 1;
  for (uint32_t i = 0; i < power; ++i) {
    result *= value;
    if (result > limit) return limit + 1;
  }
  return result;
}

// The greatest r whose dimensions-th power does not exceed the entries.
uint64_t LookupOneValues(uint32_t entries, uint32_t dimensions) {
  // The floating estimate can miss by one either way, and the two loops correct it: for 8 entries
  // in 3 dimensions, a result of 1 is raised to 2, since 2^3 = 8 fits. With 0 entries r stays 0.
  auto r = static_cast<uint64_t>(std::floor(std::pow(double(entries), 1.0 / double(dimensions))));
  while (r > 0 && PowerUpTo(r, dimensions, entries) > entries) --r;
  while (PowerUpTo(r + 1, dimensions, entries) <= entries) ++r;
  return r;
}

bool ReadCodebook(BitReader& bits, Codebook* book) {
  uint32_t sync, ordered, value;
  // The 24-bit codebook sync pattern opens each book.
  if (!bits.Read(24, &sync) || sync != 0x564342) return false;
  if (!bits.Read(16, &book->dimensions) || !bits.Read(24, &book->entries) || !bits.Read(1, &ordered)) return false;
  CodeSpace space;
  // Unordered books store one length per entry; with the sparse flag, a 1-bit used flag precedes
  // each, and unused entries take no code space.
  if (ordered == 0) {
    uint32_t sparse;
    if (!bits.Read(1, &sparse)) return false;
    for (uint32_t i = 0; i < book->entries; ++i) {
      uint32_t used = 1;
      if (sparse != 0 && !bits.Read(1, &used)) return false;
      if (used == 0) continue;
      if (!bits.Read(5, &value)) return false;
      space.Add(value + 1);
    }
  } else {
    uint32_t length;
    if (!bits.Read(5, &length)) return false;
    // Lengths rise by one per run: codewords are at most 32 bits long.
    for (uint32_t entry = 0; entry < book->entries; ++length) {
      // Each run's count takes ILog of the entries left: 5 left gives 3 bits. Stopping at 32 keeps
      // the shift in Add from going negative, and it also ends runs of zero, which do not advance
      // entry.
      if (length >= 32 || !bits.Read(ILog(book->entries - entry), &value)) return false;
      // A run longer than the entries left is refused rather than counted past the book's end.
      if (value > book->entries - entry) return false;
      for (uint32_t i = 0; i < value; ++i) space.Add(length + 1);
      entry += value;
    }
  }
  book->decodable = space.Whole();
  book->unused = space.Empty();
  if (!bits.Read(4, &book->lookupType)) return false;
  if (book->lookupType == 0) return true;
  if (book->lookupType > 2) return false;
  uint32_t valueBits;
  // Skipped are two 32-bit values before the 4-bit value width, and one flag bit after it.
  if (!bits.Skip(64) || !bits.Read(4, &valueBits) || !bits.Skip(1)) return false;
  uint64_t values;
  if (book->lookupType == 1) {
    if (book->dimensions == 0) return false;
    values = LookupOneValues(book->entries, book->dimensions);
  } else {
    // Up to 2^24 entries times 2^16 dimensions, then times 16 bits, stays well inside 64 bits.
    values = uint64_t{book->entries} * book->dimensions;
  }
  return bits.Skip(values * (valueBits + 1));
}

bool IsScalarBook(const std::vector<Codebook>& books, uint32_t number) {
  return number < books.size() && books[number].decodable;
}

// A book that vectors are read with: it needs a dimension, entries and values.
bool IsVectorBook(const std::vector<Codebook>& books, uint32_t number) {
  return number < books.size() && books[number].decodable && books[number].dimensions >= 1 &&
         books[number].lookupType != 0;
}

bool ReadFloorZero(BitReader& bits, const std::vector<Codebook>& books) {
  uint32_t order, rate, barkMapSize, bookCount, book;
  if (!bits.Read(8, &order) || !bits.Read(16, &rate) || !bits.Read(16, &barkMapSize) || !bits.Skip(6 + 8) ||
      !bits.Read(4, &bookCount)) {
    return false;
  }
  if (order == 0 || rate == 0 || barkMapSize == 0) return false;
  // The stored count is one less than the books, hence the inclusive bound.
  for (uint32_t i = 0; i <= bookCount; ++i) {
    if (!bits.Read(8, &book) || !IsVectorBook(books, book)) return false;
  }
  return true;
}

bool ReadFloorOne(BitReader& bits, const std::vector<Codebook>& books) {
  uint32_t partitions, value;
  if (!bits.Read(5, &partitions)) return false;
  std::vector<uint32_t> partitionClass(partitions);
  uint32_t classCount = 0;
  for (uint32_t& number : partitionClass) {
    if (!bits.Read(4, &number)) return false;
    // Class numbers need not be dense: the table is sized to the largest plus one.
    classCount = std::max(classCount, number + 1);
  }
  std::vector<uint32_t> classDimensions(classCount);
  for (uint32_t i = 0; i < classCount; ++i) {
    uint32_t subclasses;
    if (!bits.Read(3, &classDimensions[i]) || !bits.Read(2, &subclasses)) return false;
    // Stored one less, so dimensions run 1 to 8.
    ++classDimensions[i];
    if (subclasses != 0 && (!bits.Read(8, &value) || !IsScalarBook(books, value))) return false;
    // A class with s subclasses names 2^s books.
    for (uint32_t j = 0; j < (1u << subclasses); ++j) {
      // Stored plus one; 0 names no book.
      if (!bits.Read(8, &value) || (value != 0 && !IsScalarBook(books, value - 1))) return false;
    }
  }
  uint32_t rangeBits;
  if (!bits.Skip(2) || !bits.Read(4, &rangeBits)) return false;
  // The curve is drawn between neighbouring points: no two may share an x.
  std::vector<uint32_t> xs = {0, 1u << rangeBits};
  for (uint32_t number : partitionClass) {
    for (uint32_t j = 0; j < classDimensions[number]; ++j) {
      if (!bits.Read(int(rangeBits), &value)) return false;
      for (uint32_t x : xs) {
        if (x == value) return false;
      }
      xs.push_back(value);
    }
  }
  return true;
}

bool ReadResidue(BitReader& bits, const std::vector<Codebook>& books) {
  uint32_t type, classifications, classbook;
  if (!bits.Read(16, &type) || type > 2) return false;
  // Skipped are three 24-bit fields ahead of the classification count.
  if (!bits.Skip(24 + 24 + 24) || !bits.Read(6, &classifications) || !bits.Read(8, &classbook)) return false;
  ++classifications;
  // The class book's dimension is the partitions one class word covers.
  if (!IsScalarBook(books, classbook) || books[classbook].dimensions == 0) return false;
  std::vector<uint32_t> cascade(classifications);
  for (uint32_t& passes : cascade) {
    uint32_t low, flag, high = 0;
    if (!bits.Read(3, &low) || !bits.Read(1, &flag)) return false;
    if (flag != 0 && !bits.Read(5, &high)) return false;
    // Each bit names a pass that has a book: low 5 with high 2 gives 21, which is passes 0, 2 and
    // 4.
    passes = high * 8 + low;
  }
  for (uint32_t passes : cascade) {
    for (int pass = 0; pass < 8; ++pass) {
      uint32_t book;
      if ((passes >> pass & 1u) != 0 && (!bits.Read(8, &book) || !IsVectorBook(books, book))) return false;
    }
  }
  return true;
}

// floors and residues are counts, so indices must stay below them.
bool ReadMapping(BitReader& bits, uint32_t channels, size_t floors, size_t residues) {
  uint32_t type, flag, submaps = 1, value;
  if (!bits.Read(16, &type) || type != 0 || !bits.Read(1, &flag)) return false;
  if (flag != 0) {
    if (!bits.Read(4, &submaps)) return false;
    ++submaps;
  }
  if (!bits.Read(1, &flag)) return false;
  if (flag != 0) {
    uint32_t steps;
    if (!bits.Read(8, &steps)) return false;
    // Two channels give 1-bit channel numbers; one channel gives 0 bits, where both read 0 and the
    // equality test refuses the step.
    const int width = ILog(channels - 1);
    for (uint32_t i = 0; i <= steps; ++i) {
      uint32_t magnitude, angle;
      if (!bits.Read(width, &magnitude) || !bits.Read(width, &angle)) return false;
      if (magnitude == angle || magnitude >= channels || angle >= channels) return false;
    }
  }
  // These two reserved bits must be zero.
  if (!bits.Read(2, &value) || value != 0) return false;
  if (submaps > 1) {
    for (uint32_t i = 0; i < channels; ++i) {
      if (!bits.Read(4, &value) || value >= submaps) return false;
    }
  }
  for (uint32_t i = 0; i < submaps; ++i) {
    uint32_t floor, residue;
    // The skipped byte precedes each submap's floor and residue numbers.
    if (!bits.Skip(8) || !bits.Read(8, &floor) || !bits.Read(8, &residue)) return false;
    if (floor >= floors || residue >= residues) return false;
  }
  return true;
}

bool HasHeaderStart(const uint8_t* packet, size_t size, uint8_t type) {
  // Seven bytes: the packet type, then the six letters.
  return size >= 7 && packet[0] == type && std::memcmp(packet + 1, "vorbis", 6) == 0;
}

// The channel count, or 0 when the identification header is unsound.
uint32_t ReadIdentification(const uint8_t* packet, size_t size) {
  if (!HasHeaderStart(packet, size, 1)) return 0;
  BitReader bits(packet + 7, size - 7);
  uint32_t version, channels, rate, small, large, framing;
  // Skipped are three 32-bit fields; small and large are block size exponents, held to 6 through
  // 13 with small never above large.
  if (!bits.Read(32, &version) || !bits.Read(8, &channels) || !bits.Read(32, &rate) || !bits.Skip(96) ||
      !bits.Read(4, &small) || !bits.Read(4, &large) || !bits.Read(1, &framing)) {
    return 0;
  }
  if (version != 0 || rate == 0 || small < 6 || large > 13 || small > large || framing != 1) return 0;
  // A count of 0 comes back as 0, which the caller treats like an unsound header.
  return channels;
}

}  // namespace

bool VorbisSetupDecodable(const uint8_t* identification, size_t identificationSize, const uint8_t* setup,
                          size_t setupSize) {
  const uint32_t channels = ReadIdentification(identification, identificationSize);
  if (channels == 0 || !HasHeaderStart(setup, setupSize, 5)) return false;
  BitReader bits(setup + 7, setupSize - 7);
  uint32_t count, value;
  if (!bits.Read(8, &count)) return false;
  // Book counts are stored one less, so this holds 1 to 256 books.
  std::vector<Codebook> books(count + 1);
  // The Vorbis library readies every book before it decodes, used or not; a
  // book it cannot ready fails that decode but leaves the library's book
  // table half made, and a later seek decodes with zeroed books.
  for (Codebook& book : books) {
    if (!ReadCodebook(bits, &book) || !(book.decodable || book.unused)) return false;
  }
  if (!bits.Read(6, &count)) return false;
  for (uint32_t i = 0; i <= count; ++i) {
    // Each of these 16-bit values must be zero; any other refuses the setup.
    if (!bits.Read(16, &value) || value != 0) return false;
  }
  uint32_t floors, residues, mappings, modes;
  if (!bits.Read(6, &floors)) return false;
  for (uint32_t i = 0; i <= floors; ++i) {
    if (!bits.Read(16, &value)) return false;
    // Only floor types 0 and 1 are read; any other number refuses the setup.
    if (value == 0 ? !ReadFloorZero(bits, books) : value != 1 || !ReadFloorOne(bits, books)) return false;
  }
  if (!bits.Read(6, &residues)) return false;
  for (uint32_t i = 0; i <= residues; ++i) {
    if (!ReadResidue(bits, books)) return false;
  }
  if (!bits.Read(6, &mappings)) return false;
  for (uint32_t i = 0; i <= mappings; ++i) {
    if (!ReadMapping(bits, channels, floors + 1, residues + 1)) return false;
  }
  if (!bits.Read(6, &modes)) return false;
  for (uint32_t i = 0; i <= modes; ++i) {
    uint32_t window, transform, mapping;
    if (!bits.Skip(1) || !bits.Read(16, &window) || !bits.Read(16, &transform) || !bits.Read(8, &mapping)) {
      return false;
    }
    // mappings holds the count minus one, so the highest valid number equals it.
    if (window != 0 || transform != 0 || mapping > mappings) return false;
  }
  // Only the framing bit is checked; bits after it are not read.
  return bits.Read(1, &value) && value == 1;
}
