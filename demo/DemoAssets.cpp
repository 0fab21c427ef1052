/*
 * Builds the demo's data files from code: pictures are drawn on DemoCanvas and saved as PNG,
 * sounds are synthesised into WAVE, Vorbis and MIDI files, and a small Theora movie is encoded
 * from drawn frames. Each picture routine returns a canvas that WriteDemoAssets encodes and passes
 * to Save under a name from demo_assets. Noise and scattered shapes come from a fixed integer hash
 * rather than a random generator, so every run writes the same bytes. Every file is attempted even
 * after one fails, and the result is true only if all saves succeed.
 */
#include "demo/DemoAssets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <vector>

#include "demo/DemoCanvas.h"
#include "tests/fixtures/DataFileWriter.h"
#include "tests/fixtures/MidiFileWriter.h"
#include "tests/fixtures/MovieWriter.h"
#include "tests/fixtures/SoundWriters.h"

namespace {

using namespace demo_assets;

// Side of one map tile in pixels; sheets place their cells at index * kTile.
constexpr int kTile = 32;
constexpr int kAutotileFrames = 3;
constexpr int kAutotilePatterns = 5;
constexpr int kMovieWidth = 160;
constexpr int kMovieHeight = 128;

// An empty byte vector counts as a failed encode, so no file is written for it. A directory error
// is kept in error_code rather than thrown, and the write that follows then reports the failure.
bool Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  const std::filesystem::path path = folder + name;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  return WriteFixtureBytes(path.string(), bytes);
}

// A little repeatable noise, so flat areas get some texture.
uint32_t Hash(int x, int y, int seed) {
  // The same x, y and seed always give the same value. A different seed gives an independent
  // pattern over the same pixels.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

void Speckle(DemoCanvas& canvas, int x, int y, int size, uint32_t argb, int seed, int oneIn) {
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      // A pixel is plotted when its hash is divisible by oneIn, about one pixel in oneIn (oneIn 5
      // marks roughly a fifth of them). oneIn must not be zero.
      if (Hash(x + column, y + row, seed) % static_cast<uint32_t>(oneIn) == 0) {
        canvas.Plot(x + column, y + row, argb);
      }
    }
  }
}

void DrawGrass(DemoCanvas& canvas, int x, int y) {
  canvas.FillRect(x, y, kTile, kTile, 0xFF4FA84Au);
  Speckle(canvas, x, y, kTile, 0xFF3C8A3Au, 1, 5);
  Speckle(canvas, x, y, kTile, 0xFF6CC060u, 2, 9);
}

// The sheet is eight tiles wide. Grass fills the first kBaseChipCount slots, and the chips drawn
// afterwards paint over the slots named by the header's indices.
DemoCanvas BaseChips() {
  DemoCanvas canvas(kTile * 8, kTile);
  for (int chip = 0; chip < kBaseChipCount; ++chip) DrawGrass(canvas, chip * kTile, 0);
  const int flowers = kFlowers * kTile;
  for (int at = 0; at < 6; ++at) {
    // The centres fall at 4 + (0..23), so a disc of radius 2 spans at most pixels 2..29 and stays
    // inside its 32-pixel tile.
    const int fx = flowers + 4 + static_cast<int>(Hash(at, 0, 7) % 24);
    const int fy = 4 + static_cast<int>(Hash(at, 1, 7) % 24);
    canvas.FillDisc(fx, fy, 2, at % 2 == 0 ? 0xFFF06080u : 0xFFF0E060u);
  }
  const int path = kPath * kTile;
  canvas.FillRect(path, 0, kTile, kTile, 0xFFC8A870u);
  Speckle(canvas, path, 0, kTile, 0xFFA88850u, 3, 6);
  const int tree = kTree * kTile;
  canvas.FillRect(tree + 13, 20, 6, 12, 0xFF7A5030u);
  canvas.FillDisc(tree + 16, 13, 12, 0xFF2E7030u);
  canvas.FillDisc(tree + 12, 10, 5, 0xFF409040u);
  const int rock = kRock * kTile;
  canvas.FillDisc(rock + 16, 18, 11, 0xFF8A8A90u);
  canvas.FillDisc(rock + 13, 15, 5, 0xFFB0B0B8u);
  const int fence = kFence * kTile;
  canvas.FillRect(fence, 10, kTile, 4, 0xFF9A6A3Au);
  canvas.FillRect(fence, 20, kTile, 4, 0xFF9A6A3Au);
  canvas.FillRect(fence + 4, 6, 4, 24, 0xFF7A5030u);
  canvas.FillRect(fence + 24, 6, 4, 24, 0xFF7A5030u);
  const int bridge = kBridge * kTile;
  canvas.FillRect(bridge, 0, kTile, kTile, 0xFF3060C0u);
  // The planks start at y 1, 9, 17 and 25 and are 6 pixels tall, leaving 2-pixel gaps of the fill
  // between them.
  for (int plank = 0; plank < 4; ++plank) {
    canvas.FillRect(bridge + 2, plank * 8 + 1, kTile - 4, 6, 0xFFB08050u);
  }
  const int stone = kStone * kTile;
  canvas.FillRect(stone, 0, kTile, kTile, 0xFFA0A0A8u);
  canvas.FrameRect(stone, 0, kTile, kTile, 0xFF707078u);
  canvas.FrameRect(stone + 8, 8, 16, 16, 0xFF707078u);
  return canvas;
}

// An autotile sheet: a column of 32 x 32 blocks per animation frame and a
// row per pattern (0 alone, 1 joined above and below, 2 joined left and
// right, 3 joined all round but for the corners, 4 inside).
DemoCanvas Autotile(uint32_t fill, uint32_t edge, uint32_t sparkle) {
  DemoCanvas canvas(kTile * kAutotileFrames, kTile * kAutotilePatterns);
  for (int frame = 0; frame < kAutotileFrames; ++frame) {
    for (int pattern = 0; pattern < kAutotilePatterns; ++pattern) {
      const int x = frame * kTile;
      const int y = pattern * kTile;
      canvas.FillRect(x, y, kTile, kTile, fill);
      for (int wave = 0; wave < 3; ++wave) {
        const int wy = y + 6 + wave * 10;
        // Each glint moves 5 pixels per animation frame and wraps within 24. For example, wave 1
        // in frame 2 starts at (10 + 11) % 24 = 21 and ends at x + 26, inside the tile.
        const int wx = x + (frame * 5 + wave * 11) % 24;
        canvas.FillRect(wx, wy, 6, 1, sparkle);
      }
      // Pattern 0 gets all four edges, 1 only the left and right, 2 only the top and bottom, 3
      // only the four corner squares, and 4 none.
      const bool sides = pattern == 0 || pattern == 1;
      const bool ends = pattern == 0 || pattern == 2;
      if (sides) {
        canvas.FillRect(x, y, 3, kTile, edge);
        canvas.FillRect(x + kTile - 3, y, 3, kTile, edge);
      }
      if (ends) {
        canvas.FillRect(x, y, kTile, 3, edge);
        canvas.FillRect(x, y + kTile - 3, kTile, 3, edge);
      }
      if (pattern == 3) {
        canvas.FillRect(x, y, 3, 3, edge);
        canvas.FillRect(x + kTile - 3, y, 3, 3, edge);
        canvas.FillRect(x, y + kTile - 3, 3, 3, edge);
        canvas.FillRect(x + kTile - 3, y + kTile - 3, 3, 3, edge);
      }
    }
  }
  return canvas;
}

// A character sheet: six 32 x 32 columns (three walking patterns straight,
// three diagonal) and four rows (down, left, right, up).
DemoCanvas CharacterSheet(uint32_t body, uint32_t hair, bool cat) {
  DemoCanvas canvas(kTile * 6, kTile * 4);
  // This is the horizontal shift of the face for each row: the left row moves it 3 pixels left and
  // the right row 3 pixels right. The cat doubles the shift.
  static constexpr int kFaceX[4] = {0, -3, 3, 0};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 6; ++column) {
      const int x = column * kTile;
      const int y = row * kTile;
      const int pattern = column % 3;
      // Patterns 0, 1 and 2 give step -1, 0 and +1, which moves the two feet in opposite
      // directions. At step -1 a figure's legs start at x + 9 and x + 19.
      const int step = pattern == 0 ? -1 : (pattern == 2 ? 1 : 0);
      canvas.FillDisc(x + 16, y + 29, 8, 0x40000000u);
      if (cat) {
        canvas.FillDisc(x + 16, y + 22, 8, body);
        canvas.FillDisc(x + 16 + kFaceX[row] * 2, y + 13, 7, body);
        canvas.FillRect(x + 10 + kFaceX[row] * 2, y + 4, 3, 5, body);
        canvas.FillRect(x + 19 + kFaceX[row] * 2, y + 4, 3, 5, body);
        canvas.FillRect(x + 12 + step * 2, y + 28, 3, 3, hair);
        canvas.FillRect(x + 18 - step * 2, y + 28, 3, 3, hair);
      } else {
        canvas.FillRect(x + 10, y + 14, 12, 12, body);
        canvas.FillRect(x + 11 + step * 2, y + 26, 4, 5, 0xFF303040u);
        canvas.FillRect(x + 17 - step * 2, y + 26, 4, 5, 0xFF303040u);
        canvas.FillDisc(x + 16, y + 9, 7, 0xFFF0C8A0u);
        canvas.FillRect(x + 9, y + 1, 14, 5, hair);
      }
      // Row 3 faces away from the viewer, so it gets no eyes.
      if (row != 3) {
        const int eyeY = cat ? y + 12 : y + 9;
        const int eyeX = x + 16 + kFaceX[row] * (cat ? 2 : 1);
        canvas.Plot(eyeX - 3, eyeY, 0xFF101010u);
        canvas.Plot(eyeX + 3, eyeY, 0xFF101010u);
      }
    }
  }
  return canvas;
}

DemoCanvas Sky() {
  DemoCanvas canvas(640, 480);
  canvas.VerticalGradient(0, 0, 640, 480, 0xFF3050A0u, 0xFFA0D0F0u);
  for (int cloud = 0; cloud < 14; ++cloud) {
    // x can be anywhere across the width, and the puffs reach 30 pixels further right, so the
    // wrapping disc fill is used.
    const int x = static_cast<int>(Hash(cloud, 3, 11) % 640);
    const int y = 10 + static_cast<int>(Hash(cloud, 4, 11) % 80);
    for (int puff = 0; puff < 4; ++puff) {
      canvas.FillDiscWrapped(x + puff * 10, y + (puff % 2) * 4, 9, 0xC0FFFFFFu);
    }
  }
  return canvas;
}

DemoCanvas Mist() {
  DemoCanvas canvas(640, 480);
  for (int blob = 0; blob < 40; ++blob) {
    const int x = static_cast<int>(Hash(blob, 5, 13) % 640);
    const int y = static_cast<int>(Hash(blob, 6, 13) % 480);
    canvas.FillDiscWrapped(x, y, 20 + blob % 3 * 8, 0x28FFFFFFu);
  }
  return canvas;
}

DemoCanvas TitleBackground() {
  DemoCanvas canvas(640, 480);
  canvas.VerticalGradient(0, 0, 640, 480, 0xFF101838u, 0xFF604080u);
  for (int star = 0; star < 120; ++star) {
    canvas.Plot(static_cast<int>(Hash(star, 7, 17) % 640), static_cast<int>(Hash(star, 8, 17) % 300),
                0xFFFFFFE0u);
  }
  canvas.FillDisc(520, 90, 40, 0xFFF8F0C0u);
  // A slightly smaller disc is drawn over the moon, offset up and to the left, so only the lower
  // right rim of the first disc stays visible.
  canvas.FillDisc(505, 80, 36, 0xFF182040u);
  // Each centre lies 40 pixels below the canvas and has radius 150, so only the tops show, from y
  // 370 down. The centres are 160 pixels apart.
  for (int hill = 0; hill < 5; ++hill) canvas.FillDisc(hill * 160, 520, 150, 0xFF203020u);
  return canvas;
}

DemoCanvas Emblem() {
  DemoCanvas canvas(128, 128);
  canvas.FillDisc(64, 64, 60, 0xFF203860u);
  canvas.FillDisc(64, 64, 52, 0xFFE8C040u);
  canvas.FillDisc(64, 64, 44, 0xFF203860u);
  for (int ray = 0; ray < 12; ++ray) {
    // There are twelve rays 30 degrees apart. Each is 40 pixels long, which keeps it inside the
    // inner disc of radius 44, and the disc at 752 then covers where they meet.
    const double angle = ray * std::numbers::pi / 6;
    canvas.Line(64, 64, 64 + static_cast<int>(std::cos(angle) * 40), 64 + static_cast<int>(std::sin(angle) * 40),
                0xFFE8C040u);
  }
  canvas.FillDisc(64, 64, 12, 0xFFF0F0F0u);
  return canvas;
}

DemoCanvas Card() {
  DemoCanvas canvas(96, 128);
  canvas.FillRect(0, 0, 96, 128, 0xFFF8F8F0u);
  canvas.FrameRect(0, 0, 96, 128, 0xFF303030u);
  canvas.FrameRect(4, 4, 88, 120, 0xFFC03030u);
  canvas.FillDisc(48, 64, 20, 0xFFC03030u);
  canvas.FillRect(10, 10, 10, 14, 0xFFC03030u);
  canvas.FillRect(76, 104, 10, 14, 0xFFC03030u);
  return canvas;
}

// The transition's rule image: the screen is revealed from dark to light.
DemoCanvas Wipe() {
  DemoCanvas canvas(640, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const double dx = x - 320.0;
      const double dy = y - 240.0;
      // Brightness grows with distance from the centre and is capped at 255. The centre is 0, and
      // a corner lies exactly sqrt(320² + 240²) = 400 away, so it reaches 255.
      const auto level = static_cast<uint32_t>(std::min(255.0, std::sqrt(dx * dx + dy * dy) * 255 / 400));
      // Multiplying by 0x010101 copies the level into the red, green and blue bytes, which gives a
      // grey.
      canvas.Plot(x, y, 0xFF000000u | level * 0x010101u);
    }
  }
  return canvas;
}

DemoCanvas Panel() {
  DemoCanvas canvas(624, 168);
  canvas.VerticalGradient(0, 0, 624, 168, 0xD0182850u, 0xD0080C20u);
  canvas.FrameRect(0, 0, 624, 168, 0xFFE0E0F0u);
  canvas.FrameRect(2, 2, 620, 164, 0xFF6070A0u);
  return canvas;
}

DemoCanvas WaitCursor() {
  DemoCanvas canvas(16, 16 * kCursorFrames);
  for (int frame = 0; frame < kCursorFrames; ++frame) {
    // The frames are stacked 16 pixels apart. Each row is 2 pixels narrower than the one above,
    // making a downward wedge, and each later frame places it 2 pixels lower.
    for (int row = 0; row < 6; ++row) canvas.FillRect(3 + row, frame * 16 + 4 + row + frame * 2, 10 - 2 * row, 1, 0xFFF0E080u);
  }
  return canvas;
}

// Nine 16 x 16 slices: rounded corners, edges and a translucent middle.
DemoCanvas NineSlice(uint32_t fill, uint32_t edge) {
  DemoCanvas canvas(48, 48);
  canvas.FillRect(2, 2, 44, 44, fill);
  canvas.FrameRect(1, 1, 46, 46, edge);
  canvas.FrameRect(3, 3, 42, 42, 0x80FFFFFFu);
  return canvas;
}

DemoCanvas ChoiceCursor() {
  DemoCanvas canvas(48, 48 * kCursorFrames);
  // Two cursor frames are pasted 48 pixels apart: a fainter fill with one edge, then a stronger
  // fill with a lighter edge.
  canvas.Paste(NineSlice(0x60F0D060u, 0xFFF0D060u), 0, 0);
  canvas.Paste(NineSlice(0x90F0D060u, 0xFFFFF0A0u), 0, 48);
  return canvas;
}

DemoCanvas Icon() {
  DemoCanvas canvas(24, 24);
  canvas.FillDisc(12, 12, 10, 0xFFE04040u);
  canvas.FillDisc(9, 9, 3, 0xFFFFC0C0u);
  return canvas;
}

// This is the equal-tempered pitch of a MIDI key: key 69 gives 440 Hz, key 81 gives 880 Hz, and
// every 12 keys double the frequency.
double NoteFrequency(int midiKey) { return 440.0 * std::pow(2.0, (midiKey - 69) / 12.0); }

// A soft melody over a bass line, as 16-bit mono samples.
std::vector<int16_t> FieldMelody(int rate) {
  static constexpr int kMelody[] = {72, 76, 79, 76, 74, 77, 81, 77, 72, 76, 79, 84, 83, 79, 74, 71};
  static constexpr int kBass[] = {48, 53, 48, 43};
  // Each note lasts a quarter of a second. At 22050 Hz that is 5512 frames, and 16 notes give
  // 88192 samples.
  const int noteFrames = rate / 4;
  std::vector<int16_t> samples(static_cast<size_t>(noteFrames) * std::size(kMelody));
  for (size_t index = 0; index < samples.size(); ++index) {
    const size_t note = index / static_cast<size_t>(noteFrames);
    const double t = static_cast<double>(index % static_cast<size_t>(noteFrames)) / rate;
    const double time = static_cast<double>(index) / rate;
    // The envelope uses the time within the current note, so every note starts loud again. The
    // bass has no envelope and changes every four melody notes, because note / 4 indexes its four
    // keys.
    const double envelope = std::exp(-t * 4);
    const double melody = std::sin(2 * std::numbers::pi * NoteFrequency(kMelody[note]) * time) * envelope;
    const double bass = std::sin(2 * std::numbers::pi * NoteFrequency(kBass[note / 4]) * time);
    // The peak is 0.35 + 0.15 = 0.5 of full scale, so the value always fits in int16_t.
    samples[index] = static_cast<int16_t>((melody * 0.35 + bass * 0.15) * 32767);
  }
  return samples;
}

std::vector<uint8_t> Tone(int rate, double seconds, const std::vector<int>& keys) {
  const int frames = static_cast<int>(rate * seconds);
  std::vector<int32_t> values(static_cast<size_t>(frames));
  for (int index = 0; index < frames; ++index) {
    const double time = static_cast<double>(index) / rate;
    // The keys split the tone into equal parts; the chime's 0.6 s over three keys gives 0.2 s
    // each. min keeps the index below the count. keys must not be empty.
    const size_t key = std::min(keys.size() - 1, static_cast<size_t>(time / seconds * keys.size()));
    // The decay runs over the whole tone, not per key, from a peak of 20000.
    const double envelope = std::exp(-time * 6);
    values[static_cast<size_t>(index)] =
        static_cast<int32_t>(std::sin(2 * std::numbers::pi * NoteFrequency(keys[key]) * time) * envelope * 20000);
  }
  WaveFileSpec spec;
  spec.fmt.channels = 1;
  spec.fmt.samplesPerSec = static_cast<uint32_t>(rate);
  spec.data = PackSamples(values, 2);
  return WriteWaveFile(spec);
}

std::vector<uint8_t> MidiTune() {
  static constexpr int kMelody[] = {67, 69, 71, 74, 71, 69, 67, 64, 62, 64, 67, 69, 67, 64, 62, 60};
  MidiTrack track;
  track.push_back(MidiTempo(0, 500000));
  track.push_back({0, {0xC0, 0x49}});  // flute
  track.push_back({0, {0xC1, 0x00}});  // piano
  // Each melody note sounds on channel 0 with a copy two octaves lower on channel 1. Both end
  // after a delta of 96, the same figure passed to WriteMidiFile.
  for (int note : kMelody) {
    track.push_back(MidiNoteOn(0, 0, note, 90));
    track.push_back(MidiNoteOn(0, 1, note - 24, 70));
    track.push_back(MidiNoteOff(96, 0, note));
    track.push_back(MidiNoteOff(0, 1, note - 24));
  }
  track.push_back(MidiEndOfTrack(0));
  return WriteMidiFile(0, 96, {track});
}

// A ball bouncing over a sky that turns from day to dusk.
DemoCanvas MovieFrame(int frame, int frames) {
  DemoCanvas canvas(kMovieWidth, kMovieHeight);
  // t runs from 0 to (frames - 1) / frames and never reaches 1, so the last frame stops just short
  // of the second colour of each mix.
  const double t = static_cast<double>(frame) / frames;
  canvas.VerticalGradient(0, 0, kMovieWidth, kMovieHeight, MixColour(0xFF4080E0u, 0xFF402060u, t),
                          MixColour(0xFFB0E0FFu, 0xFFF08040u, t));
  canvas.FillRect(0, kMovieHeight - 20, kMovieWidth, 20, 0xFF306030u);
  // |sin(3πt)| makes three bounces over the movie. y runs from 96 on the ground up to 26 at the
  // top of each bounce.
  const double bounce = std::abs(std::sin(t * 3 * std::numbers::pi));
  const int x = 16 + static_cast<int>(t * (kMovieWidth - 32));
  const int y = kMovieHeight - 32 - static_cast<int>(bounce * 70);
  canvas.FillDisc(x + 3, kMovieHeight - 18, 10, 0x60000000u);
  canvas.FillDisc(x, y, 12, 0xFFF0D040u);
  canvas.FillDisc(x - 4, y - 4, 4, 0xFFFFF8C0u);
  // With a 160-pixel width this draws ten 8-pixel marks along the top edge.
  for (int hole = 0; hole < kMovieWidth; hole += 16) {
    canvas.FillRect(hole + 4, 2, 8, 5, 0xFF101010u);
  }
  return canvas;
}

// Video-range BT.601 from RGB.
MovieFrameYuv VideoColour(uint32_t argb) {
  const double r = (argb >> 16) & 0xFF;
  const double g = (argb >> 8) & 0xFF;
  const double b = argb & 0xFF;
  // Adding 0.5 before truncating rounds to the nearest value, and the clamp keeps the result
  // within a byte.
  auto byte = [](double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); };
  // These are the video-range BT.601 coefficients. White (255, 255, 255) gives Y = 16 + 219 = 235
  // and both chroma values 128 (-37.797 - 74.203 + 112 = 0). Black gives 16, 128, 128.
  return {byte(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
          byte(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
          byte(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)};
}

std::vector<uint8_t> Movie() {
  TheoraMovieSpec movie;
  movie.frames = 48;
  movie.rateNumerator = 24;
  movie.codedWidth = kMovieWidth;
  movie.codedHeight = kMovieHeight;
  movie.soundMilliseconds = 2000;
  std::vector<DemoCanvas> frames;
  // All frames are drawn before encoding, and the pixel callback samples them by frame index. It
  // captures frames by reference, so it is valid only while this function runs.
  for (int frame = 0; frame < movie.frames; ++frame) frames.push_back(MovieFrame(frame, movie.frames));
  movie.pixel = [&frames](int frame, int x, int y) {
    return VideoColour(frames[static_cast<size_t>(frame)].At(x, y));
  };
  return WriteTheoraMovie(movie);
}

}  // namespace

// Each Save runs before && ok is tested, so one failure does not skip the files after it. If only
// the third save fails, every file is still attempted and false is returned.
bool WriteDemoAssets(const std::string& dataFolder) {
  const std::string& d = dataFolder;
  bool ok = Save(d, kBaseChips, BaseChips().Png());
  ok = Save(d, kWaterAutotile, Autotile(0xFF3070D0u, 0xFFD8C890u, 0xFFA0D0FFu).Png()) && ok;
  ok = Save(d, kFlowerAutotile, Autotile(0xFF58B050u, 0xFF3C8A3Au, 0xFFF0A0C0u).Png()) && ok;
  ok = Save(d, kHero, CharacterSheet(0xFF3050C0u, 0xFF503020u, false).Png()) && ok;
  ok = Save(d, kGuide, CharacterSheet(0xFFA03080u, 0xFFE0E0E0u, false).Png()) && ok;
  ok = Save(d, kWalker, CharacterSheet(0xFF30A070u, 0xFFE0A020u, false).Png()) && ok;
  ok = Save(d, kCat, CharacterSheet(0xFFE09040u, 0xFFC07020u, true).Png()) && ok;
  ok = Save(d, kSky, Sky().Png()) && ok;
  ok = Save(d, kMist, Mist().Png()) && ok;
  ok = Save(d, kTitle, TitleBackground().Png()) && ok;
  ok = Save(d, kEmblem, Emblem().Png()) && ok;
  ok = Save(d, kCard, Card().Png()) && ok;
  ok = Save(d, kWipe, Wipe().Png()) && ok;
  ok = Save(d, kIcon, Icon().Png()) && ok;
  ok = Save(d, kPanel, Panel().Png()) && ok;
  ok = Save(d, kWaitCursor, WaitCursor().Png()) && ok;
  // This uses the same fill and edge values as Panel's top colour and outer frame.
  ok = Save(d, kChoiceFrame, NineSlice(0xD0182850u, 0xFFE0E0F0u).Png()) && ok;
  ok = Save(d, kChoiceCursor, ChoiceCursor().Png()) && ok;

  VorbisFileSpec music;
  music.channels = 1;
  music.rate = 22050;
  music.samples = FieldMelody(music.rate);
  music.comments = {"TITLE=Field"};
  ok = Save(d, kFieldMusic, EncodeVorbisFile(music)) && ok;
  // At 22050 Hz the chime is 13230 frames over three keys, and the cursor sound is 1764 frames of
  // one key.
  ok = Save(d, kChime, Tone(22050, 0.6, {84, 88, 91})) && ok;
  ok = Save(d, kCursor, Tone(22050, 0.08, {96})) && ok;
  ok = Save(d, kMidiTune, MidiTune()) && ok;

  ok = Save(d, kMovie, Movie()) && ok;
  return ok;
}
