/*
 * Answers the device query with whatever value a test last set (0 until then), kept in an atomic.
 */
#include "D3D11DeviceDouble.h"

#include <atomic>

#include "Direct3D11/D3D11Device.h"

namespace {
std::atomic<int> hasDevice{0};
}  // namespace

void SetD3D11HasDeviceDouble(int value) { hasDevice = value; }

int D3D11_HasDevice() { return hasDevice; }
