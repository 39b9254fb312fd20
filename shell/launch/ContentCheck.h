// ContentCheck: what the content package found wrong with its files during one stage of the
// launch.
//
// The package checks every bundle file as a load reads it: a cached file that fails is removed
// (so the next content update downloads it again), a built-in one is not used again, and both
// are listed in the package's damaged files. The launch makes a ContentCheck before a stage that
// reads content (code loading, the main scene) and asks it afterwards what the stage ran into:
// nothing, cached files only (the start repairs itself: the content update runs again), or a
// built-in file (the installation itself is damaged, which no download mends).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

class ContentCheck {
 public:
  enum class Finding { Intact, Repairable, Fatal };

  // Notes how many damaged files the package `packageName` has listed so far.
  explicit ContentCheck(std::string packageName);
  // What the package listed since: a built-in file makes it Fatal (logged with the file's name).
  Finding Since() const;

 private:
  std::string _packageName;
  std::size_t _mark = 0;
};
