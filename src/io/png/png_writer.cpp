#include "io/png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/thread_team.h"

namespace tavrel {

namespace {

// Measured on the IPF picture of a generated 1000 x 1000 map with its
// boundaries (bench/README.md): zlib's level 6 takes 3.5 times as long as
// level 3 for a file 8 % smaller, level 1 a third less time for one 5 %
// larger. Of the row filters, "sub" and "up" give the same file as trying
// all five, in 85 % of the time: cells are runs of one colour across and
// down.
constexpr int kCompressionLevel = 3;
// The filtered bytes of a strip, at least (a strip is whole rows): large
// enough that the restart of each strip costs little, small enough that
// the strips of all threads are a few MiB.
constexpr size_t kStripBytes = size_t{1} << 19;
constexpr size_t kWindow = size_t{1} << 15;  // deflate's window, 32 KiB

void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The cost libpng gives a filtered row: the sum of the bytes taken as signed.
inline uint32_t Cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Appends the row filtered with "sub" or "up", whichever costs less ("up"
// when they tie).
void FilterRow(const uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp,
               std::vector<uint8_t>& out) {
  uint32_t sub = 0, up = 0;
  for (size_t k = 0; k < bytes; ++k) {
    sub += Cost(static_cast<uint8_t>(row[k] - (k >= bpp ? row[k - bpp] : 0)));
    up += Cost(static_cast<uint8_t>(row[k] - prior[k]));
  }
  const size_t at = out.size();
  out.resize(at + 1 + bytes);
  uint8_t* const p = out.data() + at;
  if (sub < up) {
    p[0] = 1;
    for (size_t k = 0; k < bytes; ++k)
      p[1 + k] = static_cast<uint8_t>(row[k] - (k >= bpp ? row[k - bpp] : 0));
  } else {
    p[0] = 2;
    for (size_t k = 0; k < bytes; ++k) p[1 + k] = static_cast<uint8_t>(row[k] - prior[k]);
  }
}

// Deflates `in` as one piece of a raw deflate stream that follows the
// bytes `dictionary` ends with: ends with a full flush, or with the last
// block when `last`.
void DeflateStrip(const std::vector<uint8_t>& in, const uint8_t* dictionary, size_t dictionaryBytes,
                  bool last, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, kCompressionLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  if (dictionaryBytes > 0) deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionaryBytes));
  out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
    throw std::runtime_error("deflate failed on a PNG strip");
  out.resize(out.size() - z.avail_out);
}

}  // namespace

PngWriter::PngWriter(const std::string& path, int32_t width, int32_t height, PngPixels pixels)
    : width_(width), height_(height) {
  if (width < 1 || height < 1)
    throw std::invalid_argument("a PNG image needs a width and a height of at least 1");
  file_.emplace(path);
  Start(pixels);
}

PngWriter::PngWriter(std::string& memory, int32_t width, int32_t height, PngPixels pixels)
    : memory_(&memory), width_(width), height_(height) {
  Start(pixels);
}

void PngWriter::Put(const void* data, size_t size) {
  if (size == 0) return;
  const std::string_view bytes(static_cast<const char*>(data), size);
  if (memory_)
    memory_->append(bytes);
  else
    file_->Write(bytes);
}

void PngWriter::Start(PngPixels pixels) {
  const int32_t width = width_, height = height_;
  if (width < 1 || height < 1)
    throw std::invalid_argument("a PNG image needs a width and a height of at least 1");
  bpp_ = pixels == PngPixels::kGrey8 ? 1 : 3;
  rowBytes_ = static_cast<size_t>(width) * bpp_;
  if (rowBytes_ + 1 > std::numeric_limits<uInt>::max() / 2)
    throw std::invalid_argument("a PNG image too wide to be written");
  const auto total = static_cast<int64_t>((rowBytes_ + 1) * static_cast<size_t>(height));
  team_ = std::make_unique<ThreadTeam>(ThreadsFor(0, total, static_cast<int64_t>(kStripBytes)));
  strips_.resize(static_cast<size_t>(team_->Size()));
  prior_.assign(rowBytes_, 0);

  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  Put(kSignature, 8);
  uint8_t ihdr[13];
  PutBig32(ihdr, static_cast<uint32_t>(width));
  PutBig32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;                                    // bits per sample
  ihdr[9] = pixels == PngPixels::kGrey8 ? 0 : 2;  // grey or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;             // deflate, adaptive filters, no interlace
  WriteChunk("IHDR", ihdr, sizeof ihdr);
}

PngWriter::~PngWriter() = default;

void PngWriter::WriteChunk(const char* type, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBig32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0L, head + 4, 4);
  if (size > 0) crc = crc32_z(crc, data, size);  // a null buffer would restart the sum
  uint8_t tail[4];
  PutBig32(tail, static_cast<uint32_t>(crc));
  Put(head, 8);
  Put(data, size);
  Put(tail, 4);
}

void PngWriter::WriteRow(const uint8_t* row) {
  if (rowsWritten_ >= height_) throw std::logic_error("PNG row beyond the image's height");
  Strip& strip = strips_[filled_];
  if (strip.data.empty()) strip.data.reserve(kStripBytes + rowBytes_ + 1);
  FilterRow(row, prior_.data(), rowBytes_, bpp_, strip.data);
  std::memcpy(prior_.data(), row, rowBytes_);
  ++rowsWritten_;
  const bool last = rowsWritten_ == height_;
  if (strip.data.size() >= kStripBytes || last) {
    ++filled_;
    if (filled_ == strips_.size() || last) WriteStrips(last);
  }
}

void PngWriter::WriteStrips(bool last) {
  // Each strip's dictionary is the 32 KiB before it: the end of the strip
  // before, or of the stream so far.
  team_->Run(static_cast<int64_t>(filled_), [&](int64_t k) {
    Strip& s = strips_[static_cast<size_t>(k)];
    s.adler = adler32_z(1L, s.data.data(), s.data.size());
    const uint8_t* dictionary = dictionary_.data();
    size_t dictionaryBytes = dictionary_.size();
    if (k > 0) {
      const std::vector<uint8_t>& before = strips_[static_cast<size_t>(k) - 1].data;
      dictionaryBytes = std::min(kWindow, before.size());
      dictionary = before.data() + before.size() - dictionaryBytes;
    }
    DeflateStrip(s.data, dictionary, dictionaryBytes,
                 last && k + 1 == static_cast<int64_t>(filled_), s.out);
  });
  for (size_t k = 0; k < filled_; ++k) {
    Strip& s = strips_[k];
    std::vector<uint8_t>& out = s.out;
    if (!headerWritten_) {
      // CMF: deflate with a 32 KiB window; FLG: the fast level, no dictionary,
      // and the check bits that make the pair a multiple of 31.
      out.insert(out.begin(), {0x78, 0x5e});
      headerWritten_ = true;
    }
    adler_ = static_cast<uint32_t>(
        adler32_combine(adler_, s.adler, static_cast<z_off_t>(s.data.size())));
    streamBytes_ += s.data.size();
    if (last && k + 1 == filled_) {
      const size_t at = out.size();
      out.resize(at + 4);
      PutBig32(out.data() + at, adler_);
    }
    WriteChunk("IDAT", out.data(), out.size());
  }
  // The window for the next strips, then the strips are empty again.
  std::vector<uint8_t> window;
  for (size_t k = filled_; k-- > 0 && window.size() < kWindow;) {
    const std::vector<uint8_t>& d = strips_[k].data;
    const size_t take = std::min(kWindow - window.size(), d.size());
    window.insert(window.begin(), d.end() - static_cast<std::ptrdiff_t>(take), d.end());
  }
  if (window.size() < kWindow) {
    const size_t take = std::min(kWindow - window.size(), dictionary_.size());
    window.insert(window.begin(), dictionary_.end() - static_cast<std::ptrdiff_t>(take),
                  dictionary_.end());
  }
  dictionary_.swap(window);
  for (size_t k = 0; k < filled_; ++k) {
    strips_[k].data.clear();
    strips_[k].out.clear();
  }
  filled_ = 0;
}

void PngWriter::Commit() {
  if (rowsWritten_ != height_) throw std::logic_error("PNG image committed before its last row");
  WriteChunk("IEND", nullptr, 0);
  if (file_) file_->Commit();
}

std::string EncodePng(const uint8_t* pixels, int32_t width, int32_t height, PngPixels format) {
  if (width < 1 || height < 1)
    throw std::invalid_argument("a PNG image needs a width and a height of at least 1");
  std::string out;
  PngWriter png(out, width, height, format);
  const size_t rowBytes = static_cast<size_t>(width) * (format == PngPixels::kGrey8 ? 1 : 3);
  for (int32_t y = 0; y < height; ++y) png.WriteRow(pixels + static_cast<size_t>(y) * rowBytes);
  png.Commit();
  return out;
}

}  // namespace tavrel
