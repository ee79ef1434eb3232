/*
 * Checks the socket options on a connection accepted by network::Listener: keep-alive with 30 s of
 * idle time, 10 s between probes and 3 probes, plus TCP_NODELAY.
 */
#include "gameserver/src/network.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace brisvane::gameserver;

namespace {

int intOption(int fd, int level, int name) {
    // Starts at -1, so a failed getsockopt cannot pass as a set option.
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &len), 0);
    return value;
}

} // namespace

// A client that vanishes without closing is noticed by keep-alive probes
// within about a minute: 30 s idle, then 3 probes 10 s apart.
TEST(KeepAliveTest, AcceptedConnectionsProbeAnIdlePeer) {
    // Port 0 lets the system choose a free port, which is read back from the listener to connect
    // to.
    auto listener = network::Listener::open("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    network::Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(listener->address().port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    auto accepted = listener->accept();
    ASSERT_TRUE(accepted);
    const int fd = accepted->socket.fd();
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
}
