#include "gameserver/src/net/network.hpp"

#include "tests/support/raw_client.hpp"

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace brisvane::gameserver;

namespace {

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &len), 0);
    return value;
}

} // namespace

// A client that vanishes without closing is noticed by keep-alive probes
// within about a minute: 30 s idle, then 3 probes 10 s apart.
TEST(KeepAliveTest, AcceptedConnectionsProbeAnIdlePeer) {
    auto listener = network::Listener::open("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    brisvane::gameserver::testing::RawClient client(listener->address().port);
    ASSERT_TRUE(client.connected());

    auto accepted = listener->accept();
    ASSERT_TRUE(accepted);
    const int fd = accepted->socket.fd();
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
}
