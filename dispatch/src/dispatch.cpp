/*
 * Answers the two dispatch routes, each with a protobuf message encoded to bytes and then to
 * base64 text as the whole body. onQueryDispatch answers at once with a single region whose
 * dispatch URL is the local query_gateway route. onQueryGateway decodes version and dispatch_seed
 * from the request target and hands them to the HotfixFetcher. It answers later through reply,
 * from the fetcher's callback, with the found URLs or the unsupported marker in each URL field.
 */
#include "dispatch/src/dispatch.hpp"

#include "common/base64.hpp"
#include "common/log.hpp"
#include "dispatch/src/hotfix_fetcher.hpp"
#include "protocol/dispatch.pb.hpp"

#include <new>
#include <optional>

namespace brisvane::dispatch {
namespace {

constexpr std::string_view kUnsupported = "UNSUPPORTED_VERSION";

// Accepts either letter case; -1 marks a character that is not a hexadecimal digit.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a blank and every "%" must start two hexadecimal
// digits.
Result<std::string> formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A '%' needs itself plus two more characters: in "a%4" the '%' is at i = 1 and 3 - 1
            // = 2 < 3, so it fails.
            if (text.size() - i < 3) return fail(Error::InvalidEscapeSequence);
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return fail(Error::InvalidEscapeSequence);
            // Example: "%2F" gives 2 * 16 + 15 = 47, a '/'; i += 2 skips the two digits and the
            // loop's ++i moves past them.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct GatewayQuery {
    std::optional<std::string> version;
    std::optional<std::string> dispatch_seed;
};

// The query is decoded here rather than by the HTTP server, which would pass
// a malformed escape on silently.
Result<GatewayQuery> parseGatewayQuery(std::string_view target) {
    GatewayQuery q;
    std::size_t mark = target.find('?');
    // With no '?' both fields stay empty and the caller goes on to look up an empty version.
    if (mark == std::string_view::npos) return q;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pairs from "&&" or a trailing '&' are skipped.
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        // A pair without '=' is all key with an empty value. A bad escape in any pair, even one
        // whose key is unused, fails the whole query.
        auto key = formDecode(pair.substr(0, eq));
        if (!key) return fail(key.error());
        auto value =
            formDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
        if (!value) return fail(value.error());
        // The first occurrence of a parameter counts.
        if (*key == "version" && !q.version) q.version = std::move(*value);
        if (*key == "dispatch_seed" && !q.dispatch_seed) q.dispatch_seed = std::move(*value);
    }
    return q;
}

std::string bytesToText(const proto::Buffer& buffer) {
    return base64::encode(
        std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

// The answer carries no content type; the server leaves the header out.
void setBase64Body(http::Response& res, std::string text) {
    res.body = std::move(text);
}

} // namespace

Status onQueryDispatch(const http::Request&, http::Response& res) {
    proto::RegionInfo region;
    region.name = "Brisvane";
    region.title = "Brisvane";
    region.dispatch_url = "http://127.0.0.1:21000/query_gateway";
    region.env_type = "9";
    region.display_name = "Brisvane";
    proto::Dispatch answer;
    answer.region_list.push_back(std::move(region));
    proto::Buffer buffer;
    proto::encode(answer, buffer);
    setBase64Body(res, bytesToText(buffer));
    return {};
}

namespace {

// The gateway answer for `found` (or the unsupported one), with its log
// lines.
http::Response gatewayAnswer(const std::string& version, std::optional<HotfixInfo> found) {
    proto::GateServer answer;
    answer.ip = "127.0.0.1";
    answer.port = 23301;
    if (found) {
        // The URLs are logged before they are moved out of found, which would leave them empty.
        log::infof("Hotfix for {}:", log::escaped(version));
        log::infof("  Asset Bundle: {}", log::escaped(found->asset_bundle_url));
        log::infof("  Ex Resource: {}", log::escaped(found->ex_resource_url));
        log::infof("  Lua: {}", log::escaped(found->lua_url));
        answer.asset_bundle_url = std::move(found->asset_bundle_url);
        answer.ex_resource_url = std::move(found->ex_resource_url);
        answer.lua_url = std::move(found->lua_url);
    } else {
        log::errorf("No suitable hotfix found for version: {}. Please check your client version",
                    log::escaped(version));
        // Without a hotfix the answer still goes out, with the marker in all three URL fields
        // instead of an error.
        answer.asset_bundle_url = kUnsupported;
        answer.ex_resource_url = kUnsupported;
        answer.lua_url = kUnsupported;
    }
    answer.data_use_asset_boundle = true;
    answer.res_use_asset_boundle = true;
    answer.use_tcp = true;

    proto::Buffer buffer;
    proto::encode(answer, buffer);
    http::Response res;
    setBase64Body(res, bytesToText(buffer));
    return res;
}

// Answers through `reply`, turning running out of memory into the failed
// answer rather than a lost connection.
void answerGateway(const RouteReply& reply, const std::string& version,
                   std::optional<HotfixInfo> found) {
    http::Response res;
    try {
        // Building into a local first means a bad_alloc while building becomes a single reply with
        // OutOfMemory and an empty response instead of escaping.
        res = gatewayAnswer(version, std::move(found));
    } catch (const std::bad_alloc&) {
        return reply(fail(Error::OutOfMemory), {});
    }
    reply({}, std::move(res));
}

} // namespace

void onQueryGateway(HotfixFetcher& fetcher, const http::Request& req, RouteReply reply) {
    auto query = parseGatewayQuery(req.target);
    // A malformed escape replies with the decoding error, which becomes the 500 answer, and the
    // fetcher is never asked.
    if (!query) return reply(fail(query.error()), {});
    std::string version = query->version.value_or("");
    std::string seed = query->dispatch_seed.value_or("");
    // version is copied into the callback because the log lines and answer need it after this
    // function has returned. The seed is moved since only the fetcher uses it.
    fetcher.find(version, std::move(seed),
                 [version, reply = std::move(reply)](std::optional<HotfixInfo> found) {
                     answerGateway(reply, version, std::move(found));
                 });
}

} // namespace brisvane::dispatch
