#pragma once

#include "protocol/scene.pb.hpp"
#include "protocol/scene_service.pb.hpp"

#include <cstdint>
#include <vector>

namespace brisvane::gameserver::testing {

// The request to use a prop: interaction `interact_id` on the prop entity.
inline proto::InteractPropCsReq interact(std::uint32_t interact_id, std::uint32_t prop_entity_id) {
    proto::InteractPropCsReq request;
    request.interact_id = interact_id;
    request.prop_entity_id = prop_entity_id;
    return request;
}

// The scene's entity groups by id, in the order the scene lists them.
inline std::vector<std::uint32_t> groupIds(const proto::SceneInfo& scene) {
    std::vector<std::uint32_t> out;
    for (const auto& g : scene.entity_group_list)
        out.push_back(g.group_id);
    return out;
}

// The entities' ids, in the order listed.
inline std::vector<std::uint32_t> entityIds(const std::vector<proto::SceneEntityInfo>& entities) {
    std::vector<std::uint32_t> out;
    for (const auto& e : entities)
        out.push_back(e.entity_id);
    return out;
}

} // namespace brisvane::gameserver::testing
