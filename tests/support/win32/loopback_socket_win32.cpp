// Winsock; the library is started once, on the first listening socket, and left running.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>

#include "support/loopback_socket.hpp"

namespace kestrune::test::net {

namespace {

// The result sits in a function-local static, so WSAStartup runs once even if two threads arrive
// together. A failure is remembered as well: later calls return false without another try.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Native(Socket socket) {
  return static_cast<SOCKET>(socket);
}

}  // namespace

Socket ListenOnLoopback(uint16_t& port) {
  if (!StartWinsock()) return kNoSocket;
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so tests running side by side do not collide.
  // getsockname then writes the chosen port back into address.
  address.sin_port = 0;
  int length = sizeof address;
  // The order matters, because getsockname can report the port only after bind has assigned it.
  // The first failing call skips the rest, and the socket is closed with port left untouched.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return static_cast<Socket>(listener);
}

// A time-out (0) and a failed poll (negative) both give false. A hang-up also counts as an event,
// so true may mean that the next Receive returns 0 instead of data.
bool WaitReadable(Socket socket, int timeoutMs) {
  WSAPOLLFD waiting{};
  waiting.fd = Native(socket);
  waiting.events = POLLRDNORM;
  return WSAPoll(&waiting, 1, timeoutMs) > 0;
}

Socket Accept(Socket listener) {
  const SOCKET client = ::accept(Native(listener), nullptr, nullptr);
  return client == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(client);
}

long Receive(Socket socket, char* buffer, size_t size) {
  return ::recv(Native(socket), buffer, static_cast<int>(size), 0);
}

// send may take only part of the data, so the loop goes on from the first unsent byte. An error
// ends it silently, and the caller cannot tell that bytes were left over.
void SendAll(Socket socket, const char* data, size_t size) {
  while (size > 0) {
    const int sent = ::send(Native(socket), data, static_cast<int>(size), 0);
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

void ShutdownSending(Socket socket) {
  ::shutdown(Native(socket), SD_SEND);
}

void Close(Socket socket) {
  if (socket != kNoSocket) ::closesocket(Native(socket));
}

// An empty value removes the variable here, just as UnsetEnvironment does, so a variable cannot be
// set to an empty string this way.
void SetEnvironment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void UnsetEnvironment(const std::string& name) {
  _putenv_s(name.c_str(), "");  // an empty value removes the variable
}

}  // namespace kestrune::test::net
