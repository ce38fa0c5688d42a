// PNG files written a row at a time with libpng (deflate-compressed), so that
// an image of any size needs one row in memory. The file goes through
// AtomicFile: its name shows either the previous file or the complete image,
// never a cut one, and a symbolic link at that name is replaced, not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "base/atomic_file.h"

namespace tavrel {

enum class PngPixels {
  kGrey8,  // one byte per pixel
  kRgb8,   // three bytes per pixel: red, green, blue
};

class PngWriter {
 public:
  // Starts the image `path`: width x height pixels, both at least 1 (else
  // std::invalid_argument). Raises FileError when the file cannot be created.
  PngWriter(const std::string& path, int32_t width, int32_t height, PngPixels pixels);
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
  struct Png;
  friend struct PngCallbacks;
  // Raises the error that ended the last libpng call.
  [[noreturn]] void Fail();

  AtomicFile file_;
  std::unique_ptr<Png> png_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rowsWritten_ = 0;
  std::exception_ptr writeError_;
  std::string libpngError_;
};

// An image held in memory (rows from the top, each width (grey) or
// 3 * width (RGB) bytes, one after the other) as the bytes of a PNG file,
// compressed as PngWriter does. Raises std::invalid_argument for an empty
// image, std::runtime_error when libpng fails.
std::string EncodePng(const uint8_t* pixels, int32_t width, int32_t height, PngPixels format);

}  // namespace tavrel
