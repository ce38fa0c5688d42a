#include "map/ebsd_map.h"

namespace tavrel {

void TEBSDMap::DetectGrain(double, double, TGrainID&, int32_t, TDoOnGrain&, TDoAtBoundary&,
                           uint32_t) {}

}  // namespace tavrel
