/*
 * Prints the label of an already booked box again from the rows the database keeps of it.
 * ReimprimeEtiquetaCaixa finds the box by number, turns away reversed boxes and those whose line
 * its query does not return, rebuilds the label request, takes the layout from LayoutDaCaixa and
 * waits for the print job. The lookups depend on each other: the box row gives the line id, and
 * the line row gives the company whose parameters name the printer. Every refusal leaves through
 * one lambda, so impressa is still false and the reason is in mensagem.
 */
#include "station/reimpressao.h"

#include <QString>
#include <exception>

#include "frame/funcoes.h"
#include "labels/gera_etiqueta_producao.h"
#include "platform/db/query.h"
#include "platform/i18n/text.h"
#include "station/consultas.h"

namespace {

// Only digits: a box number or a station row's id as the error label prints it.
bool SoDigitos(const std::string& texto) {
    if (texto.empty() || texto.size() > 15) return false;
    for (char c : texto)
        if (c < '0' || c > '9') return false;
    return true;
}

// The box label's layout as the booking chose it: the product's item on the box's order (its
// reprocessing layout for a reprocessed box when the company asks for one), else the layout of
// the product's material when it is active; 0 when there is none.
double LayoutDaCaixa(const db::Query& caixa, const db::Query& linha) {
    const std::string operacao = linha.fieldByName("tipo_processo").asString();
    // An "RE" line skips the order's layout and goes straight to the one of the product's
    // material.
    if (operacao != "RE") {
        db::Query parametros("Data_Base");
        parametros.setSql(consultas::Q_Parametros());
        parametros.param("codigo_empresa")
            .setAsFloat(linha.fieldByName("codigo_empresa").asFloat());
        parametros.open();
        // All three must hold: a parameter row for the company, its reprocessing layout option at
        // 1, and the box itself marked as reprocessed. Otherwise the order is asked with "N".
        const bool reprocesso =
            !parametros.isEmpty() &&
            parametros.fieldByName("informar_layout_reprocesso").asInteger() == 1 &&
            caixa.fieldByName("reprocessamento").asInteger() == 1;
        db::Query ordem("Data_Base");
        ordem.setSql(consultas::Q_Layout_Ordem());
        ordem.param("layout_reprocesso").setAsString(reprocesso ? "S" : "N");
        ordem.param("codigo_produto").setAsString(caixa.fieldByName("codigo_produto").asString());
        // The order id is passed as the box's row has it, null included, so the type is declared
        // apart from the value.
        ordem.param("id_tabela_pcp").setDataType(db::DataType::Float);
        ordem.param("id_tabela_pcp").setValue(caixa.fieldByName("id_tabela_pcp").value());
        ordem.open();
        // A row found here decides even when its layout id is not positive: the material is then
        // not tried, and the caller refuses the box.
        if (!ordem.isEmpty()) return ordem.fieldByName("ID_LAYOUT_EXP").asFloat();
    }
    db::Query material("Data_Base");
    material.setSql(consultas::Q_Layout());
    material.param("CODIGO_PRODUTO").setAsString(caixa.fieldByName("codigo_produto").asString());
    material.open();
    // No material row and an inactive one both give 0, which the caller turns into a refusal.
    if (material.isEmpty() || material.fieldByName("ATIVO").asInteger() == 0) return 0;
    return material.fieldByName("ID_LAYOUT_EXP").asFloat();
}

// Keeps a missing date as a null value instead of date zero, for the label fields that hold a
// db::Value.
db::Value DataOuNula(const db::Field& f) {
    return f.isNull() ? db::Value::null() : db::Value::date(f.asDateTime());
}

}  // namespace

// Only the creation of the print job is guarded: an exception from one of the queries goes on to
// the caller. porta is taken by value because an empty one is replaced here.
TReimpressao ReimprimeEtiquetaCaixa(const std::string& numeroCaixaPedido,
                                    const std::string& estacao, const std::string& usuario,
                                    std::string porta,
                                    const std::function<void(const std::string&)>& log) {
    TReimpressao r;
    const std::string numeroCaixa = i18n::trim(numeroCaixaPedido);
    // Captures r by reference and returns a copy, so a caller can refuse in one return statement.
    // log may be empty; the message is returned all the same.
    auto recusa = [&](const std::string& motivo) {
        r.mensagem = motivo;
        if (log)
            log("Reimpressão da caixa " + numeroCaixa + " pelo usuário " + usuario + ": " + motivo);
        return r;
    };
    if (numeroCaixa.empty()) return recusa("Informe o número da caixa para reimprimir a etiqueta.");

    db::Query caixa("Data_Base");
    caixa.setSql(consultas::CaixaParaReimprimir());
    caixa.param("numero_caixa").setAsString(numeroCaixa);
    caixa.open();
    if (caixa.isEmpty()) {
        // The error label of a refused box carries its station row's id as the box number.
        if (SoDigitos(numeroCaixa)) {
            // Reached only when no box has this number, so a real box wins over a station row
            // whose id happens to be equal.
            db::Query linhaErro("Data_Base");
            linhaErro.setSql(consultas::LinhaDaEstacaoPorId());
            linhaErro.param("id_producao_automatica")
                .setAsFloat(QString::fromStdString(numeroCaixa).toDouble());
            linhaErro.open();
            if (!linhaErro.isEmpty())
                return recusa("Caixa " + numeroCaixa + " recusada (" +
                              linhaErro.fieldByName("mensagem_erro").asString() +
                              "): não tem etiqueta de caixa para reimprimir.");
        }
        return recusa("Caixa " + numeroCaixa +
                      " não encontrada: nenhuma caixa produzida tem este número.");
    }
    if (caixa.fieldByName("estorno").asInteger() != 0 ||
        caixa.fieldByName("cancelado").asInteger() != 0)
        return recusa("Caixa " + numeroCaixa + " estornada ou cancelada: etiqueta não reimpressa.");

    // Only a line of this user: the same check that lets the station book on it.
    db::Query linha("Data_Base");
    linha.setSql(consultas::Q_LinhaProducao());
    linha.param("id_linha_producao").setAsFloat(caixa.fieldByName("id_linha_producao").asFloat());
    linha.open();
    if (linha.isEmpty())
        return recusa("Caixa " + numeroCaixa +
                      " é de uma linha que não está liberada para este usuário: etiqueta não "
                      "reimpressa.");

    // A port given by the caller wins. With no parameter row for this company and workstation,
    // porta stays empty and the request goes on with it.
    if (porta.empty()) {
        db::Query parametros("Data_Base");
        parametros.setSql(consultas::Q_ParametrosProducao());
        parametros.param("CODIGO_EMPRESA")
            .setAsInteger(linha.fieldByName("codigo_empresa").asInteger());
        parametros.param("NOME_ESTACAO").setAsString(estacao);
        parametros.open();
        if (!parametros.isEmpty()) porta = parametros.fieldByName("PORTA_IMPRESSORA_1").asString();
    }

    // The request the booking made, from what the box's rows keep of it.
    TEtiqueta etq;
    etq.imprimeTesteira = true;
    etq.qtdEtiquetas = 1;
    etq.numeroCaixa = caixa.fieldByName("numero_caixa").asString();
    etq.codigoFabricaCodBar = linha.fieldByName("codigo_fabrica").asString();
    etq.codigoCliente = etq.codigoProdutoSimilar = etq.sequencialProdutoSimilar =
        etq.idLocalProducao = db::Value::null();
    // In this field 0 stands for no date, unlike dataAbate below, which can carry a null.
    etq.dataProducao = caixa.fieldByName("data_producao").isNull()
                           ? 0
                           : caixa.fieldByName("data_producao").asDateTime();
    etq.dataImpressa = etq.dataProducao;
    double lote = 0;
    // The lot is kept as text in the row. When parseFloat rejects it, the label gets 0, whatever
    // was left in lote.
    etq.numeroLote = db::parseFloat(caixa.fieldByName("numero_lote").asString(), lote) ? lote : 0;
    etq.pesoLiquido = caixa.fieldByName("peso").asFloat();
    // Gross weight equals net weight here: a box of 10.3 kg sends 10.3 in both, and the tares
    // travel in their own fields.
    etq.pesoBruto = etq.pesoLiquido;
    etq.idIdioma = caixa.fieldByName("id_idioma").value();
    etq.idLayoutImpressao = LayoutDaCaixa(caixa, linha);
    etq.portaImpressora = porta;
    etq.taraEmbalagem = caixa.fieldByName("tara_embalagem").asFloat();
    etq.taraCaixa = caixa.fieldByName("tara_caixa").asFloat();
    etq.idLinhaProducao = caixa.fieldByName("id_linha_producao").asFloat();
    etq.producao = 1;
    etq.reimpressao = 1;
    // A reprint never undoes a reprocessing: the box stays booked whatever its label does.
    etq.reprocessamento = 0;
    etq.dataValidade = caixa.fieldByName("data_validade").isNull()
                           ? 0
                           : caixa.fieldByName("data_validade").asDateTime();
    etq.dataAbate = DataOuNula(caixa.fieldByName("data_abate"));
    etq.idTabelaPcp = caixa.fieldByName("id_tabela_pcp").value();
    etq.idItemTabelaPcp = caixa.fieldByName("id_item_tabela_pcp").value();
    etq.sequencialProduto = caixa.fieldByName("sequencial_produto").asFloat();
    etq.codigoProduto = caixa.fieldByName("codigo_produto").asString();
    etq.qtdPC = 0;
    etq.nomeTerminal = estacao;
    // LayoutDaCaixa answers 0 when it finds no layout, so this must come before the job is
    // created.
    if (etq.idLayoutImpressao <= 0)
        return recusa("Caixa " + numeroCaixa +
                      ": o produto não tem layout de etiqueta ativo; etiqueta não reimpressa.");

    // Logged before the job starts, so an attempt that gets this far leaves two lines, this one
    // and its outcome, while an earlier refusal leaves one.
    if (log) log("Reimpressão da caixa " + numeroCaixa + " pelo usuário " + usuario);
    std::shared_ptr<TProcessoEtiqueta> job;
    // Only a failure to start arrives as an exception here and becomes a refusal. What happens
    // during the run is read from the job's fields afterwards.
    try {
        job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
    } catch (const std::exception& e) {
        return recusa(std::string("a impressão não pôde começar: ") + e.what());
    }
    // The printer state and the printed flag are the outcome of the run, so they are read only
    // after this wait.
    job->Aguardar();
    r.impressora = job->impressora;
    r.impressa = job->etiquetaImpressa;
    if (r.impressa) {
        r.mensagem = "Etiqueta da caixa " + numeroCaixa + " reimpressa.";
    } else {
        // A problem reported by the printer is appended to the text: "sem papel" for box 123 gives
        // "Etiqueta da caixa 123 não reimpressa: sem papel." With no problem text the sentence
        // just ends in a period.
        r.mensagem =
            "Etiqueta da caixa " + numeroCaixa + " não reimpressa" +
            (r.impressora.problema.empty() ? std::string(".") : ": " + r.impressora.problema + ".");
    }
    if (log)
        log("Reimpressão da caixa " + numeroCaixa + " pelo usuário " + usuario + ": " + r.mensagem);
    return r;
}
