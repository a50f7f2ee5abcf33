// BufferedHttpServer: the gateway's plain-HTTP listener. The HTTP library accepts connections
// and answers requests, but no worker thread waits on a socket: one reader thread receives each
// request whole (headers within a time limit, then the body within its own, chunked bodies
// joined under the same size limit) and only then hands it to a worker. A kept-alive or slow
// connection therefore costs a buffer, not a thread, so well-behaved clients keep being served
// while others trickle. Bytes after a request (pipelining) stay in the buffer and are answered
// next, in order. A worker that answered also takes the client's next request when it is there
// at once, saving two hand-overs per call. Each address may hold a bounded number of connections.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/thread_annotations.h"
#include "platform/socket_io.h"

namespace tarko::datacenter {

struct HttpLimits {
  size_t maxBodyBytes = 64u << 20;
  size_t maxHeaderBytes = 16u << 10;
  int headerMilliseconds = 10'000;  // from a request's first byte to its blank line
  int bodyMilliseconds = 120'000;   // from the headers to the body's last byte
  int idleMilliseconds = 5'000;     // a kept-alive connection waiting for its next request
  int writeStallMilliseconds = 60'000;
  // How long a worker that answered waits for the client's next request before it gives the
  // connection back to the reader (only while no other request waits for a worker).
  int nextRequestMilliseconds = 2;
  int maxConnectionsPerAddress = 256;
  size_t workerThreads = 64;
};

class BufferedHttpServer : public httplib::Server {
 public:
  explicit BufferedHttpServer(HttpLimits limits);
  ~BufferedHttpServer() override;

  // Ends the reader and the workers and closes every connection; call once the listener
  // stopped (listen_after_bind returned).
  void Shutdown();

 private:
  struct Connection;
  using ConnectionPtr = std::unique_ptr<Connection>;

  bool process_and_close_socket(socket_t sock) override;
  void ReadLoop();
  void Receive(ConnectionPtr& c);
  void Advance(ConnectionPtr& c);
  bool Parse(ConnectionPtr& c);
  bool Reject(ConnectionPtr& c, int status, const char* reason);  // false, for Parse
  void Dispatch(ConnectionPtr& c);
  void Serve(Connection* c);
  bool Answer(Connection& c);
  bool NextRequestAtHand(ConnectionPtr& c);
  void Close(ConnectionPtr c);
  void TakeQueued();

  HttpLimits limits_;
  platform::WakePipe wake_;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::thread reader_;
  std::map<int, ConnectionPtr> reading_;  // the reader thread's own
  std::atomic<int> waitingForWorker_{0};

  Mutex mutex_;
  bool stopping_ TARKO_GUARDED_BY(mutex_) = false;
  std::vector<ConnectionPtr> queued_ TARKO_GUARDED_BY(mutex_);  // new or served, for the reader
  std::map<std::string, int> perAddress_ TARKO_GUARDED_BY(mutex_);
};

}  // namespace tarko::datacenter
