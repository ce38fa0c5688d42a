// The cleanup options of detect, grains and picture: quality thresholds,
// fill, small grains and twin merge, read into grains::TCleanupOptions.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/cli.h"

namespace tavrel::cli {

std::vector<Option> CleanupOptions() {
  return {
      {"--min-ci", "V",
       "pixels whose confidence index is below V count as not indexed (ANG files); the cleanup "
       "runs in the order thresholds, detection, fill, small grains, twin merge",
       "", "--min-ci 0.1"},
      {"--max-mad", "DEG",
       "pixels whose mean angular deviation is above DEG degrees count as not indexed (CTF files, "
       "projects)",
       "", "--max-mad 1.5"},
      {"--min-quality", "V",
       "pixels whose quality as loaded (band contrast; the image quality of ANG files) is below V "
       "count as not indexed",
       "", "--min-quality 40"},
      {"--fill", "",
       "pixels in no grain join the grain most of their neighbours hold, round by round", "",
       "--fill"},
      {"--min-grain", "N",
       "grains of fewer than N pixels (2 or more) merge into the neighbour they share most edges "
       "with; this comes before --merge-twins and can absorb thin twins",
       "", "--min-grain 5"},
      {"--merge-twins", "",
       "labels parent grains: neighbours of one phase whose mean orientations are Sigma 3 "
       "(cubic) or {10-12} twins (hexagonal) join one parent",
       "", "--merge-twins"},
  };
}

// The cleanup rows go right after the --close row; without one they are appended at the end.
std::vector<Option> WithCleanupOptions(std::vector<Option> rows) {
  auto at = rows.begin();
  while (at != rows.end() && at->name != "--close") ++at;
  if (at != rows.end()) ++at;
  const std::vector<Option> cleanup = CleanupOptions();
  rows.insert(at, cleanup.begin(), cleanup.end());
  return rows;
}

grains::TCleanupOptions CleanupFromArgs(const Args& args) {
  grains::TCleanupOptions c;
  // A threshold stays unset when its option is absent; a given value must be finite, so NaN or
  // infinity raises UsageError.
  auto number = [&](const char* name) -> std::optional<double> {
    if (!args.Has(name)) return std::nullopt;
    const double v = args.Number(name, 0);
    if (!std::isfinite(v))
      throw UsageError(std::string("option ") + name + " needs a finite number");
    return v;
  };
  c.minCi = number("--min-ci");
  c.maxMadDeg = number("--max-mad");
  c.minQuality = number("--min-quality");
  c.fill = args.Has("--fill");
  if (const auto n = args.Value("--min-grain")) {
    int32_t v = 0;
    // A value that is not an integer, overflows 32 bits or is below 2 is refused, e.g. '1' or
    // '2.5'.
    if (!ParseInt(*n, v) || v < 2)
      throw UsageError("option --min-grain needs a whole number of pixels of 2 or more, not '" +
                       *n + "'");
    c.minGrain = v;
  }
  c.mergeTwins = args.Has("--merge-twins");
  return c;
}

int64_t LoadCleanMap(TEBSDMap& map, const std::string& path, const grains::TCleanupOptions& cleanup,
                     LoadOptions options) {
  LoadOptions only = options;
  // The first load asks only for the fields the thresholds read.
  grains::RequestThresholdFields(only, cleanup);
  LoadMap(map, path, only);
  try {
    return grains::ApplyQualityThresholds(map, cleanup);
  } catch (const grains::TThresholdRefused&) {
    // Only the fields asked for were kept: the map again with all of them,
    // for the message to name every field it has.
    TEBSDMap every;
    // With the trailing true the request keeps every field, so the second map can name all the
    // fields it has.
    grains::RequestThresholdFields(options, cleanup, true);
    LoadMap(every, path, options);
    try {
      grains::ApplyQualityThresholds(every, cleanup);
    } catch (const grains::TThresholdRefused& e) {
      // The refusal from the full map becomes a UsageError with the same message.
      throw UsageError(e.what());
    }
    // When the full map is not refused, the first refusal is raised again unchanged.
    throw;
  }
}

}  // namespace tavrel::cli
