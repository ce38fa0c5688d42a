// A binary min-heap of records held by value in one array, ordered by an order
// test that the user supplies (Cmp(A, B): A must come out before B).
//
// The order among entries that Cmp does not separate is fixed by the sift
// rules below, and grain detection depends on it (it decides which of two
// equally cheap paths the closing search keeps):
//  * sift up moves an entry past its parent only when Cmp(entry, parent)
//    holds, so an entry never rises past a parent with an equal key;
//  * sift down first sinks a hole from the slot to a leaf, always following
//    the child that comes first (the right child when Cmp does not separate
//    the two), then puts the held entry into the leaf slot and lets it rise
//    again, but not above the slot where the sift started.
// Push into full storage doubles the storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace tavrel {

template <class T>
using TComparator = std::function<bool(const T& A, const T& B)>;
template <class T>
using TEqualityComparer = std::function<bool(const T& A, const T& B)>;

// TCmp and TEqul default to std::function; a hot user passes plain function
// objects instead, which the compiler can inline.
template <class T, class TCmp = TComparator<T>, class TEqul = TEqualityComparer<T>>
class TBinaryHeap {
 public:
  TEqul Equl{};  // equality test; only UpdateItem uses it
  TCmp Cmp{};    // order test: true when A must come out before B

  explicit TBinaryHeap(uint32_t aSize = 0) { Create(aSize); }

  // Makes the heap empty with storage for aSize entries.
  void Create(uint32_t aSize) {
    fCount = 0;
    fItems.assign(aSize, T{});
  }

  // Empties the heap; the storage keeps its size.
  void Clear() { fCount = 0; }

  bool IsEmpty() const { return fCount == 0; }
  uint32_t Count() const { return fCount; }
  size_t Capacity() const { return fItems.size(); }

  void Push(const T& x) {
    if (fCount == fItems.size()) Grow();
    fItems[fCount] = x;
    ++fCount;
    SiftUp(fCount - 1, 0);
  }

  // Takes out the entry that Cmp puts first. The heap must not be empty.
  T Pop() {
    if (fCount == 0) throw std::out_of_range("Pop on an empty heap");
    T last = fItems[fCount - 1];
    --fCount;
    if (fCount == 0) return last;
    T root = fItems[0];
    fItems[0] = last;
    SiftDown(0);
    return root;
  }

  // Stores x over the first entry (scanning from slot 0) that Equl finds equal
  // to it and restores the heap order at that slot: sift up, then sift down.
  // Does nothing when no entry is equal to x.
  void UpdateItem(const T& x) {
    for (size_t i = 0; i < fCount; ++i) {
      if (Equl(fItems[i], x)) {
        fItems[i] = x;
        SiftUp(i, 0);
        SiftDown(i);
        return;
      }
    }
  }

 private:
  void Grow() {
    const size_t size = fItems.size();
    if (size >= UINT32_MAX) throw std::length_error("heap too large");
    fItems.resize(size < 16 ? 16 : (size > UINT32_MAX / 2 ? size_t{UINT32_MAX} : 2 * size));
  }

  void SiftUp(size_t i, size_t bound) {
    T e = fItems[i];
    while (i > bound) {
      const size_t p = (i - 1) / 2;
      if (!Cmp(e, fItems[p])) break;
      fItems[i] = fItems[p];
      i = p;
    }
    fItems[i] = e;
  }

  void SiftDown(size_t i) {
    T e = fItems[i];
    const size_t start = i;
    size_t c = 2 * i + 1;
    while (c < fCount) {
      if (c + 1 < fCount && !Cmp(fItems[c], fItems[c + 1])) ++c;
      fItems[i] = fItems[c];
      i = c;
      c = 2 * i + 1;
    }
    fItems[i] = e;
    SiftUp(i, start);
  }

  uint32_t fCount = 0;
  std::vector<T> fItems;
};

}  // namespace tavrel
