#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qx {

/// A queue that owns its elements. The head is the newest, the tail the oldest; indexes and
/// iteration run from the oldest on. Adding an element may move the others.
template <class T>
class CPointerList {
 public:
  T& AddHead(T element) { return m_elements.emplace_back(std::move(element)); }

  /// Null when there is no such element.
  T* GetAt(size_t index) { return index < GetCount() ? &m_elements[m_tail + index] : nullptr; }
  const T* GetAt(size_t index) const {
    return index < GetCount() ? &m_elements[m_tail + index] : nullptr;
  }

  size_t GetCount() const { return m_elements.size() - m_tail; }

  void RemoveTail() {
    if (GetCount() <= 1) return RemoveAll();
    m_elements[m_tail++] = T{};
  }

  void RemoveAll() {
    m_elements.clear();
    m_tail = 0;
  }

  T* begin() { return m_elements.data() + m_tail; }
  T* end() { return m_elements.data() + m_elements.size(); }
  const T* begin() const { return m_elements.data() + m_tail; }
  const T* end() const { return m_elements.data() + m_elements.size(); }

 private:
  std::vector<T> m_elements;
  size_t m_tail = 0;
};

}  // namespace qx
