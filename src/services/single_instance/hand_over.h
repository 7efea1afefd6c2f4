#pragma once

#include <string>

#include "bus_names.h"

namespace single_instance {

// A second launch's one call to the running instance: this process's command line and working
// folder. Every failure is ignored; the launch ends either way.
void hand_over(const std::string& bus_address, const BusNames& names);

}  // namespace single_instance
