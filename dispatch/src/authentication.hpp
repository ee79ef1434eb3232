#pragma once

#include "common/error.hpp"
#include "dispatch/src/http.hpp"

namespace brisvane::dispatch::authentication {

// The account endpoints answer fixed records of one logged-in account; no
// credential is stored or checked.
Status onRiskyApiCheck(const http::Request& req, http::Response& res);
Status onShieldLogin(const http::Request& req, http::Response& res);
// Echoes the "token" and "uid" strings of the JSON body; a body that is not
// JSON (or repeats a key) is an error.
Status onVerifyLogin(const http::Request& req, http::Response& res);
Status onComboTokenReq(const http::Request& req, http::Response& res);

} // namespace brisvane::dispatch::authentication
