#include "platform/settings/paths.h"

#include <link.h>

#include <QFileInfo>

#include "platform/settings/settings.h"

namespace paths {
namespace {

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string folderOf(const std::string& file) {
    return file.empty() ? std::string() : QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
}

std::string executableFolder() {
    QFileInfo self("/proc/self/exe");
    return self.symLinkTarget().isEmpty() ? std::string() : folderOf(self.symLinkTarget().toStdString());
}

// The installation prefix this file sits in (ROOT/usr): from the running file's folder when it is
// the programs' or the plug-in's folder, else the prefix it was built for.
std::string prefix() {
    const std::string folder = folderOf(moduleFile());
    for (const std::string rel : {KORAV_BINDIR, KORAV_PLUGINDIR})
        if (endsWith(folder, "/" + rel)) return folder.substr(0, folder.size() - rel.size() - 1);
    return KORAV_PREFIX;
}

// ROOT of a tree unpacked away from "/", "" for a normal installation.
std::string root() {
    const std::string p = prefix();
    const std::string built = KORAV_PREFIX;
    return endsWith(p, built) ? p.substr(0, p.size() - built.size()) : std::string();
}

}  // namespace

std::string moduleFile() {
    // The loaded object holding this code: the program itself has no name of its own in the
    // loader's list (dladdr would give argv[0], relative to wherever it was started from).
    struct Busca {
        ElfW(Addr) endereco;
        bool achou = false;
        std::string nome;
    } busca{reinterpret_cast<ElfW(Addr)>(&moduleFile), false, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* dados) {
            auto* b = static_cast<Busca*>(dados);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& seg = info->dlpi_phdr[i];
                if (seg.p_type != PT_LOAD) continue;
                const ElfW(Addr) inicio = info->dlpi_addr + seg.p_vaddr;
                if (b->endereco >= inicio && b->endereco < inicio + seg.p_memsz) {
                    b->achou = true;
                    b->nome = info->dlpi_name ? info->dlpi_name : "";
                    return 1;
                }
            }
            return 0;
        },
        &busca);
    if (!busca.achou) return std::string();
    const QString nome = busca.nome.empty() ? QString("/proc/self/exe") : QString::fromLocal8Bit(busca.nome.c_str());
    return QFileInfo(nome).canonicalFilePath().toStdString();
}

bool installed() {
    const std::string file = moduleFile();
    return !file.empty() && file.rfind(std::string(KORAV_BUILD_TREE) + "/", 0) != 0;
}

std::string defaultSettingsFile() {
    if (installed()) return root() + KORAV_SYSCONFDIR + "/korav/korav.ini";
    const std::string dir = executableFolder();
    return dir.empty() ? std::string() : dir + "/korav.ini";
}

std::string pluginFolder() {
    return installed() ? prefix() + "/" + KORAV_PLUGINDIR : executableFolder();
}

std::vector<std::string> otherPluginFolders() {
    std::vector<std::string> out;
    auto add = [&](const std::string& f) {
        if (f.empty() || f == pluginFolder()) return;
        for (const auto& o : out)
            if (o == f) return;
        out.push_back(f);
    };
    // A build tree beside an installed package is a developer's machine, not a second version.
    if (!installed()) return out;
    add(executableFolder());
    add(std::string("/usr/local/") + KORAV_PLUGINDIR);
    add("/usr/local/lib/korav");
    return out;
}

std::string opcFolder() {
    const std::string set = settings::value("opc/folder");
    if (!set.empty()) return set;
    return installed() ? pluginFolder() + "/opc" : executableFolder();
}

std::string logFolder() {
    const std::string set = settings::value("log/folder");
    if (!set.empty()) return set;
    return installed() ? root() + KORAV_LOCALSTATEDIR + "/log/korav" : std::string();
}

std::string stateFolder() {
    return installed() ? root() + KORAV_LOCALSTATEDIR + "/lib/korav" : std::string();
}

}  // namespace paths
