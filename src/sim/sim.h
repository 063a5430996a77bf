#pragma once
// korav-sim: the world outside the plant PC (conveyor suppliers' systems, scales, pre-label
// readers, label printers). Each peer lives in its own sim_*.cpp and registers a subcommand.
#include <functional>
#include <map>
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

// Where the value of one command-line option goes; throws on a value that is not a number.
using OptionValue = std::function<void(const std::string&)>;
inline OptionValue text(std::string& to) {
    return [&to](const std::string& v) { to = v; };
}
inline OptionValue whole(int& to) {
    return [&to](const std::string& v) { to = std::stoi(v); };
}
inline OptionValue real(double& to) {
    return [&to](const std::string& v) { to = std::stod(v); };
}

// Options that take a value, each once or more, and the other arguments kept in order; false on
// an unknown option, a missing value or a bad number.
inline bool parseOptions(const std::vector<std::string>& args,
                         const std::map<std::string, OptionValue>& options,
                         std::vector<std::string>& rest) {
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a.rfind("--", 0) != 0) {
                rest.push_back(a);
                continue;
            }
            auto option = options.find(a);
            if (option == options.end() || i + 1 >= args.size()) return false;
            option->second(args[++i]);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace sim
