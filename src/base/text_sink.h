// Text written piece by piece to a destination the writer does not know (a
// file, standard output, a string), and a buffer that gathers short pieces
// such as table rows before handing them on.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tavrel {

class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // Raises when the text cannot be written.
  virtual void Write(std::string_view text) = 0;
};

// Keeps everything written.
class TStringSink final : public TTextSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Gathers pieces of at most kSize bytes into a fixed buffer and writes them
// to the sink in large blocks. What is left is written by Flush (not by the
// destructor, which must not raise).
class TTextBuffer {
 public:
  static constexpr size_t kSize = size_t{1} << 16;

  explicit TTextBuffer(TTextSink& sink) : sink_(sink) {}
  TTextBuffer(const TTextBuffer&) = delete;
  TTextBuffer& operator=(const TTextBuffer&) = delete;

  // Room for n <= kSize bytes: write them at the returned pointer, then hand
  // the end to Advance.
  char* Reserve(size_t n) {
    if (n > kSize - used_) Flush();
    return buf_ + used_;
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buf_); }

  void Write(std::string_view text) {
    if (text.size() > kSize) {
      Flush();
      sink_.Write(text);
      return;
    }
    char* p = Reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    Advance(p + text.size());
  }

  void Flush() {
    if (used_ > 0) sink_.Write(std::string_view(buf_, used_));
    used_ = 0;
  }

 private:
  TTextSink& sink_;
  size_t used_ = 0;
  char buf_[kSize];
};

}  // namespace tavrel
