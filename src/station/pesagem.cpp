// The weighing of a box on a line with the station's own reader and scale.
#include <chrono>
#include <thread>

#include "platform/db/value.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

std::string TThreadLeitura::LeituraGenerica(const std::string& leitura) {
    if (!pesagemAtiva) return "";
    try {
        if (parametroPeriferico.TempoEspera > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(parametroPeriferico.TempoEspera));
        objBalanca.processarString(leitura);
        return db::formatFloat(objBalanca.FPeso);
    } catch (const std::exception& e) {
        ui::messageBox(std::string("Erro na Rotina de Pesagem Genérica. Erro:") + e.what(), "",
                       ui::Buttons::Ok, ui::Icon::Error);
        return "";
    }
}

std::string TThreadLeitura::Pesagem(std::string leitura) {
    TF_ProducaoAutomatizada* w = janela_;
    if (vERRO.empty()) {
        TF_ProducaoAutomatizada::setarDecimalSeparator();
        pesagemAtiva = true;
        Sincronizar();  // "Lendo Peso..."
        const bool tcp = parametroPeriferico.balancaComunicacao == "I";
        ui::Mailbox& caixa = tcp ? w->vRetornossClientBalanca : w->vRetornoComPortBalanca;
        // The window starts empty: nothing the scale sent before it, and no weight decoded for
        // an earlier box, can weigh this one.
        caixa.clear();
        objBalanca.iniciaPesagem();
        unsigned quedas = w->quedasBalanca.load();
        const auto fim =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(vLimite, 0));
        std::string peso;
        // Each pass decodes the scale's newest output; between passes the thread sleeps until
        // the scale sends something new or the window ends. The first pass always runs.
        for (;;) {
            if (tcp) {
                // Everything received since the last pass; of its complete readings the newest
                // weighs. A pass without a new reading keeps the window's last weight.
                std::string recebido = caixa.take();
                const unsigned agora = w->quedasBalanca.load();
                if (agora != quedas) {
                    // The scale dropped during the window: what it weighed before is not taken.
                    quedas = agora;
                    recebido.clear();
                    peso.clear();
                    objBalanca.iniciaPesagem();
                }
                objBalanca.FUltimaLeituraBalanca = db::nowLocal();
                std::string leituraTcp;
                objBalanca.geraUltimaLeitura(recebido, leituraTcp);
                if (!leituraTcp.empty()) peso = LeituraGenerica(leituraTcp);
                if (std::chrono::steady_clock::now() >= fim || terminated_) break;
                w->sinal.waitUntil([&] { return terminated_ || !caixa.getLocked().empty(); },
                                   fim);
            } else {
                const std::string visto = caixa.get();
                const std::string pacote = TF_ProducaoAutomatizada::AparaBytes(visto);
                peso = pacote.empty() ? "" : LeituraGenerica(pacote);
                if (std::chrono::steady_clock::now() >= fim || terminated_) break;
                w->sinal.waitUntil([&] { return terminated_ || caixa.getLocked() != visto; }, fim);
            }
        }
        if (peso.empty()) {
            vERRO = erros::ERROR_0002;
        } else {
            const double gramas = db::Value(peso).toDouble() * 1000.0;
            leitura += db::formatFloat(gramas) + "g";
        }
        pesagemAtiva = false;
    }
    // Whatever happened, the next box starts from empty reader and scale buffers.
    if (w->ComPortLeitor->isOpen()) w->ComPortLeitor->purge();
    if (w->ComPortBalanca->isOpen()) w->ComPortBalanca->purge();
    return leitura;
}
