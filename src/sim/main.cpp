/*
 * Holds the table of subcommands and hands the command line to the one named first. Registrar
 * objects fill the table before main() runs, and the command's return value becomes the exit
 * status.
 */
#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <string>

#include "platform/version/version.h"
#include "sim/sim.h"

namespace sim {
namespace {
struct Entry {
    Command command;
    std::string usage;
};
std::map<std::string, Entry>& commands() {
    // Built on first use, so a Registrar constructed during static initialization finds the table
    // ready whatever the order of the source files.
    static std::map<std::string, Entry> c;
    return c;
}
}  // namespace

Registrar::Registrar(const char* name, Command command, const char* usage) {
    commands()[name] = Entry{command, usage};
}

}  // namespace sim

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("%s\n", version::line("korav-sim").c_str());
        return 0;
    }
    QCoreApplication app(argc, argv);
    auto& cmds = sim::commands();
    if (argc < 2 || !cmds.count(argv[1])) {
        std::fprintf(stderr, "usage: korav-sim COMMAND [ARGS]\n       korav-sim --version\n");
        for (auto& [name, e] : cmds) std::fprintf(stderr, "  %s\n", e.usage.c_str());
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return cmds[argv[1]].command(args);
}
