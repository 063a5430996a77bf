// The label requests of the cycle: the box label of a booked box and the error label of a
// rejected one. Both run a label job and wait for its end, operator messages included.
#include <QString>
#include <cmath>

#include "frame/funcoes.h"
#include "labels/gera_etiqueta_producao.h"
#include "platform/db/query.h"
#include "station/consultas.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

// Rounds to grams, halves away from zero, as the label's tare is written.
double r3(double v) {
    return std::round(v * 1000.0) / 1000.0;
}

// For columns that the product's result set may lack: a missing column becomes null in the label
// request.
db::Value CampoOuNulo(const db::Query& q, const char* nome) {
    return q.hasField(nome) ? q.fieldByName(nome).value() : db::Value::null();
}

}  // namespace

// Looks for a layout in two steps: first the one tied to the order, then the product's own.
// Operation "RE" goes straight to the second. The result is 0 when the product has no layout or an
// inactive one; ATIVO is tested on the product's layout and not on the order's.
double TThreadLeitura::BuscaLayoutEtiqueta() {
    const db::Query& parametros = janela_->Q_Parametros;
    bool temOrdem = false;
    if (Operacao != "RE") {
        Q_Layout_Ordem.close();
        // Both conditions are needed for "S": the parameter must be 1 and the operation "RP". A
        // reprocessing with the parameter at 0 looks for the ordinary layout.
        const bool reprocesso =
            parametros.fieldByName("informar_layout_reprocesso").asInteger() == 1 &&
            Operacao == "RP";
        Q_Layout_Ordem.param("layout_reprocesso").setAsString(reprocesso ? "S" : "N");
        // With no product row at hand the search still runs, with an empty code and a null table
        // id. The id's type is declared beforehand, so the null is bound as a float.
        const bool aberta = Q_DetalhesProduto.active() && !Q_DetalhesProduto.isEmpty();
        Q_Layout_Ordem.param("codigo_produto")
            .setAsString(aberta ? Q_DetalhesProduto.fieldByName("codigo_produto").asString() : "");
        Q_Layout_Ordem.param("id_tabela_pcp").setDataType(db::DataType::Float);
        Q_Layout_Ordem.param("id_tabela_pcp")
            .setValue(aberta ? Q_DetalhesProduto.fieldByName("id_tabela_pcp").value()
                             : db::Value::null());
        Q_Layout_Ordem.open();
        temOrdem = !Q_Layout_Ordem.isEmpty();
    }
    if (!temOrdem) {
        Q_Layout.close();
        Q_Layout.param("CODIGO_PRODUTO")
            .setAsString(Q_DetalhesProduto.active()
                             ? Q_DetalhesProduto.fieldByName("codigo_produto").asString()
                             : FCodigoProduto);
        Q_Layout.open();
        if (Q_Layout.isEmpty() || Q_Layout.fieldByName("ATIVO").asInteger() == 0) return 0;
        return Q_Layout.fieldByName("ID_LAYOUT_EXP").asFloat();
    }
    return Q_Layout_Ordem.fieldByName("ID_LAYOUT_EXP").asFloat();
}

// Fills one label request from the cycle's current fields and the open product, line and parameter
// queries, hands it to the label job and blocks until that job ends. Without a product code it
// returns at once, leaving vERRO as it was. A failed print does not reach the caller as a standard
// exception: it is put in vERRO and recorded through GravaFalhaImpressao.
void TThreadLeitura::ImprimeEtiquetaCaixa(int quantidade, const std::string& numeroCaixa) {
    if (QString::fromStdString(FCodigoProduto).trimmed().isEmpty()) return;
    TF_ProducaoAutomatizada* w = janela_;
    try {
        const db::Query& parametros = w->Q_Parametros;
        const db::Query& produto = Q_DetalhesProduto;
        TEtiqueta etq;
        etq.imprimeTesteira = true;
        etq.qtdEtiquetas = quantidade;
        etq.numeroCaixa = numeroCaixa;
        etq.imprimeCodigoFabricaCodBar = parametros.fieldByName("imprime_empresa").asInteger() == 1;
        etq.codigoFabricaCodBar = Q_LinhaProducao.isEmpty()
                                      ? ""
                                      : Q_LinhaProducao.fieldByName("codigo_fabrica").asString();
        etq.codigoCliente = etq.codigoProdutoSimilar = etq.sequencialProdutoSimilar =
            etq.idLocalProducao = db::Value::null();
        etq.dataProducao = data_producao.isNullOrEmpty() ? 0 : data_producao.toDate();
        etq.dataImpressa = p_data;
        etq.OrdemProducaoGenerica = generica == 0;
        etq.utilizaRendimento =
            !utiliza_rendimento.isNullOrEmpty() && utiliza_rendimento.toDouble() == 1;
        etq.origemProcessoLinha = v_origem;
        etq.operacaoProcessoTela = Operacao;
        double lote;
        // The variable has no starting value and is read only when the parse succeeds; a lot
        // number that is not numeric goes out as 0.
        etq.numeroLote = db::parseFloat(numero_lote, lote) ? lote : 0;
        etq.pesoLiquido = Peso_Gravar;
        etq.pesoPadraoReal = vPesoPadraoReal;
        // Gross weight is the net weight plus the aggregated tare: 20.00 and 1.25 give 21.25.
        etq.pesoBruto = Peso_Gravar + taraAgregada;
        etq.qtdPcMinima = produto.fieldByName("qtd_minima_pecas").asInteger();
        etq.qtdPcMaxima = produto.fieldByName("qtd_maxima_pecas").asInteger();
        etq.unidadeMedidaProduto = produto.fieldByName("tipo_unidade_medida").asString();
        etq.idIdioma = db::Value(idioma != 0 ? idioma : idioma_padrao);
        // Runs the layout queries again for this box, so the order and product layouts follow the
        // product now open. The answer may be 0.
        etq.idLayoutImpressao = BuscaLayoutEtiqueta();
        etq.portaImpressora = w->PortaImpressoraDaLinha(&Q_LinhaProducao);
        etq.pesoMinimo = peso_minimo;
        etq.pesoMaximo = peso_maximo;
        etq.codigoSif = parametros.fieldByName("sif").asString();
        etq.idParametroLote = parametro_lote.isNullOrEmpty() ? 0 : parametro_lote.toDouble();
        etq.tipoEmbalagem = db::Value(1.0);

        // Movement type and species: reprocessing and reclassification take their own.
        if (v_especieReprocessamento.empty()) v_especieReprocessamento = "REP";
        if (v_especieReclassificacao.empty()) v_especieReclassificacao = "RCL";
        etq.tipoMovimento = tipo_movimento;
        // Reprocessing is tested first and wins when both kinds apply. In either special case the
        // species changes, while the movement type is replaced only if the parameter holds a
        // value; otherwise tipo_movimento from above stays.
        if (reprocessa || operacao_lote == "RP") {
            etq.especieMovimento = v_especieReprocessamento;
            if (!parametros.fieldByName("reprocessamento").isNull())
                etq.tipoMovimento = parametros.fieldByName("reprocessamento").asFloat();
        } else if (reclassifica || operacao_lote == "RC") {
            etq.especieMovimento = v_especieReclassificacao;
            if (!parametros.fieldByName("reclassificacao").isNull())
                etq.tipoMovimento = parametros.fieldByName("reclassificacao").asFloat();
        } else {
            etq.especieMovimento = v_especieMovimento;
        }
        // The trolley, hanger and aggregated packaging weights are taken off the tare one after
        // another, rounding to grams at each step so that binary remainders do not build up. The
        // aggregated tare is added last: 2.500 - 0.500 - 0.300 - 0.200 + 1.200 = 2.700.
        etq.tara = r3(r3(r3(r3(p_tara) - r3(p_pesoCarretilha)) - r3(p_pesoGancheira)) -
                      r3(peso_embalagem_agregado)) +
                   r3(taraAgregada);
        etq.taraEmbalagem = tara_embalagem;
        etq.taraCaixa = peso_embalagem_externa;
        etq.idLinhaProducao = vLinhaProducao;
        etq.producao = producao ? 1 : 0;
        etq.reimpressao = reimpressao ? 1 : 0;
        etq.reprocessamento = reprocessa ? 1 : 0;
        etq.reclassificacao = reclassifica ? 1 : 0;
        // The earlier lot travels with a reprocessed box; for other boxes the field is null.
        etq.idLoteAnteriorRep = reprocessa ? id_lote_anterior : db::Value::null();

        const double diasValidade = produto.fieldByName("dias_validade").asFloat();
        // The expiry date has three sources, in this order: the date on the product row, its
        // validity days added to p_data, and the days looked up in the product table. Dates are
        // day counts here, so 45000 plus 30 days is 45030. Operation "RE" and origin "T" take the
        // row's days alone and leave slaughter date, freezing date and sex null.
        if (Operacao != "RE" && Origem != "T") {
            if (!produto.fieldByName("data_validade").isNull())
                etq.dataValidade = produto.fieldByName("data_validade").asDateTime();
            else if (diasValidade > 0)
                etq.dataValidade = diasValidade + p_data;
            else
                etq.dataValidade =
                    p_data + BuscaCampo("KORAV_VEN.PRODUTO", "DIAS_VALIDADE", "CODIGO_PRODUTO", "",
                                        produto.fieldByName("codigo_produto").value())
                                 .toDouble();
            etq.dataAbate = produto.fieldByName("data_abate").isNull()
                                ? db::Value::null()
                                : db::Value::date(produto.fieldByName("data_abate").asDateTime());
            // Zero or missing freezing days mean no freezing date, not a freezing date equal to
            // p_data.
            const double diasCongelamento = produto.fieldByName("dias_congelamento").asFloat();
            etq.dataCongelamento = diasCongelamento > 0 ? db::Value::date(diasCongelamento + p_data)
                                                        : db::Value::null();
            etq.sexo = db::Value(produto.fieldByName("sexo").asString());
        } else {
            etq.dataValidade = diasValidade + p_data;
            etq.dataAbate = etq.dataCongelamento = etq.sexo = db::Value::null();
        }
        etq.idOrdemVenda = CampoOuNulo(produto, "ID_ORDEM_VENDA");
        etq.idTabelaPcp = CampoOuNulo(produto, "ID_TABELA_PCP");
        etq.idItemTabelaPcp = CampoOuNulo(produto, "ID_ITEM_TABELA_PCP");
        etq.sequencialProduto = produto.fieldByName("sequencial_produto").asFloat();
        etq.codigoProduto = produto.fieldByName("codigo_produto").asString();
        etq.qtdPC = 0;
        etq.validaPcPrdRastreabilidade = utilizaControlePC;
        etq.nomeTerminal = vEstacao;
        const db::Query& processo = w->Q_Processo;
        // Without a process row these three fields keep the values the request was created with.
        // The last one needs a count above 1: 1 gives false, 2 gives true.
        if (!processo.isEmpty()) {
            etq.idProcesso = processo.fieldByName("ID_PROCESSO").asFloat();
            etq.agruparProcesso = processo.fieldByName("AGRUPAR").asString();
            etq.utilizaProcessoProducao =
                processo.fieldByName("POSSUI_PROCESSO_IRMAO").asFloat() > 1;
        }

        Log("Inicio TGeraEtiquetaTesteira.CriarEtq(etq)");
        std::shared_ptr<TProcessoEtiqueta> job;
        try {
            job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        } catch (const std::exception&) {
            // no job: the print step fails below
        }
        Log("Fim TGeraEtiquetaTesteira.CriarEtq(etq)");
        // Turns a missing job into the same failure path as any other error here, so the box is
        // recorded with the plain ERROR_9992 text.
        if (!job) throw std::runtime_error("label job not created");
        // The job's printer state is read after this wait, once the job has ended. The cycle
        // stands still meanwhile, operator messages included.
        job->Aguardar();
        InformaImpressora(job->impressora, true);
        // The printer told why the box has no label: its row says so, and the operator reprints
        // the box once the printer is back.
        if (!job->impressora.problema.empty()) {
            Log("Etiqueta da caixa " + numeroCaixa + " não impressa: " + job->impressora.problema);
            // The printer's reason goes after the fixed text, so the prefix stays in place and
            // CodigoDaMensagem still returns 9992.
            vERRO = erros::ERROR_9992 + " - " + job->impressora.problema;
            GravaFalhaImpressao();
        }
    } catch (const std::exception& e) {
        Log(std::string("Falha na impressão da etiqueta: ") + e.what());
        vERRO = erros::ERROR_9992;
        GravaFalhaImpressao();
    }
}

void TThreadLeitura::InformaImpressora(const TEstadoImpressora& estado, bool etiquetaDeCaixa) {
    // A printer that cannot tell its state keeps the fixed pause; the log says so once a run.
    if (estado.semStatus && !avisouSemStatus_) {
        avisouSemStatus_ = true;
        Log("Impressora não informa seu estado: etiquetas no ritmo da pausa fixa de " +
            std::to_string(TGeraEtiquetaTesteira::PausaConfirmacao().count()) + " ms");
    }
    // The state is passed to the window for each label, whether or not the log line above was
    // written.
    janela_->InformaImpressora(estado, etiquetaDeCaixa);
}

// Prints the error label with a much smaller request than the box label, as no product data is
// needed. True means that a job was created and waited for, not that the label came out: a printer
// problem is reported through InformaImpressora alone. False means no job or an exception, and
// vERRO is not touched here.
bool TF_ProducaoAutomatizada::ImpressaoErro(int quantidade, const std::string& numeroCaixa,
                                            double idioma, const db::Query* linha) {
    try {
        TEtiqueta etq;
        etq.imprimeTesteira = true;
        etq.usaSpoolImpressora = true;
        etq.atualizaLoteAbate = 0;
        etq.portaImpressora =
            QString::fromStdString(PortaImpressoraDaLinha(linha)).trimmed().toStdString();
        // With no line, or an empty one, the layout id is 0 and the job is still requested.
        etq.idLayoutImpressao =
            linha && !linha->isEmpty() ? linha->fieldByName("ID_LAYOUT_PRE_ETQ_ERRO").asFloat() : 0;
        etq.idLayoutImpressaoSecundaria = 0;
        etq.codigoEmpresa = EmpresaAtual();
        etq.idIdioma = db::Value(idioma == 0 ? 14.0 : idioma);
        etq.qtdEtiquetas = quantidade;
        etq.numeroCaixa = numeroCaixa;
        etq.dataBaseName = "data_base";
        etq.nomeTerminal = estacao_;
        std::shared_ptr<TProcessoEtiqueta> job;
        try {
            job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        } catch (const std::exception&) {
            // no job to wait for
        }
        if (!job) return false;
        job->Aguardar();
        InformaImpressora(job->impressora, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Chooses the printer port by the line's company. The window's own port serves when there is no
// open line, when the line names no company, or when its company is the one the window's
// parameters were opened for. Another company's port is read once for this workstation and then
// kept in portasPorEmpresa_.
std::string TF_ProducaoAutomatizada::PortaImpressoraDaLinha(const db::Query* linha) {
    const std::string daJanela = Q_ParametrosProducao.fieldByName("PORTA_IMPRESSORA_1").asString();
    if (!linha || !linha->active() || linha->isEmpty() || !Q_ParametrosProducao.active())
        return daJanela;
    const db::Value empresa = linha->fieldByName("codigo_empresa").value();
    // Compares with the value bound to the window's query, so a line of the same company costs no
    // extra query.
    if (empresa.isNullOrEmpty() ||
        empresa.toDouble() == Q_ParametrosProducao.param("CODIGO_EMPRESA").value().toDouble())
        return daJanela;
    // Held through the lookup as well, so two threads asking for the same company do not both
    // query and insert. Other callers that need the map wait for the database meanwhile.
    std::lock_guard<std::mutex> l(portasMutex_);
    auto it = portasPorEmpresa_.find(empresa.toDouble());
    if (it == portasPorEmpresa_.end()) {
        db::Query q("Data_Base");
        q.setSql(consultas::Q_ParametrosProducao());
        q.param("CODIGO_EMPRESA").setAsInteger(empresa.toInt());
        q.param("NOME_ESTACAO").setAsString(estacao_);
        q.open();
        // The window's port is stored too when the company has no parameter row, so the query is
        // not repeated for it. If the query throws, nothing is stored and the next call tries
        // again.
        it = portasPorEmpresa_
                 .emplace(empresa.toDouble(),
                          q.isEmpty() ? daJanela : q.fieldByName("PORTA_IMPRESSORA_1").asString())
                 .first;
    }
    // Returned by value: the string is copied before the lock is released.
    return it->second;
}
