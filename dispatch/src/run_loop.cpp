/*
 * Runs an Asio io_context on the calling thread, calling run() again after each exception that
 * escapes a handler, and logs each such exception once by its demangled type name and, when there
 * is one, its message.
 */
#include "dispatch/src/run_loop.hpp"

#include "common/log.hpp"

#include <boost/asio/io_context.hpp>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace brisvane::dispatch {
namespace {

// Called inside a catch block: names the exception being handled by its
// type and, for a standard exception, its message.
void reportThrow(std::string_view pool, const char* what) noexcept {
    // The ABI hook gives the type of the exception being handled, so any thrown type is named, not
    // only std::exception.
    const std::type_info* type = abi::__cxa_current_exception_type();
    const char* mangled = type != nullptr ? type->name() : "an unknown type";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    const std::string_view type_name = demangled ? demangled.get() : mangled;
    // The message is left out when absent or when it equals the type name.
    if (what != nullptr && type_name != what)
        log::warningf("[Dispatch] {} thread dropped a step that threw {}: {}", pool, type_name,
                      log::escaped(what));
    else
        log::warningf("[Dispatch] {} thread dropped a step that threw {}", pool, type_name);
}

} // namespace

void runReportingThrows(boost::asio::io_context& ioc, std::string_view pool) noexcept {
    for (;;) {
        try {
            // run() returns normally only when the context stops or runs out of work; a throw
            // skips this return and the loop calls run() again.
            ioc.run();
            return;
        } catch (const std::exception& e) {
            reportThrow(pool, e.what());
        } catch (...) {
            reportThrow(pool, nullptr);
        }
    }
}

} // namespace brisvane::dispatch
