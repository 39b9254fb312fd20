// Runs a piece of a test in a child process whose name lookups go to a name server that reads
// every question and never answers (each lookup would wait 30 s), to show that a lookup stays
// inside the time-out of whatever made it.
//
// The child gets a mount namespace of its own with its own /etc/resolv.conf naming 127.0.0.77,
// where it listens on UDP port 53 itself; that takes root (or the capabilities to mount and to
// bind port 53). Call it before the test process starts threads of its own (fork keeps only the
// calling thread).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/StepWithin.h"

namespace webtest {

// The child's exit code when it could not set its resolver up (the test is skipped then).
inline constexpr int kNoSilentResolver = 77;
// A name that only the silent name server is asked about.
inline constexpr const char* kSilentName = "silent-resolver-probe.test";

namespace detail {

inline bool UseSilentResolver() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  char path[] = "/tmp/silent-resolver-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return false;
  const std::string conf = "nameserver 127.0.0.77\noptions timeout:30 attempts:1\n";
  const bool written = ::write(fd, conf.data(), conf.size()) == static_cast<ssize_t>(conf.size());
  ::close(fd);
  const bool bound = written && ::mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  ::unlink(path);
  if (!bound) return false;
  const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // open until the child exits
  const int on = 1;  // tests running at the same time share the silent address
  if (server < 0 || ::setsockopt(server, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = inet_addr("127.0.0.77");
  return ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace detail

// Runs `body` in such a child and returns its result (0 to 255), kNoSilentResolver when the
// resolver could not be set up, or -1 when the child had not ended after `bound` (it is killed).
inline int InChildWithSilentResolver(const std::function<int()>& body, std::chrono::milliseconds bound) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(detail::UseSilentResolver() ? body() : kNoSilentResolver);
  if (child < 0) return -1;
  int status = 0;
  const bool ended = testing_support::StepWithin([&] { return ::waitpid(child, &status, WNOHANG) == child; }, [] {},
                                                 bound, std::chrono::milliseconds(10));
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace webtest
