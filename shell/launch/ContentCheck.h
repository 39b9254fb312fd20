// ContentCheck: whether a stage of the launch got every content file it read.
//
// The package checks every bundle file as a load reads it and fetches a damaged or missing one
// into the cache for that load (a built-in one too: the content server holds the same
// hash-named file). What it could not fetch (offline, or not on the server) it lists as
// unrepaired. The launch makes a ContentCheck before a stage that reads content (code loading,
// the main scene) and asks it afterwards whether the stage ran into such a file.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

class ContentCheck {
 public:
  enum class Finding { Intact, Unrepaired };

  // Notes how many unrepaired files the package `packageName` has listed so far.
  explicit ContentCheck(std::string packageName);
  // What the package listed since: any unrepaired file makes it Unrepaired (logged by name).
  Finding Since() const;

 private:
  std::string _packageName;
  std::size_t _mark = 0;
};
