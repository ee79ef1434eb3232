#pragma once

#include "common/error.hpp"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace brisvane::dispatch::authentication {

// The account endpoints answer fixed records of one logged-in account; no
// credential is stored or checked.
Status onRiskyApiCheck(const httplib::Request& req, httplib::Response& res);
Status onShieldLogin(const httplib::Request& req, httplib::Response& res);
// Echoes the "token" and "uid" strings of the JSON body; a body that is not
// JSON (or repeats a key) is an error.
Status onVerifyLogin(const httplib::Request& req, httplib::Response& res);
Status onComboTokenReq(const httplib::Request& req, httplib::Response& res);

} // namespace brisvane::dispatch::authentication
