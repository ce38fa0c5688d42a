// Writing a file so that its name only ever shows a complete file.
//
// A regular file (or a new name) is written to a temporary file in the
// target's folder, which replaces the target by rename once everything is
// written and flushed to disk; a symbolic link at the target is replaced
// itself, its target is never written. On Linux the temporary file is made
// with O_TMPFILE and has no name until it is complete, so a process killed
// while writing leaves nothing behind. Where the file system does not allow
// that, and for the moment between naming the finished file and the rename,
// the temporary file is named ".<target name>.tavrel-tmp-XXXXXX" (a long name
// is shortened and given a hash); the next write to the same target removes
// such files that no living writer holds (each writer keeps an flock on its
// own). An error, a full disk or an object destroyed before Commit leaves the
// target as it was.
//
// Standard output ("-"), character devices (/dev/null, a terminal) and FIFOs
// are written straight into: they cannot be replaced, and a rename would put
// a regular file in the place of the device node. A folder or a block device
// is refused.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace tavrel {

class AtomicFile {
 public:
  // Opens the target for writing: creates the temporary file next to it, or
  // opens the stream or device. Raises FileError.
  explicit AtomicFile(std::string target);
  // The same for a member of an AtomicFileSet: its temporary file is named
  // ".<target name>.tavrel-set-XXXXXX" and only the set removes such files.
  struct InSet {};
  AtomicFile(std::string target, InSet);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view text) {
    if (text.size() > capacity_ - used_) Flush();
    if (text.size() > capacity_ - used_) {
      WriteThrough(text);
      return;
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }

  // Room for at least n bytes (n up to the buffer size): write them at the
  // returned pointer, then hand the end to Advance.
  char* Reserve(size_t n) {
    if (n > capacity_ - used_) Flush();
    return buffer_.get() + used_;
  }
  void Advance(char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }

  // Writes what is buffered and flushes the temporary file to disk, without
  // replacing the target yet (to replace several files only once all of them
  // are complete). Raises FileError.
  void Finish();

  // Finishes, puts the temporary file in the target's place and flushes the
  // folder (a stream or device: writes what is buffered). Raises FileError;
  // a replaced target is then unchanged.
  void Commit();

  const std::string& target() const { return target_; }
  // True when the target is written straight into (standard output, a
  // character device, a FIFO) rather than replaced.
  bool direct() const { return direct_; }

  static constexpr size_t kBufferSize = size_t{1} << 20;

 private:
  friend class AtomicFileSet;
  // Finishes and gives the temporary file a name in the target's folder;
  // returns that name (not a path).
  std::string NameTemporary();
  // The set has renamed the temporary file into place.
  void Adopted();
  void Open();
  void OpenTemporary(unsigned mode);
  void Flush();
  void WriteThrough(std::string_view text);
  void WriteAll(const char* data, size_t size);
  [[noreturn]] void Fail(const std::string& what, int err);

  std::string target_;
  std::string shown_;     // the target's name in messages
  std::string folder_;    // the target's folder
  std::string prefix_;    // temporary names: prefix_ + 6 characters
  std::string temp_;      // the temporary file's name, while it has one
  bool unnamed_ = false;  // an O_TMPFILE file, named only at Commit
  bool direct_ = false;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = kBufferSize;
  size_t used_ = 0;
  bool finished_ = false;
  bool inSet_ = false;
};

// Replaces several files of one folder as one unit: after a crash, a kill or
// a full disk at any moment, readers that first call Recover see either all
// the old files or all the new ones.
//
// Every new file is written complete under a temporary name. The commit
// point is the rename of a journal into place: ".<name>.tavrel-set", which
// lists each temporary file with the target it replaces (or a target to
// remove). Then the temporaries are renamed over their targets and the
// journal is removed. Recover finishes the renames of a journal that is
// still there (a set interrupted after its commit point) and removes the
// temporaries of sets interrupted before it.
//
// The journal holds "tavrel file set 1\n" and then, per member, the
// temporary name and the target name (names within the folder, each ended by
// a NUL byte; an empty temporary name removes the target).
class AtomicFileSet {
 public:
  // `journal`: the path of the set's journal; its folder holds every member.
  explicit AtomicFileSet(std::string journal);
  // A new file for `target` (in the journal's folder), to write into.
  AtomicFile& Add(const std::string& target);
  // `target` is removed by the commit (nothing happens when it is absent).
  void Remove(const std::string& target);
  // Writes the journal, renames every member into place and removes the
  // journal. Raises FileError; before the commit point nothing has changed,
  // after it the next Recover completes the set.
  void Commit();

  // Completes or undoes an interrupted set whose journal is `journal`;
  // `targets` name the files the set may replace (for the temporaries of a
  // set interrupted before its commit point). Raises FileError when a journal
  // is there but cannot be completed (a read-only folder).
  static void Recover(const std::string& journal, const std::vector<std::string>& targets);

 private:
  std::string journal_;
  std::string folder_;
  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<std::string> removed_;
};

// Replaces `target` by a file holding `data`, atomically.
void WriteFileAtomic(const std::string& target, std::string_view data);

}  // namespace tavrel
