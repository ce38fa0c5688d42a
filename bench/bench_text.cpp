// Reading the numbers of a data line: the plain-decimal fast path of the
// readers against the standard library's std::from_chars (whose libstdc++ 12
// form is a fast_float port), on words as ANG and CTF files hold them; and
// the byte loop against the eight-byte digit conversion.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "io/ctf/ctf_fields.h"

namespace {

// Angles with five decimals, coordinates, qualities: the words of data lines.
std::vector<std::string> Words() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> angle(0, 6.3), coord(0, 500), iq(0, 4000);
  std::vector<std::string> words;
  char buf[32];
  for (int i = 0; i < 4096; ++i) {
    std::snprintf(buf, sizeof buf, "%.5f", angle(rng));
    words.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.5f", coord(rng));
    words.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%.1f", iq(rng));
    words.emplace_back(buf);
  }
  return words;
}

void BM_ParseDecimal(benchmark::State& state) {
  const std::vector<std::string> words = Words();
  double sum = 0;
  for (auto _ : state) {
    for (const std::string& w : words) {
      double v;
      tavrel::ParseDecimal(w, v);
      sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_ParseDecimal);

void BM_ScanDecimalWord(benchmark::State& state) {
  const std::vector<std::string> words = Words();
  double sum = 0;
  for (auto _ : state) {
    for (const std::string& w : words) {
      tavrel::DecimalWord d;
      tavrel::ScanDecimalWord(w.data(), w.data() + w.size(), d);
      sum += d.Value();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_ScanDecimalWord);

void BM_FromChars(benchmark::State& state) {
  const std::vector<std::string> words = Words();
  double sum = 0;
  for (auto _ : state) {
    for (const std::string& w : words) {
      double v = 0;
      std::from_chars(w.data(), w.data() + w.size(), v);
      sum += v;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_FromChars);

// The words of ANG data lines as one text, each followed by its separator
// (a tab, so that the CTF reader's field scanner takes them too), with
// eight bytes of slack at the end.
std::string AngWordsText() {
  std::string text;
  for (const std::string& w : Words()) text += w + '\t';
  text += std::string(8, '\n');
  return text;
}

// The byte loop of the ANG reader against the eight-byte digit conversion
// (SWAR) of the CTF reader, over the same words: which is faster on ANG lines.
template <class Scan>
void ScanAngWords(benchmark::State& state, Scan scan) {
  const std::string text = AngWordsText();
  const char* const end = text.data() + text.size() - 8;
  double sum = 0;
  for (auto _ : state) {
    for (const char* p = text.data(); p < end; ++p) {
      tavrel::DecimalWord d;
      p = scan(p, end, d);
      sum += d.Value();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() - 8));
}

void BM_AngWordsByteLoop(benchmark::State& state) {
  ScanAngWords(state, [](const char* p, const char* end, tavrel::DecimalWord& d) {
    return tavrel::ScanDecimalWord(p, end, d);
  });
}
BENCHMARK(BM_AngWordsByteLoop);

void BM_AngWordsSwar(benchmark::State& state) {
  ScanAngWords(state, [](const char* p, const char*, tavrel::DecimalWord& d) {
    return tavrel::ctf::ScanReal8(p, '.', d);
  });
}
BENCHMARK(BM_AngWordsSwar);

}  // namespace
