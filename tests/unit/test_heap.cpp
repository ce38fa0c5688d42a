// The vertex heap: order, tie order of the sift rules, storage.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "grains/binary_heap.h"
#include "grains/closing.h"

using namespace tavrel;

namespace {

struct Item {
  double key = 0;
  char tag = ' ';
};

TBinaryHeap<Item> MakeHeap(uint32_t size) {
  TBinaryHeap<Item> heap(size);
  heap.Cmp = [](const Item& a, const Item& b) { return a.key < b.key; };
  heap.Equl = [](const Item& a, const Item& b) { return a.tag == b.tag; };
  return heap;
}

std::string PopAll(TBinaryHeap<Item>& heap) {
  std::string order;
  while (!heap.IsEmpty()) order += heap.Pop().tag;
  return order;
}

}  // namespace

TEST(Heap, PopsSmallestFirst) {
  auto heap = MakeHeap(8);
  EXPECT_TRUE(heap.IsEmpty());
  heap.Push({3, 'c'});
  heap.Push({1, 'a'});
  heap.Push({2, 'b'});
  EXPECT_EQ(PopAll(heap), "abc");

  heap.Push({7, 'x'});
  EXPECT_EQ(heap.Pop().tag, 'x');
  EXPECT_TRUE(heap.IsEmpty());
  EXPECT_THROW(heap.Pop(), std::out_of_range);

  // Many random keys come out in order.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> d(0, 50);
  for (int i = 0; i < 1000; ++i) heap.Push({static_cast<double>(d(rng)), 'r'});
  double last = -1;
  while (!heap.IsEmpty()) {
    const double k = heap.Pop().key;
    ASSERT_GE(k, last);
    last = k;
  }
}

// Among equal keys: a pushed entry stays below an equal parent, and a sinking
// hole follows the right child when both children are equal, after which the
// moved entry rises only past strictly greater parents.
TEST(Heap, TieOrderFollowsTheSiftRules) {
  struct Case {
    std::vector<Item> pushes;
    std::string order;
  } cases[] = {
      {{{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}}, "acbd"},
      {{{0, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}, {1, 'e'}}, "acebd"},
      {{{2, 'a'}, {1, 'b'}, {1, 'c'}, {0, 'd'}}, "dcba"},
      {{{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}, {1, 'e'}, {1, 'f'}, {1, 'g'}}, "acfgebd"},
  };
  for (const Case& c : cases) {
    auto heap = MakeHeap(16);
    for (const Item& item : c.pushes) heap.Push(item);
    EXPECT_EQ(PopAll(heap), c.order);
  }
}

TEST(Heap, StorageGrowsAndClearKeepsIt) {
  auto heap = MakeHeap(2);
  EXPECT_EQ(heap.Capacity(), 2u);
  for (int i = 9; i >= 0; --i) heap.Push({static_cast<double>(i), static_cast<char>('0' + i)});
  EXPECT_GE(heap.Capacity(), 10u);
  EXPECT_EQ(heap.Count(), 10u);
  const size_t capacity = heap.Capacity();
  heap.Clear();
  EXPECT_TRUE(heap.IsEmpty());
  EXPECT_EQ(heap.Capacity(), capacity);
  heap.Push({5, 'p'});
  heap.Push({4, 'q'});
  EXPECT_EQ(PopAll(heap), "qp");

  TBinaryHeap<Item> empty(0);
  empty.Cmp = [](const Item& a, const Item& b) { return a.key < b.key; };
  empty.Push({1, 'z'});
  EXPECT_EQ(empty.Pop().tag, 'z');
}

TEST(Heap, UpdateItemStoresTheEntryAndRestoresOrder) {
  auto heap = MakeHeap(8);
  for (const Item& item : {Item{1, 'a'}, Item{2, 'b'}, Item{3, 'c'}, Item{4, 'd'}, Item{5, 'e'}})
    heap.Push(item);
  heap.UpdateItem({0, 'e'});  // e moves to the front
  heap.UpdateItem({9, 'a'});  // a moves to the back
  heap.UpdateItem({0, 'x'});  // no such entry: nothing changes
  EXPECT_EQ(PopAll(heap), "ebcda");
}

TEST(Heap, VertexHeapOrdersByDistance) {
  grains::TVertexHeap heap(4);
  heap.Push({7, 2.0, true});
  heap.Push({3, 0.5, false});
  heap.Push({5, 2.0, false});
  heap.Push({9, 1.0, true});
  std::vector<int> ids;
  while (!heap.IsEmpty()) ids.push_back(heap.Pop().ID);
  EXPECT_EQ(ids, (std::vector<int>{3, 9, 7, 5}));
}
