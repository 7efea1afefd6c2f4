#pragma once

namespace framework {

class Bridge;

// The event service's listen and the resource service's close, which belong to the bridge itself.
void register_builtin_commands(Bridge& bridge);

}  // namespace framework
