#pragma once

#include "protocol/scene_service.pb.hpp"

#include <cstdint>

namespace brisvane::gameserver::testing {

// The request to use a prop: interaction `interact_id` on the prop entity.
inline proto::InteractPropCsReq interact(std::uint32_t interact_id, std::uint32_t prop_entity_id) {
    proto::InteractPropCsReq request;
    request.interact_id = interact_id;
    request.prop_entity_id = prop_entity_id;
    return request;
}

} // namespace brisvane::gameserver::testing
