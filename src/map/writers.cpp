#include "map/ebsd_map.h"

namespace tavrel {

bool TEBSDMap::SaveAs(const std::string&, uint32_t) { return false; }

void TEBSDMap::AddPhase() {}

void TEBSDMap::AddPhase(const std::string&, const std::string&, float, float, float, float, float,
                        float, int32_t, int32_t) {}

}  // namespace tavrel
