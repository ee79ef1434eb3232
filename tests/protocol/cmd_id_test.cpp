/*
 * Checks the generated command-id table: the name lookup over the whole 16-bit range, the
 * enumerator values, the reverse lookup by name and the text form. The first test sweeps every
 * value, counts named ids by the ending of their name, pairs request and response names by stem,
 * and hashes a "value name" listing with BLAKE3 so any change to one entry shows up. The other
 * tests pin single values, check that cmdByName reverses cmdName and refuses near-miss names, and
 * require cmdText, fmt formatting and appendCmdText to produce the same text.
 */
#include "protocol/src/cmd_id.hpp"

#include "common/blake3.hpp"
#include "common/hex.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

using namespace brisvane;
using protocol::CmdID;

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Order matters: "ScNotify" and "CsNotify" also end in "Notify", so they must be tested before it.
// A name of 14 characters made of "Cmd" and eleven capitals, such as "CmdBIHJPPJHOHH", counts as
// "scrambled"; anything else is "other".
std::string kindOf(std::string_view name) {
    if (endsWith(name, "CsReq")) return "CsReq";
    if (endsWith(name, "ScRsp")) return "ScRsp";
    if (endsWith(name, "ScNotify")) return "ScNotify";
    if (endsWith(name, "CsNotify")) return "CsNotify";
    if (endsWith(name, "Notify")) return "Notify";
    if (name.size() == 14 && name.starts_with("Cmd")) {
        bool capitals = true;
        for (char c : name.substr(3))
            capitals = capitals && c >= 'A' && c <= 'Z';
        if (capitals) return "scrambled";
    }
    return "other";
}

} // namespace

TEST(CmdIdTest, NamedValuesMatchTheCommandIdList) {
    std::size_t named = 0;
    // lowest starts above every 16-bit value, so the first named id always replaces it.
    std::uint32_t lowest = 65536, highest = 0;
    std::map<std::string, int> by_kind;
    std::set<std::string> requests, responses;
    std::string listing; // "value name\n" per named id, in value order
    // The counter is 32-bit so it can step past 65535 and end the loop; a 16-bit counter would
    // wrap to 0 and loop forever.
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        auto n = protocol::cmdName(static_cast<std::uint16_t>(v));
        if (!n) continue;
        ++named;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        ++by_kind[kindOf(*n)];
        // Cutting five characters gives a stem only for the five-letter endings CsReq and ScRsp,
        // and only those names are inserted below.
        std::string stem(n->substr(0, n->size() - 5));
        if (endsWith(*n, "CsReq")) requests.insert(stem);
        if (endsWith(*n, "ScRsp")) responses.insert(stem);
        listing += fmt::format("{} {}\n", v, *n);
    }
    EXPECT_EQ(named, 2112u);
    EXPECT_EQ(protocol::kNamedCmdCount, 2112u);
    EXPECT_EQ(lowest, 3u);
    EXPECT_EQ(highest, 30198u);
    EXPECT_EQ(by_kind, (std::map<std::string, int>{{"CsReq", 410},
                                                   {"ScRsp", 441},
                                                   {"ScNotify", 96},
                                                   {"CsNotify", 2},
                                                   {"Notify", 35},
                                                   {"scrambled", 1128}}));
    // paired counts stems that have both a request and a response. With 410 requests, 409 paired
    // means one request has no response; 441 responses minus 409 leaves the 32 responses without a
    // request.
    std::size_t paired = 0;
    for (const auto& r : requests)
        paired += responses.count(r);
    EXPECT_EQ(paired, 409u);
    EXPECT_EQ(responses.size() - paired, 32u);

    // Digest of the command-id list written as "value name\n" lines, so that an
    // edit of any single entry is caught.
    auto digest =
        Blake3::hash({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()});
    // The digest covers value, name, order and count at once, so adding, dropping, renaming or
    // renumbering any entry changes it.
    EXPECT_EQ(hex::encode(digest),
              "c3e644df88bed6684b36dc6a8d1fa71d8d85f4fe81503396d988830a30be1c61");
}

TEST(CmdIdTest, EnumeratorsCarryTheirValues) {
    EXPECT_EQ(std::to_underlying(CmdID::CmdPlayerLoginCsReq), 47);
    EXPECT_EQ(std::to_underlying(CmdID::CmdPlayerLoginScRsp), 9);
    EXPECT_EQ(std::to_underlying(CmdID::CmdSetPlayerInfoCsReq), 3);
    EXPECT_EQ(std::to_underlying(CmdID::CmdBIHJPPJHOHH), 30198);
    EXPECT_EQ(protocol::cmdName(CmdID::CmdSyncLineupNotify), "CmdSyncLineupNotify");
    EXPECT_EQ(protocol::cmdName(CmdID::CmdRebattleByClientCsNotify), "CmdRebattleByClientCsNotify");
}

TEST(CmdIdTest, NameLookupRoundTripsForEveryValue) {
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        auto n = protocol::cmdName(static_cast<std::uint16_t>(v));
        if (!n) continue;
        auto back = protocol::cmdByName(*n);
        ASSERT_TRUE(back.has_value()) << *n;
        EXPECT_EQ(std::to_underlying(*back), v) << *n;
    }
    // Near misses: empty, the prefix alone, a missing ending, wrong case, a trailing space, an
    // extra character, a well-formed but unlisted scrambled-shaped name, and the full text form
    // instead of the bare name.
    for (std::string_view unknown :
         {"", "Cmd", "CmdPlayerLogin", "cmdPlayerLoginCsReq", "CmdPlayerLoginCsReq ",
          "CmdPlayerLoginCsReqX", "CmdAAAAAAAAAAA", "root.CmdID.CmdPlayerLoginCsReq"}) {
        EXPECT_FALSE(protocol::cmdByName(unknown).has_value()) << unknown;
    }
    // The ends of the sorted name table.
    EXPECT_EQ(protocol::cmdByName("CmdAACAGDMNDIA"), CmdID{6003});
    EXPECT_EQ(protocol::cmdByName("CmdWorldUnlockScRsp"), CmdID{7626});
}

TEST(CmdIdTest, TextForm) {
    struct Case {
        std::uint16_t id;
        const char* text;
    } cases[] = {
        {0, "root.CmdID(0)"},
        {1, "root.CmdID(1)"},
        {2, "root.CmdID(2)"},
        {8, "root.CmdID(8)"},
        {12, "root.CmdID(12)"},
        {9261, "root.CmdID(9261)"},
        {30199, "root.CmdID(30199)"},
        {65535, "root.CmdID(65535)"},
        {3, "root.CmdID.CmdSetPlayerInfoCsReq"},
        {9, "root.CmdID.CmdPlayerLoginScRsp"},
        {47, "root.CmdID.CmdPlayerLoginCsReq"},
        {30198, "root.CmdID.CmdBIHJPPJHOHH"},
    };
    // Named ids print as "root.CmdID." followed by the name, and unnamed ones print the number in
    // parentheses. appendCmdText must keep the text already in line and add to its end.
    for (const auto& c : cases) {
        CmdID id{c.id};
        EXPECT_EQ(protocol::cmdText(id), c.text);
        EXPECT_EQ(fmt::format("{}", id), c.text);
        std::string line = "packet ";
        protocol::appendCmdText(line, id);
        EXPECT_EQ(line, std::string("packet ") + c.text);
    }
}
