#pragma once
// korav-sim: the world outside the plant PC (conveyor suppliers' systems, scales, pre-label
// readers, label printers). Each peer lives in its own sim_*.cpp and registers a subcommand.
#include <string>
#include <vector>

namespace sim {

using Command = int (*)(const std::vector<std::string>& args);

struct Registrar {
    Registrar(const char* name, Command command, const char* usage);
};

}  // namespace sim
