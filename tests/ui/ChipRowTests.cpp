#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/ChipRow.h"

namespace brevants {
namespace {

constexpr int kSpacing = 10;

// The row as a plain list, newest first: what every look-up of ChipRow must agree with.
struct PlainRow {
  std::vector<std::pair<std::string, int>> chips;
  int64_t xAt(size_t index) const {
    int64_t x = 0;
    for (size_t i = 0; i < index; ++i) x += chips[i].second + kSpacing;
    return x;
  }
  size_t firstStartingAtOrAfter(int64_t x) const {
    for (size_t i = 0; i < chips.size(); ++i)
      if (xAt(i) >= x) return i;
    return chips.size();
  }
  size_t firstEndingAfter(int64_t x) const {
    for (size_t i = 0; i < chips.size(); ++i)
      if (xAt(i) + chips[i].second > x) return i;
    return chips.size();
  }
};

void expectSame(const ChipRow& row, const PlainRow& plain, std::mt19937& rng) {
  ASSERT_EQ(row.size(), plain.chips.size());
  const int64_t length =
      plain.chips.empty() ? 0 : plain.xAt(plain.chips.size() - 1) + plain.chips.back().second;
  ASSERT_EQ(row.length(), length);
  for (size_t i = 0; i < plain.chips.size(); ++i) {
    ASSERT_EQ(row.idAt(i), plain.chips[i].first) << i;
    ASSERT_EQ(row.widthAt(i), plain.chips[i].second) << i;
    ASSERT_EQ(row.xAt(i), plain.xAt(i)) << i;
    ASSERT_EQ(row.indexOf(plain.chips[i].first), i) << i;
  }
  // Every edge and the places either side of it, and places picked at random.
  std::vector<int64_t> places{-5, -1, 0, 1, length - 1, length, length + 1, length + 50};
  for (size_t i = 0; i < plain.chips.size(); ++i)
    for (int64_t d : {-1, 0, 1}) {
      places.push_back(plain.xAt(i) + d);
      places.push_back(plain.xAt(i) + plain.chips[i].second + d);
    }
  for (int k = 0; k < 20; ++k) places.push_back(int64_t(rng() % uint64_t(length + 100)) - 50);
  for (int64_t x : places) {
    ASSERT_EQ(row.firstStartingAtOrAfter(x), plain.firstStartingAtOrAfter(x)) << x;
    ASSERT_EQ(row.firstEndingAfter(x), plain.firstEndingAfter(x)) << x;
  }
}

// Chips come at the front and go from anywhere, and the row is compacted now and then: every
// place and index agrees with a plain list, and a removed chip's slot names the chip that takes
// its place until the row is compacted.
TEST(ChipRow, AgreesWithAPlainListThroughComingGoingAndCompacting) {
  std::mt19937 rng(5);
  ChipRow row(kSpacing);
  PlainRow plain;
  int made = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = rng() % 10;
    if (op < 5 || plain.chips.empty()) {
      const std::string id = "a" + std::to_string(made++);
      const int width = 60 + int(rng() % 140);
      ASSERT_TRUE(row.pushFront(id, width));
      EXPECT_FALSE(row.pushFront(id, width));  // an id is held once
      plain.chips.insert(plain.chips.begin(), {id, width});
    } else if (op < 9) {
      const size_t at = rng() % plain.chips.size();
      const std::string id = plain.chips[at].first;
      const auto slot = row.slotOf(id);
      ASSERT_TRUE(slot.has_value());
      ASSERT_TRUE(row.remove(id));
      EXPECT_FALSE(row.remove(id));
      plain.chips.erase(plain.chips.begin() + std::ptrdiff_t(at));
      EXPECT_EQ(row.indexFrom(*slot), at);
      EXPECT_FALSE(row.indexOf(id).has_value());
    } else {
      row.compact();
    }
    expectSame(row, plain, rng);
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Replaced whole, oldest first.
  std::vector<std::pair<std::string, int>> oldestFirst;
  for (int i = 0; i < 50; ++i) oldestFirst.emplace_back("b" + std::to_string(i), 70 + i);
  row.assign(oldestFirst);
  plain.chips.assign(oldestFirst.rbegin(), oldestFirst.rend());
  expectSame(row, plain, rng);
  row.assign({});
  plain.chips.clear();
  expectSame(row, plain, rng);
}

}  // namespace
}  // namespace brevants
