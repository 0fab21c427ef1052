// DirectMusic, declared only as far as the library calls it. Linux has no
// DirectMusic: its classes are not in the COM class table, so creating its
// loader fails; tests register fakes of these interfaces.
#pragma once

#include "platform/WinTypes.h"
#include "platform/audio/DirectSound.h"
#include "platform/com/Unknown.h"

namespace platform {

// {D2AC2892-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicLoader = {0xD2AC2892, 0xB39B, 0x11D1,
                                                  {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {D2AC2881-B39B-11D1-8704-00600893B1BD}
inline constexpr CLSID CLSID_DirectMusicPerformance = {0xD2AC2881, 0xB39B, 0x11D1,
                                                       {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
// {636B9F10-0C7D-11D1-95B2-0020AFDC7421}
inline constexpr CLSID CLSID_DirectMusic = {0x636B9F10, 0x0C7D, 0x11D1,
                                            {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
// {19E7C08C-0A44-4E6A-A116-595A7CD5DE8C}
inline constexpr IID IID_IDirectMusicLoader8 = {0x19E7C08C, 0x0A44, 0x4E6A,
                                                {0xA1, 0x16, 0x59, 0x5A, 0x7C, 0xD5, 0xDE, 0x8C}};
// {679C4137-C62E-4147-B2B4-9D569ACB254C}
inline constexpr IID IID_IDirectMusicPerformance8 = {0x679C4137, 0xC62E, 0x4147,
                                                     {0xB2, 0xB4, 0x9D, 0x56, 0x9A, 0xCB, 0x25, 0x4C}};
// {6536115A-7B2D-11D2-BA18-0000F875AC12}
inline constexpr IID IID_IDirectMusic = {0x6536115A, 0x7B2D, 0x11D2,
                                         {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
// {2D3629F7-813D-4939-8508-F05C6B75FD97}
inline constexpr IID IID_IDirectMusic8 = {0x2D3629F7, 0x813D, 0x4939,
                                          {0x85, 0x08, 0xF0, 0x5C, 0x6B, 0x75, 0xFD, 0x97}};

// Port class value for output ports, compared with DMUS_PORTCAPS::dwClass when ports are
// enumerated.
constexpr DWORD DMUS_PC_OUTPUTCLASS = 1;
// Default audio path types, given as InitAudio's defaultPathType.
constexpr DWORD DMUS_APATH_SHARED_STEREOPLUSREVERB = 1;
constexpr DWORD DMUS_APATH_DYNAMIC_STEREO = 8;
// Mask of every DMUS_AUDIOPARAMS::dwFeatures bit, 0x3F being the low six bits.
constexpr DWORD DMUS_AUDIOF_ALL = 0x3F;
// Bits of DMUS_AUDIOPARAMS::dwValidData saying that dwFeatures and dwSampleRate, respectively,
// were filled in.
constexpr DWORD DMUS_AUDIOPARAMS_FEATURES = 0x1;
constexpr DWORD DMUS_AUDIOPARAMS_SAMPLERATE = 0x4;

// Filled by IDirectMusic::EnumPort; as with other DirectX records, the caller sets dwSize to the
// record's size first.
struct DMUS_PORTCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidPort;
  DWORD dwClass;
  DWORD dwType;
  DWORD dwMemorySize;
  DWORD dwMaxChannelGroups;
  DWORD dwMaxVoices;
  DWORD dwMaxAudioChannels;
  DWORD dwEffectFlags;
  // Port name as a fixed 128-character wide string.
  WCHAR wszDescription[128];
};

// Optional settings for InitAudio; only the fields flagged in dwValidData are read.
struct DMUS_AUDIOPARAMS {
  DWORD dwSize;
  BOOL fInitNow;
  DWORD dwValidData;
  DWORD dwFeatures;
  DWORD dwVoices;
  DWORD dwSampleRate;
  CLSID clsidDefaultSynth;
};

// Only port enumeration is declared. The protected destructor keeps callers from deleting through
// the interface, leaving lifetime to Release.
class IDirectMusic : public IUnknown {
 public:
  // S_FALSE past the last port.
  virtual HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) = 0;

 protected:
  ~IDirectMusic() = default;
};

// Adds no methods to IDirectMusic; it exists as the interface that IID_IDirectMusic8 names.
class IDirectMusic8 : public IDirectMusic {
 protected:
  ~IDirectMusic8() = default;
};

class IDirectMusicSegment8 : public IUnknown {
 public:
  // Unloads the segment's instruments from a performance or audio path.
  virtual HRESULT Unload(IUnknown* target) = 0;

 protected:
  ~IDirectMusicSegment8() = default;
};

class IDirectMusicLoader8 : public IUnknown {
 public:
  // Lets the loader drop its cached reference to an object it loaded.
  virtual HRESULT ReleaseObjectByUnknown(IUnknown* object) = 0;

 protected:
  ~IDirectMusicLoader8() = default;
};

class IDirectMusicPerformance8 : public IUnknown {
 public:
  // music and directSound may point to null to receive objects the performance creates, or to
  // existing objects for it to use; flags selects audio features.
  virtual HRESULT InitAudio(IDirectMusic** music, IDirectSound** directSound, HWND window, DWORD defaultPathType,
                            DWORD performanceChannels, DWORD flags, DMUS_AUDIOPARAMS* parameters) = 0;
  // S_OK while the segment plays, S_FALSE otherwise.
  virtual HRESULT IsPlaying(IDirectMusicSegment8* segment, IUnknown* segmentState) = 0;
  // StopEx takes a 64-bit reference time, and Stop takes a 32-bit music time.
  virtual HRESULT StopEx(IUnknown* objectToStop, int64_t stopTime, DWORD flags) = 0;
  virtual HRESULT Stop(IDirectMusicSegment8* segment, IUnknown* segmentState, int32_t time, DWORD flags) = 0;
  // Releases the performance's objects and is called before its last Release.
  virtual HRESULT CloseDown() = 0;

 protected:
  ~IDirectMusicPerformance8() = default;
};

}  // namespace platform
