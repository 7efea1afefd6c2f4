#pragma once

namespace helper {

// Raises the soft limit of open descriptors to the hard limit, as desktop programs do: every
// open file, watch, request and connection of the services costs one, and the distributions'
// soft default (1024) is far below what a long-running tray program may need.
void raise_descriptor_limit();

}  // namespace helper
