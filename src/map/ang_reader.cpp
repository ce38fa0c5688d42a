#include "map/ebsd_map.h"

namespace tavrel {

bool TEBSDMap::ReadAng(uint32_t, bool) { return false; }

}  // namespace tavrel
