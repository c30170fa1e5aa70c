// Fetches every article that the overview of one newsgroup lists from an NNTP
// server on 127.0.0.1 and writes them to a file, each behind a line
// "=== ARTICLE n", with the dot-stuffing undone. Waits for the server to start
// listening.
// Usage: nntp_fetch PORT GROUP OUTFILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Makes up to 400 attempts with 50 ms between them, so a server gets about 20 seconds to come up.
// Each attempt takes a new socket, since POSIX leaves a socket's state unspecified after a failed
// connect.
int Connect(int port) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    close(fd);
    usleep(50000);
  }
  return -1;
}

// Splits the byte stream into lines. One read may bring several lines, and what follows the
// current one waits in buf_ from pos_ on, so every reply has to be read through the same object.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ == buf_.size()) {
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf_.assign(chunk, static_cast<size_t>(n));
        pos_ = 0;
      }
      char c = buf_[pos_++];
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line += c;
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
};

bool Send(int fd, const std::string& command) {
  std::string line = command + "\r\n";
  return write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int fd = Connect(std::atoi(argv[1]));
  if (fd < 0) return 3;
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 4;
  Lines lines(fd);
  std::string line;
  if (!lines.Next(line) || line.rfind("200", 0) != 0) return 5;
  if (!Send(fd, std::string("GROUP ") + argv[2]) || !lines.Next(line)) return 6;
  long count = 0, first = 0, last = 0;
  // A reply "211 3 10 12 name" sets first to 10 and last to 12, which makes the next command
  // "XOVER 10-12".
  if (std::sscanf(line.c_str(), "211 %ld %ld %ld", &count, &first, &last) != 3) return 7;
  std::vector<long> numbers;
  if (!Send(fd, "XOVER " + std::to_string(first) + "-" + std::to_string(last)) ||
      !lines.Next(line) || line.rfind("224", 0) != 0) {
    return 8;
  }
  while (lines.Next(line) && line != ".") numbers.push_back(std::atol(line.c_str()));
  // The overview was read up to its closing "." before this loop starts, because all replies share
  // one connection and arrive in the order of the commands.
  for (long n : numbers) {
    if (!Send(fd, "ARTICLE " + std::to_string(n)) || !lines.Next(line)) return 9;
    if (line.rfind("220", 0) != 0) return 10;
    std::fprintf(out, "=== ARTICLE %ld\n", n);
    while (lines.Next(line) && line != ".") {
      // A text line "..x" was sent for ".x". The lone "." that ends the article has already
      // stopped the loop.
      if (line.rfind("..", 0) == 0) line.erase(0, 1);
      std::fprintf(out, "%s\n", line.c_str());
    }
  }
  Send(fd, "QUIT");
  std::fclose(out);
  close(fd);
  return 0;
}
