#pragma once

#include <memory>

#include "deep_links.h"
#include "webview_framework/service.h"

namespace deep_link {

// Takes the process's own command line at set-up and answers "deep-link|get-current" with the links
// that wait for the page. The same `links` take what a second launch forwards (the single-instance
// service hands them over).
std::unique_ptr<framework::Service> make_deep_link_service(std::shared_ptr<DeepLinks> links);

}  // namespace deep_link
