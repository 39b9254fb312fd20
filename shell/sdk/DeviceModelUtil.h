// DeviceModelUtil: classifies an iPhone model identifier ("iPhone12,1") by its generation.
//
// A pure function, callable from any thread; the game code uses it, the shell does not.
#pragma once

#include <string_view>

class DeviceModelUtil {
 public:
  // True for the iPhone generations from "iPhone10,3" and "iPhone10,6" on (major 10 with minor 3
  // or 6, or any major above 10); false for any other text. The first "iPhone<major>,<minor>" in
  // the text counts, wherever it starts. A digit run too long for a 32-bit integer raises
  // std::out_of_range.
  static bool Check(std::string_view deviceModel);
};
