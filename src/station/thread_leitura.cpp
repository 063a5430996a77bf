#include "station/thread_leitura.h"

#include <QPointer>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "frame/funcoes.h"
#include "labels/numero_caixa.h"
#include "peripherals/rotinas.h"
#include "platform/i18n/format.h"
#include "platform/i18n/text.h"
#include "platform/net/server.h"
#include "platform/settings/paths.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "station/consultas.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/leitura.h"
#include "station/texto_coluna.h"

namespace {

// The pieces of a reading string as a number: digits, else none (0).
double Pecas(const std::string& campo) {
    double pecas;
    return InteiroDoCampo(campo, pecas) ? pecas : 0;
}

// Weights are compared in whole grams, as the scale weighs: 10.8 kg less a 0.5 kg tare is exactly
// the 10.3 kg limit, whatever the floating-point remainder of the subtraction.
long long Gramas(double kg) {
    return std::llround(kg * 1000.0);
}

// The reading of a reader that failed: recognised and never parsed.
const std::string kLeituraFalha = "00000000000000000000000000000g";

}  // namespace

TThreadLeitura::TThreadLeitura(TF_ProducaoAutomatizada* janela)
    : TThreadLeitura(janela, SemCanal{}) {
    if (vEsteira != "Asuan")
        VerificarPerifericos();
    else
        ConfiguraOPC();
}

TThreadLeitura::TThreadLeitura(TF_ProducaoAutomatizada* janela, SemCanal)
    : FEdit(janela->edtprogresso), janela_(janela), janelaViva_(janela) {
    FRetorno.clear();
    vEstacao = janela->edtestacao->text().toStdString();
    const db::Query& linha = janela_->Q_Empresa;
    vEsteira = linha.fieldByName("FORNECEDOR_ESTEIRA_AUTOMAT").asString();
    // A NULL here is a conversion error: the start is abandoned before the thread exists.
    vImprimiEtiquetaErro = linha.fieldByName("imprime_etiqueta_erro").value().toInt();
    CriaConsultasThread();
}

void TThreadLeitura::ConfiguraOPC() {
    TF_ProducaoAutomatizada* w = janela_;
    const double linhaEscolhida = w->Q_Empresa.fieldByName("id_linha_producao").asFloat();
    auto falha = [&](const std::string& codigo, const db::Value& linha, bool gravaLinha) {
        vERRO = codigo;
        w->vErroThread = true;
        w->vReiniciaThread = false;
        if (gravaLinha) InsereLinhaErro(NovoIdProducaoAutomatica(), linha, db::Value::null());
    };
    try {
        // The host's folder in the build tree; installed, the OPC library's own folder.
        vCanalOPC.CarregaBiblioteca(paths::opcFolder());
        db::Query& plc = Q_Aux;
        plc.close();
        plc.setSql(consultas::Q_ParametrosPLC());
        plc.param("codigo_empresa")
            .setAsFloat(w->Q_Empresa.fieldByName("codigo_empresa").asFloat());
        plc.param("estacao").setAsString(vEstacao);
        plc.open();
        vCanalOPC.TagServer = plc.fieldByName("PLC_TAG_SERVER").asString();
        vCanalOPC.TagIdent = plc.fieldByName("PLC_TAG_IDENTIFICADOR").asString();
        vCanalOPC.TagRead = plc.fieldByName("PLC_TAG_READ_ITEM1").asString();
        vCanalOPC.TagWrite = plc.fieldByName("PLC_TAG_WRITE_ITEM1").asString();
    } catch (const std::exception& e) {
        Log(std::string("Falha ao carregar o OPC: ") + e.what());
        falha(erros::ERROR_9994, db::Value(linhaEscolhida), true);
    }
    try {
        if (!vCanalOPC.ConectaServidorOPC(vCanalOPC.TagServer)) {
            // The station stops: the window does not start a thread with no PLC to poll.
            ui::warning(erros::ERROR_9995, ".:: Advertência ::.");
            falha(erros::ERROR_9995, db::Value::null(), false);
            conexaoRecusada_ = true;
            return;
        }
    } catch (const std::exception&) {
        falha(erros::ERROR_9995, db::Value::null(), false);
        conexaoRecusada_ = true;
        return;
    }
    auto adiciona = [&](const std::string& nome, int slot) {
        try {
            vCanalOPC.AdicionaTagOPC(nome, slot);
        } catch (const std::exception&) {
            falha(erros::ERROR_9996, db::Value(0.0), true);
        }
    };
    adiciona(vCanalOPC.TagWrite, CanalOPC::SlotDSR);
    adiciona(vCanalOPC.TagIdent, CanalOPC::SlotDTR);
    try {
        for (int i = 0; i <= CanalOPC::QtdeTagLeitura; ++i) adiciona(vCanalOPC.NomeItemDados(i), i);
    } catch (const std::exception&) {
        falha(erros::ERROR_9993, db::Value(linhaEscolhida), true);
    }
}

TThreadLeitura::~TThreadLeitura() {
    // The last reference goes once the cycle has ended: only the thread's last steps remain.
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
}

void TThreadLeitura::Log(const std::string& mensagem) {
    // What the lookup would say of a box (the day's start unset, a product's error) is said by
    // the line's first real box.
    if (ensaio_) return;
    janela_->Monitoragem(mensagem);
}

void TThreadLeitura::NaJanela(std::function<void(TF_ProducaoAutomatizada&, TThreadLeitura&)> fn) {
    QPointer<TF_ProducaoAutomatizada> janela = janelaViva_;
    std::weak_ptr<TThreadLeitura> eu = weak_from_this();
    ui::post([janela, eu, fn = std::move(fn)] {
        const std::shared_ptr<TThreadLeitura> t = eu.lock();
        if (janela && t) fn(*janela, *t);
    });
}

void TThreadLeitura::Start() {
    if (started_.exchange(true)) return;
    self_ = shared_from_this();
    worker_ = std::thread([this] { Execute(); });
}

void TThreadLeitura::Terminate() {
    terminated_ = true;
    janela_->sinal.notify();
}

void TThreadLeitura::ZeraVariaveisThread() {
    horaServidorCaixa_.reset();
    diaProducaoCaixa_.reset();
    janela_->vRetornoComPortLeitor.clear();
    janela_->vRetornoComPortBalanca.clear();
    vERRO.clear();
    FCodigoProduto.clear();
    FNumeroCaixa.clear();
    FTemperatura.clear();
    FTipoLinha.clear();
    FPecas.clear();
    FPeso.clear();
    FPesoUN.clear();
    FSequencialProduto.clear();
    FRetorno.clear();
    numero_op.clear();
    data_producao = db::Value::null();
    data_Validade = db::Value::null();
    data_abate = db::Value::null();
    vIdLoteEntrada = 0;
    entradaGravada_ = false;
    vPesoPadraoReal = 0;
    vIdProcesso = 0;
    layout_padrao = true;
}

void TThreadLeitura::Aguardando() {
    const std::string texto = vEsteira == "Aplipack"
                                  ? "ERP Disponível - Aguardando Retorno Server Aplipack..."
                                  : (vEsteira == "Asuan" ? "ERP Disponível - Aguardando Retorno..."
                                                         : "ERP Disponível - Aguardando...");
    NaJanela([texto](TF_ProducaoAutomatizada& w, TThreadLeitura& t) {
        CanalOPC& opc = t.vCanalOPC;
        if (t.vEsteira == "Asuan" && opc.Conectado()) {
            try {
                opc.EscreveTagOPC(opc.TagWrite, CanalOPC::SlotDSR, "1");
            } catch (const std::exception&) {
            }
            w.Monitoragem("DSR: " + opc.TagWrite + " = 1");
        }
        t.FEdit->setText(QString::fromStdString(texto));
    });
}

void TThreadLeitura::Sincronizar() {
    const std::string texto =
        vEsteira == "Aplipack" ? "Executando Processo..."
                               : (vEsteira == "Asuan" ? "Processando Retorno..." : "Lendo Peso...");
    NaJanela([texto](TF_ProducaoAutomatizada& w, TThreadLeitura& t) {
        CanalOPC& opc = t.vCanalOPC;
        if (t.vEsteira == "Asuan" && opc.Conectado()) {
            try {
                opc.EscreveTagOPC(opc.TagWrite, CanalOPC::SlotDSR, "0");
                w.Monitoragem("DSR: " + opc.TagWrite + " = 0");
                // The box's data was taken: the PLC's ready item goes back to "0".
                opc.EscreveTagOPC(opc.TagRead, CanalOPC::SlotDTR, "0");
                w.Monitoragem("DTR: " + opc.TagRead + " = 0");
            } catch (const std::exception&) {
            }
        }
        t.FEdit->setText(QString::fromStdString(texto));
    });
}

void TThreadLeitura::RespondeTorfresma(const std::string& resposta) {
    const QByteArray bytes = net::toCp1252(resposta);
    NaJanela([bytes](TF_ProducaoAutomatizada& w, TThreadLeitura&) {
        w.ssServerAutomatizacao->sendToFirstClient(bytes);
    });
}

std::string TThreadLeitura::LeituraCaixa() {
    vERRO.clear();
    std::string resultado;
    TF_ProducaoAutomatizada* w = janela_;
    if (vEsteira == "Torfresma") {
        const std::string mensagem = TomaMensagem(w->vRetornossServerAutomatizacao);
        if (!mensagem.empty()) w->vControleValor = mensagem;
        return mensagem;
    }
    if (vEsteira == "Aplipack") return LeituraAplipack();
    if (vEsteira == "Asuan") {
        if (!vCanalOPC.Conectado()) {
            // No PLC to poll: the station waits for its stop.
            w->sinal.waitUntil([&] { return bool(terminated_); });
            return "";
        }
        const CanalOPC::Leitura r =
            vCanalOPC.LeituraCaixa(FStringAnterior, [this](const std::string& l) { Log(l); });
        vERRO = r.erro;
        std::string valor = r.valor;
        // A DTR item that cannot be read is recorded once per episode, not on every poll: a PLC
        // gone for an hour must not leave 180,000 rows.
        if (r.erro == erros::ERROR_9996) {
            if (dtrEmFalha_) vERRO.clear();
            dtrEmFalha_ = true;
        } else {
            dtrEmFalha_ = false;
        }
        // So is a data item that cannot be read (a misnamed item, a PLC writing a non-number):
        // the box it spoils stays offered, and polling it again is no new fault.
        if (r.erro == erros::ERROR_9997) {
            if (dadosEmFalha_) {
                vERRO.clear();
                valor.clear();
            }
            dadosEmFalha_ = true;
        } else {
            dadosEmFalha_ = false;
        }
        // The PLC has no event to wake the station: between polls that find no box (or fail) the
        // thread sleeps a little, a stop still ending the pause at once.
        if (valor.empty() && vERRO.empty())
            w->sinal.waitUntil([&] { return bool(terminated_); },
                               std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        return valor;
    }
    // The station's own reader and scale.
    std::string codigo;
    w->sinal.waitUntil([&] {
        if (terminated_) return true;
        codigo = i18n::trim(w->vRetornoComPortLeitor.getLocked());
        return !codigo.empty();
    });
    if (terminated_) return "";
    if (QString::fromStdString(codigo).size() == 25) {
        resultado = codigo;
    } else {
        resultado = kLeituraFalha;
        vERRO = erros::Erro0019(codigo);
    }
    if (vERRO.empty()) {
        const std::string serial = SeparaLeitura(resultado).numeroCaixa;
        if (i18n::trim(serial).empty() || serial == "0000000000") vERRO = erros::ERROR_0001;
        if (vERRO.empty()) {
            db::Query q("Data_Base");
            q.setSql(consultas::PreEtiquetaDaCaixa());
            q.param("id_pre_etiqueta").setAsFloat(InteiroObrigatorio(serial));
            q.open();
            if (q.isEmpty()) {
                vERRO = erros::ERROR_0004;
            } else {
                vLinhaProducao = q.fieldByName("id_linha_producao").asInteger();
                Q_LinhaProducao.close();
                Q_LinhaProducao.param("id_linha_producao").setAsFloat(vLinhaProducao);
                Q_LinhaProducao.open();
                if (Q_LinhaProducao.isEmpty()) {
                    vERRO = erros::ERROR_0014;
                } else {
                    vLimite = Q_LinhaProducao.fieldByName("timeout_pesagem").asInteger();
                    vImprimiEtiquetaErro =
                        Q_LinhaProducao.fieldByName("imprime_etiqueta_erro").asInteger();
                }
            }
        }
    }
    return Pesagem(resultado);
}

// The supplier's next message in arrival order, trimmed; empty messages and a message equal to the
// one taken last are passed over. Empty when the thread is told to stop; messages not taken yet
// wait for the next thread.
std::string TThreadLeitura::TomaMensagem(ui::MessageQueue& fila) {
    TF_ProducaoAutomatizada* w = janela_;
    std::string mensagem;
    w->sinal.waitUntil([&] {
        if (terminated_) return true;
        while (!fila.emptyLocked()) {
            mensagem = i18n::trim(fila.takeLocked());
            if (!mensagem.empty() && mensagem != w->vControleValor) return true;
        }
        mensagem.clear();
        return false;
    });
    return mensagem;
}

// Opens the box's line as the channels check it; false (with ERROR_0014) when the user cannot
// produce on it.
bool TThreadLeitura::AbreLinhaDaCaixa() {
    Q_LinhaProducao.close();
    Q_LinhaProducao.param("id_linha_producao").setAsFloat(vLinhaProducao);
    Q_LinhaProducao.open();
    if (Q_LinhaProducao.isEmpty()) {
        vERRO = erros::ERROR_0014;
        return false;
    }
    vImprimiEtiquetaErro = Q_LinhaProducao.fieldByName("imprime_etiqueta_erro").asInteger();
    return true;
}

// One Aplipack message per box: the pre-label's alphanumeric id at 3-9, the product at 11-16, the
// pieces at 17-19 and the kilograms weighed, with a point, at 21-25.
std::string TThreadLeitura::LeituraAplipack() {
    TF_ProducaoAutomatizada* w = janela_;
    // A message once taken is handled, even when a stop comes meanwhile: it is the only copy.
    const std::string mensagem = TomaMensagem(w->vRetornossClientAutomatizacao);
    if (mensagem.empty()) return "";
    w->vControleValor = mensagem;

    const MensagemAplipack campos = SeparaMensagemAplipack(mensagem);
    vERRO = campos.erro;
    std::string idPreEtiqueta;
    if (vERRO.empty()) {
        db::Query q("Data_Base");
        q.setSql(consultas::PreEtiquetaPorIdAlfa());
        q.param("vIdAlfanumerico")
            .setAsString(campos.identificador.empty() ? "0" : campos.identificador);
        q.open();
        if (q.isEmpty()) {
            vERRO = erros::ERROR_0004;
        } else {
            idPreEtiqueta = q.fieldByName("id_pre_etiqueta").asString();
            vLinhaProducao = q.fieldByName("id_linha_producao").asInteger();
            AbreLinhaDaCaixa();
        }
    }
    if (!vERRO.empty()) return mensagem;
    return MontaLeituraAplipack(campos, idPreEtiqueta);
}

void TThreadLeitura::DesconectarThread() {
    pesagemAtiva = false;
    if (vEsteira == "Asuan") {
        vCanalOPC.Desconecta();
        return;
    }
    TF_ProducaoAutomatizada* w = janela_;
    const bool manter = manterEsteira_;
    auto liberar = [w, manter] {
        w->reconexaoBalanca->stop();
        w->DataPacketLeitor->setPort(nullptr);
        w->DataPacketBalanca->setPort(nullptr);
        LiberarDispositivo(w->ComPortLeitor);
        LiberarDispositivo(w->ComPortBalanca);
        LiberarDispositivo(w->ssClientBalanca);
        if (manter) return;
        w->reconexaoAplipack->stop();
        LiberarDispositivo(w->ssClientAutomatizacao);
        LiberarDispositivo(w->ssServerAutomatizacao);
    };
    if (ui::isUiThread())
        liberar();
    else
        ui::runOnUiThread(liberar);
}

double TThreadLeitura::NovoIdProducaoAutomatica() {
    Q_Aux.close();
    Q_Aux.setSql(consultas::NovoIdProducaoAutomatica());
    Q_Aux.open();
    return Q_Aux.fieldByName("id_producao_automatica").asFloat();
}

std::string TThreadLeitura::GerarNumeroCaixa(double idLinha) {
    std::string codigoFabrica;
    return ::GerarNumeroCaixa(idLinha, codigoFabrica, "data_base");
}

namespace {

// The serial of the reading string as written into a row: its number, NULL when empty. Numbers
// and dates go to the ERP's Oracle as numbers and dates, never as text in the station's formats.
db::Value SerialComoNumero(const std::string& serial) {
    double valor;
    if (!InteiroDoCampo(i18n::trim(serial), valor)) return db::Value::null();
    return db::Value(valor);
}

db::Value IdOuNulo(double id) {
    return id > 0 ? db::Value(id) : db::Value::null();
}

db::Value DataOuNula(const db::Value& data) {
    return data.isNullOrEmpty() ? db::Value::null() : db::Value::date(data.toDate());
}

}  // namespace

// Outside text for a column of the station's rows, cut to the column's size (whole in the log).
std::string TThreadLeitura::TextoProducao(const std::string& texto, const char* coluna) {
    return TextoParaColuna(texto, "KORAV_PCP.PRODUCAO_AUTOMATICA", coluna,
                           [this](const std::string& m) { Log(m); });
}

// The station row of a box that did not end booked: what the box had, with vERRO as its message.
void TThreadLeitura::InsereLinhaErro(double id, const db::Value& linha,
                                     const db::Value& preEtiqueta) {
    PreparaLinhaErro(linha, preEtiqueta);
    GravaLinhaErro(id);
}

void TThreadLeitura::GravaLinhaErro(double id) {
    db::Query& q = Q_InsereProducao_Automatica;
    for (const char* coluna : {"STRING_PLC", "MENSAGEM_ERRO"}) {
        db::Param& texto = q.param(coluna);
        texto.setAsString(TextoProducao(texto.value().toString(), coluna));
    }
    q.param("id_producao_automatica").setAsFloat(id);
    q.execSql();
}

void TThreadLeitura::PreparaLinhaErro(const db::Value& linha, const db::Value& preEtiqueta) {
    db::Query& q = Q_InsereProducao_Automatica;
    q.param("id_linha_producao").setDataType(db::DataType::Float);
    q.param("id_linha_producao").setValue(linha);
    q.param("id_pre_etiqueta").setDataType(db::DataType::Float);
    q.param("id_pre_etiqueta").setValue(preEtiqueta);
    q.param("id_lote_entrada").setDataType(db::DataType::Float);
    // An entry id whose insert failed names no entry: it would only make the box read as used.
    q.param("id_lote_entrada").setValue(IdOuNulo(entradaGravada_ ? vIdLoteEntrada : 0));
    q.param("data_producao").setDataType(db::DataType::DateTime);
    q.param("data_producao").setValue(DataOuNula(data_producao));
    q.param("string_plc").setAsString(FRetorno);
    q.param("mensagem_erro").setAsString(vERRO);
    q.param("id_tabela_pcp").setDataType(db::DataType::Float);
    q.param("id_tabela_pcp").setValue(SerialComoNumero(numero_op));
}

void TThreadLeitura::GravaProducaoErro() {
    Log("Processo de ERRO");
    // The operator's log says why, as the supplier's answer does.
    Log("Motivo: " + vERRO);
    // A booked box whose label failed already has its one row for the failure: a second row
    // would count the box twice among the rejected.
    double id = idFalhaImpressao_;
    if (id > 0) {
        Log("Falha de impressão já gravada: Producao Automatica " + db::formatFloat(id));
    } else {
        id = NovoIdProducaoAutomatica();
        Log("Gerando Producao Automatica");
        // A pre-label that does not exist is not referenced by its error row.
        InsereLinhaErro(id,
                        vLinhaProducao != 0 ? db::Value(double(vLinhaProducao)) : db::Value::null(),
                        vERRO.rfind(erros::ERROR_0004, 0) == 0 ? db::Value::null()
                                                               : SerialComoNumero(FNumeroCaixa));
        Log("Producao Automatica Gerado");
    }
    if (vImprimiEtiquetaErro == 1) {
        // With no line open, or a line without an error layout, there is no label to print:
        // asking for one would hold the station on a blocking "layout not found" message per row.
        const bool temLayout = Q_LinhaProducao.active() && !Q_LinhaProducao.isEmpty() &&
                               Q_LinhaProducao.fieldByName("ID_LAYOUT_PRE_ETQ_ERRO").asFloat() > 0;
        if (temLayout) {
            Log("Inicio Impressao Erro");
            janela_->ImpressaoErro(1, db::formatFloat(id), idioma_padrao, &Q_LinhaProducao);
            Log("Fim Impressao Erro");
        } else {
            Log("Etiqueta de erro não impressa: linha sem layout de etiqueta de erro");
        }
    }
}

void TThreadLeitura::GravaFalhaImpressao() {
    // The failure row stands next to the box's own production row, so it takes an id of its own.
    const double id = NovoIdProducaoAutomatica();
    InsereLinhaErro(id, db::Value(double(vLinhaProducao)), SerialComoNumero(FNumeroCaixa));
    idFalhaImpressao_ = id;
}

void TThreadLeitura::GravaExcecao() {
    const db::Value linha{double(vLinhaProducao)};
    const db::Value preEtiqueta = SerialComoNumero(FNumeroCaixa);
    try {
        InsereLinhaErro(NovoIdProducaoAutomatica(), linha, preEtiqueta);
    } catch (const std::exception&) {
        // The box's lot entry went in: without this row nothing names it, and the same box
        // would pass the "already used" check and be booked again.
        if (entradaGravada_) {
            PreparaLinhaErro(linha, preEtiqueta);
            std::vector<db::Param> valores;
            for (const db::Param& p : Q_InsereProducao_Automatica.params())
                if (p.name() != "id_producao_automatica") valores.push_back(p);
            janela_->GuardaExcecaoPendente(std::move(valores));
            Log("Linha de exceção guardada para gravar quando o banco responder: lote entrada " +
                db::formatFloat(vIdLoteEntrada));
        }
        throw;
    }
}

void TThreadLeitura::GravaExcecoesPendentes() {
    // A row leaves the window (and its file) only once written: a failure keeps the rest.
    for (const auto& pendente : janela_->ExcecoesPendentes()) {
        db::Query& q = Q_InsereProducao_Automatica;
        for (const db::Param& p : pendente) q.param(p.name()) = p;
        const db::Value entrada = q.param("id_lote_entrada").value();
        // The box's own row may have gone in with the server's last commit, unconfirmed.
        if (!BuscaCampo("KORAV_PCP.PRODUCAO_AUTOMATICA", "ID_PRODUCAO_AUTOMATICA",
                        "ID_LOTE_ENTRADA", "", entrada)
                 .isNull()) {
            Log("Linha de exceção pendente dispensada: lote entrada " + entrada.toString() +
                " já gravado na produção automatizada");
        } else {
            GravaLinhaErro(NovoIdProducaoAutomatica());
            Log("Linha de exceção pendente gravada: lote entrada " + entrada.toString());
        }
        janela_->ExcecaoPendenteResolvida(entrada.toDouble());
    }
}

void TThreadLeitura::GravaLoteEntrada() {
    TF_ProducaoAutomatizada* w = janela_;
    Q_Aux.close();
    Q_Aux.setSql(consultas::NovoIdLoteEntrada());
    Q_Aux.open();
    vIdLoteEntrada = Q_Aux.fieldByName("id_lote_entrada").asFloat();
    const db::Value producaoParametro = w->Q_Parametros.fieldByName("producao").value();
    v_especieMovimento = BuscaCampo("KORAV_MAT.TIPO_MOVIMENTACAO", "CODIGO_ESPECIE",
                                    "CODIGO_TIPO_MOVIMENTACAO", "", producaoParametro)
                             .toString();
    Log("Gerando Numero Caixa");
    const std::string numeroCaixa = GerarNumeroCaixa(vLinhaProducao);
    Log("Gerado Numero Caixa:" + numeroCaixa);
    Log("Gerando Lote Entrada");

    db::Query& le = Q_InsereLoteEntrada;
    auto numeroOuNulo = [](db::Query& q, const char* nome, const db::Value& v) {
        q.param(nome).setDataType(db::DataType::Float);
        q.param(nome).setValue(v.isNullOrEmpty() ? db::Value::null() : db::Value(v.toDouble()));
    };
    auto dataOuNula = [](db::Query& q, const char* nome, const db::Value& v) {
        q.param(nome).setDataType(db::DataType::DateTime);
        q.param(nome).setValue(v.isNullOrEmpty() ? db::Value::null() : db::Value::date(v.toDate()));
    };
    le.param("id_lote_entrada").setAsFloat(vIdLoteEntrada);
    le.param("numero_caixa").setAsString(numeroCaixa);
    dataOuNula(le, "data_producao", data_producao);
    le.param("sequencial_produto").setAsFloat(db::Value(FSequencialProduto).toDouble());
    le.param("peso").setAsFloat(Peso_Gravar);
    numeroOuNulo(le, "tipo_movimento", producaoParametro);
    le.param("especie_movimento").setAsString(v_especieMovimento);
    dataOuNula(le, "data_validade", data_Validade);
    le.param("quantidade").setAsFloat(Pecas(FPecas));
    le.param("tipo_embalagem").setAsString("1");
    le.param("tara_total").setAsFloat(p_tara);
    le.param("estorno").setAsFloat(0);
    le.param("segunda_via").setAsFloat(0);
    le.param("reprocessamento").setAsFloat(reprocessa ? 1 : 0);
    le.param("reimpressao").setAsFloat(reimpressao ? 1 : 0);
    le.param("producao").setAsFloat(1);
    le.param("liberado").setAsFloat(0);
    numeroOuNulo(le, "codigo_almoxarifado", codigo_almoxarifado);
    le.param("tara_embalagem").setAsFloat(tara_embalagem);
    le.param("tara_caixa").setAsFloat(peso_embalagem_externa);
    le.param("data_etiqueta").setAsDateTime(HoraServidorCaixa());
    le.param("id_idioma").setAsFloat(idioma != 0 ? idioma : idioma_padrao);
    dataOuNula(le, "data_impressa", data_impressa);
    le.param("sexo").setAsString(sexo);
    le.param("origem").setAsString(Origem);
    le.param("nome_terminal").setAsString(vEstacao);
    le.param("id_tabela_pcp").setValue(Q_DetalhesProduto.param("ORDEM_PRODUCAO").value());
    le.param("id_item_tabela_pcp").setValue(Q_DetalhesProduto.param("ID_ITEM_TABELA_PCP").value());
    numeroOuNulo(le, "id_parametro_lote", parametro_lote);
    le.param("id_linha_producao").setAsFloat(vLinhaProducao);
    le.param("codigo_sif").setAsString(w->Q_Parametros.fieldByName("sif").asString());
    le.param("utiliza_processo_producao").setAsFloat(0);
    le.param("peso_recipiente").setAsFloat(0);
    le.param("qtde_vara").setAsFloat(0);
    le.param("tara_total_vara").setAsFloat(0);
    numeroOuNulo(le, "id_ordem_venda",
                 Q_DetalhesProduto.hasField("id_ordem_venda")
                     ? Q_DetalhesProduto.fieldByName("id_ordem_venda").value()
                     : db::Value::null());
    le.param("data_abate").setDataType(db::DataType::Date);
    le.param("data_abate")
        .setValue(data_abate.isNullOrEmpty() ? db::Value::null()
                                             : db::Value::date(std::floor(data_abate.toDate())));
    numeroOuNulo(le, "peso_padrao_real",
                 vPesoPadraoReal != 0 ? db::Value(vPesoPadraoReal) : db::Value::null());
    numeroOuNulo(le, "id_processo", vIdProcesso != 0 ? db::Value(vIdProcesso) : db::Value::null());
    le.execSql();
    entradaGravada_ = true;
    Log("Lote Entrada Gerado");

    if (vEsteira != "Asuan") VerificaQuantidadeProduzida();

    const double id = NovoIdProducaoAutomatica();
    Log("Gerando Producao Automatizada");
    db::Query& pa = Q_InsereProducao_Automatica;
    pa.param("id_producao_automatica").setAsFloat(id);
    pa.param("id_linha_producao").setAsFloat(vLinhaProducao);
    pa.param("id_pre_etiqueta").setAsFloat(TextoParaReal(FNumeroCaixa, 0));
    pa.param("id_lote_entrada").setAsFloat(vIdLoteEntrada);
    dataOuNula(pa, "data_producao", data_producao);
    pa.param("string_plc").setAsString(TextoProducao(FRetorno, "STRING_PLC"));
    pa.param("mensagem_erro").setAsString("Gerado Lote Entrada");
    pa.param("id_tabela_pcp").setDataType(db::DataType::Float);
    pa.param("id_tabela_pcp").setValue(SerialComoNumero(numero_op));
    pa.execSql();
    Log("Producao Automatizada Gerado");

    Log("Entrando na Rotina Impressão");
    ImprimeEtiquetaCaixa(1, numeroCaixa);
    Log("Saiu da Rotina Impressão");
}

bool TThreadLeitura::CaixaUtilizada(double idPreEtiqueta) {
    db::Query q("Data_Base");
    q.setSql(consultas::CaixaJaUtilizada());
    q.param("id_pre_etiqueta").setAsFloat(idPreEtiqueta);
    q.open();
    return !q.isEmpty();
}

void TThreadLeitura::AbrePreEtiqueta(db::Query& q, double idPreEtiqueta) {
    q.setSql(consultas::PreEtiquetaDaCaixa());
    q.param("id_pre_etiqueta").setAsFloat(idPreEtiqueta);
    q.open();
}

void TThreadLeitura::AbreLinhaProducao() {
    Q_LinhaProducao.close();
    Q_LinhaProducao.param("id_linha_producao").setAsFloat(vLinhaProducao);
    Q_LinhaProducao.open();
}

void TThreadLeitura::DefineOrigem() {
    const TF_ProducaoAutomatizada* w = janela_;
    Operacao = v_origem = w->Q_Empresa.fieldByName("TIPO_PROCESSO").asString();
    if (!Q_LinhaProducao.isEmpty())
        Operacao = v_origem = Q_LinhaProducao.fieldByName("tipo_processo").asString();
    if (Operacao == "D")
        Origem = "P";
    else if (Operacao == "E" || Operacao == "M" || Operacao == "I" || Operacao == "T")
        Origem = Operacao;
    const double almoxProcesso =
        w->Q_Processo.isEmpty() ? 0 : w->Q_Processo.fieldByName("CODIGO_ALMOXARIFADO").asFloat();
    if (almoxProcesso > 0)
        codigo_almoxarifado = db::Value(almoxProcesso);
    else if (!Q_LinhaProducao.isEmpty() &&
             !Q_LinhaProducao.fieldByName("codigo_almoxarifado_producao").isNull())
        codigo_almoxarifado = Q_LinhaProducao.fieldByName("codigo_almoxarifado_producao").value();
    else if (Q_OrdemProducao.active() && Q_OrdemProducao.hasField("codigo_almoxarifado"))
        codigo_almoxarifado = Q_OrdemProducao.fieldByName("codigo_almoxarifado").value();
}

void TThreadLeitura::Ciclo() {
    TF_ProducaoAutomatizada* w = janela_;
    Log("ZeraVariaveisThread");
    ZeraVariaveisThread();
    idFalhaImpressao_ = 0;

    // 4. The box
    FRetorno = LeituraCaixa();
    if (!FRetorno.empty()) {
        // 5.
        Log("Valor Retorno GetValue(PLC) valido: " + FRetorno);
        Sincronizar();
        // Rows a failure left unwritten go in before this box is checked against them.
        GravaExcecoesPendentes();
        if (vEsteira == "Asuan") FStringAnterior = FRetorno;
        Log("Alimento String Anterior: " + FStringAnterior);

        const CamposLeitura campos = SeparaLeitura(FRetorno);
        if (vERRO.empty() && FRetorno != kLeituraFalha) {
            // 6. Product
            vERRO = ErroProduto(campos, FCodigoProduto);
        }
        if (vERRO.empty()) {
            // 7. Serial
            FNumeroCaixa = campos.numeroCaixa;
            vERRO = ErroSerial(campos);
        }
        if (vERRO.empty()) {
            // 8. Box already used
            if (CaixaUtilizada(TextoParaReal(FNumeroCaixa, 0))) vERRO = erros::ERROR_0005;
        }
        if (vERRO.empty()) {
            // 9. Pre-label and line
            Log("Valida se existe a pré etiqueta e adiquire a linha de produção");
            Log("FNumeroCaixa: " + FNumeroCaixa);
            db::Query q("Data_Base");
            AbrePreEtiqueta(q, FNumeroCaixa.empty() ? 0 : InteiroObrigatorio(FNumeroCaixa));
            if (q.isEmpty()) {
                vERRO = erros::ERROR_0004;
                vLinhaProducao = 0;
                vEmpresa = 0;
            } else {
                vLinhaProducao = q.fieldByName("id_linha_producao").asInteger();
                vEmpresa = q.fieldByName("codigo_empresa").asFloat();
                Log("vLinhaProducao: " + std::to_string(vLinhaProducao));
                Log("vEmpresa: " + db::formatFloat(vEmpresa));
                AbreLinhaProducao();
                if (!Q_LinhaProducao.isEmpty())
                    vImprimiEtiquetaErro =
                        Q_LinhaProducao.fieldByName("imprime_etiqueta_erro").asInteger();
                else
                    vERRO = erros::ERROR_0014;
                // The sample check also replaces ERROR_0014.
                if (q.fieldByName("amostra").asString() == "S" &&
                    q.fieldByName("data_coleta_amostra").isNull())
                    vERRO = erros::ERROR_0018;
            }
        }
        if (vERRO.empty()) {
            // 10. Weight
            FTemperatura = campos.temperatura;
            FTipoLinha = campos.tipoLinha;
            FPeso = campos.peso;
            vERRO = ErroPeso(campos);
            Peso_Gravar = vERRO.empty() ? campos.gramas / 1000.0 : 0;
        }
        if (vERRO.empty()) {
            // 11. Pieces
            FPecas = campos.pecas;
            vERRO = ErroPecas(campos, vEsteira == "Asuan");
        }
        if (vERRO.empty()) {
            // 12. Origin and warehouse
            DefineOrigem();
            producao = reprocessa = reimpressao = false;
            if (utiliza_rendimento.isNullOrEmpty()) {
                db::Value v = LeConfiguracao("utiliza_rendimento");
                utiliza_rendimento = v.isNullOrEmpty() ? db::Value(0) : v;
            }
            // 13. Product lookup
            Log("Inicio procedure BuscaProduto - CodigoProduto: " + FCodigoProduto);
            BuscaProduto(FCodigoProduto);
            Log("Fim procedure BuscaProduto - CodigoProduto: " + FCodigoProduto);
        }
        if (vERRO.empty()) {
            // 14. Piece range
            const double pecas = Pecas(FPecas);
            if (pecas < peca_minima)
                vERRO = erros::ERROR_0011;
            else if (pecas > peca_maxima)
                vERRO = erros::ERROR_0012;
        }
        if (vERRO.empty()) {
            // 15. Net weight
            Peso_Gravar = Peso_Gravar - p_tara;
            const db::Query& p = Q_DetalhesProduto;
            const bool pesoPadrao = p.active() && p.hasField("permite_peso_padrao") &&
                                    p.fieldByName("permite_peso_padrao").asInteger() == 1 &&
                                    p.fieldByName("tipo_peso_padrao").asString() == "V";
            if (pesoPadrao) {
                vPesoPadraoReal = Peso_Gravar;
                const double padrao = p.fieldByName("peso_liquido").asFloat();
                pesopadraoMinimo = padrao - p.fieldByName("variacao_peso_padrao_minimo").asFloat();
                pesopadraoMaximo = padrao + p.fieldByName("variacao_peso_padrao_maximo").asFloat();
                if (Gramas(Peso_Gravar) >= Gramas(pesopadraoMinimo) &&
                    Gramas(Peso_Gravar) <= Gramas(pesopadraoMaximo))
                    Peso_Gravar = padrao;
                else
                    vERRO = erros::ERROR_0015;
            } else if (Gramas(Peso_Gravar) < Gramas(peso_minimo)) {
                vERRO = erros::ERROR_0008;
            } else if (Gramas(Peso_Gravar) > Gramas(peso_maximo)) {
                vERRO = erros::ERROR_0009;
            }
        }
        if (vERRO.empty() && !i18n::trim(FCodigoProduto).empty() && utilizaControlePC) {
            // 16. Pieces against the raw material
            Q_ValidarEtiqueta.close();
            Q_ValidarEtiqueta.param("CODIGO_PRODUTO").setAsString(i18n::trim(FCodigoProduto));
            Q_ValidarEtiqueta.param("ID_ITEM_TABELA_PCP")
                .setAsFloat(Q_DetalhesProduto.fieldByName("id_item_tabela_pcp").asFloat());
            Q_ValidarEtiqueta.open();
            if (Pecas(FPecas) > Q_ValidarEtiqueta.fieldByName("QUANTIDADE_PC_RESTANTE").asFloat())
                vERRO = erros::ERROR_0017;
        }
        // 17. Export lot separation
        Log("Inicio Processo se utiliza exportação EUA");
        ProcessaLoteSeparacao();
        Log("Fim Processo se utiliza exportação EUA");

        if (vERRO.empty()) {
            // 18-19. Booking and label
            GravaLoteEntrada();
            // 20. Answer and refresh
            if (vEsteira == "Torfresma") RespondeTorfresma("200: Transação OK");
            Aguardando();
            w->ExecutaBotaoAtualizar();
            Log("Refresh Atualiza Tela");
        }
    }
    if (!vERRO.empty()) {
        // 21. Error process
        GravaProducaoErro();
        if (vEsteira == "Torfresma") RespondeTorfresma("400: " + vERRO);
        Aguardando();
        w->ExecutaBotaoAtualizar();
        Log("Refresh Atualiza Tela");
    }
}

void TThreadLeitura::Execute() {
    TF_ProducaoAutomatizada* w = janela_;
    w->LeituraIniciada();
    w->LimpaMonitoragem();
    Log("Inicio Processo - Execute ");
    Aguardando();
    FStringAnterior.clear();
    // Rows a closed or failed station left waiting go in as soon as the database takes them,
    // not only when the next box comes.
    try {
        GravaExcecoesPendentes();
    } catch (const std::exception& e) {
        Log(std::string("Linhas de exceção pendentes aguardam o banco: ") + e.what());
    }
    Log("Inicia While Inicial");
    try {
        while (!terminated_) Ciclo();
    } catch (const std::exception& e) {
        // The box's own message is recorded; the exception's text goes to the log only.
        Log(std::string("Falha no processo: ") + e.what());
        // The PLC's box is taken even so: left offered, the restarted station would read the
        // same box again and fail the same way.
        if (vEsteira == "Asuan" && !FRetorno.empty() && vCanalOPC.Conectado()) {
            try {
                vCanalOPC.EscreveTagOPC(vCanalOPC.TagRead, CanalOPC::SlotDTR, "0");
            } catch (const std::exception&) {
            }
        }
        w->vErroThread = true;
        w->vReiniciaThread = w->OpcaoReiniciaThread();
        // The station starts again by itself: the supplier's connection waits for it.
        if (w->vReiniciaThread) manterEsteira_ = true;
        try {
            GravaExcecao();
        } catch (const std::exception& e2) {
            Log(std::string("Falha ao gravar a exceção: ") + e2.what());
        }
        w->ExecutaBotaoAtualizar();
    }
    // End of the thread: devices released before the window may reuse them.
    pesagemAtiva = false;
    try {
        DesconectarThread();
    } catch (const std::exception&) {
    }
    LiberaComponentesThread();
    terminated_ = true;
    // The thread's own reference goes to the UI thread, so the last one is dropped there and the
    // object's end joins this thread rather than this thread detaching itself.
    QPointer<TF_ProducaoAutomatizada> janela = janelaViva_;
    ui::post([janela, self = std::move(self_)] {
        if (janela) janela->ExecutarDepoisThread(self);
    });
    w->LeituraTerminada();
    finished_ = true;
    ui::wakeUiWaiters();
}
