#pragma once
// The library's entry points for the ERP's desktop program (the host) and its lifecycle: what is
// created when the library is loaded, the hand-over of the host's connection, the station window
// and the clean-up before unloading.
//
// The host calls, on its UI thread: DBSync once after loading, Ex_F_ProducaoAutomatizada as often
// as it likes, LibExit once before unloading. Exceptions raised inside an export reach the host.
#include <functional>

class QDialog;

#define KORAV_EXPORT __attribute__((visibility("default")))

extern "C" {
// Adopts the host's open connection (a sqlite3*, the second argument) and its session parameters.
// The first and the third arguments are the host's and are not read.
KORAV_EXPORT void DBSync(void* reservado1, void* handle, void* reservado2);
// Opens the station window; modal (non-zero) waits until it is closed, otherwise returns at once.
KORAV_EXPORT void Ex_F_ProducaoAutomatizada(void* reservado, unsigned char modal);
// Waits for the station's background work (label runs) to end, then frees the error dialog and
// the data module, then the library's own application, if any.
KORAV_EXPORT void LibExit();
}

// The station registers how its window is made: the frame knows no station header.
using TFabricaJanela = std::function<QDialog*()>;
void RegistraJanelaEstacao(TFabricaJanela fabrica);
// ... and how LibExit waits for the work still running on threads of its own (the label workers),
// before it frees anything those threads use.
using TEsperaTrabalhos = std::function<void()>;
void RegistraEsperaTrabalhos(TEsperaTrabalhos espera);

// Load-time initialisation: the application (the host's, or the library's own when the host has
// none), then F_Erro and DataModule_Library. Runs on the thread that loads the library.
void IniciaBiblioteca();
// True while the library runs on an application it created itself.
bool BibliotecaCriouAplicacao();

// The server-clock check of the modal window: false when the two clocks differ by more than three
// hours either way (exactly three hours passes). Day counts; compared to the whole second.
bool RelogiosCompativeis(double servidor, double local);
