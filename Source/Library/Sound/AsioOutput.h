// The ASIO back end's driver callbacks and its sample types; its start and
// shut-down are in SoundBackEnds.h.
#pragma once

#include "platform/audio/Asio.h"

struct AsioSampleTypeInfo {
  const char16_t* name;  // null for a value without a type
  int containerBits;
  int validBits;
  int isFloat;
  int isBigEndian;
};

// Indexed by the ASIO sample-type value, 0 ... 39.
constexpr int AsioSampleTypeCount = 40;
extern const AsioSampleTypeInfo AsioSampleTypes[AsioSampleTypeCount];

// Mixes the next block into the given half of both output channels.
void OnAsioBufferSwitch(int32_t half, platform::ASIOBool directProcess);
// Takes the driver's new rate into the output formats.
void OnAsioSampleRateChange(double rate);
