// Loopback sockets for tests that speak to a server on this machine byte by byte.
#pragma once

namespace korvane::testing {

// A port on the loopback interface that was free a moment ago (the system's choice), or 0 when
// none could be had.
int FreePort();

// A blocking TCP socket connected to 127.0.0.1:`port`, or -1 when the connection fails (errno
// tells why). `rcvbuf` > 0 sets the socket's receive buffer before connecting, for cases of a
// client that reads slowly. The caller closes the socket.
int ConnectLoopback(int port, int rcvbuf = 0);

}  // namespace korvane::testing
