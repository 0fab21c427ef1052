// One 640 x 480 frame of the map scene on the software renderer: the milestone
// game with all three tile layers holding the three-frame autotile (four
// quarters a cell) and 50 characters, drawn through the library's port, against
// SDL2's software renderer (SDL_CreateSoftwareRenderer + SDL_RenderCopy)
// copying the same cells onto a surface of the same size. Prints frames per
// second of both and our time over SDL's.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "Graphics/GraphicsScreen.h"
#include "Window/WindowMode.h"
#include "Windows/ApiTable.h"
#include "Windows/System.h"
#include "bench/RatioReporter.h"
#include "bench/SoftwareFrontEnd.h"
#include "game/map/MapScene.h"
#include "game/presentation/GraphicsPort.h"
#include "tests/game/map/MapSceneMilestone.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The player plus 49 copied events gives 50 characters; the SDL peer draws the same number of
// chips.
constexpr int kCharacters = 50;

// Owns the loaded milestone game for the whole run; main creates it before the benchmarks and
// resets it afterwards, and BM_Ours_MapScene reaches the scene through it.
std::unique_ptr<MilestoneRun> gRun;

// Every layer of every cell the autotile; the player and 49 events showing
// the character chip, spread over the screen.
void FillScene() {
  // Each column keeps its length but every entry becomes 2 * kEmptyTile, so all three layers hold
  // the same value in every cell.
  for (auto& layer : gMapState.map.layers) {
    for (auto& column : layer) column.assign(column.size(), 2 * kEmptyTile);
  }
  // A copy rather than a reference, so it stays valid when push_back below reallocates the events
  // vector.
  const Game_Event model = gMapState.events.front();
  gMapState.events.reserve(kCharacters);
  for (int i = 1; i < kCharacters; ++i) {
    Game_Event event = model;
    event.SetGraphic("CharaChip/Hero.png");
    // X and Y are twice the column and row the SDL peer uses for the same character; for i = 20
    // that gives X = 2 and Y = 2 * (1 * 4 + 1) = 10, and i / 19 only reaches 0, 1 or 2, so the
    // characters fall in three bands.
    event.X = 2 * (i % 19);
    event.Y = 2 * (i / 19 * 4 + 1);
    // The fine position is the cell position times 64, so i = 20 sits at FineX 128 and FineY 640.
    event.FineX = event.X * 64;
    event.FineY = event.Y * 64;
    gMapState.events.push_back(event);
  }
}

void BM_Ours_MapScene(benchmark::State& state) {
  // Valid only after main has called UseMapScene and stepped one frame.
  MapScene& scene = gRun->Harness().scene.mapScene;
  GraphicsPort& port = Graphics();
  for (auto _ : state) {
    // Each timed frame starts from a cleared target, as the SDL peer starts with SDL_RenderClear.
    port.ClearDrawTarget();
    scene.DrawMapScene();
  }
  // With kIsRate the iteration count is divided by the elapsed time, giving frames per second.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

// Builds an ARGB8888 texture of the given size whose pixels come from the colour callback at each
// (x, y); the staging surface is freed once the texture holds the pixels.
SDL_Texture* MakeTexture(SDL_Renderer* renderer, int width, int height,
                         uint32_t (*colour)(int, int)) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32,
                                                        SDL_PIXELFORMAT_ARGB8888);
  for (int y = 0; y < height; ++y) {
    // Rows are reached through the surface pitch, which can be wider than width * 4 bytes.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                            y * surface->pitch);
    for (int x = 0; x < width; ++x) row[x] = colour(x, y);
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_FreeSurface(surface);
  return texture;
}

void BM_Sdl_MapScene(benchmark::State& state) {
  using namespace milestone;
  SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32,
                                                       SDL_PIXELFORMAT_ARGB8888);
  // The renderer draws straight into the screen surface, so it has the same 640 x 480 size as the
  // library's target.
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(screen);
  SDL_Texture* sky = MakeTexture(renderer, kWidth, kHeight, [](int, int) { return kSkyColour; });
  SDL_Texture* water = MakeTexture(renderer, 3 * kTile, 5 * kTile,
                                   [](int x, int) { return WaterColour(x / kTile); });
  // Six chip columns of kTile pixels and four rows of 48 pixels; HeroColour gets the column and
  // row of each pixel.
  SDL_Texture* hero = MakeTexture(renderer, 6 * kTile, 4 * 48,
                                  [](int x, int y) { return HeroColour(x / kTile, y / 48); });
  // The water is copied without blending, while the sky and the chips are blended with an alpha
  // modulation of 254.
  SDL_SetTextureBlendMode(sky, SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(sky, 254);
  SDL_SetTextureBlendMode(water, SDL_BLENDMODE_NONE);
  SDL_SetTextureBlendMode(hero, SDL_BLENDMODE_BLEND);
  SDL_SetTextureAlphaMod(hero, 254);
  const int half = kTile / 2;
  for (auto _ : state) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, sky, nullptr, nullptr);
    // Every cell of each of the three layers is drawn as four quarter copies, matching the four
    // quarters of the autotile.
    for (int layer = 0; layer < 3; ++layer) {
      for (int y = 0; y < kHeight; y += kTile) {
        for (int x = 0; x < kWidth; x += kTile) {
          for (int quarter = 0; quarter < 4; ++quarter) {
            // The quarter picks a half-sized square of the water texture's top-left cell: quarter
            // 3 gives source (half, half), drawn at (x + half, y + half).
            const SDL_Rect source{(quarter % 2) * half, (quarter / 2) * half, half, half};
            const SDL_Rect target{x + source.x, y + source.y, half, half};
            SDL_RenderCopy(renderer, water, &source, &target);
          }
        }
      }
    }
    for (int i = 0; i < kCharacters; ++i) {
      // Every character shows the second chip of the top row.
      const SDL_Rect source{kTile, 0, kTile, 48};
      // The 48-pixel-tall chip starts 16 pixels above its cell's top edge; i = 20 lands in column
      // 1 and row 5.
      const SDL_Rect target{(i % 19) * kTile, (i / 19 * 4 + 1) * kTile - 16, kTile, 48};
      SDL_RenderCopy(renderer, hero, &source, &target);
    }
    // Forces the renderer's batched copies to be carried out inside the timed frame.
    SDL_RenderFlush(renderer);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
  // Teardown runs in reverse order of creation: the textures, then the renderer, then the surface
  // it drew into.
  SDL_DestroyTexture(hero);
  SDL_DestroyTexture(water);
  SDL_DestroyTexture(sky);
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(screen);
}

BENCHMARK(BM_Ours_MapScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sdl_MapScene)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The software front end has to be up before the game is loaded and the graphics port installed.
  if (!StartSoftwareFrontEnd()) return 1;

  // The process id keeps the game folder apart from other runs; it is removed at the end of main.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_mapscene_" + std::to_string(getpid()));
  gRun = std::make_unique<MilestoneRun>(folder.string());
  if (!gRun->Loaded()) {
    std::fprintf(stderr, "the game did not load\n");
    return 1;
  }
  // The port is installed before the scene is filled and chosen, so the frame below draws through
  // it.
  InstallGraphicsPort(&LibraryGraphicsPort());
  FillScene();
  gRun->Harness().UseMapScene();
  // Puts the player at (10, 10) with a third argument of 1 before the warm-up frame.
  gPlayer.TransferTo(10, 10, 1);
  // One frame loads every image before the runs.
  gRun->Harness().StepFrame();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Times are per iteration in microseconds, so 1e6 divided by 2000 us gives 500 frames/s.
  const double ours = reporter.TimeOf("BM_Ours_MapScene");
  const double peer = reporter.TimeOf("BM_Sdl_MapScene");
  // The rates are printed only when both benchmarks produced a positive time.
  if (ours > 0 && peer > 0) {
    std::printf("map scene: %.1f frames/s, SDL software renderer: %.1f frames/s\n", 1e6 / ours,
                1e6 / peer);
  }
  reporter.PrintRatio("map scene, our time / SDL's", "BM_Ours_MapScene", "BM_Sdl_MapScene");
  benchmark::Shutdown();
  // The game is released before its folder is deleted and before the graphics shut down.
  gRun.reset();
  std::filesystem::remove_all(folder);
  Graphics_ShutDown();
  return 0;
}
