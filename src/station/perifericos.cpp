// Setting up the devices of a started station: the conveyor socket of Torfresma lines, or the
// station's own pre-label reader and scale.
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "frame/funcoes.h"
#include "peripherals/rotinas.h"
#include "platform/i18n/text.h"
#include "platform/net/server.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "station/consultas.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

const char* const kAvisoPortaEsteira = "Porta da esteira Torfresma não aberta: ";

// A text of one character with that code, or none for 0.
std::string Caractere(int codigo) {
    return codigo > 0 && codigo < 256 ? std::string(1, char(codigo)) : "";
}

// The read event of a supplier's socket: each read one message in the window's queue. A queue
// that overflows drops its oldest messages, with one log line when it begins and one when it ends.
std::function<void(std::string)> EnfileiraMensagem(TF_ProducaoAutomatizada* w,
                                                   ui::MessageQueue& fila) {
    auto descartadas = std::make_shared<size_t>(0);
    return [w, &fila, descartadas](std::string mensagem) {
        if (mensagem.empty()) return;
        if (fila.push(std::move(mensagem)) > 0) {
            if ((*descartadas)++ == 0)
                w->Monitoragem("Fila de mensagens da esteira cheia (" +
                               std::to_string(fila.capacity()) +
                               "): as mensagens mais antigas estão sendo descartadas");
        } else if (*descartadas > 0) {
            w->Monitoragem("Fila de mensagens da esteira: " + std::to_string(*descartadas) +
                           " mensagens descartadas");
            *descartadas = 0;
        }
    };
}

// What the TCP scale's mailbox keeps between two passes of a weighing: thousands of readings.
constexpr size_t kLimiteFluxoBalanca = 64 * 1024;

}  // namespace

void TThreadLeitura::VerificarPerifericos() {
    TF_ProducaoAutomatizada* w = janela_;
    Q_LinhaProducao.close();
    Q_LinhaProducao.param("id_linha_producao")
        .setAsFloat(w->Q_Empresa.fieldByName("id_linha_producao").asFloat());
    Q_LinhaProducao.open();
    vHabilitado_UE =
        !w->Q_Parametros.isEmpty() && w->Q_Parametros.fieldByName("Habilitado_UE").asInteger() == 1;

    // A station started for "TODAS" talks to the Aplipack server when the user has one.
    if (w->Q_Empresa.fieldByName("DESCRICAO").asString() == "TODAS") {
        w->Q_ValidaTodasLinhasAplipack.close();
        w->Q_ValidaTodasLinhasAplipack.open();
        if (!w->Q_ValidaTodasLinhasAplipack.isEmpty()) vEsteira = "Aplipack";
    }

    if (vEsteira == "Aplipack") {
        QTcpSocket* cliente = w->ssClientAutomatizacao;
        // ssClientAutomatizacaoRead: the text of one read, trimmed, is one message.
        QObject::disconnect(cliente, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::connect(cliente, &QTcpSocket::readyRead, w,
                         [w, fila = EnfileiraMensagem(w, w->vRetornossClientAutomatizacao)] {
                             fila(i18n::trim(net::fromCp1252(w->ssClientAutomatizacao->readAll())));
                         });
        const db::Query& origem = w->Q_Empresa.fieldByName("DESCRICAO").asString() == "TODAS"
                                      ? w->Q_ValidaTodasLinhasAplipack
                                      : Q_LinhaProducao;
        const std::string host = origem.fieldByName("host_automatizacao").asString();
        const int32_t porta = origem.fieldByName("port_automatizacao").asInteger();
        if (cliente->state() != QAbstractSocket::ConnectedState) {
            const std::string erro = AbrirSocketCliente(cliente, host, porta);
            if (!erro.empty())
                ui::warning("Não foi possível abrir a porta de comunicação \"" + erro,
                            ".:: Advertência ::.");
        }
        VerificarConexaoSocket(cliente);
        // From here on a server that drops (or was not up yet) is connected again while the
        // station runs, instead of leaving the line without boxes until the 25-minute restart.
        if (porta >= 1 && porta <= 65535 && !i18n::trim(host).empty())
            w->reconexaoAplipack->start(QString::fromStdString(host), quint16(porta));
        return;
    }

    if (vEsteira == "Torfresma") {
        net::Server* servidor = w->ssServerAutomatizacao;
        const int porta = Q_LinhaProducao.fieldByName("port_automatizacao").asInteger();
        // A server still listening on the line's port (kept by a restart after a failure) keeps
        // its clients: the supplier's system does not lose its connection.
        const bool ativo = servidor->isListening() && (porta == 0 || servidor->port() == porta);
        if (!ativo) servidor->close();
        // The supplier's system is the only peer this socket serves: when the line names its
        // address, nobody else may connect.
        const std::string host =
            i18n::trim(Q_LinhaProducao.fieldByName("host_automatizacao").asString());
        servidor->setAllowedPeer(host);
        if (host.empty())
            Log("Atenção: host_automatizacao da linha não informado; conexões de qualquer endereço "
                "serão aceitas na porta da esteira");
        // ssServerAutomatizacaoClientRead: the text of one read, untrimmed, is one message.
        servidor->onRead = [fila = EnfileiraMensagem(w, w->vRetornossServerAutomatizacao)](
                               const QByteArray& bytes) { fila(net::fromCp1252(bytes)); };
        // ssServerAutomatizacaoClientError: a socket error raises and shows nothing.
        servidor->onError = [](const std::string&) {};
        servidor->onLog = [w](const std::string& linha) { w->Monitoragem(linha); };
        if (ativo) {
            Log("Porta da esteira Torfresma mantida: " + std::to_string(servidor->port()));
        } else if (!servidor->listen(quint16(porta))) {
            // The box goes with the operator's click; the log and the window's warning line keep
            // why this station gets no boxes (another station or program holds the line's port).
            const std::string erro = servidor->errorString();
            const std::string aviso = kAvisoPortaEsteira + std::to_string(porta) + " (" + erro +
                                      "). A estação não recebe caixas desta linha.";
            Log(aviso);
            w->lblAviso->setText(QString::fromStdString(aviso));
            w->lblAviso->setVisible(true);
            ui::warning("Não foi possível abrir a porta de comunicação \"" + erro,
                        ".:: Advertência ::.");
        } else {
            Log("Aguardando conexão da esteira Torfresma na porta " +
                std::to_string(servidor->port()));
        }
        // Listening again (a restart found the port free): the old warning no longer holds.
        if (servidor->isListening() &&
            w->lblAviso->text().startsWith(QString::fromUtf8(kAvisoPortaEsteira)))
            w->lblAviso->setVisible(false);
        return;
    }
    // The station's own pre-label reader and scale.
    const int32_t empresa = EmpresaAtual().isNullOrEmpty() ? 1 : EmpresaAtual().toInt();
    const std::string estacao = w->edtestacao->text().toStdString();
    Q_Balanca.close();
    Q_Balanca.param("CODIGO_EMPRESA").setAsInteger(empresa);
    Q_Balanca.param("NOME_ESTACAO").setAsString(estacao);
    Q_Balanca.open();
    if (Q_Balanca.isEmpty()) {
        ui::warning("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique.");
        throw ui::Abort();
    }
    parametroPeriferico = CarregarParametrizacaoPeriferico(
        empresa, estacao, Q_Balanca.fieldByName("ID_PARAMETRO_BALANCA_ITEM").asInteger());
    if (parametroPeriferico.TerminalSemPortaSerial != 0) {
        ui::warning("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique.");
        throw ui::Abort();
    }
    CriaListaBalanca();
    SetarConfiguracaoLeitor();
    if (parametroPeriferico.TipoRotinaBalanca == "G") SetarConfiguracaoBalancaGenerica();
    pesagemAtiva = false;
    SetarConfiguracaoBalanca();
}

void TThreadLeitura::CriaListaBalanca() {
    if (!FListaDeBalanca.empty()) return;
    TF_ProducaoAutomatizada* w = janela_;
    const int32_t empresa = EmpresaAtual().isNullOrEmpty() ? 1 : EmpresaAtual().toInt();
    const std::string estacao = w->edtestacao->text().toStdString();
    Q_ListaBalanca.close();
    Q_ListaBalanca.param("CODIGO_EMPRESA").setAsInteger(empresa);
    Q_ListaBalanca.param("NOME_ESTACAO").setAsString(estacao);
    Q_ListaBalanca.open();
    for (; !Q_ListaBalanca.eof(); Q_ListaBalanca.next()) {
        // Each port's item in a record of its own: the station's parameters stay untouched.
        const TParametrizacaoPeriferico item = CarregarParametrizacaoPeriferico(
            empresa, estacao, Q_ListaBalanca.fieldByName("ID_PARAMETRO_BALANCA_ITEM").asInteger());
        if (item.balancaComunicacao == "S" || item.balancaComunicacao == "I")
            FListaDeBalanca.push_back(item.balancaComunicacao);
    }
}

void TThreadLeitura::SetarConfiguracaoLeitor() {
    TF_ProducaoAutomatizada* w = janela_;
    ConfigurarPortaLeitor(w->ComPortLeitor, w->DataPacketLeitor, parametroPeriferico);
}

void TThreadLeitura::SetarConfiguracaoBalancaGenerica() {
    const TParametrizacaoPeriferico& p = parametroPeriferico;
    objBalanca.FPosicaoCaracterEstabilizacao = int16_t(p.PosicoesInicioEstab);
    objBalanca.FCaracterPesoEstavel = p.CaracterEstab;
    objBalanca.FPosicaoInicioPeso = int16_t(p.PosicoesInicioPeso);
    objBalanca.FTamanhoPeso = int16_t(p.TamanhoString);
    objBalanca.FCasasDecimaisPeso = int16_t(p.NumeroDecimais);
    objBalanca.FUtilizaEstabilizacaoBalanca = int16_t(p.UtilizaEstabilizacaoBalanca);
    objBalanca.FQuantidadeVerificacoesPeso = int16_t(p.QuantidadeVerificacaoPeso);
    objBalanca.FUtilizaProtocoloPrt1 = p.protocoloBalancaPrix == 1;
    objBalanca.FTamanhoBuffer = int16_t(p.TamanhoBuffer);
    objBalanca.FCaracterInicioString = p.CaracterInicio;
}

void TThreadLeitura::SetarConfiguracaoBalanca() {
    TF_ProducaoAutomatizada* w = janela_;
    if (parametroPeriferico.balancaComunicacao == "S") {
        LiberarDispositivo(w->ssClientBalanca);
        const int indice = Q_Balanca.fieldByName("INDICE").asInteger();
        if (indice < 0 || size_t(indice) >= FListaDeBalanca.size() ||
            FListaDeBalanca[size_t(indice)] != "S")
            throw std::out_of_range("List index out of bounds (" + std::to_string(indice) + ")");
        w->DataPacketBalanca->setPort(w->ComPortBalanca);
        w->DataPacketBalanca->setStartText(Caractere(parametroPeriferico.CaracterInicio));
        w->DataPacketBalanca->setEndText(Caractere(parametroPeriferico.CaracterFim));
        if (w->ComPortBalanca->isOpen()) w->ComPortBalanca->close();
        ConfigurarPortaBalanca(w->ComPortBalanca, parametroPeriferico);
        parametroPeriferico.id_parametro_balanca_item =
            Q_Balanca.fieldByName("ID_PARAMETRO_BALANCA_ITEM").asFloat();
        DetectarPortaBalanca(parametroPeriferico, w->ComPortBalanca);
    } else if (parametroPeriferico.balancaComunicacao == "I") {
        QTcpSocket* socket = w->ssClientBalanca;
        // ssClientBalancaRead: the stream as received, each byte one character; the weighing
        // takes it all and decodes the newest reading. Bounded: a scale that floods the socket
        // between boxes keeps only its newest bytes.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::connect(socket, &QTcpSocket::readyRead, w, [w] {
            w->vRetornossClientBalanca.append(w->ssClientBalanca->readAll().toStdString(),
                                              kLimiteFluxoBalanca);
        });
        if (socket->state() != QAbstractSocket::ConnectedState) {
            LiberarDispositivo(w->ComPortBalanca);
            ConfigurarPortaBalanca(socket, parametroPeriferico);
            VerificarConexaoSocket(socket);
        }
        // From here on a scale that drops (or was not up yet) is connected again while the
        // station runs; meanwhile its boxes get no weight.
        const std::string host = i18n::trim(parametroPeriferico.balancaIP);
        const int porta = uint16_t(parametroPeriferico.balancaIpPorta);  // as the socket takes it
        if (porta >= 1 && porta <= 65535 && !host.empty())
            w->reconexaoBalanca->start(QString::fromStdString(host), quint16(porta));
    }
}
