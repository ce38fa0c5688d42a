// Subsets of a project's points: made, marked and listed in memory, written
// to the project's subsets file.
#include <algorithm>
#include <cstdint>

#include "base/text.h"
#include "io/project/project_library.h"
#include "io/project/project_registry.h"

namespace tavrel {

using project::Get;
using project::GetAt;
using project::OpenProject;
using project::registry;
using project::SubsetStore;

// The new number is one past the last subset's number, so numbers keep ascending after removals
// leave gaps: with subsets 1, 2 and 5 the next is 6. The sum is done in 64 bits, so a last number
// of INT32_MAX is refused instead of wrapping. The subset goes into pending, which is what lets
// SubsetAddRecord and SubsetDiscard accept it later.
int32_t SubsetAdd(int32_t PrjID, const std::string& name, int32_t) {
  OpenProject& p = Get(PrjID);
  if (HasLineBreak(name)) throw ProjectError("a subset name may not contain a line break");
  SubsetStore& store = p.subsets->Load();
  const int64_t next = store.subsets.empty() ? 1 : int64_t{store.subsets.back().number} + 1;
  if (next > INT32_MAX) throw project::NoNumberLeft(store.path);
  const auto number = static_cast<int32_t>(next);
  store.subsets.emplace_back(number, name, store.points);
  store.pending.push_back(number);
  return number;
}

namespace {
// Tries position number - 1 first, which hits while there are no gaps. Otherwise it
// binary-searches by number, which needs the list to stay in ascending order. With numbers 1, 2
// and 4, asking for 4 gives k = 3, which is past the end, so the search finds it. A number below 1
// skips the fast path because of the first test. An absent number throws ProjectError.
Subset& FindSubset(OpenProject& p, int32_t number) {
  auto& list = p.subsets->Load().subsets;
  // Numbers ascend from 1 and usually without gaps.
  const size_t k = static_cast<size_t>(number) - 1;
  if (number >= 1 && k < list.size() && list[k].number == number) return list[k];
  const auto it = std::lower_bound(list.begin(), list.end(), number,
                                   [](const Subset& s, int32_t n) { return s.number < n; });
  if (it == list.end() || it->number != number)
    throw ProjectError("project " + p.fileName + " has no subset " + std::to_string(number));
  return *it;
}

bool Listed(const std::vector<int32_t>& list, int32_t number) {
  return std::find(list.begin(), list.end(), number) != list.end();
}
}  // namespace

// Mark returns false when the point already had that value, and nothing is recorded then. A
// pending subset needs no entry in changed. Any other changed subset is listed once, however many
// points change.
void SubsetSet(int32_t PrjID, int32_t subset, int32_t index, int32_t value) {
  OpenProject& p = GetAt(PrjID, index);
  if (!FindSubset(p, subset).Mark(index, value != 0)) return;
  SubsetStore& store = *p.subsets;
  if (!Listed(store.pending, subset) && !Listed(store.changed, subset))
    store.changed.push_back(subset);
}

std::vector<SubsetInfo> SubsetList(int32_t PrjID) {
  std::vector<SubsetInfo> out;
  for (const Subset& s : Get(PrjID).subsets->Load().subsets)
    out.push_back({s.number, s.name, s.count, s.records});
  return out;
}

std::vector<int32_t> SubsetPoints(int32_t PrjID, int32_t subset) {
  return FindSubset(Get(PrjID), subset).Points();
}

// FindSubset runs first, so an unknown number throws before Commit writes anything. Commit gives
// (old, new) number pairs. The subset's new number is returned if it was renumbered, else its own.
int32_t SubsetCommit(int32_t PrjID, int32_t subset) {
  OpenProject& p = Get(PrjID);
  FindSubset(p, subset);
  for (const auto& [was, now] : p.subsets->Commit())
    if (was == subset) return now;
  return subset;
}

// Only subsets still in pending can be discarded. For any other number, FindSubset throws the "no
// subset" error first. The "on disk already" error is left for subsets that do exist.
void SubsetDiscard(int32_t PrjID, int32_t subset) {
  OpenProject& p = Get(PrjID);
  SubsetStore& store = p.subsets->Load();
  const auto it = std::find(store.pending.begin(), store.pending.end(), subset);
  if (it == store.pending.end()) {
    FindSubset(p, subset);
    throw ProjectError("subset " + std::to_string(subset) + " of project " + p.fileName +
                       " is on disk already");
  }
  store.pending.erase(it);
  std::erase_if(store.subsets, [&](const Subset& s) { return s.number == subset; });
}

// The key and value are checked before the pending test, so a bad record is reported even for a
// written subset. Only pending subsets take records.
void SubsetAddRecord(int32_t PrjID, int32_t subset, const std::string& key,
                     const std::string& value) {
  OpenProject& p = Get(PrjID);
  Subset& s = FindSubset(p, subset);
  if (!IsRecordKey(key)) throw ProjectError("'" + key + "' cannot name a record of a subset");
  if (HasLineBreak(value)) throw ProjectError("a record of a subset may not contain a line break");
  if (!Listed(p.subsets->pending, subset))
    throw ProjectError("subset " + std::to_string(subset) + " of project " + p.fileName +
                       " is on disk already");
  s.records.emplace_back(key, value);
}

void SubsetRemove(int32_t PrjID, int32_t subset) { Get(PrjID).subsets->Remove(subset); }

// Every open project with changes is committed, even after another one fails. All failure messages
// are joined with "; " and thrown once at the end as one ProjectError. Null slots in the registry
// are skipped.
void FlushSubsets() {
  std::string failures;
  for (const auto& p : registry.projects) {
    if (!p || !p->subsets->HasChanges()) continue;
    try {
      p->subsets->Commit();
    } catch (const std::exception& e) {
      failures += failures.empty() ? e.what() : std::string("; ") + e.what();
    }
  }
  if (!failures.empty()) throw ProjectError(failures);
}

}  // namespace tavrel
