// X3DAudio, declared only as far as the XAudio2 play buffers call it: the
// listener and emitter records and the calculation's settings. Linux has no
// X3DAudio; tests register a fake of its entry points.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// A three-component float vector; listener and emitter positions, orientations and velocities all
// use this form.
struct X3DAUDIO_VECTOR {
  float x;
  float y;
  float z;
};

struct X3DAUDIO_CONE {
  float InnerAngle;
  float OuterAngle;
  float InnerVolume;
  float OuterVolume;
  float InnerLPF;
  float OuterLPF;
  float InnerReverb;
  float OuterReverb;
};

struct X3DAUDIO_DISTANCE_CURVE_POINT {
  float Distance;  // normalised, 0 ... 1
  float DSPSetting;
};

// Holds only a pointer to PointCount points, so the points must outlive every calculation that
// reads the curve.
struct X3DAUDIO_DISTANCE_CURVE {
  X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
  UINT32 PointCount;
};

struct X3DAUDIO_LISTENER {
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  // A cone is optional here, given by pointer rather than held in the record.
  X3DAUDIO_CONE* pCone;
};

struct X3DAUDIO_EMITTER {
  X3DAUDIO_CONE* pCone;
  X3DAUDIO_VECTOR OrientFront;
  X3DAUDIO_VECTOR OrientTop;
  X3DAUDIO_VECTOR Position;
  X3DAUDIO_VECTOR Velocity;
  float InnerRadius;
  float InnerRadiusAngle;
  UINT32 ChannelCount;
  float ChannelRadius;
  // When set, one azimuth for each of the ChannelCount channels.
  float* pChannelAzimuths;
  X3DAUDIO_DISTANCE_CURVE* pVolumeCurve;
  X3DAUDIO_DISTANCE_CURVE* pLFECurve;
  X3DAUDIO_DISTANCE_CURVE* pLPFDirectCurve;
  X3DAUDIO_DISTANCE_CURVE* pLPFReverbCurve;
  X3DAUDIO_DISTANCE_CURVE* pReverbCurve;
  float CurveDistanceScaler;
  float DopplerScaler;
};

// Output of one calculation: the caller supplies pMatrixCoefficients sized SrcChannelCount by
// DstChannelCount, for example 1 x 2 = 2 floats for a mono emitter into stereo; the other fields
// are written as the flags ask.
struct X3DAUDIO_DSP_SETTINGS {
  float* pMatrixCoefficients;  // source channels x destination channels
  float* pDelayTimes;
  UINT32 SrcChannelCount;
  UINT32 DstChannelCount;
  float LPFDirectCoefficient;
  float LPFReverbCoefficient;
  float ReverbLevel;
  float DopplerFactor;
  float EmitterToListenerAngle;
  float EmitterToListenerDistance;
  float EmitterVelocityComponent;
  float ListenerVelocityComponent;
};

// Bits ORed into the flags argument of X3DAudioCalculateFunction, each asking for one group of
// X3DAUDIO_DSP_SETTINGS; for example MATRIX | DOPPLER is 0x21.
constexpr UINT32 X3DAUDIO_CALCULATE_MATRIX = 0x00000001;
constexpr UINT32 X3DAUDIO_CALCULATE_DELAY = 0x00000002;
constexpr UINT32 X3DAUDIO_CALCULATE_LPF_DIRECT = 0x00000004;
constexpr UINT32 X3DAUDIO_CALCULATE_LPF_REVERB = 0x00000008;
constexpr UINT32 X3DAUDIO_CALCULATE_REVERB = 0x00000010;
constexpr UINT32 X3DAUDIO_CALCULATE_DOPPLER = 0x00000020;
constexpr UINT32 X3DAUDIO_CALCULATE_EMITTER_ANGLE = 0x00000040;
// Modifier bits in the upper half, kept apart from the low bits that choose what is calculated.
constexpr UINT32 X3DAUDIO_CALCULATE_ZEROCENTER = 0x00010000;
constexpr UINT32 X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x00020000;

// Pi in single precision, for angles given in radians.
constexpr float X3DAUDIO_PI = 3.141592654f;

using X3DAudioCalculateFunction = void (*)(const BYTE* instance, const X3DAUDIO_LISTENER* listener,
                                           const X3DAUDIO_EMITTER* emitter, UINT32 flags,
                                           X3DAUDIO_DSP_SETTINGS* settings);

}  // namespace platform
