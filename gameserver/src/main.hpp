#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace brisvane::gameserver {

struct Options {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 23301;
    std::filesystem::path workdir = ".";
};

// The game-server thread's entry: builds the game data, then serves clients
// one after another until it stops; logs how it ended. Never throws.
void runGameserver(const Options& options);

} // namespace brisvane::gameserver
