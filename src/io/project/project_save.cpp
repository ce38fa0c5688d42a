// Saving a project: the records, the header and the subsets following the
// project to a new name, replaced as one unit.
#include "base/atomic_file.h"
#include "io/project/project_library.h"
#include "io/project/project_registry.h"

namespace tavrel {

using project::AsProjectError;
using project::CanonicalKey;
using project::Get;
using project::OpenProject;
using project::ProjectLock;
using project::ProjectStem;
using project::RecordFileName;
using project::RecoverSave;
using project::registry;
using project::SaveJournalName;
using project::SubsetsFileName;
using project::SubsetStore;

void PrjSetFilename(int32_t PrjID, const std::string& fileName) {
  OpenProject& p = Get(PrjID);
  ProjectStem(fileName);
  if (fileName != p.fileName) {
    p.fileName = fileName;
    p.crcName = RecordFileName(fileName);
  }
}

void PrjSave(int32_t PrjID) {
  OpenProject& p = Get(PrjID);
  const std::string records = EncodeRecords(p.data.layout, p.data.records);
  const std::string header = p.data.header.Text();

  // The subsets follow the project to a new name, all of them as they are in
  // memory; the old name keeps its own changes to write later.
  const std::string path = SubsetsFileName(p.fileName);
  const std::string key = CanonicalKey(path);
  std::shared_ptr<SubsetStore> target;
  if (key != CanonicalKey(p.subsets->path)) {
    if (auto it = registry.stores.find(key); it != registry.stores.end())
      target = it->second.lock();
    if (!target) target = std::make_shared<SubsetStore>();
    p.subsets->Load();
  }

  // The header, the records and (under a new name) the subsets replace the
  // old ones as one unit: a reader sees the old set or the new one, also
  // after an interruption at any moment (see AtomicFileSet).
  AsProjectError([&] {
    RecoverSave(p.fileName);
    AtomicFileSet set(SaveJournalName(p.fileName));
    set.Add(p.crcName).Write(records);
    set.Add(p.fileName).Write(header);
    if (target) {
      if (p.subsets->subsets.empty())
        set.Remove(path);
      else
        set.Add(path).Write(FormatSubsets(p.subsets->subsets, p.data.points));
    }
    const ProjectLock lock(p.fileName);
    set.Commit();
  });

  if (target) {
    target->path = path;
    target->projectFile = p.fileName;
    target->points = p.data.points;
    target->subsets = p.subsets->subsets;
    target->loaded = true;
    target->pending.clear();
    target->changed.clear();
    registry.stores[key] = target;
    p.subsets = target;
  } else {
    p.subsets->Commit();
  }
}

}  // namespace tavrel
