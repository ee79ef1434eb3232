/*
 * Wraps the BLAKE3 C hasher. State holds the blake3_hasher so that the header need not include
 * blake3.h, and hash() is the one-shot form of update and finalize.
 */
#include "common/blake3.hpp"

extern "C" {
#include "blake3.h"
}

namespace brisvane {

struct Blake3::State {
    blake3_hasher hasher;
};

Blake3::Blake3() : state_(std::make_unique<State>()) { blake3_hasher_init(&state_->hasher); }
Blake3::~Blake3() = default;

void Blake3::update(std::span<const std::uint8_t> bytes) {
    blake3_hasher_update(&state_->hasher, bytes.data(), bytes.size());
}

void Blake3::update(std::string_view text) {
    blake3_hasher_update(&state_->hasher, text.data(), text.size());
}

// Finalizing reads the hasher without ending it, so more updates may follow, and a later finalize
// covers all the bytes given so far.
std::array<std::uint8_t, 32> Blake3::finalize() const {
    std::array<std::uint8_t, 32> out{};
    blake3_hasher_finalize(&state_->hasher, out.data(), out.size());
    return out;
}

std::array<std::uint8_t, 32> Blake3::hash(std::span<const std::uint8_t> bytes) {
    Blake3 h;
    h.update(bytes);
    return h.finalize();
}

} // namespace brisvane
