// Reading the numbers of a data line: the plain-decimal fast path of the
// readers against the standard library's std::from_chars (whose libstdc++ 12
// form is a fast_float port), on words as ANG and CTF files hold them.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/decimal.h"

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

}  // namespace
