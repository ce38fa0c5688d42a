#include "io/png/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace tavrel {

namespace {

// Measured on the IPF picture of a generated 1000 x 1000 map with its
// boundaries (bench/README.md): zlib's level 6 takes 3.5 times as long as
// level 3 for a file 8 % smaller, level 1 a third less time for one 5 %
// larger. Of the row filters, "sub" and "up" give the same file as trying
// all five, in 85 % of the time: cells are runs of one colour across and
// down.
constexpr int kCompressionLevel = 3;
constexpr int kFilters = PNG_FILTER_SUB | PNG_FILTER_UP;

}  // namespace

struct PngWriter::Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Png() { png_destroy_write_struct(&png, &info); }
};

// libpng reports errors by calling back and never returning (it jumps back to
// the setjmp of the call in progress). The callbacks therefore keep what went
// wrong in the writer, end every C++ scope of their own before they jump, and
// the writer raises once control is back in its own code.
struct PngCallbacks {
  static void Error(png_structp png, png_const_charp message) {
    try {
      static_cast<PngWriter*>(png_get_error_ptr(png))->libpngError_ = message;
    } catch (...) {  // no memory for the text: the error is still raised
    }
    png_longjmp(png, 1);
  }
  static void Warning(png_structp, png_const_charp) {}

  static void Write(png_structp png, png_bytep data, size_t size) {
    auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool failed = false;
    try {
      self->file_.Write(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (...) {
      self->writeError_ = std::current_exception();
      failed = true;
    }
    if (failed) png_error(png, "write failed");
  }
  static void Flush(png_structp) {}

  // The header and the settings; errors jump like any other.
  static void Start(png_structp png, png_infop info, int32_t width, int32_t height, int color) {
    // The default limit of a million pixels across is meant for reading.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
  }

  // One libpng call under its jump target: false when it failed.
  template <typename... A>
  static bool Guarded(png_structp png, void (*call)(png_structp, A...), A... args) {
    if (setjmp(png_jmpbuf(png))) return false;
    call(png, args...);
    return true;
  }
};

PngWriter::PngWriter(const std::string& path, int32_t width, int32_t height, PngPixels pixels)
    : file_(path), png_(std::make_unique<Png>()), width_(width), height_(height) {
  if (width < 1 || height < 1)
    throw std::invalid_argument("a PNG image needs a width and a height of at least 1");
  png_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, PngCallbacks::Error,
                                      PngCallbacks::Warning);
  if (!png_->png) throw std::bad_alloc();
  png_->info = png_create_info_struct(png_->png);
  if (!png_->info) throw std::bad_alloc();
  png_set_write_fn(png_->png, this, PngCallbacks::Write, PngCallbacks::Flush);
  if (!PngCallbacks::Guarded(
          png_->png, PngCallbacks::Start, png_->info, width, height,
          pixels == PngPixels::kGrey8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB))
    Fail();
}

PngWriter::~PngWriter() = default;

void PngWriter::Fail() {
  if (writeError_) std::rethrow_exception(writeError_);
  throw FileError("cannot write " + file_.target() + ": " + libpngError_);
}

void PngWriter::WriteRow(const uint8_t* row) {
  if (rowsWritten_ >= height_) throw std::logic_error("PNG row beyond the image's height");
  if (!PngCallbacks::Guarded(png_->png, png_write_row, static_cast<png_const_bytep>(row))) Fail();
  ++rowsWritten_;
}

void PngWriter::Commit() {
  if (rowsWritten_ != height_) throw std::logic_error("PNG image committed before its last row");
  if (!PngCallbacks::Guarded(png_->png, png_write_end, png_->info)) Fail();
  file_.Commit();
}

namespace {

struct MemoryPng {
  std::string bytes;
  std::string error;
};

void MemoryError(png_structp png, png_const_charp message) {
  try {
    static_cast<MemoryPng*>(png_get_error_ptr(png))->error = message;
  } catch (...) {  // no memory for the text: the error is still raised
  }
  png_longjmp(png, 1);
}

void MemoryWarning(png_structp, png_const_charp) {}

void MemoryWrite(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<MemoryPng*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    out->bytes.append(reinterpret_cast<const char*>(data), size);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "no memory for the PNG image");
}

void MemoryFlush(png_structp) {}

// Every libpng call of the image under one jump target; false when one
// failed. Holds no C++ object of its own across the calls.
bool EncodeRows(png_structp png, png_infop info, const uint8_t* pixels, int32_t width,
                int32_t height, int color, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  PngCallbacks::Start(png, info, width, height, color);
  for (int32_t y = 0; y < height; ++y)
    png_write_row(png, pixels + static_cast<size_t>(y) * rowBytes);
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string EncodePng(const uint8_t* pixels, int32_t width, int32_t height, PngPixels format) {
  if (width < 1 || height < 1)
    throw std::invalid_argument("a PNG image needs a width and a height of at least 1");
  MemoryPng out;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, MemoryError, MemoryWarning);
  if (!png) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  png_set_write_fn(png, &out, MemoryWrite, MemoryFlush);
  const bool grey = format == PngPixels::kGrey8;
  const bool done =
      EncodeRows(png, info, pixels, width, height, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 static_cast<size_t>(width) * (grey ? 1 : 3));
  png_destroy_write_struct(&png, &info);
  if (!done) throw std::runtime_error("cannot encode a PNG image: " + out.error);
  return std::move(out.bytes);
}

}  // namespace tavrel
