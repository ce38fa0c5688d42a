// The HDF5 C library behind hdf5_file.h.
#include "io/hdf5/hdf5_file.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tavrel::hdf5 {

namespace {

// One mutex for the whole process, created on first use. Each File holds a lock on it from
// construction to destruction, so a second File's constructor blocks until the first File is
// destroyed.
std::mutex& LibraryMutex() {
  static std::mutex m;
  return m;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Cuts the text at its first NUL, then drops trailing spaces, CRs and LFs. For example "Nickel
// \r\n" becomes "Nickel", and "ab\0cd " becomes "ab". Tabs and leading blanks are kept.
std::string TrimEnd(std::string s) {
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Callback for H5Ewalk2. Walking upward, frame 0 is the innermost one, so only that frame's
// description is kept. Returning 0 lets the walk go on over the other frames, which change
// nothing.
herr_t InnermostError(unsigned n, const H5E_error2_t* e, void* out) {
  if (n == 0 && e && e->desc) *static_cast<std::string*>(out) = e->desc;
  return 0;
}

// Callback for H5Literate that appends each link's name in the order HDF5 visits them. Returning 0
// continues the iteration.
herr_t AddName(hid_t, const char* name, const H5L_info_t*, void* out) {
  static_cast<std::vector<std::string>*>(out)->emplace_back(name);
  return 0;
}

}  // namespace

// Closes the identifier this handle holds (when it is valid and has a close function) before
// taking over the other's. Setting the source's id to -1 stops its destructor from closing the
// same identifier a second time. Self-assignment changes nothing.
Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    if (id_ >= 0 && close_) close_(id_);
    id_ = o.id_;
    close_ = o.close_;
    o.id_ = -1;
  }
  return *this;
}

// A default-constructed or moved-from handle has id -1 and closes nothing.
Handle::~Handle() {
  if (id_ >= 0 && close_) close_(id_);
}

// Gives an empty text when the default error stack is empty or its innermost frame has no
// description.
std::string LastHdf5Error() {
  std::string s;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, InnermostError, &s);
  return s;
}

// Debian's LZF filter plugin (hdf5-plugin-lzf) leaves lzf_compress and
// lzf_decompress to be found in the process: the LZF library is loaded with
// its symbols global before HDF5 loads the plugin. Without it the filter is
// not available and the datasets it compressed are refused naming it.
static void LoadLzfLibrary() {
  // The function-local static makes the dlopen run once per process. A failed load is ignored
  // here; a dataset that needs the filter is then refused by MissingFilter when it is read.
  static const bool loaded = dlopen("liblzf.so.1", RTLD_NOW | RTLD_GLOBAL) != nullptr;
  (void)loaded;
}

// Members are built in declaration order, so lock_ is taken before file_ is opened. Members are
// destroyed in reverse order, so H5Fclose runs before the mutex is released.
File::File(const std::string& path) : path_(path), lock_(LibraryMutex()) {
  LoadLzfLibrary();
  // Errors are reported through the exceptions, not printed.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  // H5Fis_hdf5 has three outcomes. Zero means the file is readable but not HDF5. A negative value
  // means HDF5 could not check it, for example when the path does not exist, and its report is
  // added to the message.
  const htri_t is = H5Fis_hdf5(path.c_str());
  if (is == 0) Fail("not an HDF5 file");
  if (is < 0) FailHdf5("HDF5 cannot read the file");
  file_ = Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!file_.valid()) FailHdf5("HDF5 cannot open the file");
}

// Every failure from this class goes through here, prefixing the file's path to the message.
void File::Fail(const std::string& what) const { throw MapFormatError(path_ + ": " + what, 0); }

// The " (HDF5: ...)" part is added only when the error stack holds a description.
void File::FailHdf5(const std::string& what) const {
  const std::string why = LastHdf5Error();
  Fail(what + (why.empty() ? "" : " (HDF5: " + why + ")"));
}

// Checks each prefix in turn, because H5Lexists fails rather than returning false when an
// intermediate component is missing. For "a/b/c" it checks "a", then "a/b", then "a/b/c". An empty
// prefix from a leading slash is skipped. H5Oexists_by_name then rejects a final link that
// resolves to no object.
bool File::Has(const std::string& path) const {
  if (path.empty()) return false;
  for (size_t at = path.find('/');; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (!prefix.empty() && H5Lexists(file_.get(), prefix.c_str(), H5P_DEFAULT) <= 0) return false;
    if (at == std::string::npos) break;
  }
  return H5Oexists_by_name(file_.get(), path.c_str(), H5P_DEFAULT) > 0;
}

// Opens the object generically so that its identifier type can be tested; an existing dataset
// gives false.
bool File::IsGroup(const std::string& path) const {
  if (!Has(path)) return false;
  const Handle o(H5Oopen(file_.get(), path.c_str(), H5P_DEFAULT), H5Oclose);
  return o.valid() && H5Iget_type(o.get()) == H5I_GROUP;
}

// Uses the creation-order index only when the group tracks creation order, because iterating an
// untracked group by that index fails. If the group's property list cannot be read, order stays 0
// and name order is used.
std::vector<std::string> File::Children(const std::string& group) const {
  std::vector<std::string> names;
  const Handle g(H5Gopen2(file_.get(), group.c_str(), H5P_DEFAULT), H5Gclose);
  if (!g.valid()) FailHdf5("group " + Quoted(group) + " cannot be opened");
  unsigned order = 0;
  {
    const Handle plist(H5Gget_create_plist(g.get()), H5Pclose);
    if (plist.valid()) H5Pget_link_creation_order(plist.get(), &order);
  }
  const H5_index_t index = (order & H5P_CRT_ORDER_TRACKED) ? H5_INDEX_CRT_ORDER : H5_INDEX_NAME;
  hsize_t at = 0;
  if (H5Literate(g.get(), index, H5_ITER_INC, &at, AddName, &names) < 0)
    FailHdf5("the links of group " + Quoted(group) + " cannot be listed");
  return names;
}

// Checks existence first, so that a missing path is reported by its name rather than by HDF5's
// error. The access property list is closed right after H5Dopen2, whether the open succeeded or
// not.
Handle File::OpenSet(const std::string& path) const {
  if (!Has(path)) Fail("no dataset " + Quoted(path));
  const hid_t access = H5Pcreate(H5P_DATASET_ACCESS);
  // A cache for the chunks a block of rows touches, so that reading a
  // column block by block decompresses each chunk once.
  H5Pset_chunk_cache(access, 12421, size_t{32} << 20, 1.0);
  // The chunk cache set above holds 32 MiB (32 << 20 bytes).
  Handle set(H5Dopen2(file_.get(), path.c_str(), access), H5Dclose);
  H5Pclose(access);
  if (!set.valid()) FailHdf5(Quoted(path) + " is not a dataset that can be opened");
  return set;
}

// Walks the dataset's filter pipeline and reports the first filter that H5Zfilter_avail does not
// list as available. The name buffer starts zeroed, so a filter stored without a name gives an
// empty label. An unnamed filter with id 32000 is labelled "lzf" and gets the package hint. An
// empty return means every filter is available.
std::string File::MissingFilter(hid_t set, const std::string& path) const {
  const Handle plist(H5Dget_create_plist(set), H5Pclose);
  if (!plist.valid()) FailHdf5("dataset " + Quoted(path) + ": its storage cannot be read");
  const int n = H5Pget_nfilters(plist.get());
  for (int k = 0; k < n; ++k) {
    unsigned flags = 0, config = 0;
    size_t values = 0;
    char name[256] = {};
    const H5Z_filter_t id = H5Pget_filter2(plist.get(), static_cast<unsigned>(k), &flags, &values,
                                           nullptr, sizeof name, name, &config);
    if (id < 0) FailHdf5("dataset " + Quoted(path) + ": its filters cannot be read");
    // A filter that is a plugin is loaded at the first read: only the
    // filters that are not registered yet may be missing.
    if (H5Zfilter_avail(id) > 0) continue;
    std::string label = TrimEnd(name);
    if (label.empty() && id == 32000) label = "lzf";
    return "dataset " + Quoted(path) + " is compressed with the HDF5 filter " +
           (label.empty() ? "" : Quoted(label) + " ") + "(number " + std::to_string(id) +
           "), which is not available here" +
           (id == 32000 ? " (it comes with the package hdf5-plugin-lzf)" : "");
  }
  return {};
}

// When a filter is unavailable, its message replaces HDF5's report. Otherwise the HDF5 report is
// attached to `what`.
void File::FailRead(hid_t set, const std::string& path, const std::string& what) const {
  const std::string missing = MissingFilter(set, path);
  if (!missing.empty()) Fail(missing);
  FailHdf5("dataset " + Quoted(path) + ": " + what);
}

// The memory type copies the file's character set. A variable-length dataset is read as one
// pointer per string: the first is copied, then the memory HDF5 allocated for all of them is
// reclaimed. A fixed-length dataset is read null-padded, with no terminator, into count * size
// bytes, of which only the first string is kept.
std::string File::String(const std::string& path) const {
  const Handle set = OpenSet(path);
  const Handle type(H5Dget_type(set.get()), H5Tclose);
  const Handle space(H5Dget_space(set.get()), H5Sclose);
  if (H5Tget_class(type.get()) != H5T_STRING) Fail("dataset " + Quoted(path) + " is not a text");
  const hssize_t count = H5Sget_simple_extent_npoints(space.get());
  if (count < 1) Fail("dataset " + Quoted(path) + " holds no text");
  const Handle mem(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_cset(mem.get(), H5Tget_cset(type.get()));
  if (H5Tis_variable_str(type.get()) > 0) {
    H5Tset_size(mem.get(), H5T_VARIABLE);
    std::vector<char*> texts(static_cast<size_t>(count), nullptr);
    if (H5Dread(set.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, texts.data()) < 0)
      FailRead(set.get(), path, "cannot be read");
    std::string s = texts[0] ? texts[0] : "";
    H5Dvlen_reclaim(mem.get(), space.get(), H5P_DEFAULT, texts.data());
    return TrimEnd(s);
  }
  const size_t size = H5Tget_size(type.get());
  // Fixed strings are capped at 1 MiB each.
  if (size == 0 || size > (size_t{1} << 20)) Fail("dataset " + Quoted(path) + " is not a text");
  H5Tset_size(mem.get(), size);
  H5Tset_strpad(mem.get(), H5T_STR_NULLPAD);
  // The total is capped at 64 MiB, tested by division so that count * size cannot overflow. For
  // example, with 256-byte strings at most 262144 strings pass.
  if (static_cast<uint64_t>(count) > (uint64_t{64} << 20) / size)
    Fail("dataset " + Quoted(path) + " holds too many texts");
  std::vector<char> bytes(static_cast<size_t>(count) * size);
  if (H5Dread(set.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()) < 0)
    FailRead(set.get(), path, "cannot be read");
  return TrimEnd(std::string(bytes.data(), size));
}

// Any integer or float class is converted by HDF5 to native doubles. The check is on the total
// number of points, not on the shape, so a scalar, (1) and (1, 1) dataset all count as one value.
std::vector<double> File::Numbers(const std::string& path, size_t count) const {
  const Handle set = OpenSet(path);
  const Handle type(H5Dget_type(set.get()), H5Tclose);
  const Handle space(H5Dget_space(set.get()), H5Sclose);
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) Fail("dataset " + Quoted(path) + " is not a number");
  const hssize_t n = H5Sget_simple_extent_npoints(space.get());
  if (n != static_cast<hssize_t>(count))
    Fail("dataset " + Quoted(path) + " holds " + std::to_string(n) +
         (n == 1 ? " value, " : " values, ") + std::to_string(count) + " expected");
  std::vector<double> v(count);
  if (H5Dread(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()) < 0)
    FailRead(set.get(), path, "cannot be read");
  return v;
}

// Indexing [0] is sound because Numbers returns exactly one value or raises.
double File::Number(const std::string& path) const { return Numbers(path, 1)[0]; }

// A path that does not exist gives -1. A scalar dataset has rank 0 and also gives -1. Otherwise
// the result is the length of the first dimension.
int64_t File::Rows(const std::string& path) const {
  if (!Has(path)) return -1;
  const Handle set = OpenSet(path);
  const Handle space(H5Dget_space(set.get()), H5Sclose);
  hsize_t dims[H5S_MAX_RANK] = {};
  if (H5Sget_simple_extent_ndims(space.get()) < 1 ||
      H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 1)
    return -1;
  return static_cast<int64_t>(dims[0]);
}

// Validates the class, the rank (1 or 2), the values per row and the row count against the header.
// A rank-1 dataset counts as one value per row: (N, 3) passes for width 3, while (N) fails with "1
// value(s) per pixel, 3 expected". The rank is checked before the dimensions are read into the
// two-element array.
Column File::OpenColumn(const std::string& path, int64_t rows, int width) const {
  Column c;
  c.file_ = this;
  c.path_ = path;
  c.width_ = width;
  c.set_ = OpenSet(path);
  c.space_ = Handle(H5Dget_space(c.set_.get()), H5Sclose);
  const Handle type(H5Dget_type(c.set_.get()), H5Tclose);
  const H5T_class_t cls = H5Tget_class(type.get());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) Fail("dataset " + Quoted(path) + " is not numeric");
  const int rank = H5Sget_simple_extent_ndims(c.space_.get());
  hsize_t dims[2] = {0, 0};
  if (rank < 1 || rank > 2) {
    Fail("dataset " + Quoted(path) + " has " + std::to_string(rank) + " dimensions; a column of " +
         std::to_string(width) + " value(s) per pixel is 1 or 2");
  }
  H5Sget_simple_extent_dims(c.space_.get(), dims, nullptr);
  c.rank_ = rank;
  c.uint8_ =
      cls == H5T_INTEGER && H5Tget_size(type.get()) == 1 && H5Tget_sign(type.get()) == H5T_SGN_NONE;
  const hsize_t perRow = rank == 2 ? dims[1] : 1;
  if (perRow != static_cast<hsize_t>(width))
    Fail("dataset " + Quoted(path) + " holds " + std::to_string(perRow) + " value(s) per pixel, " +
         std::to_string(width) + " expected");
  if (dims[0] != static_cast<hsize_t>(rows))
    Fail("dataset " + Quoted(path) + " holds " + std::to_string(dims[0]) +
         " pixels, but the header's grid needs " + std::to_string(rows));
  c.type_ = Handle(H5Tcopy(type.get()), H5Tclose);
  c.valueBytes_ = H5Tget_size(type.get());
  // Chunks of whole rows with no filter but shuffle and deflate can be
  // decoded here; any other storage is left to HDF5.
  const Handle plist(H5Dget_create_plist(c.set_.get()), H5Pclose);
  hsize_t chunk[2] = {0, 0};
  // The fast path requires a chunked layout whose chunk rank equals the dataset's rank. Each chunk
  // must span all `width` values of its rows, and a value must be 1 to 16 bytes.
  if (plist.valid() && H5Pget_layout(plist.get()) == H5D_CHUNKED &&
      H5Pget_chunk(plist.get(), 2, chunk) == rank && chunk[0] > 0 &&
      (rank == 1 || chunk[1] == static_cast<hsize_t>(width)) && c.valueBytes_ > 0 &&
      c.valueBytes_ <= 16) {
    bool known = true;
    const int n = H5Pget_nfilters(plist.get());
    for (int k = 0; k < n && known; ++k) {
      unsigned flags = 0, config = 0;
      size_t values = 0;
      const H5Z_filter_t id = H5Pget_filter2(plist.get(), static_cast<unsigned>(k), &flags, &values,
                                             nullptr, 0, nullptr, &config);
      // Shuffle is accepted only at position 0 and deflate only once, matching the order
      // DecodeChunk undoes them. Any other filter, or a repeated one, leaves chunkRows_ at 0, so
      // that column is read through HDF5.
      if (id == H5Z_FILTER_SHUFFLE && k == 0 && !c.deflated_)
        c.shuffled_ = true;
      else if (id == H5Z_FILTER_DEFLATE && !c.deflated_)
        c.deflated_ = true;
      else
        known = false;
    }
    // Chunks taller than 1 << 24 (16777216) rows also stay on the HDF5 path.
    if (known && chunk[0] <= static_cast<hsize_t>(int64_t{1} << 24))
      c.chunkRows_ = static_cast<int64_t>(chunk[0]);
  }
  return c;
}

// A storage size of 0, or an error, is taken as a chunk never written. For example, a chunk of
// 4096 rows of 4 four-byte values is 65536 bytes, so up to 65536 + 65 + 64 = 65665 stored bytes
// are accepted. H5Dread_chunk returns the bytes unfiltered, together with the mask of filters
// skipped for that chunk.
bool Column::ReadChunk(int64_t first, std::vector<uint8_t>& bytes, uint32_t& skipped) const {
  const hsize_t offset[2] = {static_cast<hsize_t>(first), 0};
  hsize_t size = 0;
  if (H5Dget_chunk_storage_size(set_.get(), offset, &size) < 0 || size == 0) return false;
  const size_t whole = static_cast<size_t>(chunkRows_) * static_cast<size_t>(width_) * valueBytes_;
  // A compressed chunk larger than its data plus zlib's worst case is damaged.
  if (size > whole + whole / 1000 + 64)
    file_->Fail("dataset " + Quoted(path_) + ": the chunk at pixel " + std::to_string(first) +
                " is stored in " + std::to_string(size) + " bytes, more than its " +
                std::to_string(whole) + " bytes of data");
  bytes.resize(static_cast<size_t>(size));
  skipped = 0;
  if (H5Dread_chunk(set_.get(), H5P_DEFAULT, offset, &skipped, bytes.data()) < 0)
    file_->FailHdf5("dataset " + Quoted(path_) + ": the chunk at pixel " + std::to_string(first) +
                    " cannot be read");
  return true;
}

// Filter positions follow the pipeline: shuffle at 0, and deflate at 1 after shuffle or at 0
// without it. A set bit in `skipped` means that filter was not applied to this chunk. Inflation
// must finish the stream in one call and yield exactly `whole` bytes. Shuffled data is inflated
// into a side buffer and then unshuffled into out.
void Column::DecodeChunk(const std::vector<uint8_t>& bytes, uint32_t skipped, uint8_t* out,
                         int64_t first) const {
  const size_t whole = static_cast<size_t>(chunkRows_) * static_cast<size_t>(width_) * valueBytes_;
  const int shuffleAt = 0, deflateAt = shuffled_ ? 1 : 0;
  const bool shuffle = shuffled_ && !(skipped & (1u << shuffleAt));
  const bool deflate = deflated_ && !(skipped & (1u << deflateAt));
  const auto damaged = [&]() {
    file_->Fail("dataset " + Quoted(path_) + ": the chunk at pixel " + std::to_string(first) +
                " is damaged (it does not decompress to its size)");
  };
  std::vector<uint8_t> shuffledBytes(shuffle ? whole : 0);
  uint8_t* plain = shuffle ? shuffledBytes.data() : out;
  if (deflate) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) damaged();
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = plain;
    z.avail_out = static_cast<uInt>(whole);
    const int r = inflate(&z, Z_FINISH);
    const bool ok = r == Z_STREAM_END && z.total_out == whole;
    inflateEnd(&z);
    if (!ok) damaged();
  } else {
    // An uncompressed chunk must be stored at exactly its data size.
    if (bytes.size() != whole) damaged();
    std::memcpy(plain, bytes.data(), whole);
  }
  if (shuffle) {
    // Byte k of every value was stored together: the k-th of valueBytes_
    // planes.
    const size_t count = whole / valueBytes_;
    // For example, with 4-byte values and 3 values, out[i*4 + k] takes byte i of plane k, which
    // starts at k*3.
    for (size_t k = 0; k < valueBytes_; ++k) {
      const uint8_t* plane = plain + k * count;
      for (size_t i = 0; i < count; ++i) out[i * valueBytes_ + k] = plane[i];
    }
  }
}

// Works in two phases. First, all HDF5 calls happen on the calling thread, collecting raw chunks.
// A column falls back to Column::Read when it has no fast path, or when its stored type differs
// from memType, since DecodeChunk converts nothing. Second, the chunks are decoded on the team.
// Each task writes only its own rows of its column's output, so tasks never overlap.
void ReadColumns(const std::vector<ColumnRead>& reads, int64_t begin, int64_t count,
                 ThreadTeam& team) {
  if (count <= 0) return;
  // The raw chunks the rows touch, read one after another here.
  struct Chunk {
    const ColumnRead* read;
    int64_t first;  // the chunk's first row
    std::vector<uint8_t> bytes;
    uint32_t skipped = 0;
  };
  std::vector<Chunk> chunks;
  for (const ColumnRead& r : reads) {
    const Column& c = *r.column;
    if (c.chunkRows_ == 0 || H5Tequal(c.type_.get(), r.memType) <= 0) {
      c.Read(begin, count, r.memType, r.out);
      continue;
    }
    // Rounds begin down to a chunk boundary. For example, with 1000-row chunks and begin 65536,
    // reading starts at the chunk at 65000.
    const int64_t firstChunk = begin / c.chunkRows_ * c.chunkRows_;
    std::vector<Chunk> mine;
    bool raw = true;
    // If any chunk turns out to be unwritten, the chunks already read for this column are dropped
    // and the whole column goes through HDF5.
    for (int64_t at = firstChunk; at < begin + count && raw; at += c.chunkRows_) {
      Chunk k{&r, at, {}, 0};
      raw = c.ReadChunk(at, k.bytes, k.skipped);
      mine.push_back(std::move(k));
    }
    if (!raw) {  // a chunk never written: HDF5 knows its fill value
      c.Read(begin, count, r.memType, r.out);
      continue;
    }
    for (Chunk& k : mine) chunks.push_back(std::move(k));
  }
  team.Run(static_cast<int64_t>(chunks.size()), [&](int64_t t) {
    const Chunk& k = chunks[static_cast<size_t>(t)];
    const Column& c = *k.read->column;
    const size_t rowBytes = static_cast<size_t>(c.width_) * c.valueBytes_;
    // [from, to) is the part of this chunk inside the requested rows. For begin 65536, count 65536
    // and the chunk at 65000 with 1000 rows, 464 rows are copied from row 536 of the decoded chunk
    // to output row 0.
    const int64_t from = std::max(begin, k.first);
    const int64_t to = std::min(begin + count, k.first + c.chunkRows_);
    uint8_t* out = static_cast<uint8_t*>(k.read->out);
    if (from == k.first && to == k.first + c.chunkRows_) {
      c.DecodeChunk(k.bytes, k.skipped, out + static_cast<size_t>(from - begin) * rowBytes,
                    k.first);
      return;
    }
    // A chunk the rows cover only in part (the map's last rows, or a block
    // edge) is decoded aside.
    std::vector<uint8_t> whole(static_cast<size_t>(c.chunkRows_) * rowBytes);
    c.DecodeChunk(k.bytes, k.skipped, whole.data(), k.first);
    std::memcpy(out + static_cast<size_t>(from - begin) * rowBytes,
                whole.data() + static_cast<size_t>(from - k.first) * rowBytes,
                static_cast<size_t>(to - from) * rowBytes);
  });
}

// The file space is copied, so the selection never alters space_ between calls. When the rank is
// 1, only the first entry of start and size is used. A failure names the range; for example, begin
// 0 and count 65536 gives "pixels 0 to 65535".
void Column::Read(int64_t begin, int64_t count, hid_t memType, void* out) const {
  if (count <= 0) return;
  const Handle fileSpace(H5Scopy(space_.get()), H5Sclose);
  const hsize_t start[2] = {static_cast<hsize_t>(begin), 0};
  const hsize_t size[2] = {static_cast<hsize_t>(count), static_cast<hsize_t>(width_)};
  // A memory space of the selection's own shape keeps HDF5 on its
  // contiguous copy path.
  const Handle memSpace(H5Screate_simple(rank_, size, nullptr), H5Sclose);
  if (H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, size, nullptr) < 0 ||
      H5Dread(set_.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, out) < 0)
    file_->FailRead(set_.get(), path_,
                    "pixels " + std::to_string(begin) + " to " + std::to_string(begin + count - 1) +
                        " cannot be read");
}

// Keeps each root link whose "<name>/<technique>/Data" and ".../Header" are both groups, for
// example "1/EBSD/Data". The order is that of Children.
std::vector<std::string> ScanGroups(const File& file, const std::string& technique) {
  std::vector<std::string> scans;
  for (const std::string& name : file.Children("/"))
    if (file.IsGroup(name + "/" + technique + "/Data") &&
        file.IsGroup(name + "/" + technique + "/Header"))
      scans.push_back(name);
  return scans;
}

// An empty list raises. An empty `wanted` takes the first scan; otherwise the name must match
// exactly. If nothing matches, the message lists every scan, such as `"1", "2"`. Fail never
// returns, so no return follows it.
std::string ChooseScan(const File& file, const std::vector<std::string>& scans,
                       const std::string& wanted, const std::string& kind) {
  if (scans.empty()) file.Fail("no scan: no group holds " + kind + "/Data and " + kind + "/Header");
  if (wanted.empty()) return scans.front();
  for (const std::string& s : scans)
    if (s == wanted) return s;
  std::string names;
  for (const std::string& s : scans) names += (names.empty() ? "\"" : ", \"") + s + "\"";
  file.Fail("no scan named \"" + wanted + "\"; the file holds " + names);
}

}  // namespace tavrel::hdf5
