// The simulator's runtime, compiled once more under the name SimulatorRuntime
// so that the choice in choice.cpp can be the program's CurrentRuntime. The
// simulator's own copy in its library is then never linked.
#define CurrentRuntime SimulatorRuntime
#include "platform/winrt-sim/runtime.cpp"
