#pragma once

#include <bit>
#include <cstddef>
#include <vector>

namespace brevants {

// A list of non-negative numbers whose running sums, and the place where a running sum reaches a
// given amount, are found in O(log n); a number changes or one joins at the end in O(log n) too.
template <typename T>
class PrefixSums {
 public:
  size_t size() const { return tree_.size(); }
  void clear() { tree_.clear(); }

  // Replaces every number at once, in O(n).
  void assign(const std::vector<T>& values) {
    tree_ = values;
    for (size_t i = 1; i <= tree_.size(); ++i) {
      const size_t parent = i + (i & (~i + 1));
      if (parent <= tree_.size()) tree_[parent - 1] += tree_[i - 1];
    }
  }

  void pushBack(T value) {
    const size_t i = tree_.size() + 1;
    const size_t covered = i - (i & (~i + 1));
    tree_.push_back(value + sumOfFirst(i - 1) - sumOfFirst(covered));
  }

  void add(size_t index, T delta) {
    for (size_t i = index + 1; i <= tree_.size(); i += i & (~i + 1)) tree_[i - 1] += delta;
  }

  // The sum of the first `count` numbers.
  T sumOfFirst(size_t count) const {
    T sum{};
    for (size_t i = count; i > 0; i -= i & (~i + 1)) sum += tree_[i - 1];
    return sum;
  }

  // The fewest leading numbers whose sum reaches `amount` (which is above 0); size() + 1 when even
  // all of them fall short.
  size_t countReaching(T amount) const {
    size_t at = 0;
    for (size_t step = std::bit_floor(tree_.size()); step > 0; step >>= 1) {
      if (at + step <= tree_.size() && tree_[at + step - 1] < amount) {
        at += step;
        amount -= tree_[at - 1];
      }
    }
    return at + 1;
  }

 private:
  std::vector<T> tree_;  // tree_[i - 1] holds the sum of the numbers (i - lowest bit of i, i]
};

}  // namespace brevants
