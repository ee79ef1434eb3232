/*
 * Declares a hasher with a 32-byte output whose C state sits behind a pointer. It cannot be
 * copied, and update may be called any number of times, in either form, before finalize.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace brisvane {

// Plain (unkeyed) BLAKE3 hashing.
class Blake3 {
public:
    Blake3();
    ~Blake3();
    Blake3(const Blake3&) = delete;
    Blake3& operator=(const Blake3&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view text);
    std::array<std::uint8_t, 32> finalize() const;

    static std::array<std::uint8_t, 32> hash(std::span<const std::uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace brisvane
