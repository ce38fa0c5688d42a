// The compiled part of the Python module tavrel: maps loaded by the library's
// format table, grain detection, the statistics tables, pictures, saving and
// "GO", each a call of the function the command-line tool calls. Arrays are
// read-only views of the map's own memory where its layout allows; the
// Python package (python/tavrel/__init__.py) adds the docstrings' examples
// and the type stub.
#include <fcntl.h>
#include <png.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "analysis/grain_statistics.h"
#include "analysis/grain_tables.h"
#include "analysis/parent_grains.h"
#include "analysis/pole_figure.h"
#include "base/files.h"
#include "base/platform.h"
#include "base/progress.h"
#include "base/text_sink.h"
#include "base/thread_team.h"
#include "grains/boundary_marks.h"
#include "grains/cleanup.h"
#include "grains/detection.h"
#include "io/formats.h"
#include "io/project/project_library.h"
#include "jobs/go_job.h"
#include "jobs/picture_job.h"
#include "map/ebsd_map.h"
#include "map/map_io.h"
#include "orientation/quat.h"
#include "picture/cell_colors.h"
#include "picture/ipf_key.h"

namespace py = pybind11;

namespace tavrel::python {
namespace {

// ---------------------------------------------------------------------------
// Errors

PyObject* g_error = nullptr;        // tavrel.Error
// Null until the module's init creates it, with tavrel.Error and ValueError as its bases, so
// Python code that catches either one also catches it.
PyObject* g_formatError = nullptr;  // tavrel.FormatError (Error, ValueError)

// Sets the Python error and throws error_already_set, which pybind11 passes back to Python with
// that error still set. The GIL must be held.
[[noreturn]] void Raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// Calls the exception type with (errno, message, path), so the Python OSError fills errno,
// strerror and filename; for example FileNotFoundError(2, "No such file or directory", path).
[[noreturn]] void RaiseOSError(PyObject* type, int err, const std::string& message,
                               const std::string& path) {
  py::object e = py::reinterpret_borrow<py::object>(type)(err, message, path);
  PyErr_SetObject(type, e.ptr());
  throw py::error_already_set();
}

// The line attribute is None for any line of 0 or below, which is what refusals pass, and a number
// otherwise.
[[noreturn]] void RaiseFormatError(const std::string& message, int64_t line,
                                   const std::string& path) {
  py::object e = py::reinterpret_borrow<py::object>(g_formatError)(message);
  e.attr("line") = line > 0 ? py::object(py::int_(line)) : py::object(py::none());
  e.attr("path") = path;
  PyErr_SetObject(g_formatError, e.ptr());
  throw py::error_already_set();
}

// A phase asks for its Laue group and `laue=` does not answer it.
class LaueNeeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Messages the library shows while it works (a refusal, detection's failure
// guard), in the order shown; they go into the error raised.
std::string Joined(const std::vector<std::string>& messages, const std::string& more = {}) {
  // Joins with a newline between entries and none at the start or end: {"a", "b"} with "c" gives
  // "a\nb\nc", and nothing at all gives "".
  std::string text;
  for (const std::string& m : messages) text += (text.empty() ? "" : "\n") + m;
  if (!more.empty()) text += (text.empty() ? "" : "\n") + more;
  return text;
}

// Raises the Python error for a C++ one raised by the library while it
// worked on `path`. Must hold the GIL.
[[noreturn]] void Translate(std::exception_ptr error, const std::string& path,
                            const std::vector<std::string>& shown = {}) {
  // The catch clauses are tried in order. LaueNeeded and std::invalid_argument come before
  // std::exception, which would otherwise take them. A Python error already set passes through
  // unchanged.
  try {
    std::rethrow_exception(error);
  } catch (py::error_already_set&) {
    throw;
  } catch (const py::builtin_exception&) {
    throw;
  } catch (const LaueNeeded& e) {
    Raise(g_error, e.what());
  } catch (const MapFormatError& e) {
    RaiseFormatError(e.what(), e.line, path);
  } catch (const MapRefused& e) {
    std::string text = e.what();
    if (!e.reason.empty()) text += (text.empty() ? "" : "\n") + e.reason;
    // A refusal's text follows the messages the library showed while it worked, so the FormatError
    // reads in the order the user would have seen it.
    RaiseFormatError(Joined(shown, text), 0, path);
  } catch (const FileError& e) {
    const std::string text = e.what();
    // FileError carries only text, so the kind of error is found by looking for the system's
    // strerror wording: EACCES or EPERM gives PermissionError, ENOENT gives FileNotFoundError, and
    // anything else gives tavrel.Error.
    if (text.find(std::strerror(EACCES)) != std::string::npos ||
        text.find(std::strerror(EPERM)) != std::string::npos)
      RaiseOSError(PyExc_PermissionError, EACCES, text, path);
    if (text.find(std::strerror(ENOENT)) != std::string::npos)
      RaiseOSError(PyExc_FileNotFoundError, ENOENT, text, path);
    Raise(g_error, text);
  } catch (const std::bad_alloc&) {
    Raise(PyExc_MemoryError, path + ": out of memory");
  } catch (const std::invalid_argument& e) {
    Raise(PyExc_ValueError, e.what());
  } catch (const std::exception& e) {
    Raise(g_error, Joined(shown, e.what()));
  }
}

// ---------------------------------------------------------------------------
// Running library work without the GIL

// The platform of a call: message boxes are kept for the error, questions
// are answered with Cancel (nothing reads standard input or opens a
// dialog), progress positions are handed to the calling thread.
class CallPlatform final : public Platform {
 public:
  // May be called from the worker thread, so the list is guarded by the same mutex that RunWork
  // reads it under.
  void ShowMessage(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(text);
  }
  // Answering false is the Cancel answer: nothing prompts, because no terminal or dialog is used.
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool SaveFileDialog(const std::string&, std::string&) override { return false; }
  // Only WM_USER posts carry a progress position. It is clamped to 100 (a wParam of 250 gives 100)
  // and then the waiting caller is woken.
  void PostMessage(uint32_t, uint32_t msg, uint32_t wParam, int32_t) override {
    if (msg != WM_USER) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      position_ = static_cast<int>(wParam > 100 ? 100 : wParam);
    }
    changed_.notify_all();
  }
  void ProcessMessages() override {}

  // Returns a copy taken under the lock, so the caller can read it while the worker may still add
  // messages.
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  // These fields are public because RunWork waits on them. The mutex guards position_, done_ and
  // messages_. A position_ of -1 means no position has been posted yet.
  std::mutex mutex_;
  std::condition_variable changed_;
  int position_ = -1;
  bool done_ = false;

 private:
  std::vector<std::string> messages_;
};

// Runs `work` without the GIL with `platform` installed. Without a progress
// callable it runs on the calling thread; with one, on a thread of its own
// while the calling thread calls progress(fraction) as positions come in
// (so that a notebook's progress bar, which must be updated from the thread
// that runs the cell, can follow). An error of the callable is raised once
// the work is done (it cannot be stopped half way); Ctrl-C sets `cancel`,
// which the work may watch. Exceptions of the work are returned.
std::exception_ptr RunWork(const std::function<void()>& work, CallPlatform& platform,
                           const py::object& progress, std::atomic<bool>* cancel = nullptr) {
  // Exceptions of the work are caught on whichever thread runs it and handed back, so the caller
  // translates them with the GIL held.
  std::exception_ptr error;
  if (progress.is_none()) {
    // Without a progress callable, the whole work runs here with the GIL released and the platform
    // installed for this thread only.
    py::gil_scoped_release release;
    ScopedPlatform installed(platform);
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    return error;
  }
  // The worker captures by reference. That is valid because it is joined before RunWork returns.
  std::thread worker([&] {
    {
      ScopedPlatform installed(platform);
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
    }
    {
      // done_ is set under the mutex after the platform is uninstalled, so once the loop sees it
      // the worker no longer touches the platform.
      std::lock_guard<std::mutex> lock(platform.mutex_);
      platform.done_ = true;
    }
    platform.changed_.notify_all();
  });
  std::optional<py::error_already_set> callbackError;
  int reported = -1;
  bool interrupted = false;
  for (;;) {
    int position;
    bool done;
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(platform.mutex_);
      // Waits at most 100 ms, so signals are checked about ten times a second even when no
      // position arrives. It wakes early for a new position or for the end.
      platform.changed_.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return platform.done_ || platform.position_ != reported; });
      position = platform.position_;
      done = platform.done_;
    }
    // PyErr_CheckSignals runs the Python signal handlers with the GIL held. A Ctrl-C sets
    // KeyboardInterrupt, which emplace() takes in as the pending error. Only the first
    // interruption sets cancel.
    if (!interrupted && PyErr_CheckSignals() != 0) {
      callbackError.emplace();
      interrupted = true;
      if (cancel) cancel->store(true);
    }
    // Only new, non-negative positions are reported. Once the callable has failed or the call was
    // interrupted, it is not called again, but the loop still waits for the work to end.
    if (position != reported && position >= 0 && !callbackError) {
      reported = position;
      try {
        progress(position / 100.0);
      } catch (py::error_already_set& e) {
        callbackError.emplace(std::move(e));
      }
    }
    if (done) break;
  }
  {
    py::gil_scoped_release release;
    // Joined without the GIL, so other Python threads run while the remaining work finishes.
    worker.join();
  }
  // An error of the callable or an interruption wins over an error of the work.
  if (callbackError) throw std::move(*callbackError);
  // A successful run always ends at 1.0: if the last position reported was 97, progress(1.0) is
  // called once more here.
  if (!error && reported < 100) progress(1.0);
  return error;
}

// ---------------------------------------------------------------------------
// The map

// The project registry and the subsets file are one per process: every call
// that opens, writes or closes a project takes this lock.
std::mutex& ProjectMutex() {
  // Function-local static: it is made on first use and lives for the whole process.
  static std::mutex mutex;
  return mutex;
}

// A path is a project when its last three characters compare equal to cpr under SameText.
bool IsProjectName(const std::string& path) { return SameText(LastThree(path), "cpr"); }

// The object behind tavrel.Map. It is held by shared_ptr, so Grains and the numpy views it gives
// out keep it, and its memory, alive.
struct Map {
  TEBSDMap map;
  std::mutex eulerMutex;
  // Filled once by the euler property under eulerMutex and never changed afterwards, so views over
  // it stay valid.
  std::vector<double> euler;  // (phi1, Phi, phi2) per pixel, made on first use

  // A map read from a project flushes the subsets and closes its project when the last reference
  // goes. Errors are swallowed because a destructor may not throw.
  ~Map() {
    if (map.PrjID != 0) {
      // The lock is waited for without the GIL: its holder may want it.
      std::optional<py::gil_scoped_release> release;
      // The last reference may be dropped with or without the GIL held, so it is released only
      // when this thread holds it.
      if (PyGILState_Check()) release.emplace();
      std::lock_guard<std::mutex> lock(ProjectMutex());
      try {
        FlushSubsets();
        PrjClose(map.PrjID);
      } catch (...) {
      }
    }
  }
};

// A copy of one phase made each time Map.phases is read, with the lattice values passed through
// Decimal.
struct PhaseInfo {
  std::string name;
  double a, b, c, alpha, beta, gamma;
  int laue;
};

// A lattice value kept in single precision, as the double its shortest text
// reads as (3.52, not 3.5199999809265137), the number tavrel-cli info prints.
double Decimal(float v) {
  // to_chars writes the shortest text that reads back as the same float, and from_chars reads that
  // text as a double. d starts as v, so a failed parse keeps the widened float.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  double d = v;
  std::from_chars(text, end, d);
  return d;
}

// Bytes that are not valid UTF-8 become U+FFFD instead of raising, so names in any encoding still
// print.
py::str Text(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// os.fsdecode takes str, bytes or any path-like object, so load and save accept all three.
std::string PathText(const py::object& path) {
  return py::str(py::module_::import("os").attr("fsdecode")(path)).cast<std::string>();
}

// A read-only array over memory that `owner` keeps alive.
template <typename T>
py::array View(const T* data, std::vector<py::ssize_t> shape, py::handle owner) {
  // The empty strides make the array C-contiguous, and owner becomes its base, keeping the memory
  // alive. With the writeable flag cleared, numpy refuses assignments into the map.
  py::array a(py::dtype::of<T>(), std::move(shape), {}, data, owner);
  py::detail::array_proxy(a.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return a;
}

// Refuses a path that names nothing readable with the error Python code
// expects of a file it opens.
void CheckReadable(const std::string& path) {
  // Checks with stat and then a read-only open that is closed at once, so Python gets the usual
  // OSError subclasses (FileNotFoundError, IsADirectoryError, PermissionError) before any library
  // work starts.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    RaiseOSError(err == ENOENT || err == ENOTDIR ? PyExc_FileNotFoundError : PyExc_OSError, err,
                 std::strerror(err), path);
  }
  if (S_ISDIR(st.st_mode))
    RaiseOSError(PyExc_IsADirectoryError, EISDIR, std::strerror(EISDIR), path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    RaiseOSError(err == EACCES || err == EPERM ? PyExc_PermissionError : PyExc_OSError, err,
                 std::strerror(err), path);
  }
  ::close(fd);
}

// The `laue=` answers: one for every phase, or by phase number or name.
struct LaueAnswers {
  // Load looks up a phase's name first, then its number, then the answer for every phase.
  std::optional<int32_t> any;
  std::map<int64_t, int32_t> byNumber;
  std::map<std::string, int32_t> byName;
};

// bool is a subclass of int in Python, so True is refused explicitly rather than read as Laue
// group 1.
int32_t CheckLaue(const py::handle& v) {
  if (!py::isinstance<py::int_>(v) || py::isinstance<py::bool_>(v))
    Raise(PyExc_TypeError, "laue answers are whole numbers (Laue groups 1 to 11)");
  const int64_t n = v.cast<int64_t>();
  if (n < 1 || n > 11) Raise(PyExc_ValueError, "a Laue group is 1 to 11, not " + std::to_string(n));
  return static_cast<int32_t>(n);
}

// None gives no answers. A dict maps names (str keys) or phase numbers (int keys) to groups, and
// any other key type is a TypeError. A single value answers for every phase.
LaueAnswers ParseLaue(const py::object& laue) {
  LaueAnswers answers;
  if (laue.is_none()) return answers;
  if (py::isinstance<py::dict>(laue)) {
    for (const auto& [key, value] : laue.cast<py::dict>()) {
      const int32_t n = CheckLaue(value);
      if (py::isinstance<py::str>(key))
        answers.byName[key.cast<std::string>()] = n;
      else if (py::isinstance<py::int_>(key))
        answers.byNumber[key.cast<int64_t>()] = n;
      else
        Raise(PyExc_TypeError, "laue={...} takes phase numbers or names as keys");
    }
    return answers;
  }
  answers.any = CheckLaue(laue);
  return answers;
}

std::shared_ptr<Map> Load(const py::object& pathObject, const py::object& laue,
                          const py::object& scan, const py::object& threads,
                          const py::object& progress) {
  const std::string path = PathText(pathObject);
  LoadOptions options;
  if (!scan.is_none()) options.scan = scan.cast<std::string>();
  if (!threads.is_none()) {
    const int64_t n = threads.cast<int64_t>();
    // threads must lie from 1 to kMaxThreads; None leaves the readers' default.
    if (n < 1 || n > kMaxThreads)
      Raise(PyExc_ValueError,
            "threads is 1 to " + std::to_string(kMaxThreads) + ", not " + std::to_string(n));
    options.threads = static_cast<int>(n);
  }
  const LaueAnswers answers = ParseLaue(laue);
  // Checked before any work, so a missing or unreadable file raises the OSError that Python code
  // expects.
  CheckReadable(path);

  auto result = std::make_shared<Map>();
  TEBSDMap& map = result->map;
  options.bandContrast = true;
  // The image quality of an ANG file as the file gives it (pictures of the
  // pattern quality need it too).
  options.imageQuality = true;
  // The confidence index and the mean angular deviation where the file has
  // them: Map.ci and Map.mad, and the thresholds of Map.detect.
  options.confidenceIndex = true;
  options.meanAngularDeviation = true;
  // Whatever a CTF file carries (MAD, BS, Bands, Error), so that saving a map
  // writes what `tavrel-cli convert` writes.
  RequestCtfColumns(options);
  // A handle of 1 makes the readers post progress, which CallPlatform turns into positions only
  // when a callable is waiting for them.
  options.handle = progress.is_none() ? 0 : 1;
  // Phases are counted as the readers build them, so that a number answers
  // too: the readers ask in phase order, each before the next phase is added.
  options.resolveLaue = [&answers, &map, path](const std::string& name) -> int32_t {
    if (const auto it = answers.byName.find(name); it != answers.byName.end()) return it->second;
    int64_t number = 0;
    for (size_t k = 0; k < map.ListPhase.size(); ++k)
      if (map.ListPhase[k].Sym.empty() && map.ListPhase[k].Name.empty()) {
        number = static_cast<int64_t>(k) + 1;
        break;
      }
    if (number == 0) number = static_cast<int64_t>(map.ListPhase.size()) + 1;
    if (const auto it = answers.byNumber.find(number); it != answers.byNumber.end())
      return it->second;
    if (answers.any) return *answers.any;
    // Thrown inside the work and turned into tavrel.Error by Translate, with the hint of how to
    // answer.
    throw LaueNeeded(path + ": phase '" + name +
                     "' has no Laue group (1 to 11): give it with laue=N or laue={'" + name +
                     "': N}");
  };
  std::vector<std::string> warnings;
  std::mutex warnMutex;
  // The readers may warn from several threads, so the warnings are collected under a lock and
  // issued as Python warnings after the work, with the GIL held.
  options.warn = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(warnMutex);
    warnings.push_back(text);
  };
  CallPlatform platform;
  // Taken only for project files. The GIL is released while waiting, because the holder may need
  // the GIL before it lets go.
  std::unique_lock<std::mutex> projectLock(ProjectMutex(), std::defer_lock);
  if (IsProjectName(path)) {
    py::gil_scoped_release release;
    projectLock.lock();
  }
  const std::exception_ptr error =
      RunWork([&] { LoadMapFile(map, path, options); }, platform, progress);
  // Released as soon as the load ends; closing after an error takes the lock again on its own.
  if (projectLock.owns_lock()) projectLock.unlock();
  if (error) {
    // A project opened before the load failed is closed here, and PrjID is cleared so the Map's
    // destructor does not close it a second time.
    if (map.PrjID != 0) {
      py::gil_scoped_release release;
      std::lock_guard<std::mutex> lock(ProjectMutex());
      try {
        PrjClose(map.PrjID);
      } catch (...) {
      }
      map.PrjID = 0;
    }
    // Translate always raises, so the partly loaded map is dropped with result.
    Translate(error, path, platform.messages());
  }
  if (!warnings.empty()) {
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const std::string& w : warnings)
      warn(Text(w), py::reinterpret_borrow<py::object>(PyExc_UserWarning), 2);
  }
  return result;
}

// Shapes are (rows, cols) with cols fastest, the row-major order in which the map stores its
// pixels.
std::vector<py::ssize_t> Grid(const TEBSDMap& map) { return {map.YCells, map.XCells}; }

std::vector<py::ssize_t> Grid(const TEBSDMap& map, py::ssize_t k) {
  return {map.YCells, map.XCells, k};
}

// Casting an object that is not a tavrel.Map raises pybind11's cast error.
Map& Of(const py::object& self) { return *self.cast<std::shared_ptr<Map>>(); }

// ---------------------------------------------------------------------------
// Tables: the library's CSV and TSV text, parsed into columns

enum class ColumnType { kInt, kFloat, kBool, kText };

// The column type follows from the column's name alone; any name not listed is float.
ColumnType TypeOf(const std::string& name) {
  static const char* const kInts[] = {"grain",      "phase",  "pixels", "indexed_pixels",
                                      "neighbours", "x1",     "y1",     "x2",
                                      "y2",         "grain1", "grain2", "index"};
  for (const char* n : kInts)
    if (name == n) return ColumnType::kInt;
  if (name == "touches_edge") return ColumnType::kBool;
  if (name == "class") return ColumnType::kText;
  return ColumnType::kFloat;
}

// A table of the library's (a header line, then rows; `sep` between fields)
// as a dict of numpy arrays: whole numbers int64, others float64 (an empty
// field NaN), touches_edge bool, text str.
py::dict ParseTable(const std::string& text, char sep) {
  size_t pos = 0;
  // Returns one line at a time without its newline, and false once the text is used up.
  auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    return true;
  };
  std::string_view header;
  // An empty text gives an empty dict.
  if (!nextLine(header)) return py::dict();
  std::vector<std::string> names;
  // Splits the header at sep: "grain,phase,area" gives three names. An empty header still gives
  // one empty name.
  for (size_t b = 0;;) {
    const size_t e = header.find(sep, b);
    names.emplace_back(header.substr(b, e == std::string_view::npos ? e : e - b));
    if (e == std::string_view::npos) break;
    b = e + 1;
  }
  const size_t columns = names.size();
  size_t rows = 0;
  // Counts the lines after the header; a last line without a newline counts, and a final newline
  // adds no row. "h\n1\n2\n" gives 2 rows.
  for (size_t p = pos; p < text.size(); p = text.find('\n', p) + 1) {
    ++rows;
    if (text.find('\n', p) == std::string::npos) break;
  }
  std::vector<ColumnType> types;
  std::vector<py::array> arrays;
  std::vector<py::list> texts(columns);
  for (const std::string& n : names) {
    types.push_back(TypeOf(n));
    switch (types.back()) {
      case ColumnType::kInt:
        arrays.push_back(py::array_t<int64_t>(rows));
        break;
      case ColumnType::kFloat:
        arrays.push_back(py::array_t<double>(rows));
        break;
      case ColumnType::kBool:
        arrays.push_back(py::array_t<bool>(rows));
        break;
      case ColumnType::kText:
        // Text columns are gathered in Python lists and become string arrays only at the end.
        arrays.push_back(py::array());
        break;
    }
  }
  std::string_view line;
  size_t r = 0;
  while (r < rows && nextLine(line)) {
    size_t b = 0;
    for (size_t c = 0; c < columns; ++c) {
      size_t e = line.find(sep, b);
      if (e == std::string_view::npos) e = line.size();
      const std::string_view f = line.substr(b, e - b);
      b = e + 1;
      switch (types[c]) {
        case ColumnType::kInt: {
          int64_t v = 0;
          // A field that does not parse, or an empty one, leaves 0 in an integer column.
          std::from_chars(f.data(), f.data() + f.size(), v);
          static_cast<int64_t*>(arrays[c].mutable_data())[r] = v;
          break;
        }
        case ColumnType::kFloat: {
          // Starts as NaN, so an empty or unreadable field stays NaN.
          double v = NAN;
          if (!f.empty()) std::from_chars(f.data(), f.data() + f.size(), v);
          static_cast<double*>(arrays[c].mutable_data())[r] = v;
          break;
        }
        case ColumnType::kBool:
          // Only the text "1" is true.
          static_cast<bool*>(arrays[c].mutable_data())[r] = f == "1";
          break;
        case ColumnType::kText:
          texts[c].append(py::str(std::string(f)));
          break;
      }
    }
    ++r;
  }
  py::module_ np = py::module_::import("numpy");
  py::dict out;
  for (size_t c = 0; c < columns; ++c)
    out[py::str(names[c])] =
        types[c] == ColumnType::kText ? np.attr("array")(texts[c], "str") : py::object(arrays[c]);
  return out;
}

// ---------------------------------------------------------------------------
// Grains

void CheckAngles(double angle, double close) {
  // Written as !(...) so that NaN fails the test and is refused too.
  if (!(angle > 0 && angle <= 180))
    Raise(PyExc_ValueError, "angle is a detection angle above 0 and at most 180 degrees, not " +
                                py::repr(py::float_(angle)).cast<std::string>());
  if (!(close >= 0 && close <= 180))
    Raise(PyExc_ValueError, "close is an angle from 0 to 180 degrees, not " +
                                py::repr(py::float_(close)).cast<std::string>());
}

// The closing angle for `connectivity` (4 or 6): `close` as given, or by
// default 0 with four neighbours and the detection angle with six, which
// have no closing stage; checks both angles and the grid.
double CloseFor(const TEBSDMap& map, double angle, const py::object& close, int connectivity) {
  // With connectivity 6 and angle 5, close=None gives 5 and close=2 is refused; with connectivity
  // 4, close=None gives 0.
  if (connectivity != 4 && connectivity != 6)
    Raise(PyExc_ValueError, "connectivity is 4 or 6, not " + std::to_string(connectivity));
  const double c = close.is_none() ? (connectivity == 6 ? angle : 0.0) : close.cast<double>();
  CheckAngles(angle, c);
  if (connectivity == 6 && map.grid != GridType::kHexagonal)
    Raise(PyExc_ValueError, map.filename +
                                ": connectivity=6 follows the six neighbours of a hexagonal grid; "
                                "this map lies on a square grid");
  if (connectivity == 6 && c < angle)
    Raise(PyExc_ValueError,
          "connectivity=6 has no closing stage (closing follows the four-neighbour rule): close "
          "may not be below angle; leave it out");
  return c;
}

// What Map.detect returns. map is the loaded map, or its thresholded copy, and it stays alive as
// long as the grains do.
struct Grains {
  std::shared_ptr<Map> map;
  double angleDeg = 3, closeDeg = 0;
  grains::TCleanupOptions cleanup;
  int connectivity = 4;
  TGrainID ids;
  // Empty unless merge_twins was asked for.
  std::vector<int32_t> parentIds;  // per pixel, with merge_twins
  std::vector<int64_t> gbPixels;
  int32_t count = 0;
  int64_t edges = 0;
};

// None means no threshold; infinities and NaN are refused.
std::optional<double> Threshold(const py::object& v, const char* name) {
  if (v.is_none()) return std::nullopt;
  const double d = v.cast<double>();
  if (!std::isfinite(d)) Raise(PyExc_ValueError, std::string(name) + " is a finite number");
  return d;
}

std::shared_ptr<Grains> Detect(const py::object& self, double angle, const py::object& closeArg,
                               const py::object& minCi, const py::object& maxMad,
                               const py::object& minQuality, bool fill, const py::object& minGrain,
                               bool mergeTwins, const py::object& progress, int connectivity) {
  const double close = CloseFor(Of(self).map, angle, closeArg, connectivity);
  auto grains = std::make_shared<Grains>();
  grains::TCleanupOptions& cleanup = grains->cleanup;
  cleanup.minCi = Threshold(minCi, "min_ci");
  cleanup.maxMadDeg = Threshold(maxMad, "max_mad");
  cleanup.minQuality = Threshold(minQuality, "min_quality");
  cleanup.fill = fill;
  if (!minGrain.is_none()) {
    const int64_t n = minGrain.cast<int64_t>();
    // Refused below 2; the upper bound keeps the value within int32.
    if (n < 2 || n > std::numeric_limits<int32_t>::max())
      Raise(PyExc_ValueError,
            "min_grain is a whole number of pixels of 2 or more, not " + std::to_string(n));
    cleanup.minGrain = static_cast<int32_t>(n);
  }
  cleanup.mergeTwins = mergeTwins;
  // The grains keep the map alive for their arrays and tables.
  grains->map = self.cast<std::shared_ptr<Map>>();
  grains->angleDeg = angle;
  grains->closeDeg = close;
  grains->connectivity = connectivity;
  if (cleanup.AnyThreshold()) {
    // The thresholds work on a copy: the pixels they remove are not indexed
    // in Grains.map, and the loaded map stays as it was read.
    auto copy = std::make_shared<Map>();
    {
      // The copy of a large map is made without the GIL. Its PrjID is cleared so the copy's
      // destructor does not close the project the original holds.
      py::gil_scoped_release release;
      copy->map = grains->map->map;
      copy->map.PrjID = 0;
    }
    try {
      // Runs with the GIL held; a refusal of the thresholds becomes a ValueError naming the file.
      grains::ApplyQualityThresholds(copy->map, cleanup);
    } catch (const grains::TThresholdRefused& e) {
      Raise(PyExc_ValueError, copy->map.filename + ": " + e.what());
    }
    grains->map = copy;
  }
  const TEBSDMap& map = grains->map->map;
  CallPlatform platform;
  std::atomic<bool> cancel{false};
  grains::TDetectStats stats;
  bool ok = false;
  const std::exception_ptr error = RunWork(
      [&] {
        // The marks serve as both boundary outputs of detection; their mask gives gb_pixels.
        TBoundaryMask marks(map.XCells, map.Cells());
        grains->ids.assign(static_cast<size_t>(map.Cells()), 0);
        grains::TDetectOptions detection;
        detection.connectivity = connectivity;
        // The angles go in radians. cancel is the flag that RunWork sets on Ctrl-C, passed to
        // detection through TProgress.
        ok = grains::RunGrainDetection(
            map, angle * kDegToRad, close * kDegToRad, grains->ids, marks, marks,
            TProgress(progress.is_none() ? 0u : 1u, &cancel), detection, &stats);
        // On failure stats holds the reason or the cancellation, and both are read after RunWork.
        if (!ok) return;
        grains->count = marks.grains();
        grains->edges = marks.edges();
        const std::vector<uint8_t>& mask = marks.mask();
        grains->gbPixels.reserve(static_cast<size_t>(marks.MarkedPixels()));
        // Scanning the mask in index order leaves gb_pixels sorted.
        for (size_t i = 0; i < mask.size(); ++i)
          if (mask[i]) grains->gbPixels.push_back(static_cast<int64_t>(i));
        // Fill, small grains and twins as tavrel-cli detect: gb_pixels and
        // boundary_edges stay those of detection.
        grains::TCleanupStats cleaned;
        grains::CleanSegmentation(map, grains->ids, stats.grains, cleanup, cleaned, connectivity);
        // The count changes only when small grains were removed; fill and twins keep detection's
        // count.
        if (cleanup.minGrain >= 2) grains->count = cleaned.grains;
        if (cleanup.mergeTwins) {
          analysis::TGrainStatsOptions statsOptions;
          statsOptions.connectivity = connectivity;
          const analysis::TGrainStatistics statistics(map, grains->ids, statsOptions);
          const analysis::TParentGrains parents(map, grains->ids, statistics);
          grains->parentIds.resize(grains->ids.size());
          for (size_t i = 0; i < grains->ids.size(); ++i)
            grains->parentIds[i] = grains->ids[i] > 0 ? parents.ParentOf(grains->ids[i]) : 0;
        }
      },
      platform, progress, &cancel);
  // An exception is raised first; a plain failure then raises KeyboardInterrupt if it was
  // cancelled, or tavrel.Error with the library's reason.
  if (error) Translate(error, map.filename, platform.messages());
  if (!ok) {
    if (stats.cancelled) Raise(PyExc_KeyboardInterrupt, "grain detection was cancelled");
    Raise(g_error,
          Joined(platform.messages(), map.filename + ": grain detection failed: " + stats.failure));
  }
  return grains;
}

// The statistics of the detected grains, written as the library's tables.
struct TableTexts {
  // One text sink per table; only the tables asked for are written.
  TStringSink grains, boundaries, summary, kam;
};

// Builds the statistics once and writes only the requested outputs. The boundary and KAM streams
// get null sinks unless they are asked for.
void Statistics(Grains& g, const analysis::TSummarySettings& settings, bool table, bool boundaries,
                bool summary, bool kam, TableTexts& out) {
  CallPlatform platform;
  const std::exception_ptr error = RunWork(
      [&] {
        const analysis::TGrainStatistics stats(
            g.map->map, g.ids, settings.options,
            analysis::TStatsStreams{boundaries ? &out.boundaries : nullptr,
                                    kam ? &out.kam : nullptr});
        // With merge_twins the grain table has its parent column and the
        // summary its parent figures, as in tavrel-cli grains.
        std::optional<analysis::TParentGrains> parents;
        // The parents are computed only when merge_twins was used and the table or the summary
        // will show them.
        if (g.cleanup.mergeTwins && (table || summary)) parents.emplace(g.map->map, g.ids, stats);
        const analysis::TParentGrains* p = parents ? &*parents : nullptr;
        if (table) analysis::WriteGrainTable(stats, out.grains, p);
        if (summary) {
          const std::optional<analysis::TParentFigures> figures =
              p ? std::optional(p->Figures()) : std::nullopt;
          analysis::WriteSummaryJson(stats.Summary(), settings, out.summary,
                                     figures ? &*figures : nullptr);
        }
      },
      platform, py::none());
  if (error) Translate(error, g.map->map.filename, platform.messages());
}

analysis::TSummarySettings Settings(const Grains& g, double kamMax, int64_t minPixels,
                                    bool excludeEdge) {
  // Written as !(kamMax >= 0) so that NaN is refused along with negative values.
  if (!(kamMax >= 0)) Raise(PyExc_ValueError, "kam_max is an angle in degrees, 0 or more");
  if (minPixels < 0) Raise(PyExc_ValueError, "min_pixels is 0 or more");
  analysis::TSummarySettings s;
  s.angleDeg = g.angleDeg;
  s.closeDeg = g.closeDeg;
  s.options.kamMaxDeg = kamMax;
  s.options.minPixels = minPixels;
  s.options.excludeEdge = excludeEdge;
  s.cleanup = g.cleanup;
  s.options.connectivity = g.connectivity;
  return s;
}

// ---------------------------------------------------------------------------
// Pictures

// A folder of its own for the files a job writes, removed with the object.
class ScratchFolder {
 public:
  // mkdtemp replaces the XXXXXX in the string's own buffer, which is writable since C++17. A
  // failure becomes FileError, which Translate turns into a Python error.
  ScratchFolder() {
    std::string base = (std::filesystem::temp_directory_path() / "tavrel-python-XXXXXX").string();
    if (!::mkdtemp(base.data())) throw FileError("cannot make a scratch folder: " + base);
    path_ = base;
  }
  // The error_code overload keeps the destructor from throwing if removal fails.
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The pixels of a PNG file as (height, width, 3) bytes.
py::array_t<uint8_t> ReadPng(const std::string& path) {
  // The libpng simplified API requires the struct zeroed and its version set before reading
  // begins.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw FileError(path + ": " + image.message);
  // Asking for RGB makes libpng convert the file to three bytes per pixel, matching the (height,
  // width, 3) array. A row stride of 0 lets libpng compute it from the width.
  image.format = PNG_FORMAT_RGB;
  py::array_t<uint8_t> out({static_cast<py::ssize_t>(image.height),
                            static_cast<py::ssize_t>(image.width), py::ssize_t{3}});
  const bool ok = png_image_finish_read(&image, nullptr, out.mutable_data(), 0, nullptr);
  if (!ok) {
    const std::string why = image.message;
    png_image_free(&image);
    throw FileError(path + ": " + why);
  }
  return out;
}

// The picture is written as a PNG file in a scratch folder and read back. The folder is removed
// when the function returns, after the array has been made.
py::array_t<uint8_t> Picture(const py::object& mapObject, const std::string& color,
                             const std::string& boundaries, double angle,
                             const py::object& closeArg, const py::object& scale, bool scaleBar,
                             int connectivity) {
  Map& m = Of(mapObject);
  PictureJob job;
  if (!ColoringFromName(color, job.style.coloring))
    Raise(PyExc_ValueError,
          "color is ipf-x, ipf-y, ipf-z, quality, phase, grains or none, not '" + color + "'");
  if (!BoundaryModeFromName(boundaries, job.boundaries))
    Raise(PyExc_ValueError, "boundaries is none, all or angle, not '" + boundaries + "'");
  const double close = CloseFor(m.map, angle, closeArg, connectivity);
  job.connectivity = connectivity;
  job.MisAngle = angle * kDegToRad;
  job.MisComplAngle = close * kDegToRad;
  if (!scale.is_none()) {
    const int64_t n = scale.cast<int64_t>();
    if (n < 1 || n > 256)
      Raise(PyExc_ValueError,
            "scale is 1 to 256 image pixels per map pixel, not " + std::to_string(n));
    // scale is the number of image pixels per map pixel, given to the job as its cell width.
    job.style.cellWidth = static_cast<double>(n);
  }
  job.style.scaleBar = scaleBar;
  CallPlatform platform;
  std::optional<py::array_t<uint8_t>> pixels;
  bool done = false;
  ScratchFolder scratch;
  job.output = scratch / "picture.png";
  const std::exception_ptr error =
      RunWork([&] { done = RunPicture(m.map, job, TProgress()).done; }, platform, py::none());
  if (error) Translate(error, m.map.filename, platform.messages());
  // A job that returns without an exception but did not draw raises tavrel.Error with the
  // library's messages.
  if (!done) Raise(g_error, Joined(platform.messages(), m.map.filename + ": no picture was drawn"));
  try {
    return ReadPng(job.output);
  } catch (...) {
    // A failure to read the PNG back is reported with the PNG's path, not the map's.
    Translate(std::current_exception(), job.output);
  }
}

py::array_t<uint8_t> KeyPicture(const py::object& mapObject, const std::string& direction) {
  Map& m = Of(mapObject);
  if (direction != "x" && direction != "y" && direction != "z")
    Raise(PyExc_ValueError, "direction is x, y or z, not '" + direction + "'");
  // The keys as tavrel-cli picture --key writes them, read back.
  bool any = false;
  // Refused unless at least one phase has a Laue group from 1 to 11, since a key exists only for
  // those.
  for (const TPhase& p : m.map.ListPhase) any |= p.LaueGroup >= 1 && p.LaueGroup <= 11;
  if (!any)
    Raise(g_error,
          m.map.filename + ": no phase of the map has a Laue group from 1 to 11: no key to draw");
  ScratchFolder scratch;
  const std::string path = scratch / "key.png";
  try {
    WritePhaseKeys(m.map.ListPhase, path);
    return ReadPng(path);
  } catch (...) {
    Translate(std::current_exception(), m.map.filename);
  }
}

// ---------------------------------------------------------------------------
// Pole figures and inverse pole figure densities as arrays

// A density grid as a (size, size) float64 array, row j at y = -1 + j spacing.
py::array_t<double> GridArray(const analysis::DensityGrid& g) {
  // The densities are copied row by row into a new array, so later changes to the grid do not
  // reach Python.
  py::array_t<double> out({static_cast<py::ssize_t>(g.size), static_cast<py::ssize_t>(g.size)});
  std::copy(g.mud.begin(), g.mud.end(), out.mutable_data());
  return out;
}

py::array_t<double> Axis(const analysis::DensityGrid& g) {
  py::array_t<double> out(static_cast<py::ssize_t>(g.size));
  // Axis values from -1 in steps of spacing: size 5 with spacing 0.5 gives -1, -0.5, 0, 0.5, 1.
  for (int32_t i = 0; i < g.size; ++i) out.mutable_data()[i] = -1 + i * g.spacing;
  return out;
}

// None becomes an empty choice, an int its decimal text and anything else its string.
// ChoosePhase's result is a 1-based phase number, used below as an index into ListPhase.
int32_t PhaseOf(const Map& m, const py::object& phase) {
  const std::string choice =
      phase.is_none() ? std::string()
                      : (py::isinstance<py::int_>(phase) ? std::to_string(phase.cast<int64_t>())
                                                         : phase.cast<std::string>());
  return analysis::ChoosePhase(m.map, choice);
}

py::dict PoleFigureArrays(const py::object& mapObject, const py::object& hkl, double halfwidth,
                          bool perGrain, const py::object& phase, double angle, double close) {
  Map& m = Of(mapObject);
  analysis::PoleFigureOptions options;
  options.density = true;
  options.maxPoints = 0;
  options.halfwidth = halfwidth * kDegToRad;
  analysis::PoleFigure fig;
  std::string phaseName;
  try {
    if (!hkl.is_none()) options.families = analysis::ParseFamilies(hkl.cast<std::string>());
    // The test also refuses NaN. std::invalid_argument becomes ValueError through Translate.
    if (!(halfwidth >= 0.5 && halfwidth <= 90))
      throw std::invalid_argument("halfwidth is 0.5 to 90 degrees");
    if (perGrain) CheckAngles(angle, close);
    const int32_t p = PhaseOf(m, phase);
    const TPhase& ph = m.map.ListPhase[static_cast<size_t>(p - 1)];
    phaseName = ph.Name;
    // The GIL stays released until the end of the try block. Unwinding destroys the release before
    // a catch clause runs, so Translate runs with the GIL held again.
    py::gil_scoped_release release;
    std::vector<TQuat> means;
    analysis::OrientationSource source{m.map.G.data(), m.map.PhaseID.data(), m.map.Cells(), p};
    if (perGrain) {
      // With per_grain, each grain's mean orientation counts once. The phase array is null because
      // every mean belongs to phase p.
      means = analysis::DetectGrainMeans(m.map, angle * kDegToRad, close * kDegToRad, p);
      source = {means.data(), nullptr, static_cast<int64_t>(means.size()), p};
    }
    fig = analysis::ComputePoleFigure(source, ph, options);
  } catch (py::error_already_set&) {
    throw;
  } catch (...) {
    Translate(std::current_exception(), m.map.filename);
  }
  py::list families, maxima;
  // The density array is (families, size, size), with family f starting at offset f * size * size;
  // with no families it is (0, 0, 0).
  py::ssize_t size = fig.families.empty() ? 0 : fig.families[0].density.size;
  py::array_t<double> density({static_cast<py::ssize_t>(fig.families.size()), size, size});
  for (size_t f = 0; f < fig.families.size(); ++f) {
    const auto& fam = fig.families[f];
    families.append(fam.family.Indices());
    maxima.append(fam.density.max);
    if (size > 0)
      std::copy(fam.density.mud.begin(), fam.density.mud.end(),
                density.mutable_data() + static_cast<py::ssize_t>(f) * size * size);
  }
  py::dict out;
  out["phase"] = Text(phaseName);
  out["hkl"] = families;
  out["orientations"] = fig.orientations;
  out["halfwidth"] = halfwidth;
  // x and y are the same axis object, the grid being square.
  out["x"] = fig.families.empty() ? py::array_t<double>(0) : Axis(fig.families[0].density);
  out["y"] = out["x"];
  out["density"] = density;
  out["max"] = maxima;
  return out;
}

py::dict IpfDensityArrays(const py::object& mapObject, const std::string& direction,
                          double halfwidth, const py::object& phase) {
  Map& m = Of(mapObject);
  if (direction != "x" && direction != "y" && direction != "z")
    Raise(PyExc_ValueError, "direction is x, y or z, not '" + direction + "'");
  // The direction as a unit vector: "y" gives (0, 1, 0).
  const TVec3 d{direction == "x" ? 1.0 : 0.0, direction == "y" ? 1.0 : 0.0,
                direction == "z" ? 1.0 : 0.0};
  analysis::IpfDensity result;
  try {
    if (!(halfwidth >= 0.5 && halfwidth <= 90))
      throw std::invalid_argument("halfwidth is 0.5 to 90 degrees");
    const int32_t p = PhaseOf(m, phase);
    const TPhase& ph = m.map.ListPhase[static_cast<size_t>(p - 1)];
    py::gil_scoped_release release;
    const analysis::OrientationSource source{m.map.G.data(), m.map.PhaseID.data(), m.map.Cells(),
                                             p};
    // The density is computed over the pixels of phase p only, with the halfwidth in radians.
    result = analysis::ComputeIpfDensity(source, ph, d, halfwidth * kDegToRad);
  } catch (py::error_already_set&) {
    throw;
  } catch (...) {
    Translate(std::current_exception(), m.map.filename);
  }
  py::dict out;
  out["phase"] = Text(result.phaseName);
  out["laue"] = result.laueGroup;
  out["orientations"] = result.orientations;
  out["u"] = Axis(result.density);
  out["v"] = out["u"];
  out["density"] = GridArray(result.density);
  out["max"] = result.max;
  return out;
}

// ---------------------------------------------------------------------------
// Saving and "GO"

void Save(const py::object& self, const py::object& pathObject, const py::object& templ) {
  Map& m = Of(self);
  const std::string path = PathText(pathObject);
  SaveOptions options;
  // The format follows the last three characters of the name, compared with SameText.
  const bool toAng = SameText(LastThree(path), "ang");
  if (!templ.is_none()) {
    const std::string t = PathText(templ);
    // A template is checked and used only when the map needs one to be written as ANG; otherwise a
    // given template is ignored. Its absence when needed raises tavrel.Error below.
    if (toAng && NeedsAngTemplate(m.map)) {
      CheckReadable(t);
      options.angTemplate = t;
    }
  } else if (toAng && NeedsAngTemplate(m.map)) {
    Raise(g_error,
          m.map.filename + ": an ANG file is written over an ANG template: give it with template=");
  }
  CallPlatform platform;
  std::unique_lock<std::mutex> projectLock(ProjectMutex(), std::defer_lock);
  // The lock is needed when the map comes from a project or the target is one, since both reach
  // the per-process registry.
  if (m.map.PrjID != 0 || IsProjectName(path)) {
    py::gil_scoped_release release;
    projectLock.lock();
  }
  const std::exception_ptr error =
      RunWork([&] { SaveMapFile(m.map, path, options); }, platform, py::none());
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const MapRefused& e) {
      Raise(g_error, Joined(platform.messages(),
                            std::string(e.what()) + (e.reason.empty() ? "" : "\n" + e.reason)));
    } catch (...) {
      Translate(std::current_exception(), path, platform.messages());
    }
  }
}

// Loads its own map, runs "GO", flushes the subsets and closes the project, all under one project
// lock taken without the GIL and with the platform installed for this thread.
int64_t Go(const py::object& pathObject, double angle, double close) {
  const std::string path = PathText(pathObject);
  CheckAngles(angle, close);
  CheckReadable(path);
  TEBSDMap map;
  LoadOptions options;
  options.imageQuality = true;  // the grey of the picture of a map with no project
  // Any phase without a Laue group stops the load; "GO" has no way to answer one.
  options.resolveLaue = [path](const std::string& name) -> int32_t {
    throw LaueNeeded(path + ": phase '" + name +
                     "' has no Laue group (1 to 11); load the map with laue= and run detect");
  };
  CallPlatform platform;
  GoOutcome outcome;
  std::exception_ptr error;
  {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(ProjectMutex());
    ScopedPlatform installed(platform);
    try {
      LoadMapFile(map, path, options);
      outcome = RunGo(map, angle * kDegToRad, close * kDegToRad, TProgress());
      FlushSubsets();
    } catch (...) {
      error = std::current_exception();
    }
    // The project is closed even after an error; an error while closing is reported only if
    // nothing failed before it.
    if (map.PrjID != 0) {
      try {
        PrjClose(map.PrjID);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
  }
  if (error) Translate(error, path, platform.messages());
  // Without an exception, a failed run raises the detection failure when there was one, otherwise
  // only the library's messages.
  if (!outcome.done)
    Raise(g_error, Joined(platform.messages(), outcome.detectionFailed
                                                   ? path + ": grain detection failed: " +
                                                         outcome.failure + "; nothing was written"
                                                   : std::string()));
  // A map with no project gets 0, as the binding's docstring says.
  return outcome.PrjID != 0 ? outcome.GBSubsetID : 0;
}

}  // namespace
}  // namespace tavrel::python

using namespace tavrel;
using namespace tavrel::python;

PYBIND11_MODULE(_tavrel, m) {
  m.doc() = "The compiled core of tavrel (import tavrel, not this).";

  // The exception types are made here and kept in the globals for the life of the process; Raise
  // and Translate depend on them being set.
  g_error = PyErr_NewExceptionWithDoc(
      "tavrel.Error",
      "What Tavrel refuses: a map it cannot use, a job that failed. The message is the one "
      "tavrel-cli prints.",
      PyExc_Exception, nullptr);
  // FormatError gets both bases, so it is also a ValueError.
  py::tuple bases = py::make_tuple(py::handle(g_error), py::handle(PyExc_ValueError));
  g_formatError = PyErr_NewExceptionWithDoc(
      "tavrel.FormatError",
      "A map file whose content Tavrel cannot read. `path` is the file, `line` the 1-based line "
      "the message names (None when it concerns the file as a whole).",
      bases.ptr(), nullptr);
  m.attr("Error") = py::handle(g_error);
  m.attr("FormatError") = py::handle(g_formatError);

  py::class_<PhaseInfo>(m, "Phase", "One phase of a map: name, lattice and Laue group.")
      .def_readonly("name", &PhaseInfo::name, "the phase's name")
      .def_readonly("a", &PhaseInfo::a, "lattice constant a (Å)")
      .def_readonly("b", &PhaseInfo::b, "lattice constant b (Å)")
      .def_readonly("c", &PhaseInfo::c, "lattice constant c (Å)")
      .def_readonly("alpha", &PhaseInfo::alpha, "lattice angle alpha (degrees)")
      .def_readonly("beta", &PhaseInfo::beta, "lattice angle beta (degrees)")
      .def_readonly("gamma", &PhaseInfo::gamma, "lattice angle gamma (degrees)")
      .def_readonly("laue", &PhaseInfo::laue, "Laue group, 1 to 11")
      .def("__repr__", [](const PhaseInfo& p) {
        return "Phase(" + py::repr(Text(p.name)).cast<std::string>() +
               ", laue=" + std::to_string(p.laue) + ")";
      });

  // Holding the Map by shared_ptr lets each view name the Python object as its owner and lets
  // Grains share the map.
  py::class_<Map, std::shared_ptr<Map>>(m, "Map",
                                        "An EBSD map loaded by tavrel.load. Its arrays are "
                                        "read-only views of the map's own memory.")
      .def_property_readonly(
          "shape", [](const Map& s) { return py::make_tuple(s.map.YCells, s.map.XCells); },
          "(rows, cols) = (YCells, XCells)")
      .def_property_readonly(
          "grid",
          [](const Map& s) { return s.map.grid == GridType::kSquare ? "square" : "hexagonal"; },
          "'square' or 'hexagonal' (odd rows, counted from 0, shifted right by half a step)")
      .def_property_readonly(
          "step", [](const Map& s) { return py::make_tuple(s.map.stepX, s.map.stepY); },
          "(x, y) step in µm")
      .def_property_readonly(
          "path", [](const Map& s) { return Text(s.map.filename); },
          "the file the map was read from")
      .def_property_readonly(
          "phases",
          [](const Map& s) {
            // A new list of PhaseInfo copies is built on each access, so changing it does not
            // touch the map.
            std::vector<PhaseInfo> out;
            for (const TPhase& p : s.map.ListPhase)
              out.push_back({p.Name, Decimal(p.a), Decimal(p.b), Decimal(p.c), Decimal(p.alpha),
                             Decimal(p.beta), Decimal(p.gamma), p.LaueGroup});
            return out;
          },
          "the phases (tavrel.Phase); phase number k is phases[k - 1]")
      .def_property_readonly(
          "phase",
          [](py::object self) {
            const TEBSDMap& map = Of(self).map;
            // self is the view's owner, so the Map outlives any array taken from it.
            return View(map.PhaseID.data(), Grid(map), self);
          },
          "int32 (rows, cols): phase number per pixel, 0 = not indexed")
      .def_property_readonly(
          "quaternions",
          [](py::object self) {
            const TEBSDMap& map = Of(self).map;
            // The view starts at the first quaternion's first component and reads the quaternions
            // as consecutive groups of four doubles.
            return View(map.G.data()->data(), Grid(map, 4), self);
          },
          "float64 (rows, cols, 4): orientation per pixel as (w, x, y, z), scalar first; it "
          "rotates crystal coordinates into sample coordinates (its matrix has the crystal axes "
          "as columns in sample coordinates)")
      .def_property_readonly(
          "euler",
          [](py::object self) {
            Map& s = Of(self);
            // Taken without the GIL: a thread that waits for it holds none.
            std::unique_lock<std::mutex> lock(s.eulerMutex, std::defer_lock);
            {
              py::gil_scoped_release release;
              lock.lock();
              // The angles are computed only on the first call for a non-empty map; an empty map
              // leaves the vector empty and gives an empty view.
              if (s.euler.empty() && s.map.Cells() > 0) {
                std::vector<double> e(static_cast<size_t>(s.map.Cells()) * 3);
                TEulAng a;
                for (size_t i = 0; i < s.map.G.size(); ++i) {
                  QuatToEuler(s.map.G[i], a, false);
                  e[3 * i] = a[0];
                  e[3 * i + 1] = a[1];
                  e[3 * i + 2] = a[2];
                }
                // The finished vector is swapped in while the lock is held, so no thread sees it
                // half filled.
                s.euler.swap(e);
              }
            }
            return View(s.euler.data(), Grid(s.map, 3), self);
          },
          "float64 (rows, cols, 3): Bunge angles (phi1, Phi, phi2) in radians of quaternions, as "
          "the CTF writer computes them (made on first use)")
      .def_property_readonly(
          "mis_left",
          [](py::object self) {
            const TEBSDMap& map = Of(self).map;
            return View(map.MisL.data(), Grid(map), self);
          },
          "float64 (rows, cols): misorientation to the left neighbour in radians, -1 where there "
          "is none")
      .def_property_readonly(
          "mis_top",
          [](py::object self) {
            const TEBSDMap& map = Of(self).map;
            return View(map.MisT.data(), Grid(map), self);
          },
          "float64 (rows, cols): misorientation to the neighbour above in radians, -1 where "
          "there is none")
      .def_property_readonly(
          "quality",
          [](py::object self) -> py::object {
            const TEBSDMap& map = Of(self).map;
            // The image quality wins when both exist; the array's dtype follows the column
            // returned, float32 for IQ and uint8 for BC.
            if (!map.IQ.empty()) return View(map.IQ.data(), Grid(map), self);
            if (!map.BC.empty()) return View(map.BC.data(), Grid(map), self);
            return py::none();
          },
          "pattern quality: float32 image quality of an ANG file, else uint8 band contrast "
          "(None when the file has neither)")
      .def_property_readonly(
          "ci",
          [](py::object self) -> py::object {
            const TEBSDMap& map = Of(self).map;
            // None unless the column has one value per pixel.
            if (static_cast<int64_t>(map.CI.size()) != map.Cells()) return py::none();
            return View(map.CI.data(), Grid(map), self);
          },
          "float32 (rows, cols): confidence index (ANG and EDAX files), else None")
      .def_property_readonly(
          "mad",
          [](py::object self) -> py::object {
            const TEBSDMap& map = Of(self).map;
            if (static_cast<int64_t>(map.MAD.size()) != map.Cells()) return py::none();
            return View(map.MAD.data(), Grid(map), self);
          },
          "float32 (rows, cols): mean angular deviation in degrees (CTF files, projects, H5OINA), "
          "else None")
      .def("detect", &Detect, py::arg("angle") = 3.0, py::arg("close") = py::none(), py::kw_only(),
           py::arg("min_ci") = py::none(), py::arg("max_mad") = py::none(),
           py::arg("min_quality") = py::none(), py::arg("fill") = false,
           py::arg("min_grain") = py::none(), py::arg("merge_twins") = false,
           py::arg("progress") = py::none(), py::arg("connectivity") = 4,
           "Detects the grains as tavrel-cli detect does with --angle, --close (degrees) and "
           "--connectivity (4, or 6 for all six neighbours on a hexagonal grid; close then "
           "defaults to angle, None to 0 otherwise); returns tavrel.Grains. The GIL is released "
           "meanwhile. With progress, a callable, "
           "detection runs on a thread of its own and progress(fraction) is called from the "
           "calling thread; Ctrl-C then stops it (KeyboardInterrupt). The cleanup options are "
           "those of tavrel-cli detect (--min-ci ... --merge-twins); with a threshold, "
           "Grains.map is a copy of the map whose removed pixels are not indexed.")
      .def("save", &Save, py::arg("path"), py::arg("template") = py::none(),
           "Saves the map as tavrel-cli convert: the format of the name's last three characters.")
      .def("__repr__", [](const Map& s) {
        return "<tavrel.Map " + py::repr(Text(s.map.filename)).cast<std::string>() + " " +
               std::to_string(s.map.YCells) + " x " + std::to_string(s.map.XCells) + ">";
      });

  py::class_<Grains, std::shared_ptr<Grains>>(m, "Grains", "The grains Map.detect found.")
      .def_readonly("map", &Grains::map, "the map")
      .def_readonly("angle", &Grains::angleDeg, "detection angle (degrees)")
      .def_readonly("close", &Grains::closeDeg, "closing angle (degrees)")
      .def_readonly("count", &Grains::count, "grains found")
      .def_readonly("boundary_edges", &Grains::edges, "boundary edges reported by detection")
      .def_property_readonly(
          "ids",
          [](py::object self) {
            const Grains& g = *self.cast<std::shared_ptr<Grains>>();
            // The owner is the Grains object, which in turn keeps its map alive.
            return View(g.ids.data(), Grid(g.map->map), self);
          },
          "int32 (rows, cols): grain number per pixel (0: in no grain)")
      .def_property_readonly(
          "gb_pixels",
          [](py::object self) {
            const Grains& g = *self.cast<std::shared_ptr<Grains>>();
            return View(g.gbPixels.data(), {static_cast<py::ssize_t>(g.gbPixels.size())}, self);
          },
          "int64: sorted pixel indices x + y * cols that \"GO\" marks")
      .def_property_readonly(
          "parent_ids",
          [](py::object self) -> py::object {
            const Grains& g = *self.cast<std::shared_ptr<Grains>>();
            // None without merge_twins, when parentIds stays empty.
            if (!g.cleanup.mergeTwins) return py::none();
            return View(g.parentIds.data(), Grid(g.map->map), self);
          },
          "int32 (rows, cols): parent grain per pixel with merge_twins (0: in no grain), else "
          "None")
      .def(
          "table",
          [](Grains& g, double kamMax) {
            TableTexts t;
            // Only the grain table is written, with at least 1 pixel per grain and no edge
            // exclusion.
            Statistics(g, Settings(g, kamMax, 1, false), true, false, false, false, t);
            return ParseTable(t.grains.text(), ',');
          },
          py::kw_only(), py::arg("kam_max") = 5.0,
          "The grain table of tavrel-cli grains as a dict of numpy arrays, one per column.")
      .def(
          "boundaries",
          [](Grains& g) {
            TableTexts t;
            Statistics(g, Settings(g, 5, 1, false), false, true, false, false, t);
            return ParseTable(t.boundaries.text(), ',');
          },
          "The boundary segments of tavrel-cli grains --boundaries as a dict of numpy arrays.")
      .def(
          "summary",
          [](Grains& g, double kamMax, int64_t minPixels, bool excludeEdge) {
            TableTexts t;
            Statistics(g, Settings(g, kamMax, minPixels, excludeEdge), false, false, true, false,
                       t);
            return py::module_::import("json").attr("loads")(t.summary.text());
          },
          py::kw_only(), py::arg("kam_max") = 5.0, py::arg("min_pixels") = 1,
          py::arg("exclude_edge") = false,
          "The summary of tavrel-cli grains --summary, as json.loads gives it.")
      .def(
          "kam",
          [](Grains& g, double kamMax) {
            TableTexts t;
            Statistics(g, Settings(g, kamMax, 1, false), false, false, false, true, t);
            const TEBSDMap& map = g.map->map;
            py::array_t<double> out(Grid(map));
            double* p = out.mutable_data();
            const std::string& text = t.kam.text();
            // Skips the header line. Each line holds the value after its first tab: "12\t0.53"
            // gives 0.53, and an empty value gives NaN. Reading stops at the last pixel or the end
            // of the text.
            size_t pos = text.find('\n') + 1;
            for (int64_t i = 0; i < map.Cells() && pos < text.size(); ++i) {
              const size_t tab = text.find('\t', pos);
              const size_t end = text.find('\n', tab);
              double v = NAN;
              if (end > tab + 1) std::from_chars(text.data() + tab + 1, text.data() + end, v);
              p[i] = v;
              pos = end + 1;
            }
            return out;
          },
          py::arg("kam_max") = 5.0,
          "Kernel average misorientation per pixel in degrees (rows, cols), NaN where none.")
      .def("__repr__", [](const Grains& g) {
        return "<tavrel.Grains " + std::to_string(g.count) + " grains>";
      });

  // Keyword-only options follow the path; the docstrings point to the Python package, which
  // documents them.
  m.def("load", &Load, py::arg("path"), py::kw_only(), py::arg("laue") = py::none(),
        py::arg("scan") = py::none(), py::arg("threads") = py::none(),
        py::arg("progress") = py::none(), "Loads a map file (see tavrel.load).");
  m.def("picture", &Picture, py::arg("map"), py::arg("color") = "ipf-z",
        py::arg("boundaries") = "none", py::kw_only(), py::arg("angle") = 3.0,
        py::arg("close") = py::none(), py::arg("scale") = 1, py::arg("scale_bar") = true,
        py::arg("connectivity") = 4,
        "The picture tavrel-cli picture writes, as uint8 (H, W, 3); connectivity and close as "
        "in Map.detect.");
  m.def("ipf_key", &KeyPicture, py::arg("map"), py::arg("direction") = "z",
        "The IPF colour keys of the map's phases, as tavrel-cli picture --key writes them.");
  m.def("pole_figure", &PoleFigureArrays, py::arg("map"), py::arg("hkl") = py::none(),
        py::kw_only(), py::arg("halfwidth") = 5.0, py::arg("per_grain") = false,
        py::arg("phase") = py::none(), py::arg("angle") = 3.0, py::arg("close") = 0.0,
        "The pole figure densities tavrel-cli polefigure --density draws, as arrays.");
  m.def("ipf_density", &IpfDensityArrays, py::arg("map"), py::arg("direction") = "z", py::kw_only(),
        py::arg("halfwidth") = 5.0, py::arg("phase") = py::none(),
        "The inverse pole figure density tavrel-cli ipf-density draws, as an array.");
  m.def("go", &Go, py::arg("project"), py::arg("angle") = 3.0, py::arg("close") = 0.0,
        "\"GO\" as tavrel-cli go; returns the new GB subset's number (0 for a map with no "
        "project).");
}
