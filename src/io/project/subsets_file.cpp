/*
 * Reads and writes the subsets file and holds each subset's points in one of two forms: ascending
 * runs, or one bit per point. ParseSubsets reads lines through SubsetLines, which strips trailing
 * CRs and puts the count of lines read into every failure message. It builds each subset with
 * AddRun, which only accepts runs while no bits exist. The first Mark turns the runs into bits for
 * good. From then on, Runs rebuilds the runs from the bits for FormatSubsets and Points.
 * FormatSubsets writes version 1 unless some subset has records.
 */
#include "io/project/subsets_file.h"

#include <charconv>
#include <stdexcept>

#include "base/lines.h"

namespace tavrel {

Subset::Subset(int32_t number_, std::string name_, int64_t points)
    : number(number_), name(std::move(name_)), points_(points) {}

namespace {

// Calls f(start, length) for every run of set bits, ascending.
template <typename F>
void ForEachRun(const std::vector<uint64_t>& bits, F&& f) {
  // start is -1 while no run is open. Whole words are skipped when they cannot end or begin a run:
  // zero words while none is open, all-ones words while one is. Only the other words are scanned
  // bit by bit. A first word of 0b0111 opens a run at 0, closes it at bit 3, and calls f(0, 3).
  int64_t start = -1;
  const int64_t words = static_cast<int64_t>(bits.size());
  for (int64_t w = 0; w < words; ++w) {
    uint64_t word = bits[w];
    if (start < 0 && word == 0) continue;
    if (start >= 0 && word == ~uint64_t{0}) continue;
    for (int b = 0; b < 64; ++b) {
      const bool on = (word >> b) & 1;
      const int64_t i = w * 64 + b;
      if (on && start < 0) start = i;
      if (!on && start >= 0) {
        f(start, i - start);
        start = -1;
      }
    }
  }
  // A run still open here reaches through the last bit of the last word.
  if (start >= 0) f(start, words * 64 - start);
}

// A leading sign is refused, so "+3" and "-1" fail. from_chars must consume the whole text, so
// "3x" fails too. A value too large for int64 also fails, through ec.
bool ParseI64(std::string_view s, int64_t& v) {
  if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The lines of a subsets file, with the rules of its key lines.
class SubsetLines {
 public:
  // A line end is LF with any number of CRs before it (a file that went
  // through CR LF conversion twice): none of them is part of a name or value,
  // which are written with LF alone.
  static std::string_view WithoutCr(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  explicit SubsetLines(std::string_view text) : lines_(text) {}
  // Next line without its end; false at the end of the text.
  bool Next(std::string_view& line) {
    const Line l = lines_.Next();
    line = WithoutCr(l.text);
    return !l.pastEnd;
  }
  // Next line that is not blank.
  bool NextContent(std::string_view& line) {
    const Line l = lines_.NextContent();
    line = WithoutCr(l.text);
    return !l.pastEnd;
  }
  // The next line that is not blank, without taking it; empty at the end.
  std::string_view Peek() const {
    // Reads from a copy of the cursor, so the line is looked at but not taken.
    LineCursor ahead = lines_;
    const Line l = ahead.NextContent();
    return l.pastEnd ? std::string_view() : WithoutCr(l.text);
  }
  [[noreturn]] void Fail(const std::string& why) const {
    throw SubsetFileError("line " + std::to_string(lines_.LinesRead()) + ": " + why);
  }
  // "Key=value" with exactly this key; returns the value.
  std::string_view Expect(std::string_view key) {
    std::string_view line;
    if (!NextContent(line)) Fail("the file ends where " + std::string(key) + "= was expected");
    // "Name=" with an empty value passes. A line holding only "Name", or "Names=x", fails.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
      Fail(std::string(key) + "= expected");
    return line.substr(key.size() + 1);
  }
  int64_t ExpectNumber(std::string_view key) {
    int64_t v;
    if (!ParseI64(Expect(key), v)) Fail(std::string(key) + " is not a whole number");
    return v;
  }

 private:
  LineCursor lines_;
};

}  // namespace

// The first mark expands the runs into (points + 63) / 64 words, for example 10 words for 625
// points. The runs are then dropped, and AddRun refuses from then on. If the bit already has the
// wanted value, nothing changes and count stays as it was.
bool Subset::Mark(int64_t index, bool on) {
  if (bits_.empty()) {  // the first mark: from runs to bits
    bits_.assign(static_cast<size_t>((points_ + 63) / 64), 0);
    for (const Run& r : runs_)
      for (int64_t i = r.start; i < r.start + r.length; ++i)
        bits_[static_cast<size_t>(i >> 6)] |= uint64_t{1} << (i & 63);
    runs_.clear();
    runs_.shrink_to_fit();
  }
  uint64_t& word = bits_[static_cast<size_t>(index >> 6)];
  const uint64_t bit = uint64_t{1} << (index & 63);
  if (((word & bit) != 0) == on) return false;
  word ^= bit;
  count += on ? 1 : -1;
  return true;
}

// next is the end of the last run. The test start > points - length checks that the run stays
// inside the grid without computing start + length. A run starting exactly at next is merged:
// (0,3) followed by (3,2) becomes (0,5).
void Subset::AddRun(int64_t start, int64_t length) {
  const int64_t next = runs_.empty() ? 0 : runs_.back().start + runs_.back().length;
  if (!bits_.empty() || length < 1 || start < next || start > points_ - length)
    throw std::invalid_argument("a run must follow the last one and stay inside the grid");
  if (!runs_.empty() && start == next)
    runs_.back().length += length;  // touching runs are one
  else
    runs_.push_back({start, length});
  count += length;
}

// ForEachRun yields maximal runs, so rebuilt runs never touch, just like runs stored through
// AddRun.
std::vector<Subset::Run> Subset::Runs() const {
  if (bits_.empty()) return runs_;
  std::vector<Run> out;
  ForEachRun(bits_, [&](int64_t start, int64_t length) { out.push_back({start, length}); });
  return out;
}

std::vector<int32_t> Subset::Points() const {
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(count));
  for (const Run& r : Runs())
    for (int64_t i = r.start; i < r.start + r.length; ++i) out.push_back(static_cast<int32_t>(i));
  return out;
}

// "Count" is excluded because the parser ends a subset's records at the first line whose key fails
// this test.
bool IsRecordKey(std::string_view key) {
  if (key.empty() || key == "Count") return false;
  for (const char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The run lines are built before the header lines, because Runs= needs the number of runs before
// the lines themselves. The version is 2 only when at least one subset has records.
std::string FormatSubsets(const std::vector<Subset>& subsets, int64_t points) {
  bool records = false;
  for (const Subset& s : subsets) records |= !s.records.empty();
  std::string out = std::string("[Tavrel Subsets]\nVersion=") + (records ? "2" : "1") +
                    "\nPoints=" + std::to_string(points) + "\n";
  std::string runs;
  for (const Subset& s : subsets) {
    runs.clear();
    const std::vector<Subset::Run> list = s.Runs();
    for (const Subset::Run& r : list) {
      runs += std::to_string(r.start);
      runs += ' ';
      runs += std::to_string(r.length);
      runs += '\n';
    }
    const size_t n = list.size();
    out += "\n[Subset" + std::to_string(s.number) + "]\nName=" + s.name + "\n";
    for (const auto& [key, value] : s.records) out += key + "=" + value + "\n";
    out += "Count=" + std::to_string(s.count) + "\nRuns=" + std::to_string(n) + "\n";
    out += runs;
  }
  return out;
}

std::vector<Subset> ParseSubsets(std::string_view text, int64_t points) {
  SubsetLines in(text);
  std::string_view line;
  if (!in.NextContent(line) || line != "[Tavrel Subsets]")
    in.Fail("the file does not begin with [Tavrel Subsets]");
  const int64_t version = in.ExpectNumber("Version");
  if (version != 1 && version != 2) in.Fail("unknown version");
  const int64_t declared = in.ExpectNumber("Points");
  if (declared != points)
    in.Fail("the subsets were made for " + std::to_string(declared) +
            " points, but the project has " + std::to_string(points));
  std::vector<Subset> out;
  while (in.NextContent(line)) {
    constexpr std::string_view kHead = "[Subset";
    int64_t number;
    if (line.size() < kHead.size() + 2 || line.substr(0, kHead.size()) != kHead ||
        line.back() != ']' ||
        !ParseI64(line.substr(kHead.size(), line.size() - kHead.size() - 1), number))
      in.Fail("[SubsetN] expected");
    // Numbers must strictly ascend, so duplicates are refused too. FindSubset's search relies on
    // this order.
    if (number < 1 || number > INT32_MAX || (!out.empty() && number <= out.back().number))
      in.Fail("subset numbers must ascend from 1");
    const std::string_view name = in.Expect("Name");
    std::vector<std::pair<std::string, std::string>> records;
    if (version >= 2) {
      while (true) {
        // Peek skips blank lines. The loop stops at the first line without a valid key before '=',
        // which in a good file is the Count line.
        std::string_view record = in.Peek();
        const size_t eq = record.find('=');
        if (eq == std::string_view::npos || !IsRecordKey(record.substr(0, eq))) break;
        records.emplace_back(record.substr(0, eq), record.substr(eq + 1));
        in.NextContent(record);
      }
    }
    const int64_t count = in.ExpectNumber("Count");
    const int64_t runs = in.ExpectNumber("Runs");
    // Both counts are checked against points before any run is read.
    if (count > points || runs > points) in.Fail("more points than the project has");
    Subset s(static_cast<int32_t>(number), std::string(name), points);
    s.records = std::move(records);
    int64_t next = 0;  // first index a run may start at
    for (int64_t r = 0; r < runs; ++r) {
      // Run lines are taken with Next, not NextContent, so a blank line inside a list of runs
      // fails as a bad run.
      if (!in.Next(line)) in.Fail("the file ends inside a list of runs");
      const size_t blank = line.find(' ');
      int64_t start, length;
      if (blank == std::string_view::npos || !ParseI64(line.substr(0, blank), start) ||
          !ParseI64(line.substr(blank + 1), length) || length < 1)
        in.Fail("a run 'start length' expected");
      // This check comes before AddRun, so a bad run is reported as SubsetFileError with its line
      // number and never reaches AddRun's invalid_argument.
      if (start < next || start > points - length)
        in.Fail("runs must ascend without overlapping and stay inside the grid");
      s.AddRun(start, length);
      next = start + length;
    }
    // Count must equal the sum of the run lengths. For runs "0 3" and "10 2", that sum is 5.
    if (s.count != count)
      in.Fail("Count is " + std::to_string(count) + " but the runs hold " +
              std::to_string(s.count) + " points");
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tavrel
