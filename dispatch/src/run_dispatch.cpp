#include "dispatch/src/run_dispatch.hpp"

#include "common/log.hpp"
#include "dispatch/src/open_file_limit.hpp"

#include <new>

namespace brisvane::dispatch {

void runDispatch(const Options& options) {
    // Every connection, slow ones too, takes a descriptor; the usual soft
    // limit of 1024 lets about a thousand idle clients starve everyone else.
    if (auto raised = raiseOpenFileLimit(); !raised)
        log::warningf("[Dispatch] could not raise the open-file limit: error.{}",
                      name(raised.error()));
    Status result;
    try {
        Server server(options);
        log::infof("Dispatch is listening at localhost:{}", options.port);
        auto port = server.bind();
        result = port ? server.serve() : Status(fail(port.error()));
    } catch (const std::bad_alloc&) {
        result = fail(Error::OutOfMemory);
    } catch (...) {
        result = fail(Error::Unexpected);
    }
    if (result)
        log::info("\x1b[36m[Dispatch]\x1b[0m stopped gracefully");
    else
        log::errorf("\x1b[36m[Dispatch]\x1b[0m exited with error: {}", name(result.error()));
}

} // namespace brisvane::dispatch
