/*
 * Implements the test server's socket calls and environment changes on POSIX. Descriptors travel
 * as the wider Socket type and are narrowed to int at each system call. Failures come back as
 * kNoSocket, false or a negative count, and SendAll simply stops.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "support/loopback_socket.hpp"

namespace kestrune::test::net {

Socket ListenOnLoopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return kNoSocket;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it chose.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool WaitReadable(Socket socket, int timeoutMs) {
  pollfd waiting{static_cast<int>(socket), POLLIN, 0};
  // A hang-up or socket error also counts as readable, and the following call then reports it. A
  // timeout and a failed poll both give false.
  return ::poll(&waiting, 1, timeoutMs) > 0;
}

Socket Accept(Socket listener) {
  const int client = ::accept(static_cast<int>(listener), nullptr, nullptr);
  return client < 0 ? kNoSocket : client;
}

long Receive(Socket socket, char* buffer, size_t size) {
  return static_cast<long>(::recv(static_cast<int>(socket), buffer, size, 0));
}

void SendAll(Socket socket, const char* data, size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a vanished client an
    // error return rather than a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

void ShutdownSending(Socket socket) {
  ::shutdown(static_cast<int>(socket), SHUT_WR);
}

void Close(Socket socket) {
  if (socket != kNoSocket) ::close(static_cast<int>(socket));
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace kestrune::test::net
