#include "frame/exports.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "frame/datamodule_library.h"
#include "frame/erro.h"
#include "frame/funcoes.h"
#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"

namespace {

std::mutex g_fabricaMutex;
TFabricaJanela g_fabrica;
TEsperaTrabalhos g_esperaTrabalhos;

// The library's own application, when the host had none at load; freed last by LibExit.
QApplication* g_aplicacao = nullptr;
// The hidden main window DBSync makes for the library; LibExit's last step frees it.
QWidget* g_janelaPrincipal = nullptr;

TFabricaJanela fabricaRegistrada() {
    std::lock_guard lk(g_fabricaMutex);
    return g_fabrica;
}

void IniciaToolkit() {
    if (QCoreApplication::instance()) return;  // the host's application serves the library
    static int argc = 1;
    static char nome[] = "korav_station";
    static char* argv[] = {nome, nullptr};
    g_aplicacao = new QApplication(argc, argv);
}

void FinalizaToolkit() {
    delete g_janelaPrincipal;
    g_janelaPrincipal = nullptr;
    QApplication* propria = g_aplicacao;
    g_aplicacao = nullptr;
    delete propria;  // never the host's application
}

// Seconds of a day count, a value a hair below a whole second counting as that second.
long long Segundos(double dias) {
    return static_cast<long long>(std::floor(dias * 86400.0 + 0.001));
}

}  // namespace

void RegistraJanelaEstacao(TFabricaJanela fabrica) {
    std::lock_guard lk(g_fabricaMutex);
    g_fabrica = std::move(fabrica);
}

void RegistraEsperaTrabalhos(TEsperaTrabalhos espera) {
    std::lock_guard lk(g_fabricaMutex);
    g_esperaTrabalhos = std::move(espera);
}

bool BibliotecaCriouAplicacao() {
    return g_aplicacao != nullptr;
}

bool RelogiosCompativeis(double servidor, double local) {
    const long long limite = 3 * 3600;  // 0.125 day
    return std::llabs(Segundos(servidor) - Segundos(local)) <= limite;
}

void IniciaBiblioteca() {
    IniciaToolkit();
    CriaF_Erro();
    if (!DataModule_Library) DataModule_Library = new TDataModule_Library();
    // The plant's number format ("," decimals unless the settings say otherwise).
    const std::string separador = settings::value("format/decimal_separator", ",");
    if (separador == "." || separador == ",")
        i18n::setNumberFormat({separador[0], separador[0] == ',' ? '.' : ','});
    // The library's short date format is "dd/mm/yyyy": the database layer formats and parses
    // every date without an explicit format that way (db::formatDateTime, db::parseDateTime).
}

extern "C" {

void DBSync(void* /*reservado1*/, void* handle, void* /*reservado2*/) {
    if (!DataModule_Library) throw std::runtime_error("A biblioteca já foi finalizada (LibExit).");
    if (!g_janelaPrincipal) {
        g_janelaPrincipal = new QWidget();
        g_janelaPrincipal->setObjectName("Application");
        g_janelaPrincipal->setAttribute(Qt::WA_QuitOnClose, false);
    }
    // Reads the global at every error, so an error after LibExit goes to the log, not to a
    // freed dialog.
    ui::setExceptionHandler([](QObject* sender, const std::exception& e) {
        if (F_Erro)
            F_Erro->Translate(sender, e);
        else
            qWarning("%s", e.what());
    });
    DataModule_Library->AdotaConexao(handle);
}

void Ex_F_ProducaoAutomatizada(void* /*reservado*/, unsigned char modal) {
    TFabricaJanela fabrica = fabricaRegistrada();
    if (!fabrica)
        throw std::runtime_error("A janela da estação não está registrada na biblioteca.");
    if (modal) {
        // A modal window lives exactly as long as this call, whatever happens in it.
        std::unique_ptr<QDialog> janela(fabrica());
        janela->setAttribute(Qt::WA_DeleteOnClose, false);
        if (!RelogiosCompativeis(DataServidor(), db::nowLocal())) {
            ui::warning("Data/hora do servidor é muito diferente do computador local.");
            return;
        }
        ui::execModal(*janela);
        return;
    }
    QDialog* janela = fabrica();
    janela->setAttribute(Qt::WA_DeleteOnClose, true);  // its close step stops the reading thread
    janela->show();
}

void LibExit() {
    TEsperaTrabalhos espera;
    {
        std::lock_guard lk(g_fabricaMutex);
        espera = g_esperaTrabalhos;
    }
    if (espera) espera();
    LiberaF_Erro();
    TDataModule_Library* dm = DataModule_Library;
    DataModule_Library = nullptr;
    delete dm;
    ui::setExceptionHandler({});
    FinalizaToolkit();
}

}  // extern "C"
