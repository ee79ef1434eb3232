#pragma once

#include <string_view>

namespace boost::asio {
class io_context;
}

namespace brisvane::dispatch {

// Runs `ioc` on the calling thread until it stops. A step that throws loses
// its own work, not the thread: one warning line names the threads (`pool`)
// and what was thrown, and the loop goes on. The steps themselves end their
// work on a failure; a line from here means one did not.
void runReportingThrows(boost::asio::io_context& ioc, std::string_view pool) noexcept;

} // namespace brisvane::dispatch
