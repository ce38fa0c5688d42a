// --connectivity 4|6 of the commands that detect grains.
#include <string>

#include "cli/cli.h"

namespace tavrel::cli {

// The row help prints for this option; the meaning text is wrapped there, and its "4" fallback
// matches the four-neighbour default kept when the option is absent.
Option ConnectivityOption() {
  return {"--connectivity", "4|6",
          "neighbours grain detection follows: 4, the stored-grid rule (each pixel compared with "
          "its left and upper neighbour in the stored array, on hexagonal grids too); 6, on a "
          "hexagonal grid, all six neighbours of each cell (no closing: --close defaults to "
          "--angle and may not be below it; cleanup and KAM follow the six too)",
          "4", "--connectivity 6"};
}

TConnectivity ConnectivityFromArgs(const Args& args, double angleDeg) {
  TConnectivity c;
  if (const auto v = args.Value("--connectivity")) {
    if (*v == "4") {
      c.neighbours = 4;
    } else if (*v == "6") {
      c.neighbours = 6;
    } else {
      throw UsageError("option --connectivity needs 4 or 6, not '" + *v + "'");
    }
    // `given` records an explicit choice, so CheckConnectivity tells about the hexagonal default
    // only when the user left the option out.
    c.given = true;
  }
  // With six neighbours --close defaults to the detection angle, which turns closing off; a lower
  // value is refused. For example, --angle 5 --connectivity 6 gives closeDeg 5, and adding --close
  // 2 throws.
  if (c.neighbours == 6) {
    c.closeDeg = args.Number("--close", angleDeg);
    if (c.closeDeg < angleDeg)
      throw UsageError(
          "--connectivity 6 has no closing stage (closing follows the four-neighbour rule): "
          "--close may not be below --angle; leave it out");
  } else {
    c.closeDeg = args.Number("--close", 0);
  }
  return c;
}

void CheckConnectivity(const TEBSDMap& map, const TConnectivity& c, const std::string& command) {
  const bool hexagonal = map.grid == GridType::kHexagonal;
  if (c.neighbours == 6 && !hexagonal)
    throw UsageError("--connectivity 6 follows the six neighbours of a hexagonal grid; " +
                     map.filename + " lies on a square grid");
  // The note is shown once per process, even when one call runs several hexagonal maps.
  static bool noted = false;
  if (hexagonal && !c.given && !noted) {
    noted = true;
    Note(command, map.filename +
                      " lies on a hexagonal grid: detection follows the stored-grid rule (each "
                      "cell compared with its left and upper neighbour in the stored array); "
                      "--connectivity 6 follows all six neighbours");
  }
}

}  // namespace tavrel::cli
