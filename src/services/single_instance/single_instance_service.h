#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "webview_framework/service.h"

namespace framework {
class Application;
}

namespace single_instance {

// Runs on the bus connection's thread for every launch that found this instance running.
using SecondInstanceCallback =
    std::function<void(framework::Application&, const std::vector<std::string>& argv, const std::string& cwd)>;
// Takes a second launch's command line before the callback runs (the deep links read it).
using ArgumentIntake = std::function<void(const std::vector<std::string>& argv)>;

// Claims the application's well-known name on the session bus at set-up. A launch that finds the
// name taken hands its command line and working folder to the owner and ends with status 0, before
// any later service is set up; without a session bus every launch runs on its own.
std::unique_ptr<framework::Service> make_single_instance_service(SecondInstanceCallback on_second_instance,
                                                                 ArgumentIntake intake);

}  // namespace single_instance
