/*
 * Writes and reads a small binary shader description. The layout is a four-byte tag, then an
 * optional comment block (bytes 0xFE 0xFF, a little-endian count of four-byte words, and the
 * words), then stage, api, package and family bytes, the entry and slot words, a variant byte, and
 * a counted list of signature elements. Each element has a length-prefixed semantic name, an index
 * and a component count. EncodeShaderBlob writes that layout, cutting and padding to the limits.
 * ParseShaderBlob reads it back through a bounds-checked Reader, rejects any field out of range or
 * any trailing byte, and writes its output only on success.
 */
#include "platform/d3d/ShaderBlob.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr uint8_t kMagic[4] = {'R', 'Z', 'S', 'B'};

// A forward cursor over a byte range. Each read returns false at the end, and callers give up at
// the first false.
class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool Byte(uint8_t* value) {
    if (at_ >= size_) return false;
    *value = bytes_[at_++];
    return true;
  }
  bool Word(uint16_t* value) {
    uint8_t low = 0;
    uint8_t high = 0;
    if (!Byte(&low) || !Byte(&high)) return false;
    *value = static_cast<uint16_t>(low | (high << 8));
    return true;
  }
  bool Bytes(size_t count, const uint8_t** start) {
    // Compares count with the bytes left rather than computing at_ + count, so a huge count cannot
    // overflow past the check.
    if (count > size_ - at_) return false;
    *start = bytes_ + at_;
    at_ += count;
    return true;
  }
  bool AtEnd() const { return at_ == size_; }
  // Looks at the next two bytes without moving the cursor.
  bool Peek(uint8_t first, uint8_t second) const {
    return size_ - at_ >= 2 && bytes_[at_] == first && bytes_[at_ + 1] == second;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
};

void PutWord(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> EncodeShaderBlob(const ShaderBlob& blob) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  if (!blob.comment.empty()) {
    // The comment length rounds up to whole words and is capped at 0xFFFF words; for example, 5
    // bytes become 2 words with 3 zero bytes of padding. A longer comment is cut.
    const size_t words = std::min<size_t>((blob.comment.size() + 3) / 4, 0xFFFF);
    out.push_back(0xFE);
    out.push_back(0xFF);
    PutWord(&out, static_cast<uint16_t>(words));
    std::vector<uint8_t> padded(words * 4, 0);
    std::memcpy(padded.data(), blob.comment.data(), std::min(padded.size(), blob.comment.size()));
    out.insert(out.end(), padded.begin(), padded.end());
  }
  out.push_back(static_cast<uint8_t>(blob.stage));
  out.push_back(blob.api);
  out.push_back(static_cast<uint8_t>(blob.package));
  out.push_back(static_cast<uint8_t>(blob.family));
  PutWord(&out, blob.entry);
  PutWord(&out, blob.slot);
  out.push_back(blob.variant);
  // At most kBlobMaxSignature elements are written and the rest are dropped, matching the parser's
  // limit.
  const size_t count = std::min(blob.signature.size(), kBlobMaxSignature);
  out.push_back(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const BlobSignatureElement& element = blob.signature[i];
    // An empty semantic still writes length 1, filled with 'X', since the parser rejects length 0.
    // Longer names are cut to kBlobMaxSemantic.
    const size_t length = std::clamp<size_t>(element.semantic.size(), 1, kBlobMaxSemantic);
    out.push_back(static_cast<uint8_t>(length));
    for (size_t c = 0; c < length; ++c)
      out.push_back(c < element.semantic.size() ? static_cast<uint8_t>(element.semantic[c]) : 'X');
    out.push_back(element.index);
    out.push_back(element.components);
  }
  return out;
}

bool ParseShaderBlob(const void* bytes, size_t size, ShaderBlob* blob) {
  if (bytes == nullptr || blob == nullptr || size < 4 || std::memcmp(bytes, kMagic, 4) != 0)
    return false;
  Reader in(static_cast<const uint8_t*>(bytes) + 4, size - 4);
  ShaderBlob made;
  // The comment block is present only when the first two bytes after the tag are the marker.
  if (in.Peek(0xFE, 0xFF)) {
    uint16_t marker = 0;
    uint16_t words = 0;
    const uint8_t* start = nullptr;
    // The marker word is read only to step past it; the comment is kept as its full padded words.
    if (!in.Word(&marker) || !in.Word(&words) || !in.Bytes(size_t{words} * 4, &start)) return false;
    made.comment.assign(start, start + size_t{words} * 4);
  }
  uint8_t stage = 0, package = 0, family = 0, count = 0;
  if (!in.Byte(&stage) || !in.Byte(&made.api) || !in.Byte(&package) || !in.Byte(&family) ||
      !in.Word(&made.entry) || !in.Word(&made.slot) || !in.Byte(&made.variant) ||
      !in.Byte(&count)) {
    return false;
  }
  // Enum fields are range-checked before the casts below, so no out-of-range value becomes a
  // BlobStage, BlobPackage or BlobFamily.
  if (stage > static_cast<uint8_t>(BlobStage::Geometry)) return false;
  if (made.api != 9 && made.api != 11) return false;
  if (package > static_cast<uint8_t>(BlobPackage::Live2DD3D11)) return false;
  if (family < static_cast<uint8_t>(BlobFamily::Vertex2D) ||
      family > static_cast<uint8_t>(BlobFamily::ModelPixel9)) {
    return false;
  }
  if (count > kBlobMaxSignature) return false;
  made.stage = static_cast<BlobStage>(stage);
  made.package = static_cast<BlobPackage>(package);
  made.family = static_cast<BlobFamily>(family);
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t length = 0;
    const uint8_t* name = nullptr;
    BlobSignatureElement element;
    if (!in.Byte(&length) || length == 0 || length > kBlobMaxSemantic ||
        !in.Bytes(length, &name) || !in.Byte(&element.index) || !in.Byte(&element.components)) {
      return false;
    }
    // Components must be 1 to 4.
    if (element.components < 1 || element.components > 4) return false;
    for (uint8_t c = 0; c < length; ++c) {
      // Semantic names may hold only ASCII letters, digits and underscore.
      const bool plain = (name[c] >= 'A' && name[c] <= 'Z') || (name[c] >= 'a' && name[c] <= 'z') ||
                         (name[c] >= '0' && name[c] <= '9') || name[c] == '_';
      if (!plain) return false;
    }
    element.semantic.assign(reinterpret_cast<const char*>(name), length);
    made.signature.push_back(std::move(element));
  }
  // Trailing bytes make the whole blob invalid; on any failure the output blob is left untouched.
  if (!in.AtEnd()) return false;
  *blob = std::move(made);
  return true;
}

}  // namespace platform
