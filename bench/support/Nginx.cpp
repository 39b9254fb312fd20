/*
 * Writes a whole nginx configuration, spawns the server as a direct child and polls its port, so a
 * constructed object either serves or has _pid 0. That field carries the state: the constructor
 * sets it after the spawn and clears it on failure, and the destructor acts only when it is set.
 * With daemon and master process off, the spawned pid is the one serving process, so one signal
 * and one wait end it.
 */
#include "bench/support/Nginx.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/LoopbackPorts.h"
#include "bench/support/Scratch.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

Nginx::Nginx(const fs::path& dir, const fs::path& root, const std::string& locations) {
  fs::create_directories(dir / "logs");
  _port = loopback::FreePort();
  std::ofstream(dir / "nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (dir / "nginx.pid").string()
                                    << ";\nerror_log " << (dir / "logs/error.log").string()
                                    << " warn;\nevents { worker_connections 1024; }\nhttp {\n access_log off;\n sendfile on;\n"
                                    << " keepalive_requests 100000;\n client_body_temp_path " << (dir / "body").string()
                                    << ";\n proxy_temp_path " << (dir / "proxy").string() << ";\n fastcgi_temp_path "
                                    << (dir / "fastcgi").string() << ";\n uwsgi_temp_path " << (dir / "uwsgi").string()
                                    << ";\n scgi_temp_path " << (dir / "scgi").string() << ";\n server {\n  listen 127.0.0.1:"
                                    << _port << ";\n  root " << root.string() << ";\n" << locations << " }\n}\n";
  const std::string conf = (dir / "nginx.conf").string();
  const std::string prefix = dir.string() + "/";
  const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", conf.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "nginx", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
  _pid = pid;
  StopOnSignal(_pid);
  bool exited = false;
  for (int i = 0; i < 500 && !exited; ++i) {  // up to 5 s for it to listen
    if (loopback::Accepts(_port)) return;
    // WNOHANG makes waitpid return 0 while the child runs; its pid comes back once, when this call
    // has reaped it.
    exited = ::waitpid(_pid, nullptr, WNOHANG) == _pid;  // it gave up (see its error log)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child reaped in the loop must not be signalled or waited for again, since its pid may
  // already belong to another process.
  if (!exited) {
    ::kill(_pid, SIGTERM);
    ::waitpid(_pid, nullptr, 0);
  }
  ForgetOnSignal(_pid);
  _pid = 0;
}

Nginx::~Nginx() {
  if (!_pid) return;
  ::kill(_pid, SIGTERM);
  ::waitpid(_pid, nullptr, 0);
  ForgetOnSignal(_pid);
}

std::string Nginx::Base(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + "/" + path; }

}  // namespace bench
