// Saving a project: the records and the header, each replaced atomically,
// and the subsets following the project to its new name.
#include "base/atomic_file.h"
#include "io/project/project_library.h"
#include "io/project/project_registry.h"

namespace tavrel {

using project::AsProjectError;
using project::CanonicalKey;
using project::Get;
using project::OpenProject;
using project::ProjectStem;
using project::RecordFileName;
using project::registry;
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
  // Both new files are complete on disk before either replaces its old one.
  // The records go first: an interruption between the two renames leaves the
  // new records under the old header, whose grid and field list they still
  // match (neither ever changes); records that use a phase added since then
  // are refused at open, as their phase number names no phase of the old
  // header.
  AsProjectError([&] {
    AtomicFile crc(p.crcName), cpr(p.fileName);
    crc.Write(records);
    cpr.Write(header);
    crc.Finish();
    cpr.Finish();
    crc.Commit();
    cpr.Commit();
  });

  // The subsets follow the project to its new name, all of them as they are
  // in memory; the old name keeps its own changes to write later.
  const std::string path = SubsetsFileName(p.fileName);
  const std::string key = CanonicalKey(path);
  if (key != CanonicalKey(p.subsets->path)) {
    std::shared_ptr<SubsetStore> target;
    if (auto it = registry.stores.find(key); it != registry.stores.end())
      target = it->second.lock();
    if (!target) target = std::make_shared<SubsetStore>();
    target->path = path;
    target->projectFile = p.fileName;
    target->points = p.data.points;
    target->subsets = p.subsets->subsets;
    registry.stores[key] = target;
    p.subsets = target;
    target->Replace();
  } else {
    p.subsets->Commit();
  }
}

}  // namespace tavrel
