// The archive decoders: the library's LZ decompressor, its order-0 Huffman
// decoder, CRC-32 and the sized Base64 text. They are pure functions over
// memory blocks. Archives come from disk, so every decoder is told how many
// bytes it may read and write: it never reads past its input, never writes
// past its output and never copies from before the output's start.
#pragma once

#include <cstddef>
#include <cstdint>

// LZ stream: u32 decoded size, u32 stream size (header included), escape
// byte, body. With a null output: the decoded size, or -1 when the header does
// not fit in streamSize or claims more bytes than that. With an output:
// outputSize must equal the decoded size; decodes and returns it, or -1 when
// the stream is damaged (an item runs past the stream or the output, a copy
// reaches before the output's start, or the body ends before the output is
// full).
int64_t LzDecode(const void* stream, size_t streamSize, void* output, size_t outputSize);

// Huffman stream: the sizes and 256 symbol counts (most significant bit
// first), then the codes (least significant bit first) from the next whole
// byte. With a null output: the decoded size, -1 when it cannot be read. With
// an output: outputSize must equal the decoded size; decodes and returns it,
// or -1 when the header or the codes run past the stream.
int64_t HuffmanDecode(const void* stream, size_t streamSize, void* output, size_t outputSize);

// A Huffman stream whose output, huffmanOutput bytes, is an LZ stream, or
// holds its two ends: the LZ stream is the Huffman output's first firstPart
// bytes, then middleSize bytes at middle, then the rest of the Huffman output.
// The same result as decoding the Huffman stream whole and then the LZ stream
// with LzDecode (-1 when either would fail; the decoded size alone with a null
// output), without holding the LZ stream whole.
int64_t HuffmanLzDecode(const void* huffman, size_t huffmanSize, size_t huffmanOutput, size_t firstPart,
                        const void* middle, size_t middleSize, void* output, size_t outputSize);

// CRC-32 of IEEE 802.3.
uint32_t Crc32(const void* data, size_t size);
// Continues a CRC-32 over more bytes: Crc32Update(Crc32(a), b) is the CRC of
// a followed by b, and Crc32Update(0, b) is Crc32(b).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

// Sized Base64 text: six characters hold the 32-bit byte count n, then n
// bytes follow in the standard alphabet without padding; characters outside
// the alphabet count as 0. With a null output: n, or -1 when the text ends
// within its first six characters. With an output (which may be the text
// itself): decodes n bytes and returns n; -1, with nothing written, when the
// text ends early or outputSize is below n.
int64_t DecodeBase64Sized(const char* text, void* output, size_t outputSize);
