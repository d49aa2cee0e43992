// Process services of the platform layer: the identity of the running process.
#pragma once

namespace platform {

// The id of the running process.
int CurrentProcessId();

}  // namespace platform
