// ASIO drivers, declared only as far as the library calls them. A driver is
// an in-process COM object found through the registry ("software\asio"); Linux
// has none, so the registry stand-in lists none. Tests register fakes.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "platform/com/Unknown.h"

namespace platform {

using ASIOBool = int32_t;
using ASIOError = int32_t;
using ASIOSampleType = int32_t;

constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_NotPresent = -1000;

struct ASIOChannelInfo {
  int32_t channel;
  ASIOBool isInput;
  ASIOBool isActive;
  int32_t channelGroup;
  ASIOSampleType type;
  char name[32];
};

struct ASIOBufferInfo {
  ASIOBool isInput;
  int32_t channelNum;
  void* buffers[2];  // the two halves, filled by createBuffers
};

struct ASIOTime;

struct ASIOCallbacks {
  void (*bufferSwitch)(int32_t doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(double sampleRate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* parameters, int32_t doubleBufferIndex, ASIOBool directProcess);
};

class IASIO : public IUnknown {
 public:
  virtual ASIOBool init(void* systemHandle) = 0;
  virtual ASIOError start() = 0;
  virtual ASIOError stop() = 0;
  virtual ASIOError getBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) = 0;
  virtual ASIOError getSampleRate(double* rate) = 0;
  virtual ASIOError setSampleRate(double rate) = 0;
  virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
  virtual ASIOError createBuffers(ASIOBufferInfo* infos, int32_t channels, int32_t bufferSize,
                                  ASIOCallbacks* callbacks) = 0;
  virtual ASIOError disposeBuffers() = 0;
  virtual ASIOError outputReady() = 0;

 protected:
  ~IASIO() = default;
};

}  // namespace platform
