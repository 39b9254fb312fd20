// A virtual X display of the test's own (Debian's Xvfb), so window tests run on a machine without
// a screen: Xvfb picks a free display number itself (-displayfd) and the test's DISPLAY names it
// while the object lives. The server is ended (by its process id) and reaped when the object goes.
//
// Skip(): the reason the display cannot run here ("" when it runs), for GTEST_SKIP.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/ReadUntil.h"

namespace testing_support {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(const char* screen = "1280x720x24") {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      _skip = "no pipe for Xvfb's display number";
      return;
    }
    _pid = ::fork();
    if (_pid == 0) {
      ::dup2(pipeFds[1], 3);  // -displayfd 3: the chosen number arrives here
      const int devNull = ::open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
      }
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (_pid < 0) {
      ::close(pipeFds[0]);
      _skip = "cannot start Xvfb";
      return;
    }
    std::string number;
    ReadUntil(pipeFds[0], number, std::chrono::seconds(20),
              [](const std::string& text) { return text.find('\n') != std::string::npos; });
    ::close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
      _skip = "Xvfb (Debian package xvfb) did not start here; scripts/install-deps.sh installs it";
      Stop();
      return;
    }
    _display = ":" + number.substr(0, number.find('\n'));
    const char* previous = std::getenv("DISPLAY");
    if (previous) _previous = previous;
    _hadPrevious = previous != nullptr;
    ::setenv("DISPLAY", _display.c_str(), 1);
  }
  ~XvfbDisplay() {
    Stop();
    if (_display.empty()) return;
    if (_hadPrevious) ::setenv("DISPLAY", _previous.c_str(), 1);
    else ::unsetenv("DISPLAY");
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // Why there is no display ("" when there is one).
  const std::string& Skip() const { return _skip; }
  // The display's name (":N").
  const std::string& Name() const { return _display; }

 private:
  void Stop() {
    if (_pid <= 0) return;
    ::kill(_pid, SIGTERM);
    int status = 0;
    ::waitpid(_pid, &status, 0);
    _pid = -1;
  }

  pid_t _pid = -1;
  std::string _display;
  std::string _previous;
  bool _hadPrevious = false;
  std::string _skip;
};

}  // namespace testing_support
