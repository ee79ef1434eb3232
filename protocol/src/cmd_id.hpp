#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brisvane::protocol {

// The 16-bit command id of a frame. The enumeration is open: every value from
// 0 to 65535 is a valid id (e.g. `CmdID{12}`), named or not; a frame is never
// rejected for carrying an id without a name.
enum class CmdID : std::uint16_t {
#define BRISVANE_CMD(value, name) name = value,
#include "protocol/src/cmd_id_list.inc"
#undef BRISVANE_CMD
};

// How many ids carry a name.
inline constexpr std::size_t kNamedCmdCount = 0
#define BRISVANE_CMD(value, name) +1
#include "protocol/src/cmd_id_list.inc"
#undef BRISVANE_CMD
    ;

// The id's name (e.g. "CmdPlayerLoginCsReq"), or none for an unnamed id.
std::optional<std::string_view> cmdName(std::uint16_t id) noexcept;
inline std::optional<std::string_view> cmdName(CmdID id) noexcept {
    return cmdName(std::to_underlying(id));
}

// The id that carries exactly this name, or none.
std::optional<CmdID> cmdByName(std::string_view name) noexcept;

// The form logs show: "root.CmdID.<name>", or "root.CmdID(<decimal>)" for an
// id without a name.
void appendCmdText(std::string& out, CmdID id);
std::string cmdText(CmdID id);

} // namespace brisvane::protocol

// `fmt::format("{}", id)` gives the same text as cmdText(id).
template <> struct fmt::formatter<brisvane::protocol::CmdID> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(brisvane::protocol::CmdID id, FormatContext& ctx) const {
        if (auto n = brisvane::protocol::cmdName(id)) {
            return fmt::format_to(ctx.out(), "root.CmdID.{}", *n);
        }
        return fmt::format_to(ctx.out(), "root.CmdID({})", std::to_underlying(id));
    }
};
