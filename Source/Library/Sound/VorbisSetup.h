// A check of a Vorbis stream's identification and setup headers, made before
// the Vorbis library decodes any audio with them. The library accepts setups
// whose residues or floors use books it cannot decode with (a book of no
// dimension divides by zero), so those streams are refused here instead.
#pragma once

#include <cstddef>
#include <cstdint>

// True when both header packets are whole and every codebook, floor, residue,
// mapping and mode the setup declares is consistent with the others.
bool VorbisSetupDecodable(const uint8_t* identification, size_t identificationSize, const uint8_t* setup,
                          size_t setupSize);
