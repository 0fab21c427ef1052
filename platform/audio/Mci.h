// The media control interface (mciSendCommandW), only as far as MIDI goes:
// one sequencer device on a Standard MIDI File, played by the process's one
// MIDI player. Opening reads and checks the file; playing with MCI_NOTIFY
// posts MM_MCINOTIFY (MCI_NOTIFY_SUCCESSFUL, device id) to the given window
// when the piece ends.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

constexpr UINT MCI_OPEN = 0x0803;
constexpr UINT MCI_CLOSE = 0x0804;
constexpr UINT MCI_PLAY = 0x0806;
constexpr UINT MCI_STOP = 0x0808;

constexpr DWORD MCI_NOTIFY = 0x00000001;
constexpr DWORD MCI_WAIT = 0x00000002;
constexpr DWORD MCI_FROM = 0x00000004;
constexpr DWORD MCI_OPEN_ELEMENT = 0x00000200;
constexpr DWORD MCI_OPEN_TYPE_ID = 0x00001000;
constexpr DWORD MCI_OPEN_TYPE = 0x00002000;

constexpr UINT MCI_DEVTYPE_SEQUENCER = 523;
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;

constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
constexpr MCIERROR MCIERR_DEVICE_OPEN = 265;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
constexpr MCIERROR MCIERR_INVALID_FILE = 296;
constexpr MCIERROR MCIERR_NULL_PARAMETER_BLOCK = 297;
constexpr MCIERROR MCIERR_SEQ_NOMIDIPRESENT = 343;

struct MCI_OPEN_PARMSW {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;
  LPCWSTR lpstrDeviceType;  // or the device type id with MCI_OPEN_TYPE_ID
  LPCWSTR lpstrElementName;
  LPCWSTR lpstrAlias;
};

struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;  // the window told of the end with MCI_NOTIFY
  DWORD dwFrom;          // milliseconds, with MCI_FROM
  DWORD dwTo;
};

struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};

// MCI_OPEN (type "sequencer" or MCI_DEVTYPE_SEQUENCER, element = the file),
// MCI_PLAY, MCI_STOP and MCI_CLOSE. 0 or an MCIERR_ value.
MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);

}  // namespace platform
