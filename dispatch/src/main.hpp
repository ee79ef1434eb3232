#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace brisvane::dispatch {

struct Options {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 21000;
    std::filesystem::path workdir = ".";
};

// The dispatch thread's entry: runs the HTTP dispatch service until it stops;
// logs how it ended. Never throws.
void runDispatch(const Options& options);

} // namespace brisvane::dispatch
