#include "datacenter/http/buffered_http_server.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "common/ascii_text.h"
#include "platform/clock.h"

namespace tarko::datacenter {

struct BufferedHttpServer::Connection {
  // Drain: refused; what the client still sends is read and dropped until it reads the answer
  // and closes (closing at once would reset the connection and lose the answer).
  enum class Wait { Idle, Header, Body, Drain };

  int socket = -1;
  std::string peer;
  int peerPort = 0;
  std::string local;
  int localPort = 0;
  std::string buffer;  // received and not yet answered
  Wait wait = Wait::Header;
  uint64_t deadline = 0;  // monotonic milliseconds
  size_t headEnd = 0;     // the head's length once read (blank line included)
  size_t bodyLength = 0;  // Content-Length
  bool chunked = false;
  size_t chunkPos = 0;  // next chunk-size line in `buffer`
  std::string decoded;  // a chunked body joined so far
  std::string request;  // the whole request a worker answers
};

namespace {

// Runs the library's per-connection task right away in the accepting thread: here it only hands
// the socket to the reader, so no thread is given to a connection before a request is complete.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// A request already received whole, answered on its socket.
class RequestStream : public httplib::Stream {
 public:
  RequestStream(const std::string& request, int socket, const std::string& peer, int peerPort,
                const std::string& local, int localPort, int stallMilliseconds)
      : request_(request),
        socket_(socket),
        peer_(peer),
        peerPort_(peerPort),
        local_(local),
        localPort_(localPort),
        stall_(stallMilliseconds) {}

  bool is_readable() const override { return pos_ < request_.size(); }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - pos_);
    std::copy_n(request_.data() + pos_, n, ptr);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (failed_ || !platform::SendAll(socket_, ptr, size, stall_)) {
      failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_;
    port = peerPort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_;
    port = localPort_;
  }
  // The library only compares it with select()'s descriptor limit; every read and write goes
  // through this stream, so the real (possibly larger) descriptor does not matter to it.
  socket_t socket() const override { return 0; }
  bool failed() const { return failed_; }

 private:
  const std::string& request_;
  size_t pos_ = 0;
  int socket_;
  const std::string& peer_;
  int peerPort_;
  const std::string& local_;
  int localPort_;
  int stall_;
  bool failed_ = false;
};

constexpr uint64_t kDrainMilliseconds = 5'000;

uint64_t Now() {
  return platform::MonotonicMilliseconds();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

struct Head {
  bool ok = true;
  bool hasLength = false;
  uint64_t length = 0;
  bool chunked = false;
  bool otherCoding = false;
  std::string withoutFraming;  // request line and headers but Content-Length/Transfer-Encoding
};

Head ParseHead(std::string_view head) {
  Head h;
  size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    if (first) {
      first = false;
      h.withoutFraming.append(line).append("\r\n");
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      h.ok = false;
      continue;
    }
    const std::string name = AsciiLowerCase(std::string(Trim(line.substr(0, colon))));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (name == "content-length") {
      uint64_t v = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || p != value.data() + value.size() || (h.hasLength && v != h.length)) {
        h.ok = false;
      }
      h.hasLength = true;
      h.length = v;
    } else if (name == "transfer-encoding") {
      if (AsciiLowerCase(std::string(value)) == "chunked" && !h.chunked) {
        h.chunked = true;
      } else {
        h.otherCoding = true;
      }
    } else {
      h.withoutFraming.append(line).append("\r\n");
    }
  }
  // Both framings at once is how requests are smuggled past a proxy: refused.
  if (h.chunked && h.hasLength) h.ok = false;
  return h;
}

enum class Chunks { NeedMore, Done, Bad, TooLarge };

// Joins the chunks of c's body received so far.
Chunks JoinChunks(std::string& buffer, size_t& pos, std::string& decoded, size_t maxBytes,
                  size_t& end) {
  for (;;) {
    const size_t eol = buffer.find("\r\n", pos);
    if (eol == std::string::npos)
      return buffer.size() - pos > 1024 ? Chunks::Bad : Chunks::NeedMore;
    std::string_view line(buffer.data() + pos, eol - pos);
    line = line.substr(0, line.find(';'));
    line = Trim(line);
    uint64_t size = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    if (line.empty() || ec != std::errc() || p != line.data() + line.size()) return Chunks::Bad;
    if (size > maxBytes || decoded.size() + size > maxBytes) return Chunks::TooLarge;
    const size_t data = eol + 2;
    if (size == 0) {
      if (buffer.compare(data, 2, "\r\n") == 0) {
        end = data + 2;
        return Chunks::Done;
      }
      const size_t trailerEnd = buffer.find("\r\n\r\n", data);
      if (trailerEnd == std::string::npos) {
        return buffer.size() - data > 8192 ? Chunks::Bad : Chunks::NeedMore;
      }
      end = trailerEnd + 4;
      return Chunks::Done;
    }
    if (buffer.size() < data + size + 2) return Chunks::NeedMore;
    if (buffer.compare(data + size, 2, "\r\n") != 0) return Chunks::Bad;
    decoded.append(buffer, data, size);
    pos = data + size + 2;
  }
}

const char* ReasonOf(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "Not Implemented";
  }
}

}  // namespace

BufferedHttpServer::BufferedHttpServer(HttpLimits limits)
    : limits_(limits), workers_(std::make_unique<httplib::ThreadPool>(limits.workerThreads)) {
  new_task_queue = [] { return new InlineQueue; };
  reader_ = std::thread([this] { ReadLoop(); });
}

BufferedHttpServer::~BufferedHttpServer() {
  Shutdown();
}

void BufferedHttpServer::Shutdown() {
  {
    MutexLock lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.Wake();
  reader_.join();
  workers_->shutdown();  // answers what it holds; served connections come back to `queued_`
  std::vector<ConnectionPtr> served;
  {
    MutexLock lock(mutex_);
    served.swap(queued_);
  }
  for (auto& c : served) Close(std::move(c));
  for (auto& [socket, c] : reading_) Close(std::move(c));
  reading_.clear();
}

bool BufferedHttpServer::process_and_close_socket(socket_t sock) {
  auto c = std::make_unique<Connection>();
  c->socket = static_cast<int>(sock);
  platform::PeerAddress(c->socket, c->peer, c->peerPort);
  platform::LocalAddress(c->socket, c->local, c->localPort);
  platform::SetSocketNonBlocking(c->socket);
  c->deadline = Now() + static_cast<uint64_t>(limits_.headerMilliseconds);
  {
    MutexLock lock(mutex_);
    int& count = perAddress_[c->peer];
    if (stopping_ || count >= limits_.maxConnectionsPerAddress) {
      platform::CloseSocket(c->socket);
      return false;
    }
    ++count;
    queued_.push_back(std::move(c));
  }
  wake_.Wake();
  return true;
}

void BufferedHttpServer::TakeQueued() {
  std::vector<ConnectionPtr> taken;
  {
    MutexLock lock(mutex_);
    taken.swap(queued_);
  }
  for (auto& c : taken) {
    const int socket = c->socket;
    reading_[socket] = std::move(c);
    Advance(reading_[socket]);  // a served connection may hold the next request already
    if (!reading_[socket]) reading_.erase(socket);
  }
}

void BufferedHttpServer::ReadLoop() {
  std::vector<platform::SocketWait> waits;
  for (;;) {
    {
      MutexLock lock(mutex_);
      if (stopping_) return;
    }
    TakeQueued();
    uint64_t next = Now() + 1000;
    waits.assign(1, {wake_.readEnd()});
    for (const auto& [socket, c] : reading_) {
      waits.push_back({socket});
      next = std::min(next, c->deadline);
    }
    const uint64_t now = Now();
    platform::WaitReadable(waits, next > now ? static_cast<int>(next - now) : 0);
    if (waits[0].readable) wake_.Drain();
    for (size_t i = 1; i < waits.size(); ++i) {
      if (!waits[i].readable) continue;
      auto it = reading_.find(waits[i].socket);
      if (it == reading_.end()) continue;
      Receive(it->second);
      if (!it->second) reading_.erase(it);
    }
    const uint64_t later = Now();
    for (auto it = reading_.begin(); it != reading_.end();) {
      if (it->second->deadline > later) {
        ++it;
        continue;
      }
      const Connection::Wait wait = it->second->wait;
      if (wait == Connection::Wait::Header || wait == Connection::Wait::Body) {
        Reject(it->second, 408, "The request did not arrive in time");
      }
      Close(std::move(it->second));
      it = reading_.erase(it);
    }
  }
}

void BufferedHttpServer::Receive(ConnectionPtr& c) {
  char buf[64 * 1024];
  for (;;) {
    const long n = platform::ReceiveSome(c->socket, buf, sizeof buf);
    if (n == platform::kSocketWouldBlock) return;
    if (n <= 0) return Close(std::move(c));
    if (c->wait == Connection::Wait::Drain) continue;
    c->buffer.append(buf, static_cast<size_t>(n));
    // Read no further than the request that completes: what follows waits in the socket.
    Advance(c);
    if (!c || static_cast<size_t>(n) < sizeof buf) return;
  }
}

void BufferedHttpServer::Advance(ConnectionPtr& c) {
  if (Parse(c)) Dispatch(c);
}

// True once c->request holds a whole request; a refused one is answered here and left draining.
bool BufferedHttpServer::Parse(ConnectionPtr& c) {
  if (!c || c->wait == Connection::Wait::Drain) return false;
  if (c->wait == Connection::Wait::Idle) {
    if (c->buffer.empty()) return false;
    c->wait = Connection::Wait::Header;
    c->deadline = Now() + static_cast<uint64_t>(limits_.headerMilliseconds);
  }
  if (c->wait == Connection::Wait::Header) {
    // Blank lines before a request line are allowed and skipped.
    const size_t start = c->buffer.find_first_not_of("\r\n");
    if (start == std::string::npos) {
      c->buffer.clear();
      return false;
    }
    if (start > 0) c->buffer.erase(0, start);
    const size_t blank = c->buffer.find("\r\n\r\n");
    if (blank == std::string::npos) {
      if (c->buffer.size() > limits_.maxHeaderBytes) Reject(c, 431, "Request header too large");
      return false;
    }
    if (blank + 4 > limits_.maxHeaderBytes) return Reject(c, 431, "Request header too large");
    const Head head = ParseHead(std::string_view(c->buffer).substr(0, blank + 4));
    if (!head.ok) return Reject(c, 400, "Malformed request framing");
    if (head.otherCoding) return Reject(c, 501, "Transfer-Encoding not supported");
    if (head.length > limits_.maxBodyBytes) return Reject(c, 413, "Request body too large");
    c->headEnd = blank + 4;
    c->chunked = head.chunked;
    c->bodyLength = static_cast<size_t>(head.length);
    c->chunkPos = c->headEnd;
    c->decoded.clear();
    if (c->chunked) c->request = head.withoutFraming;  // Content-Length follows when joined
    c->wait = Connection::Wait::Body;
    c->deadline = Now() + static_cast<uint64_t>(limits_.bodyMilliseconds);
  }
  if (!c->chunked) {
    if (c->buffer.size() < c->headEnd + c->bodyLength) return false;
    c->request.assign(c->buffer, 0, c->headEnd + c->bodyLength);
    c->buffer.erase(0, c->headEnd + c->bodyLength);
    return true;
  }
  size_t end = 0;
  switch (JoinChunks(c->buffer, c->chunkPos, c->decoded, limits_.maxBodyBytes, end)) {
    case Chunks::NeedMore:
      // Joined chunks leave the buffer, so it never holds a body twice.
      c->buffer.erase(c->headEnd, c->chunkPos - c->headEnd);
      c->chunkPos = c->headEnd;
      return false;
    case Chunks::Bad:
      return Reject(c, 400, "Malformed chunked body");
    case Chunks::TooLarge:
      return Reject(c, 413, "Request body too large");
    case Chunks::Done:
      break;
  }
  c->request += "Content-Length: " + std::to_string(c->decoded.size()) + "\r\n\r\n";
  c->request += c->decoded;
  c->decoded.clear();
  c->buffer.erase(0, end);
  return true;
}

bool BufferedHttpServer::Reject(ConnectionPtr& c, int status, const char* reason) {
  const std::string body = std::string(reason) + "\n";
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  // One try: the reader never waits on a client; a short answer fits the socket's buffer.
  platform::SendSome(c->socket, answer.data(), answer.size());
  platform::ShutdownSending(c->socket);
  c->wait = Connection::Wait::Drain;
  c->deadline = Now() + kDrainMilliseconds;
  c->buffer.clear();
  c->buffer.shrink_to_fit();
  c->decoded.clear();
  c->decoded.shrink_to_fit();
  return false;
}

void BufferedHttpServer::Dispatch(ConnectionPtr& c) {
  Connection* raw = c.release();
  waitingForWorker_.fetch_add(1);
  workers_->enqueue([this, raw] { Serve(raw); });
}

void BufferedHttpServer::Serve(Connection* raw) {
  ConnectionPtr c(raw);
  waitingForWorker_.fetch_sub(1);
  do {
    if (!Answer(*c)) return Close(std::move(c));
  } while (NextRequestAtHand(c));
  if (!c) return;
  {
    MutexLock lock(mutex_);
    queued_.push_back(std::move(c));
  }
  wake_.Wake();
}

// False when the answer could not be written or the connection is to close.
bool BufferedHttpServer::Answer(Connection& c) {
  bool closed = false;
  bool written = false;
  {
    RequestStream stream(c.request, c.socket, c.peer, c.peerPort, c.local, c.localPort,
                         limits_.writeStallMilliseconds);
    written = process_request(stream, false, closed, nullptr) && !stream.failed();
  }
  if (!written || closed) return false;
  c.request.clear();
  c.request.shrink_to_fit();
  c.wait = Connection::Wait::Idle;
  c.deadline = Now() + static_cast<uint64_t>(limits_.idleMilliseconds);
  return true;
}

// True when the client's next request is here whole: already received, or arriving within a
// short wait while no other request waits for a worker. Anything less (nothing yet, part of a
// request, a refusal) goes back to the reader, so a slow client holds a worker for that wait at
// most.
bool BufferedHttpServer::NextRequestAtHand(ConnectionPtr& c) {
  if (Parse(c)) return true;
  if (c->wait != Connection::Wait::Idle || waitingForWorker_.load() > 0) return false;
  std::vector<platform::SocketWait> wait{{c->socket}};
  if (platform::WaitReadable(wait, limits_.nextRequestMilliseconds) == 0) return false;
  char buf[16 * 1024];
  const long n = platform::ReceiveSome(c->socket, buf, sizeof buf);
  if (n == platform::kSocketWouldBlock) return false;
  if (n <= 0) {
    Close(std::move(c));
    return false;
  }
  c->buffer.append(buf, static_cast<size_t>(n));
  return Parse(c);
}

void BufferedHttpServer::Close(ConnectionPtr c) {
  if (!c) return;
  platform::CloseSocket(c->socket);
  MutexLock lock(mutex_);
  auto it = perAddress_.find(c->peer);
  if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
}

}  // namespace tarko::datacenter
