// Every message of the schema through both codecs: python3-protobuf fills an
// instance of each with every field set and encodes it; our decoder and
// encoder take it back and forth; python then requires the same content and
// the same wire form (packed or not, varint widths, nested messages).

#include "tests/protocol/messages_oracle.hpp"
#include "tests/protocol/messages_registry.hpp"

#include <filesystem>

namespace brisvane::proto::testing {
namespace {

TEST(MessagesAgainstPython, EveryMessageRoundTripsThroughBothCodecs) {
    std::string folder = oracleFile("every_message");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(runOracle("fill-all '" + folder + "'", folder + ".err"), "");

    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".bin") ++files;
    EXPECT_EQ(files, allMessages().size()) << "the generated table and the schema disagree";

    for (const auto& message : allMessages()) {
        std::string base = folder + "/" + std::string(message.name);
        std::string bytes = test_support::readTextFile(base + ".bin");
        auto again = message.reencode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!again) {
            ADD_FAILURE() << message.name
                          << ": our decoder refused python's encoding: " << name(again.error());
            continue;
        }
        writeFile(base + ".ours",
                  std::string_view(reinterpret_cast<const char*>(again->data()), again->size()));
    }
    std::string report = runOracle("compare-all '" + folder + "'", folder + ".report");
    EXPECT_TRUE(report.empty()) << report;
}

} // namespace
} // namespace brisvane::proto::testing
