#pragma once
// korav-sim: the world outside the plant PC (conveyor suppliers' systems, scales, pre-label
// readers, label printers). Each peer lives in its own sim_*.cpp and registers a subcommand.
#include <string>
#include <vector>

namespace sim {

using Command = int (*)(const std::vector<std::string>& args);

// A number left-filled with "0" to the width, as the conveyors' fixed-width fields carry it.
inline std::string padded(long long number, size_t width) {
    std::string s = std::to_string(number);
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

struct Registrar {
    Registrar(const char* name, Command command, const char* usage);
};

}  // namespace sim
