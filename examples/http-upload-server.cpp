// A small HTTP/1.1 server on the loopback address, built on the message classes alone: it answers
// GET with a small JSON document and stores multipart/form-data uploads in a directory as they
// arrive, without holding a body in memory.
//
//   http-upload-server <upload-directory> <port-file>
//
// It listens on 127.0.0.1 at a free port, writes the port number to <port-file> and serves until
// SIGTERM or SIGINT. One thread, one epoll set; connections are kept alive (HTTP/1.1) and
// pipelined requests are answered in order. Each request is read as it arrives:
//   - IMFStartLine reads the request line and IMFMessage the header block (the framing rules of
//     Content-Length and Transfer-Encoding included); a request either rejects is answered 400
//     and the connection closed, which is what a smuggled second request meets;
//   - a chunked body goes through IMFChunkedDecoder, in place in the connection's buffer;
//   - a multipart/form-data body goes through IMFMultipartStream: each file part is written to
//     <upload-directory>/<its file name>, each other field to <upload-directory>/field-<name>;
//     any other body is written to <upload-directory>/body-<n>.
// A connection holds one 64 KiB read buffer, so memory stays flat whatever the upload's size.
//
// With no arguments it exits at once with status 0 (the example run of the test suite); the
// case examples.http-upload-server drives it with curl (tests/http/upload-server-test.sh).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <ostrel/Exception.h>
#include <ostrel/IMFChunkedDecoder.h>
#include <ostrel/IMFMessage.h>
#include <ostrel/IMFMultipartStream.h>
#include <ostrel/IMFStartLine.h>
#include <ostrel/JString.h>
#include <ostrel/ZString.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

using namespace ostrel;

namespace {

constexpr size_t kBufferSize = 64 * 1024;
volatile sig_atomic_t stopping = 0;

// A file name for a peer's text: letters, digits, '.', '-' and '_' kept, anything else '_', and
// no leading dot (no path, no hidden file).
std::string safeName(const ZString& name) {
  std::string safe = name.str();
  for (char& c : safe) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  if (safe.empty() || safe[0] == '.') safe.insert(safe.begin(), '_');
  return safe;
}

// A file written piece by piece.
class Output {
 public:
  explicit Output(const std::string& path)
      : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd < 0) throw Exception("Cannot create upload file " + path + ".");
  }
  ~Output() { close(fd); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void write(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw Exception("Cannot write an upload file.");
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

 private:
  int fd;
};

// Stores the parts of a form: files under their file names, other fields as field-<name>.
class FormSaver : public IMFMultipartStream::Receiver {
 public:
  explicit FormSaver(const std::string& directory) : directory(directory) {}
  void onPartBegin(std::span<const IMFHeader> headers) override {
    std::string name = "part-" + std::to_string(++parts);
    for (const IMFHeader& header : headers) {
      ZString key = header.getKey();
      if (key.str().size() != 19 || strncasecmp(key.str().c_str(), "Content-Disposition", 19)) {
        continue;
      }
      IMFMessage fields;  // the parameter lookup of a message, over this one field
      fields.addHeader("Content-Disposition", header.getValue());
      ZString file = fields.getHeaderKeyPairValue("Content-Disposition", "filename");
      ZString field = fields.getHeaderKeyPairValue("Content-Disposition", "name");
      if (file.str() != "false") {
        name = safeName(file);
      } else if (field.str() != "false") {
        name = "field-" + safeName(field);
      }
    }
    output = std::make_unique<Output>(directory + "/" + name);
  }
  void onPartContent(const ZString& content) override {
    output->write(content.getCursor(), content.getLength());
    bytes += content.getLength();
  }
  void onPartEnd() override { output.reset(); }

  size_t parts = 0;
  size_t bytes = 0;

 private:
  std::string directory;
  std::unique_ptr<Output> output;
};

// Where the body of the request being read goes.
struct BodySink {
  std::unique_ptr<FormSaver> form;
  std::unique_ptr<IMFMultipartStream> stream;
  std::unique_ptr<Output> raw;
  size_t bytes = 0;

  void write(const char* p, size_t n) {
    bytes += n;
    if (stream) {
      stream->feed(p, n);
    } else if (raw) {
      raw->write(p, n);
    }
  }
  void finish() {
    if (stream) stream->finish();
  }
};

struct Connection {
  int fd;
  std::unique_ptr<char[]> buffer{new char[kBufferSize]};
  size_t used = 0;      // bytes in the buffer
  std::string pending;  // responses not yet written
  bool closeAfterWrite = false;
  bool lingering = false;  // answered and shut for writing: what the peer still sends is dropped
  size_t dropped = 0;
  size_t requests = 0;
  // The request whose body is being read.
  enum class Phase { head, lengthBody, chunkedBody } phase = Phase::head;
  uint64_t remaining = 0;
  IMFChunkedDecoder chunks;
  BodySink sink;
  std::string method, target;
  bool keepAlive = true;
};

class Server {
 public:
  explicit Server(std::string directory) : directory(std::move(directory)) {}

  int listenOn(std::string& port) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0) {
      return -1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = std::to_string(ntohs(address.sin_port));
    epoll = epoll_create1(EPOLL_CLOEXEC);
    watch(listener, EPOLLIN, EPOLL_CTL_ADD);
    return 0;
  }

  void run() {
    epoll_event events[64];
    while (!stopping) {
      int n = epoll_wait(epoll, events, 64, 200);
      for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == listener) {
          accept();
          continue;
        }
        auto found = connections.find(fd);
        if (found == connections.end()) continue;
        Connection& c = *found->second;
        bool open = true;
        if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) open = readFrom(c);
        if (open) open = writeTo(c);
        if (!open) drop(fd);
      }
    }
  }

 private:
  void watch(int fd, uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    epoll_ctl(epoll, op, fd, &event);
  }

  void accept() {
    for (;;) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      connections[fd] = std::move(c);
      watch(fd, EPOLLIN, EPOLL_CTL_ADD);
    }
  }

  void drop(int fd) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    connections.erase(fd);
  }

  // Reads what the socket holds and works through it; false when the connection is done.
  bool readFrom(Connection& c) {
    if (c.lingering) return drain(c);
    for (;;) {
      if (c.used == kBufferSize) return answerError(c, "Header block longer than the buffer.");
      ssize_t n = read(c.fd, c.buffer.get() + c.used, kBufferSize - c.used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      c.used += static_cast<size_t>(n);
      try {
        work(c);
      } catch (const Exception& e) {
        return answerError(c, e.text);
      }
      if (c.closeAfterWrite) return true;
    }
  }

  // Works through the buffer: request heads, body bytes, and the next request of a pipeline.
  void work(Connection& c) {
    size_t at = 0;
    while (!c.closeAfterWrite) {
      char* p = c.buffer.get() + at;
      size_t available = c.used - at;
      if (c.phase == Connection::Phase::head) {
        size_t consumed = readHead(c, p, available);
        if (consumed == 0) break;
        at += consumed;
      } else if (c.phase == Connection::Phase::lengthBody) {
        size_t n = available < c.remaining ? available : static_cast<size_t>(c.remaining);
        c.sink.write(p, n);
        c.remaining -= n;
        at += n;
        if (c.remaining == 0) finishRequest(c);
        if (n == 0) break;
      } else {
        size_t decoded;
        size_t consumed = c.chunks.decodeInPlace(p, available, decoded);
        c.sink.write(p, decoded);
        at += consumed;
        if (c.chunks.isDone()) {
          finishRequest(c);
        } else {
          break;
        }
      }
      if (at == c.used) break;
    }
    // What is left (a cut line, the start of the next request) moves to the front.
    memmove(c.buffer.get(), c.buffer.get() + at, c.used - at);
    c.used -= at;
  }

  // Reads a request's start line and header block; 0 while they are not all here.
  size_t readHead(Connection& c, char* p, size_t available) {
    ZString in(p, available);
    IMFStartLine line;
    if (!line.parseRequest(in)) return 0;
    IMFMessage message;
    message.parse(in);
    if (!message.isHeaderBlockClosed()) return 0;
    // The message cuts a Content-Length body only when all of it is here already; the body is
    // read below as it arrives either way, so the head ends before it.
    const IMFBody* body = message.getBody();
    size_t consumed = static_cast<size_t>(in.getCursor() - p) - (body ? body->getLength() : 0);
    const uint64_t contentLength =
        body ? body->getLength() : message.getMissingBodyLength() + (available - consumed);
    c.method = line.getMethod().str();
    c.target = line.getTarget().str();
    ZString connection = message.getHeader("Connection", false);
    bool http10 = line.getMinorVersion() == 0;
    c.keepAlive = http10 ? strcasecmp(connection.str().c_str(), "keep-alive") == 0
                         : strcasecmp(connection.str().c_str(), "close") != 0;
    ++c.requests;
    c.sink = BodySink();
    IMFMessage::Framing framing = message.getFraming();
    if (framing != IMFMessage::Framing::none) {
      if (message.getHeader("Expect", false).str() == "100-continue") {
        c.pending += "HTTP/1.1 100 Continue\r\n\r\n";
      }
      ZString type = message.getHeader("Content-Type", true);
      if (strcasecmp(type.str().c_str(), "multipart/form-data") == 0) {
        c.sink.form = std::make_unique<FormSaver>(directory);
        c.sink.stream = std::make_unique<IMFMultipartStream>(
            message.getHeaderKeyPairValue("Content-Type", "boundary"), *c.sink.form);
      } else {
        c.sink.raw = std::make_unique<Output>(directory + "/body-" + std::to_string(++bodies));
      }
    }
    if (framing == IMFMessage::Framing::chunked) {
      c.chunks.reset();
      c.phase = Connection::Phase::chunkedBody;
    } else if (framing == IMFMessage::Framing::contentLength) {
      c.remaining = contentLength;
      c.phase = Connection::Phase::lengthBody;
    } else {
      finishRequest(c);
    }
    return consumed;
  }

  // The request is whole: its answer is queued.
  void finishRequest(Connection& c) {
    c.phase = Connection::Phase::head;
    c.sink.finish();
    JString answer;
    answer["method"] = c.method;
    answer["target"] = c.target;
    answer["request"] = static_cast<long>(c.requests);
    if (c.sink.form) {
      answer["parts"] = static_cast<long>(c.sink.form->parts);
      answer["stored"] = static_cast<long>(c.sink.form->bytes);
    } else if (c.sink.raw) {
      answer["stored"] = static_cast<long>(c.sink.bytes);
    }
    c.sink = BodySink();
    respond(c, "200 OK", answer.str() + "\n");
    if (!c.keepAlive) c.closeAfterWrite = true;
  }

  void respond(Connection& c, const char* status, const std::string& body) {
    IMFMessage head;
    std::string length = std::to_string(body.size());
    head.addHeader("Content-Type", "application/json");
    head.addHeader("Content-Length", ZString(length));
    if (c.closeAfterWrite || !c.keepAlive) head.addHeader("Connection", "close");
    std::ostringstream out;
    out << "HTTP/1.1 " << status << "\r\n";
    head.output(out);
    c.pending += out.str();
    c.pending += body;
  }

  // A request the parsers refuse: 400, then the connection is closed.
  bool answerError(Connection& c, const std::string& why) {
    JString answer;
    answer["error"] = why;
    c.closeAfterWrite = true;
    c.keepAlive = false;
    c.phase = Connection::Phase::head;
    c.sink = BodySink();
    respond(c, "400 Bad Request", answer.str() + "\n");
    return true;
  }

  // After the last answer the connection is shut for writing and read to its end before it is
  // closed: closing with unread bytes would reset it, and the peer could lose the answer.
  bool drain(Connection& c) {
    char scrap[4096];
    for (;;) {
      ssize_t n = read(c.fd, scrap, sizeof scrap);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return c.dropped < kBufferSize * 16;
      if (n <= 0) return false;
      c.dropped += static_cast<size_t>(n);
    }
  }

  // Writes what is queued; false when the connection is done.
  bool writeTo(Connection& c) {
    while (!c.pending.empty()) {
      ssize_t n = write(c.fd, c.pending.data(), c.pending.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(c.fd, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
        return true;
      }
      if (n <= 0) return false;
      c.pending.erase(0, static_cast<size_t>(n));
    }
    if (c.closeAfterWrite && !c.lingering) {
      shutdown(c.fd, SHUT_WR);
      c.lingering = true;
      return drain(c);
    }
    watch(c.fd, EPOLLIN, EPOLL_CTL_MOD);
    return true;
  }

  std::string directory;
  int listener = -1;
  int epoll = -1;
  size_t bodies = 0;
  std::map<int, std::unique_ptr<Connection>> connections;
};

void stop(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 0;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, stop);
  signal(SIGINT, stop);
  Server server(argv[1]);
  std::string port;
  if (server.listenOn(port) != 0) {
    perror("http-upload-server: listen");
    return 1;
  }
  {
    std::ofstream portFile(std::string(argv[2]) + ".tmp");
    portFile << port << '\n';
  }
  rename((std::string(argv[2]) + ".tmp").c_str(), argv[2]);
  server.run();
  return 0;
}
