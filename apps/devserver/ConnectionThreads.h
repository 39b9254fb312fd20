// devserver::ConnectionThreads: the HTTP library's task queue for the development services, one
// thread per open connection (up to a bound) instead of a fixed pool.
//
// The network rig holds connections open on purpose (a stall, a request never answered), and a
// fixed pool of a few threads would then queue every other request of the services behind the
// held ones: fifty analytics posts left unanswered must not hold up the configuration a start
// needs. Threads start when a connection arrives and end when no connection waits; past
// `maxThreads` open connections, new ones wait for a thread.
//
// enqueue() is called by the library's accept loop, shutdown() once when it ends; shutdown runs
// what is still queued and joins every thread. Internal to the development services.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace devserver {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t maxThreads) : _maxThreads(maxThreads) {}
  ~ConnectionThreads() override { shutdown(); }
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Runs `job` (one connection) on a thread of its own, or queues it while all threads are busy.
  void enqueue(std::function<void()> job) override;
  // Waits for every job, queued ones included, and joins the threads.
  void shutdown() override;

 private:
  struct Worker {
    std::thread thread;
    bool done = false;  // its last job ended; joining it does not wait
  };
  void Run(std::list<Worker>::iterator self, std::function<void()> job);
  void ReapFinished();

  const std::size_t _maxThreads;
  std::mutex _mutex;  // guards everything below
  std::condition_variable _allDone;
  std::deque<std::function<void()>> _queued;
  std::list<Worker> _workers;
  std::size_t _running = 0;
};

}  // namespace devserver
