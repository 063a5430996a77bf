// Two files of the station loaded into one process (the ERP's program loaded one copy, then
// another): the second names the first in the log.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(SegundaCopia, ASecondPluginLoadedInTheProcessNamesTheFirst) {
    namespace fs = std::filesystem;
    char modelo[] = "/tmp/korav-copia.XXXXXX";
    ASSERT_NE(mkdtemp(modelo), nullptr);
    const fs::path pasta = modelo;
    const std::string primeira = fs::canonical(KORAV_PLUGIN).string();
    const std::string segunda = (pasta / "libkorav_station.so").string();
    fs::copy_file(primeira, segunda);

    int saida[2];
    ASSERT_EQ(pipe(saida), 0);
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        dup2(saida[1], STDERR_FILENO);
        close(saida[0]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const bool ok = dlopen(primeira.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) &&
                        dlopen(segunda.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // Each copy keeps its own globals: the process ends here without unwinding them.
        _exit(ok ? 0 : 3);
    }
    close(saida[1]);
    std::string texto;
    char buf[4096];
    for (ssize_t n; (n = read(saida[0], buf, sizeof buf)) > 0;) texto.append(buf, size_t(n));
    close(saida[0]);
    int estado = 0;
    waitpid(filho, &estado, 0);
    fs::remove_all(pasta);
    ASSERT_TRUE(WIFEXITED(estado)) << texto;
    EXPECT_EQ(WEXITSTATUS(estado), 0) << texto;
    EXPECT_NE(texto.find("a second plug-in " + primeira + " is already loaded in this process"),
              std::string::npos)
        << texto;
}

}  // namespace
