#pragma once

#include <algorithm>
#include <ranges>

namespace qx {

/// The first row of `table` whose `column` equals `key`, or null.
template <std::ranges::contiguous_range Table, class Column, class Key>
constexpr auto* FindRow(Table& table, Column column, const Key& key) {
  const auto row = std::ranges::find(table, key, column);
  return row == std::ranges::end(table) ? nullptr : &*row;
}

}  // namespace qx
