#pragma once

namespace brevants::testing {

// Makes a speech device and a sound player that play nothing, as on a machine without audio
// output (every utterance fails, no sound counts as played), the process's devices: no test
// reaches the real speech or sound device unless it installs them itself. The test mains call it
// first; a test's own fakes go over them and give them back.
void installMuteDevices();

}  // namespace brevants::testing
