// PNG files written a row at a time, so that an image of any size needs a few
// strips of rows in memory: the rows are filtered as they come, gathered into
// strips, and the strips deflated on threads into one zlib stream (each strip
// ends with a full flush and starts with the 32 KiB before it as its
// dictionary; the checksums of the strips are combined). The file goes
// through AtomicFile: its name shows either the previous file or the
// complete image, never a cut one, and a symbolic link at that name is
// replaced, not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"

namespace tavrel {

class ThreadTeam;

enum class PngPixels {
  kGrey8,  // one byte per pixel
  kRgb8,   // three bytes per pixel: red, green, blue
};

class PngWriter {
 public:
  // Starts the image `path`: width x height pixels, both at least 1 (else
  // std::invalid_argument). Raises FileError when the file cannot be created.
  // The strips are deflated on the default thread count (ResolveThreads(0)).
  PngWriter(const std::string& path, int32_t width, int32_t height, PngPixels pixels);
  // The same image appended to `memory` rather than written to a file.
  PngWriter(std::string& memory, int32_t width, int32_t height, PngPixels pixels);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Adds the next row from the top: width (grey) or 3 * width (RGB) bytes.
  // Raises FileError (with the system's reason: no space, file too large...)
  // when it cannot be written, and std::logic_error past the last row.
  void WriteRow(const uint8_t* row);

  // Ends the image after its last row and puts the file in place. Raises
  // FileError, and std::logic_error when rows are missing. An image that is
  // destroyed before Commit leaves no file behind.
  void Commit();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  struct Strip {
    std::vector<uint8_t> data;  // filtered rows, each led by its filter byte
    std::vector<uint8_t> out;   // the deflated strip
    uint32_t adler = 1;         // of data
  };
  // Deflates the strips gathered so far on the threads and writes them.
  void WriteStrips(bool last);
  void Start(PngPixels pixels);
  void WriteChunk(const char* type, const uint8_t* data, size_t size);
  void Put(const void* data, size_t size);

  std::optional<AtomicFile> file_;  // or, for an image in memory:
  std::string* memory_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowsWritten_ = 0;
  size_t bpp_ = 1;       // bytes per pixel
  size_t rowBytes_ = 0;  // width_ * bpp_
  std::unique_ptr<ThreadTeam> team_;
  std::vector<uint8_t> prior_;       // the row before, as given
  std::vector<uint8_t> dictionary_;  // the last 32 KiB of the stream so far
  std::vector<Strip> strips_;        // one per thread
  size_t filled_ = 0;                // strips gathered
  uint64_t streamBytes_ = 0;         // filtered bytes deflated so far
  uint32_t adler_ = 1;               // of those bytes
  bool headerWritten_ = false;       // the zlib header
};

// An image held in memory (rows from the top, each width (grey) or
// 3 * width (RGB) bytes, one after the other) as the bytes of a PNG file,
// compressed as PngWriter does. Raises std::invalid_argument for an empty
// image.
std::string EncodePng(const uint8_t* pixels, int32_t width, int32_t height, PngPixels format);

}  // namespace tavrel
