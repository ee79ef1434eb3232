/*
 * Builds the fixed JSON answers of the account endpoints. Each handler fills an ordered JSON
 * object with retcode, message and data. answer() then writes its text into the response with the
 * JSON content type and turns out-of-memory and serialization failures into errors. Only
 * onVerifyLogin reads the request: it parses the body and takes its token and uid strings through
 * stringOr, keeping the constants otherwise.
 */
#include "dispatch/src/authentication.hpp"

#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace brisvane::dispatch::authentication {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kContentType = "application/json; charset=UTF-8";
constexpr const char* kRiskId = "7b2e9f05d8a3c1e64f70b9d2a85e3c17";
constexpr const char* kAccountToken = "bv";
constexpr const char* kEmail = "player@brisvane.invalid";
constexpr const char* kComboToken = "c3f81e0a7b52d94e6a1f03c8b7d25e9a4f61b0d3";
constexpr const char* kAccountUid = "1001";
constexpr const char* kDefaultUid = "1337";

// Because Json is ordered_json, dump writes keys in the order each handler assigned them, so the
// order of the assignments below is the order on the wire.
Status answer(http::Response& res, const Json& body) {
    try {
        res.setContent(body.dump(), kContentType);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    } catch (const Json::exception&) {
        // Only text that is not valid UTF-8 can fail to be written.
        return fail(Error::InvalidFormat);
    }
    return {};
}

// The answer has room for strings only; any other value falls back to the
// default like an absent key.
std::string stringOr(const Json& object, const char* key, const char* fallback) {
    // Example: for {"uid": 42} the key exists but is no string, so the fallback is returned just
    // as for a missing key.
    auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

} // namespace

Status onRiskyApiCheck(const http::Request&, http::Response& res) {
    Json data = Json::object();
    data["id"] = kRiskId;
    data["action"] = "ACTION_NONE";
    // Assigning nullptr writes a JSON null rather than leaving the key out.
    data["geetest"] = nullptr;
    Json body = Json::object();
    body["retcode"] = 0;
    body["message"] = "OK";
    body["data"] = std::move(data);
    return answer(res, body);
}

Status onShieldLogin(const http::Request&, http::Response& res) {
    Json account = Json::object();
    account["area_code"] = "**";
    account["email"] = kEmail;
    account["country"] = "CN";
    account["is_email_verify"] = "1";
    account["token"] = kAccountToken;
    account["uid"] = kAccountUid;
    Json data = Json::object();
    data["account"] = std::move(account);
    data["device_grant_required"] = false;
    data["reactivate_required"] = false;
    data["realperson_required"] = false;
    data["safe_mobilerequired"] = false;
    Json body = Json::object();
    body["data"] = std::move(data);
    body["message"] = "OK";
    body["retcode"] = 0;
    return answer(res, body);
}

Status onVerifyLogin(const http::Request& req, http::Response& res) {
    std::string token = kAccountToken;
    std::string uid = kDefaultUid;
    // An empty body skips parsing and keeps both defaults. A body that fails to parse returns its
    // error and leaves res untouched. Valid JSON that is not an object, an array say, also keeps
    // the defaults.
    if (!req.body.empty()) {
        auto parsed = json_text::parseOrderedJson(req.body);
        if (!parsed) return fail(parsed.error());
        if (parsed->is_object()) {
            token = stringOr(*parsed, "token", kAccountToken);
            uid = stringOr(*parsed, "uid", kDefaultUid);
        }
    }
    Json account = Json::object();
    account["area_code"] = "**";
    account["country"] = "CN";
    account["is_email_verify"] = "1";
    account["email"] = kEmail;
    account["token"] = std::move(token);
    account["uid"] = std::move(uid);
    Json data = Json::object();
    data["account"] = std::move(account);
    Json body = Json::object();
    body["retcode"] = 0;
    body["message"] = "OK";
    body["data"] = std::move(data);
    return answer(res, body);
}

Status onComboTokenReq(const http::Request&, http::Response& res) {
    Json data = Json::object();
    data["account_type"] = 1;
    data["open_id"] = kDefaultUid;
    data["combo_id"] = kDefaultUid;
    data["combo_token"] = kComboToken;
    data["heartbeat"] = false;
    // The inner data is a string holding JSON text, not a nested object, so dump escapes its
    // quotes.
    data["data"] = "{\"guest\": false}";
    Json body = Json::object();
    body["data"] = std::move(data);
    body["message"] = "OK";
    body["retcode"] = 0;
    return answer(res, body);
}

} // namespace brisvane::dispatch::authentication
