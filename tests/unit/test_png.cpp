// The PNG writer: pixels round trip through libpng (to a file or to
// memory), rows are streamed and compressed, misuse is refused, and a failed
// or unfinished image leaves no file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/thread_team.h"
#include "io/png/png_writer.h"
#include "png_test_decode.h"
#include "test_support.h"

using namespace tavrel;
namespace fs = std::filesystem;
using tavrel::testing::ScratchDir;
using tavrel::testing::Slurp;
using tavrel::testing::Spit;

namespace {

// Bytes that do not repeat in any short pattern.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

void Write(const std::string& path, int32_t w, int32_t h, PngPixels format,
           const std::vector<uint8_t>& pixels) {
  const size_t row = static_cast<size_t>(w) * (format == PngPixels::kRgb8 ? 3 : 1);
  PngWriter png(path, w, h, format);
  for (int32_t y = 0; y < h; ++y) png.WriteRow(pixels.data() + y * row);
  png.Commit();
}

// The names in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Png, PixelsRoundTripInGreyAndRgb) {
  const ScratchDir dir("tavrel-png-");
  struct Case {
    int32_t w, h;
    PngPixels format;
  } cases[] = {
      {1, 1, PngPixels::kGrey8},     {7, 3, PngPixels::kGrey8},     {1, 1, PngPixels::kRgb8},
      {5, 9, PngPixels::kRgb8},      {1100, 300, PngPixels::kRgb8},  // rows over 1 MiB in all
      {70000, 2, PngPixels::kGrey8},  // wider than the deflate window
  };
  for (const Case& c : cases) {
    const bool rgb = c.format == PngPixels::kRgb8;
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (rgb ? " RGB" : " grey"));
    const std::vector<uint8_t> pixels = Noise(size_t(c.w) * c.h * (rgb ? 3 : 1), c.w * 31 + c.h);
    const std::string path = dir / "round.png";
    Write(path, c.w, c.h, c.format, pixels);
    const pngtest::DecodedPng png = pngtest::DecodePng(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, c.w);
    EXPECT_EQ(png.height, c.h);
    EXPECT_EQ(png.color, rgb);
    EXPECT_TRUE(png.pixels == pixels);
    // Encoded in memory: the same file.
    EXPECT_EQ(EncodePng(pixels.data(), c.w, c.h, c.format), Slurp(path));
  }
  EXPECT_THROW(EncodePng(nullptr, 0, 1, PngPixels::kRgb8), std::invalid_argument);
}

// Maps are flat colours over large areas: the file must be compressed, not
// stored.
TEST(Png, ImagesAreCompressed) {
  const ScratchDir dir("tavrel-png-");
  const int32_t w = 1000, h = 1000;
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 3 / 40) * 37);
  Write(dir / "flat.png", w, h, PngPixels::kRgb8, pixels);
  EXPECT_LT(fs::file_size(dir / "flat.png"), pixels.size() / 50);
  EXPECT_TRUE(pngtest::DecodePng(dir / "flat.png").pixels == pixels);
}

// The strips are deflated on threads into one stream: the file is the same
// on every thread count, and its pixels are the image's, through strips of
// noise, of flat colour and of both.
TEST(Png, TheSameFileOnEveryThreadCount) {
  const ScratchDir dir("tavrel-png-");
  const int32_t w = 1500, h = 701;  // several strips, the last one short
  std::vector<uint8_t> pixels = Noise(size_t(w) * h * 3, 7);
  for (size_t i = size_t(w) * 3 * 200; i < size_t(w) * 3 * 500; ++i)
    pixels[i] = static_cast<uint8_t>((i / 3 / 40) * 37);
  std::string first;
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    SetDefaultThreads(threads);
    Write(dir / "t.png", w, h, PngPixels::kRgb8, pixels);
    const pngtest::DecodedPng png = pngtest::DecodePng(dir / "t.png");
    ASSERT_TRUE(png.ok);
    EXPECT_TRUE(png.pixels == pixels);
    if (threads == 1) first = Slurp(dir / "t.png");
    EXPECT_TRUE(Slurp(dir / "t.png") == first);
  }
  SetDefaultThreads(0);
}

TEST(Png, MisuseIsRefusedAndLeavesNoFile) {
  const ScratchDir dir("tavrel-png-");
  const uint8_t row[9] = {};
  const std::string path = dir / "x.png";
  EXPECT_THROW(PngWriter(path, 0, 5, PngPixels::kGrey8), std::invalid_argument);
  EXPECT_THROW(PngWriter(path, 5, -1, PngPixels::kRgb8), std::invalid_argument);
  {
    PngWriter png(path, 3, 2, PngPixels::kRgb8);
    png.WriteRow(row);
    EXPECT_THROW(png.Commit(), std::logic_error);  // a row is missing
    png.WriteRow(row);
    EXPECT_THROW(png.WriteRow(row), std::logic_error);  // past the last row
  }                                                     // destroyed without a successful Commit
  EXPECT_TRUE(Names(dir.path()).empty());

  try {
    PngWriter png(dir / "missing/x.png", 1, 1, PngPixels::kGrey8);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(dir / "missing/x.png"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
}

// A planted link is replaced by the image; what it pointed to stays.
TEST(Png, ReplacesASymbolicLinkNotItsTarget) {
  const ScratchDir dir("tavrel-png-");
  Spit(dir / "victim.txt", "keep me");
  fs::create_symlink("victim.txt", dir / "out.png");
  Write(dir / "out.png", 2, 2, PngPixels::kGrey8, {1, 2, 3, 4});
  EXPECT_FALSE(fs::is_symlink(dir / "out.png"));
  EXPECT_EQ(pngtest::DecodePng(dir / "out.png").pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(Slurp(dir / "victim.txt"), "keep me");
}

// A write that fails inside libpng (here: the file size limit) raises with
// the system's reason, and neither the image nor a temporary file is left;
// an earlier image of that name survives. Run in a child process so that the
// limit binds nothing else.
TEST(Png, AFailedWriteLeavesTheEarlierFileAndSaysWhy) {
  const ScratchDir dir("tavrel-png-");
  const std::string path = dir / "big.png";
  Write(path, 1, 1, PngPixels::kGrey8, {42});
  const std::string before = Slurp(path);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = 3;
    try {
      Write(path, 1000, 1000, PngPixels::kRgb8, Noise(3000000, 5));
    } catch (const FileError& e) {
      const std::string what = e.what();
      status = what.find(path) != std::string::npos && what.find("too large") != std::string::npos
                   ? 0
                   : 4;
    } catch (...) {
      status = 5;
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no error, 4: wrong message, 5: wrong exception";
  EXPECT_EQ(Slurp(path), before);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big.png"});
}
