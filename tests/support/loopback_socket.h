#pragma once
// The socket calls of the loopback test servers, over POSIX sockets or Winsock.
#include <cstddef>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace launcher::testing {

#if defined(_WIN32)
using SocketHandle = SOCKET;
inline const SocketHandle NO_SOCKET = INVALID_SOCKET;
inline constexpr int SHUT_BOTH = SD_BOTH;
inline constexpr int STREAM_SOCKET = SOCK_STREAM;

// Winsock is started once for the process, before any test server opens a socket.
inline const bool winsock_started = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

inline void close_socket(SocketHandle s) { ::closesocket(s); }
// Whether s can be read (or accept) within timeout_ms.
inline bool wait_readable(SocketHandle s, int timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}
inline long send_bytes(SocketHandle s, const char* data, std::size_t size) {
  return ::send(s, data, static_cast<int>(size), 0);
}
inline long receive_bytes(SocketHandle s, char* data, std::size_t size) {
  return ::recv(s, data, static_cast<int>(size), 0);
}
inline bool interrupted() { return false; }
#else
using SocketHandle = int;
inline constexpr SocketHandle NO_SOCKET = -1;
inline constexpr int SHUT_BOTH = SHUT_RDWR;
inline constexpr int STREAM_SOCKET = SOCK_STREAM | SOCK_CLOEXEC;

inline void close_socket(SocketHandle s) { ::close(s); }
// Whether s can be read (or accept) within timeout_ms.
inline bool wait_readable(SocketHandle s, int timeout_ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}
inline long send_bytes(SocketHandle s, const char* data, std::size_t size) {
  return ::send(s, data, size, MSG_NOSIGNAL);
}
inline long receive_bytes(SocketHandle s, char* data, std::size_t size) { return ::recv(s, data, size, 0); }
inline bool interrupted() { return errno == EINTR; }
#endif

// setsockopt with an int option, whose value pointer type differs between the two.
inline void set_int_option(SocketHandle s, int level, int name, int value) {
  ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace launcher::testing
