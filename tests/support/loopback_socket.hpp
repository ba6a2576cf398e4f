// The few socket calls the loopback HTTP test server needs, for POSIX sockets and for Winsock
// (support/posix/, support/win32/), and setting the environment of the test process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune::test::net {

using Socket = intptr_t;
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 at a free port (port filled); kNoSocket on failure.
Socket ListenOnLoopback(uint16_t& port);
// True when a read (or an accept) would not wait, within timeoutMs.
bool WaitReadable(Socket socket, int timeoutMs);
Socket Accept(Socket listener);
// Bytes received (0 when the peer closed, negative on failure).
long Receive(Socket socket, char* buffer, size_t size);
void SendAll(Socket socket, const char* data, size_t size);
void ShutdownSending(Socket socket);
void Close(Socket socket);

void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

}  // namespace kestrune::test::net
