#include "map/ebsd_map.h"

namespace tavrel {

bool TEBSDMap::ReadProject(uint32_t, bool, bool) { return false; }

}  // namespace tavrel
