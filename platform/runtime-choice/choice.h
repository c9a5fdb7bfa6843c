#pragma once

// Which Bluetooth runtime a program uses, chosen when it starts: the
// simulator when VELNOR_SIM_BT_WORLD names a world file (tests, the demo),
// otherwise bluetoothd over the system bus. Linked into a program as objects, this
// layer is the program's CurrentRuntime().
namespace velnor::runtime_choice {

enum class Backend { Simulator, Bluez };

// The choice the environment makes.
Backend FromEnvironment();

// The backend in use; tests that run one suite on both switch between them.
Backend Current();
void Use(Backend backend);

}  // namespace velnor::runtime_choice
