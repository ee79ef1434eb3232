// libFuzzer target over every request decoder: the first byte picks the
// message, the rest is its body. A decode may succeed or fail with
// NotEnoughData or InvalidInput; anything else, a crash or a leak is a find.

#include "protocol/src/request_table.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoders = brisvane::proto::requestDecoders();
    if (decoders.empty() || size == 0) return 0;
    const auto& decoder = decoders[data[0] % decoders.size()];
    brisvane::Status s = decoder.decode(std::span<const std::uint8_t>(data + 1, size - 1));
    if (!s && s.error() != brisvane::Error::NotEnoughData &&
        s.error() != brisvane::Error::InvalidInput)
        std::abort();
    return 0;
}
