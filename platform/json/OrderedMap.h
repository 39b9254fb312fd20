// json::OrderedMap: a map from text keys to values that keeps the order in which keys arrived.
//
// A JSON object read into a map field keeps its document order, so "the first entry" of an
// answer means the first one the server wrote. Lookup is a linear scan: these maps hold a few
// entries (servers, contracts), and order matters more than lookup speed.
//
// A plain value type with no thread affinity. Not for large tables.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

template <class V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using iterator = typename std::vector<Entry>::iterator;

  // Sets the value of `key`: an existing key keeps its place, a new key goes to the end.
  V& Set(std::string key, V value) {
    if (V* existing = Find(key)) {
      *existing = std::move(value);
      return *existing;
    }
    _entries.emplace_back(std::move(key), std::move(value));
    return _entries.back().second;
  }

  // The value of `key` (exact match), or nullptr.
  const V* Find(std::string_view key) const {
    for (const auto& entry : _entries)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  V* Find(std::string_view key) {
    return const_cast<V*>(static_cast<const OrderedMap&>(*this).Find(key));
  }

  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  bool empty() const { return _entries.empty(); }
  std::size_t size() const { return _entries.size(); }
  void clear() { _entries.clear(); }
  // The first entry in arrival order; the map must not be empty.
  const Entry& front() const { return _entries.front(); }

  const_iterator begin() const { return _entries.begin(); }
  const_iterator end() const { return _entries.end(); }
  iterator begin() { return _entries.begin(); }
  iterator end() { return _entries.end(); }

  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<Entry> _entries;
};

}  // namespace json
