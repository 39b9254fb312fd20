// The flat table of files by name (FileTable.h): linear probing over a power-of-two table kept at
// most half full, erasing by shifting the probe run back so that no tombstones pile up.
#include "platform/assets/FileTable.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <stdexcept>

namespace assets::detail {

namespace {

constexpr std::size_t kFewestSlots = 16;

// Slots for `files` files at most half full.
std::size_t SlotsFor(std::size_t files) { return std::max(kFewestSlots, std::bit_ceil(files * 2)); }

}  // namespace

std::uint32_t FileTable::Hash(std::string_view name) {
  const std::uint64_t hash = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void FileTable::clear() {
  _names.clear();
  _entries.clear();
  _slots.clear();
  _erasedBytes = 0;
}

void FileTable::reserve(std::size_t files, std::size_t nameBytes) {
  _entries.reserve(files);
  _names.reserve(nameBytes);
  if (SlotsFor(files) > _slots.size()) Rebuild(SlotsFor(files));
}

std::size_t FileTable::Probe(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = _slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = _slots[at];
    if (slot.entry == 0) return at;
    if (slot.hash == hash && NameOf(_entries[slot.entry - 1]) == name) return at;
  }
}

const std::uint64_t* FileTable::find(std::string_view name) const {
  if (_entries.empty()) return nullptr;
  const Slot& slot = _slots[Probe(name, Hash(name))];
  return slot.entry == 0 ? nullptr : &_entries[slot.entry - 1].size;
}

void FileTable::set(std::string_view name, std::uint64_t size) {
  const std::uint32_t hash = Hash(name);
  if (!_slots.empty()) {
    const Slot& slot = _slots[Probe(name, hash)];
    if (slot.entry != 0) {
      _entries[slot.entry - 1].size = size;
      return;
    }
  }
  if (name.size() > std::numeric_limits<std::uint32_t>::max() ||
      _entries.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
    throw std::length_error("a file table holds fewer than 2^32 files of names shorter than 4 GiB");
  // A name taken from this table would move when the growth below compacts the names.
  std::string copy;
  const auto at = reinterpret_cast<std::uintptr_t>(name.data());
  const auto names = reinterpret_cast<std::uintptr_t>(_names.data());
  if (at >= names && at < names + _names.size()) name = copy.assign(name);
  if ((_entries.size() + 1) * 2 > _slots.size()) Rebuild(SlotsFor(_entries.size() + 1));
  _entries.push_back({size, _names.size(), static_cast<std::uint32_t>(name.size()), hash});
  _names.append(name);
  _slots[Probe(name, hash)] = {static_cast<std::uint32_t>(_entries.size()), hash};
}

bool FileTable::erase(std::string_view name) {
  if (_entries.empty()) return false;
  const std::size_t mask = _slots.size() - 1;
  std::size_t hole = Probe(name, Hash(name));
  if (_slots[hole].entry == 0) return false;
  const std::size_t erased = _slots[hole].entry - 1;
  _erasedBytes += _entries[erased].length;
  // Each slot of the probe run after the hole moves back into it unless its home lies between
  // the hole and itself, so that every name stays reachable from its home without a gap.
  for (std::size_t next = (hole + 1) & mask; _slots[next].entry != 0; next = (next + 1) & mask) {
    const std::size_t home = _slots[next].hash & mask;
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      _slots[hole] = _slots[next];
      hole = next;
    }
  }
  _slots[hole] = {0, 0};
  // The last entry takes the erased one's place, and its slot follows it.
  const std::size_t last = _entries.size() - 1;
  if (erased != last) {
    _entries[erased] = _entries[last];
    _slots[Probe(NameOf(_entries[last]), _entries[last].hash)].entry = static_cast<std::uint32_t>(erased + 1);
  }
  _entries.pop_back();
  if (_entries.empty()) {
    _names.clear();
    _erasedBytes = 0;
  } else if (_erasedBytes > 4096 && _erasedBytes * 2 > _names.size()) {
    Rebuild(_slots.size());
  }
  return true;
}

void FileTable::Rebuild(std::size_t slots) {
  if (_erasedBytes > 0) {
    std::string names;
    names.reserve(std::max(_names.capacity(), _names.size() - _erasedBytes));
    for (Entry& entry : _entries) {
      const std::string_view name = NameOf(entry);
      entry.offset = names.size();
      names.append(name);
    }
    _names.swap(names);
    _erasedBytes = 0;
  }
  _slots.assign(slots, Slot{0, 0});
  const std::size_t mask = slots - 1;
  for (std::size_t index = 0; index < _entries.size(); ++index) {
    std::size_t at = _entries[index].hash & mask;
    while (_slots[at].entry != 0) at = (at + 1) & mask;  // names are unique: no comparison needed
    _slots[at] = {static_cast<std::uint32_t>(index + 1), _entries[index].hash};
  }
}

}  // namespace assets::detail
