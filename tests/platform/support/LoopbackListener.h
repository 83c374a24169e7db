// A TCP socket listening on a loopback port of the kernel's choosing: the
// ground of the hosts that misbehave below HTTP (one that never accepts,
// accepts and says nothing, or drips header lines), which do with it what
// they stand for. It closes with the listener.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace QuorvelAds::testing {

class LoopbackListener {
 public:
  // Keeps up to `backlog` connections waiting to be accepted (0 holds one).
  explicit LoopbackListener(int backlog) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(socket_, backlog) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~LoopbackListener() {
    if (socket_ >= 0) ::close(socket_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Whether it listens.
  bool listening() const { return port_ != 0; }
  int socket() const { return socket_; }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // A new socket connected to it (the caller closes it), or -1.
  int connectToIt() const {
    const int connection = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (connection >= 0 && ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      return connection;
    }
    if (connection >= 0) ::close(connection);
    return -1;
  }

 private:
  const int socket_;
  std::uint16_t port_ = 0;
};

}  // namespace QuorvelAds::testing
