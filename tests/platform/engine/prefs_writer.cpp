// The child process of the preference crash test: it opens a store on the file given as its
// argument and follows commands from standard input, one per line, answering each on standard
// output, so that the test can kill it with SIGKILL at a known point:
//
//   text KEY VALUE | int KEY N | float KEY F | delete KEY | save   -> "ok"
//   saveloop    -> saves rounds 1, 2, 3, ... without end, each a key "round" and keys k00..k49
//                  holding "r<round>", answering "saved <round>" after each Save()
//
// It exits at the end of its input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/engine/Prefs.h"

namespace {

void Answer(const std::string& text) {
  std::cout << text << std::endl;  // flushed: the test waits for every answer
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: prefs_writer FILE\n";
    return 2;
  }
  engine::Prefs prefs(argv[1]);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, key, value;
    words >> command >> key >> value;
    if (command == "text") {
      prefs.SetString(key, value);
    } else if (command == "int") {
      prefs.SetInt(key, static_cast<std::int32_t>(std::stol(value)));
    } else if (command == "float") {
      prefs.SetFloat(key, std::strtof(value.c_str(), nullptr));
    } else if (command == "delete") {
      prefs.DeleteKey(key);
    } else if (command == "save") {
      prefs.Save();
    } else if (command == "saveloop") {
      for (int round = 1;; ++round) {
        prefs.SetInt("round", round);
        for (int k = 0; k < 50; ++k) {
          char name[8];
          std::snprintf(name, sizeof name, "k%02d", k);
          prefs.SetString(name, "r" + std::to_string(round));
        }
        prefs.Save();
        Answer("saved " + std::to_string(round));
      }
    } else {
      Answer("unknown command: " + line);
      return 2;
    }
    Answer("ok");
  }
  return 0;
}
