// A folder's files by name with a size each, kept flat: every name in one buffer, one array of
// entries and one open-addressing table of hashes over them. A listing of a hundred thousand files
// is then three allocations, not a hundred thousand and one, so it fills without an allocation per
// name, its look-ups touch little memory, and freeing it costs next to nothing.
//
// Erasing is rare (a file that failed its check): an erased name's bytes stay in the buffer until
// the table next grows or is compacted, and the last entry moves into the erased one's place, so
// erasing during an iteration is not allowed.
//
// Not thread-bound: one thread at a time (the worker fills it, then the main thread owns it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace assets::detail {

class FileTable {
 public:
  // One file as an iteration sees it (the name lives in the table: valid until it changes).
  struct File {
    std::string_view name;
    std::uint64_t size = 0;
  };

  class Iterator;

  FileTable() = default;

  std::size_t size() const { return _entries.size(); }
  bool empty() const { return _entries.empty(); }
  void clear();
  // Room for `files` files whose names take `nameBytes` bytes in all, so filling up to that
  // neither reallocates nor rehashes.
  void reserve(std::size_t files, std::size_t nameBytes = 0);

  // The size listed for `name`, or nullptr when the table lacks it (valid until the table changes).
  const std::uint64_t* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Lists `name` with `size`, in place of what it was listed with before.
  void set(std::string_view name, std::uint64_t size);
  // Takes `name` out; false when it was not there.
  bool erase(std::string_view name);

  Iterator begin() const;
  Iterator end() const;

 private:
  struct Entry {
    std::uint64_t size;
    std::uint64_t offset;  // of the name in _names
    std::uint32_t length;
    std::uint32_t hash;
  };
  // A table slot: the entry's index plus one (0 for an empty slot) and its name's hash, so that a
  // probe compares names only when the hashes agree.
  struct Slot {
    std::uint32_t entry;
    std::uint32_t hash;
  };

  static std::uint32_t Hash(std::string_view name);
  std::string_view NameOf(const Entry& entry) const { return {_names.data() + entry.offset, entry.length}; }
  // The slot holding `name`, or the empty slot where it would go.
  std::size_t Probe(std::string_view name, std::uint32_t hash) const;
  // A table of `slots` slots (a power of two) over the entries, with the names compacted.
  void Rebuild(std::size_t slots);

  std::string _names;
  std::vector<Entry> _entries;
  std::vector<Slot> _slots;  // empty, or a power of two at least twice the entries
  std::size_t _erasedBytes = 0;  // of names still in _names after their entry went
};

class FileTable::Iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = File;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = File;

  Iterator() = default;
  File operator*() const { return {_table->NameOf(*_at), _at->size}; }
  Iterator& operator++() {
    ++_at;
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++_at;
    return before;
  }
  bool operator==(const Iterator& other) const { return _at == other._at; }

 private:
  friend class FileTable;
  Iterator(const FileTable* table, const Entry* at) : _table(table), _at(at) {}
  const FileTable* _table = nullptr;
  const Entry* _at = nullptr;
};

inline FileTable::Iterator FileTable::begin() const { return {this, _entries.data()}; }
inline FileTable::Iterator FileTable::end() const { return {this, _entries.data() + _entries.size()}; }

}  // namespace assets::detail
