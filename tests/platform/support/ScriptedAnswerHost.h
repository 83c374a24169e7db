// A host below HTTP, on a loopback port: on every connection it accepts, it
// answers each request (its header, up to the blank line) with the next of
// its scripted answers (the last one again once they run out), and closes
// the connection after an answer when it `closes`; an empty answer closes
// the connection having read the request, without a byte of answer. It counts the requests
// it read for each path, as a host that counts its events would. A test may
// send more bytes on the first connection, as a host that sends past an
// answer's announced length does; a request that meets them may fail before
// the host has read it, so the test waits for the host to have read all
// that was sent (`waitUntilAllRead`) before it counts.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/support/LoopbackListener.h"

namespace QuorvelAds::testing {

class ScriptedAnswerHost {
 public:
  ScriptedAnswerHost(std::vector<std::string> answers, bool closes)
      : listener_(4), answers_(std::move(answers)), closes_(closes) {
    EXPECT_TRUE(listener_.listening());
    EXPECT_FALSE(answers_.empty());
    server_ = std::thread([this] { serve(); });
  }
  ScriptedAnswerHost(std::string answer, bool closes)
      : ScriptedAnswerHost(std::vector<std::string>{std::move(answer)}, closes) {}
  ~ScriptedAnswerHost() {
    stopping_ = true;
    server_.join();
    for (const Connection& connection : connections_) {
      if (connection.socket >= 0) ::close(connection.socket);
    }
  }
  ScriptedAnswerHost(const ScriptedAnswerHost&) = delete;
  ScriptedAnswerHost& operator=(const ScriptedAnswerHost&) = delete;

  std::string url(std::string_view path) const { return listener_.url(path); }

  int connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }

  // The requests for `path` it has read whole, on every connection.
  int requestsFor(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(paths_.begin(), paths_.end(), path));
  }

  // Waits, within `limit`, until the host has read all that was sent to it
  // before the call: until a turn of its loop that began after the call
  // found nothing to read and no connection to accept. Gives whether it got
  // there.
  bool waitUntilAllRead(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // The next quiet turn may have begun before the call; the one after it
    // began after.
    const long wanted = quietTurns_ + 2;
    return quiet_.wait_for(lock, limit, [&] { return quietTurns_ >= wanted; });
  }

  // Whether `bytes` went out whole on the first connection, still open.
  bool sendOnFirstConnection(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return !connections_.empty() && connections_[0].socket >= 0 && sendAll(connections_[0].socket, bytes);
  }

 private:
  struct Connection {
    int socket;
    std::string received;
    std::size_t answered = 0;
  };

  static bool sendAll(int socket, std::string_view bytes) {
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // The path of a request's first line ("GET /path HTTP/1.1").
  static std::string pathOf(std::string_view header) {
    const std::size_t start = header.find(' ');
    if (start == std::string_view::npos) return {};
    const std::size_t end = header.find(' ', start + 1);
    return std::string(header.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
  }

  void serve() {
    while (!stopping_) {
      std::vector<pollfd> watched{{listener_.socket(), POLLIN, 0}};
      {
        std::lock_guard lock(mutex_);
        for (const Connection& connection : connections_) watched.push_back({connection.socket, POLLIN, 0});
      }
      const int ready = ::poll(watched.data(), watched.size(), 20);
      if (ready < 0) continue;
      if (ready == 0) {
        {
          std::lock_guard lock(mutex_);
          ++quietTurns_;
        }
        quiet_.notify_all();
        continue;
      }
      std::lock_guard lock(mutex_);
      for (std::size_t i = 1; i < watched.size(); ++i) {
        if (watched[i].revents != 0) readFrom(connections_[i - 1]);
      }
      if ((watched[0].revents & POLLIN) != 0) {
        const int accepted = ::accept4(listener_.socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) connections_.push_back({accepted, {}});
      }
    }
  }

  // Reads what came and answers each whole request; a connection that ends
  // keeps its place, closed (-1).
  void readFrom(Connection& connection) {
    char buffer[4096];
    const ssize_t length = ::recv(connection.socket, buffer, sizeof buffer, 0);
    if (length > 0) connection.received.append(buffer, static_cast<std::size_t>(length));
    std::size_t end = 0;
    while (length > 0 && (end = connection.received.find("\r\n\r\n")) != std::string::npos) {
      paths_.push_back(pathOf(std::string_view(connection.received).substr(0, end)));
      connection.received.erase(0, end + 4);
      const std::string& answer = answers_[std::min(connection.answered++, answers_.size() - 1)];
      if (answer.empty() || !sendAll(connection.socket, answer) || closes_) break;
    }
    const bool answeredNothing = connection.answered > 0 &&
                                 answers_[std::min(connection.answered - 1, answers_.size() - 1)].empty();
    if (length <= 0 || closes_ || answeredNothing) {
      ::close(connection.socket);
      connection.socket = -1;
    }
  }

  const LoopbackListener listener_;
  const std::vector<std::string> answers_;
  const bool closes_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;       // guards connections_, paths_ and quietTurns_
  std::condition_variable quiet_;  // a turn found nothing to do
  std::vector<Connection> connections_;
  std::vector<std::string> paths_;  // of each request read, in order
  long quietTurns_ = 0;
  std::thread server_;
};

}  // namespace QuorvelAds::testing
