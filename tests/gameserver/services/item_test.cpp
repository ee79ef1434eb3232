#include "protocol/item_service.pb.hpp"
#include "protocol/lineup.pb.hpp"
#include "tests/support/direct_client.hpp"
#include "tests/support/session_steps.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::gameserver::testing;
using protocol::CmdID;

namespace {

using Stacks = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Stacks materials(const proto::GetBagScRsp& bag) {
    Stacks out;
    for (const auto& m : bag.material_list) {
        EXPECT_EQ(m.expire_time, 0u);
        out.emplace_back(m.tid, m.num);
    }
    return out;
}

proto::UseItemScRsp use(DirectClient& client, std::uint32_t id, std::uint32_t count,
                        Stacks* bag = nullptr) {
    proto::UseItemCsReq request;
    request.use_item_id = id;
    request.use_item_count = count;
    EXPECT_TRUE(client.send(request));
    if (bag) *bag = materials(client.receive<proto::GetBagScRsp>());
    EXPECT_TRUE(client.receive<proto::SyncLineupNotify>().lineup);
    return client.receive<proto::UseItemScRsp>();
}

// Without a player: 100 of every default item, and no use succeeds.
TEST(ItemServiceTest, WithoutALogin) {
    DirectServer server;
    DirectClient client(server);
    client.sendRaw(CmdID::CmdGetBagCsReq);
    EXPECT_EQ(materials(client.receive<proto::GetBagScRsp>()),
              (Stacks{{1, 100}, {2, 100}, {211, 100}, {212, 100}}));
    auto answer = use(client, 1, 1);
    EXPECT_EQ(answer.retcode, 1u);
    EXPECT_TRUE(client.quiet());
}

// The sample defaults hold 1 x100, 2 x50000, 211 x20 and 212 x10.
TEST(ItemServiceTest, UsesAndTheirBags) {
    DirectServer server;
    DirectClient client(server);
    login(client);
    Stacks bag;
    // A count of 0 succeeds without change, with the bag.
    EXPECT_EQ(use(client, 4242, 0, &bag).retcode, 0u);
    EXPECT_EQ(bag, (Stacks{{1, 100}, {2, 50000}, {211, 20}, {212, 10}}));
    // The last of a stack: the inventory's last stack takes its place.
    EXPECT_EQ(use(client, 1, 100, &bag).retcode, 0u);
    EXPECT_EQ(bag, (Stacks{{212, 10}, {2, 50000}, {211, 20}}));
    // Too many, or an item not held: no bag, nothing changes.
    auto too_many = use(client, 211, 21);
    EXPECT_EQ(too_many.retcode, 1u);
    EXPECT_EQ(too_many.use_item_count, 21u);
    EXPECT_EQ(too_many.use_item_id, 211u);
    EXPECT_EQ(use(client, 1, 1).retcode, 1u);
    client.sendRaw(CmdID::CmdGetBagCsReq);
    EXPECT_EQ(materials(client.receive<proto::GetBagScRsp>()),
              (Stacks{{212, 10}, {2, 50000}, {211, 20}}));
}

} // namespace
