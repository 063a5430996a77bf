// The order lookup of the reading thread: the production order and item a box is booked
// against, the product's limits, dates and tare, the piece control of its destination, and the
// conclusion of the item once its planned quantity is reached.
#include <QString>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "frame/funcoes.h"
#include "platform/i18n/text.h"
#include "station/consultas.h"
#include "station/erros.h"
#include "station/f_producao_automatizada.h"
#include "station/thread_leitura.h"

namespace {

// The thread's copy takes the template's text line by line and its database name.
void Copia(db::Query& copia, const db::Query& modelo) {
    copia.close();
    copia.setDatabaseName(modelo.databaseName());
    copia.clearSql();
    std::string texto;
    for (size_t i = 0; i < modelo.sqlLines().size(); ++i) {
        if (i) texto += '\n';
        texto += modelo.sqlLines()[i];
    }
    if (!modelo.sqlLines().empty()) copia.setSql(texto);
}

// A column of the current row; Null when the statement is not open.
db::Value Campo(const db::Query& q, const char* nome) {
    if (!q.active()) return db::Value::null();
    return q.fieldByName(nome).value();
}

double Numero(const db::Value& v) {
    return v.isNullOrEmpty() ? 0.0 : v.toDouble();
}

// The current row of the window's line list (the chosen line).
double EmpresaDaLinha(const TF_ProducaoAutomatizada& w) {
    return Numero(Campo(w.Q_Empresa, "codigo_empresa"));
}

// The selected process of the line; 0 (every process) when the line has none.
double ProcessoSelecionado(const TF_ProducaoAutomatizada& w) {
    return Numero(Campo(w.Q_Processo, "id_processo"));
}

void ParametroNumero(db::Query& q, const char* nome, const db::Value& v) {
    db::Param& p = q.param(nome);
    p.setDataType(db::DataType::Float);
    p.setValue(v.isNullOrEmpty() ? db::Value::null() : db::Value(v.toDouble()));
}

// Minutes since midnight of an "HH:MM" (or "H:MM") time of day; -1 when it is none.
int MinutosDoDia(const std::string& hora) {
    const size_t sep = hora.find(':');
    if (sep == std::string::npos || sep == 0 || sep > 2 || hora.size() != sep + 3) return -1;
    for (size_t i = 0; i < hora.size(); ++i)
        if (i != sep && (hora[i] < '0' || hora[i] > '9')) return -1;
    const int h = std::stoi(hora.substr(0, sep)), m = std::stoi(hora.substr(sep + 1));
    return h < 24 && m < 60 ? h * 60 + m : -1;
}

}  // namespace

void TThreadLeitura::CriaConsultasThread() {
    TF_ProducaoAutomatizada& w = (*janela_);
    Copia(Q_Balanca, w.Q_Balanca);
    Copia(Q_ListaBalanca, w.Q_ListaBalanca);
    Copia(Q_DetalhesProduto, w.Q_DetalhesProduto);
    Copia(Q_OrdemProducao, w.Q_OrdemProducao);
    Copia(Q_Prioridade_OP, w.Q_Prioridade_OP);
    Copia(Q_OrdemProducaoDefault, w.Q_OrdemProducaoDefault);
    Copia(Q_InsereLoteEntrada, w.Q_InsereLoteEntrada);
    Copia(Q_Tara, w.Q_Tara);
    Copia(Q_Aux, w.Q_Aux);
    Copia(Q_InsereProducao_Automatica, w.Q_InsereProducao_Automatica);
    Copia(Q_Layout_Ordem, w.Q_Layout_Ordem);
    Copia(Q_Layout, w.Q_Layout);
    Copia(Q_LinhaProducao, w.Q_LinhaProducao);
    Copia(Q_ValidarEtiqueta, w.Q_ValidarEtiqueta);
    Copia(Q_DestinoOP, w.Q_DestinoOP);
    Copia(Q_LoteSeparacao, w.Q_LoteSeparacao);
    Copia(Q_PreEtiquetaQtdAmostra, w.Q_PreEtiquetaQtdAmostra);
    Copia(Q_InsereLoteSeparacao, w.Q_InsereLoteSeparacao);
    Copia(Q_PreEtiqueta, w.Q_PreEtiqueta);
    Copia(Q_AlteraPreEtiqueta, w.Q_AlteraPreEtiqueta);
    Copia(Q_BuscaOPAtiva, w.Q_BuscaOPAtiva);
    // The piece control's destination is the lookup's own statement, not one of the window's.
    Q_DestinoControlePeca.close();
    Q_DestinoControlePeca.setSql(consultas::Q_DestinoControlePeca());
}

// The copies keep their text for the window; only the rows they hold are let go.
void TThreadLeitura::LiberaComponentesThread() {
    for (db::Query* q : {&Q_Balanca,
                         &Q_ListaBalanca,
                         &Q_DetalhesProduto,
                         &Q_OrdemProducao,
                         &Q_Prioridade_OP,
                         &Q_OrdemProducaoDefault,
                         &Q_InsereLoteEntrada,
                         &Q_Tara,
                         &Q_Aux,
                         &Q_InsereProducao_Automatica,
                         &Q_Layout_Ordem,
                         &Q_Layout,
                         &Q_LinhaProducao,
                         &Q_ValidarEtiqueta,
                         &Q_DestinoOP,
                         &Q_LoteSeparacao,
                         &Q_PreEtiquetaQtdAmostra,
                         &Q_InsereLoteSeparacao,
                         &Q_PreEtiqueta,
                         &Q_AlteraPreEtiqueta,
                         &Q_BuscaOPAtiva,
                         &Q_DestinoControlePeca})
        q->close();
}

double TThreadLeitura::HoraServidorCaixa() {
    if (!horaServidorCaixa_) horaServidorCaixa_ = DataServidor();
    return *horaServidorCaixa_;
}

double TThreadLeitura::DiaProducao() {
    if (!diaProducaoCaixa_) diaProducaoCaixa_ = CalculaDiaProducao();
    return *diaProducaoCaixa_;
}

double TThreadLeitura::CalculaDiaProducao() {
    TF_ProducaoAutomatizada& w = (*janela_);
    db::Query& parametros = w.Q_Parametros;
    parametros.close();
    parametros.param("codigo_empresa").setAsFloat(EmpresaDaLinha(w));
    parametros.open();
    const double agora = HoraServidorCaixa();
    const double hoje = std::floor(agora);
    const std::string inicioDia = i18n::trim(parametros.fieldByName("hora_inicio_dia").asString());
    const int inicio = MinutosDoDia(inicioDia);
    if (inicio < 0) {
        // Logged once per value: the line keeps booking by the calendar day meanwhile.
        const std::string aviso = inicioDia.empty() ? "(vazia)" : inicioDia;
        if (aviso != inicioDiaAvisado_) {
            inicioDiaAvisado_ = aviso;
            Log(inicioDia.empty()
                    ? "Hora de início do dia não informada nos parâmetros da empresa: o dia de "
                      "produção é o dia do calendário do servidor"
                    : "Hora de início do dia inválida nos parâmetros da empresa (" + inicioDia +
                          "): o dia de produção é o dia do calendário do servidor");
        }
        return hoje;
    }
    inicioDiaAvisado_.clear();
    // The server's time of day from the same reading as its date (hora_transacao is another
    // reading, which may fall on the other side of midnight). Boxes weighed before the start of
    // the day belong to the previous day's production.
    const int minutos = int(std::floor((agora - hoje) * 1440.0 + 1e-6));
    return minutos < inicio ? hoje - 1 : hoje;
}

void TThreadLeitura::AqueceConsultas(TF_ProducaoAutomatizada* janela) {
    try {
        TThreadLeitura prova(janela, SemCanal{});
        prova.ensaio_ = true;
        prova.ConsultaProdutoDaLinha();
    } catch (const std::exception& e) {
        // A database that does not answer fails the start here, once: trying it again for the
        // start's next statement would hold the window twice as long.
        const auto* driver = dynamic_cast<const db::DriverError*>(&e);
        if (driver && driver->connectionLost()) throw;
        janela->Monitoragem(std::string("Consultas da linha não preparadas: ") + e.what());
    }
}

// What a good box of the line reads up to its label's layout, without the box: the statements a
// box sends are then ready in the session, each with the parameter types a box gives it.
void TThreadLeitura::ConsultaProdutoDaLinha() {
    const TF_ProducaoAutomatizada& w = (*janela_);
    const double linha = w.Q_Empresa.fieldByName("id_linha_producao").asFloat();
    db::Query produto("Data_Base");
    produto.setSql(consultas::ProdutoDaLinha());
    produto.param("id_linha_producao").setAsFloat(linha);
    produto.open();
    if (produto.isEmpty()) return;
    FCodigoProduto = produto.fieldByName("codigo_produto").asString();
    // A pre-label id no box has: steps 8 and 9 find nothing.
    CaixaUtilizada(0);
    db::Query preEtiqueta("Data_Base");
    AbrePreEtiqueta(preEtiqueta, 0);
    vLinhaProducao = int32_t(linha);
    vEmpresa = EmpresaDaLinha(w);
    AbreLinhaProducao();
    DefineOrigem();
    BuscaProduto(FCodigoProduto);
    if (vERRO.empty()) BuscaLayoutEtiqueta();
    // The station row's text is cut to its column: the column's size is read once a session.
    TextoProducao(std::string(), "STRING_PLC");
    janela_->Monitoragem("Consultas da linha preparadas com o produto " + FCodigoProduto);
}

void TThreadLeitura::BuscaOrdemProducao(const std::string& codigo) {
    // What a reprocessing line books against is not looked up: the list stays as it was.
    if (Operacao == "RE") return;
    TF_ProducaoAutomatizada& w = (*janela_);
    const double processo = ProcessoSelecionado(w);

    db::Query& padrao = Q_OrdemProducaoDefault;
    padrao.close();
    padrao.param("codigo_empresa").setAsFloat(EmpresaDaLinha(w));
    padrao.param("codigo_produto")
        .setAsString(FCodigoProduto.empty() || codigo.empty() ? "0" : codigo);
    padrao.param("id_linha_producao").setAsFloat(vLinhaProducao);
    padrao.param("id_processo").setAsFloat(processo);
    padrao.param("data").setAsDate(DiaProducao());
    padrao.open();

    const db::Value primeiraPadrao = padrao.fieldByName("id_tabela_pcp").value();
    if (Numero(primeiraPadrao) != 0 && Operacao != "I") {
        generica = padrao.fieldByName("generica").asFloat();
        LimpaClausulaIn(9);
        for (padrao.first(); !padrao.eof(); padrao.next())
            InsereClausulaIn(9, db::Value(padrao.fieldByName("id_tabela_pcp").asFloat()));
    } else {
        db::Query& prioridade = Q_Prioridade_OP;
        prioridade.close();
        prioridade.param("id_linha_producao").setAsFloat(vLinhaProducao);
        prioridade.param("codigo_produto").setAsString(FCodigoProduto);
        prioridade.param("id_processo").setAsFloat(processo);
        prioridade.open();
        if (Numero(prioridade.fieldByName("id_tabela_pcp").value()) != 0)
            generica = prioridade.fieldByName("generica").asFloat();
        LimpaClausulaIn(9);
        for (prioridade.first(); !prioridade.eof(); prioridade.next())
            InsereClausulaIn(9, db::Value(prioridade.fieldByName("id_tabela_pcp").asFloat()));
    }

    Q_OrdemProducao.close();
    Q_OrdemProducao.param("codigo_produto").setAsString(FCodigoProduto);
    Q_OrdemProducao.open();
    if (Numero(Q_OrdemProducao.fieldByName("ID_TABELA_PCP").value()) == 0)
        vERRO = erros::ERROR_0006;
}

void TThreadLeitura::BuscaProduto(const std::string& codigo) {
    if (codigo.empty() || codigo == "0") return;

    BuscaOrdemProducao(codigo);
    // A reprocessing line's first box finds no list at all: it has no order either.
    const double ordem = Numero(Campo(Q_OrdemProducao, "ID_TABELA_PCP"));
    if (ordem == 0) {
        vERRO = erros::ERROR_0006;
        return;
    }
    const db::Value item = Q_OrdemProducao.fieldByName("ID_ITEM_TABELA_PCP").value();
    numero_op = Q_OrdemProducao.fieldByName("ID_TABELA_PCP").asString();
    vIdTabelaPcP = ordem;
    vIdItemTabelaPCP = Numero(item);

    db::Query& det = Q_DetalhesProduto;
    det.close();
    det.param("ORDEM_PRODUCAO").setAsFloat(ordem);
    ParametroNumero(det, "ID_ITEM_TABELA_PCP", item);
    det.param("CODIGO_PRODUTO").setAsString(codigo);
    det.param("ORIGEM").setAsString(Origem);
    det.open();

    {
        db::Query itemOp("Data_Base");
        itemOp.setSql(
            "select i.situacao, i.quantidade_produzida, i.id_processo\n"
            "  from korav_pcp.item_tabela_pcp i\n"
            "  join korav_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
            " where i.id_item_tabela_pcp = :id_item_tabela_pcp");
        itemOp.param("id_item_tabela_pcp")
            .setAsInteger(det.fieldByName("id_item_tabela_pcp").asInteger());
        itemOp.open();
        if (itemOp.fieldByName("situacao").asString() == "C") {
            vERRO = erros::ERROR_0016;
            return;
        }
        vIdProcesso = itemOp.fieldByName("id_processo").asFloat();
    }
    idioma_padrao = det.fieldByName("id_idioma").asFloat();
    FSequencialProduto = det.fieldByName("sequencial_produto").asString();

    if (!det.isEmpty()) {
        if (Operacao != "RE" && v_origem != "T" && !det.fieldByName("id_parametro_lote").isNull()) {
            parametro_lote = det.fieldByName("id_parametro_lote").value();
            operacao_lote = det.fieldByName("operacao_lote").asString();
            numero_lote = det.fieldByName("numero_lote").asString();
        }
        // Without limits of its own a box may weigh from 70% to 170% of the product's gross
        // weight.
        const double pesoBruto = det.fieldByName("peso_bruto").asFloat();
        const double limiteMaximo = det.fieldByName("limite_maximo_peso").asFloat();
        const double limiteMinimo = det.fieldByName("limite_minimo_peso").asFloat();
        peso_maximo = limiteMaximo > 0 ? limiteMaximo : pesoBruto * 1.7;
        peso_minimo = limiteMinimo > 0 ? limiteMinimo : pesoBruto * 0.7;
        peca_minima = det.fieldByName("qtd_minima_pecas").asFloat();
        peca_maxima = det.fieldByName("qtd_maxima_pecas").asFloat();

        DefineDatasProducao();

        const db::Value diasValidade = det.fieldByName("dias_validade").value();
        if (Operacao == "RE" || Origem == "T") {
            data_Validade = diasValidade.isNullOrEmpty()
                                ? db::Value::null()
                                : db::Value::date(diasValidade.toDouble() + p_data);
        } else if (!det.fieldByName("data_validade").isNull()) {
            data_Validade = db::Value::date(det.fieldByName("data_validade").asDateTime());
        } else if (Numero(diasValidade) > 0) {
            data_Validade = db::Value::date(diasValidade.toDouble() + p_data);
        } else {
            const db::Value diasProduto =
                BuscaCampo("KORAV_VEN.PRODUTO", "DIAS_VALIDADE", "CODIGO_PRODUTO", "",
                           det.fieldByName("codigo_produto").value());
            data_Validade = diasProduto.isNullOrEmpty()
                                ? db::Value::null()
                                : db::Value::date(p_data + diasProduto.toDouble());
        }
        sexo = det.fieldByName("sexo").asString();
    }

    CalculaTara();

    // Piece control of the destination: a failure here only leaves the box without it.
    utilizaControlePC = false;
    if (i18n::trim(det.fieldByName("OPERACAO").asString()) == "P") {
        try {
            db::Query& destino = Q_DestinoControlePeca;
            destino.close();
            ParametroNumero(destino, "ID_ORDEM_VENDA", det.fieldByName("id_ordem_venda").value());
            destino.open();
            if (!destino.isEmpty() && destino.fieldByName("UTILIZA_CONTROLE_PECA").asFloat() == 1) {
                // The box's own line decides; the window's line when the box has none yet.
                const db::Query& linha = Q_LinhaProducao.active() && !Q_LinhaProducao.isEmpty()
                                             ? Q_LinhaProducao
                                             : (*janela_).Q_Empresa;
                utilizaControlePC = Numero(Campo(linha, "DESATIVAR_CONTROLE_PC_PRODUZ")) == 0;
            }
        } catch (const std::exception& e) {
            utilizaControlePC = false;
            Log(std::string("Controle de peças não verificado: ") + e.what());
        }
    }
}

void TThreadLeitura::DefineDatasProducao() {
    TF_ProducaoAutomatizada& w = (*janela_);
    const double dia = DiaProducao();
    tipo_movimento = w.Q_Parametros.fieldByName("producao").asFloat();

    const db::Query& det = Q_DetalhesProduto;
    const db::Value producaoItem = Campo(det, "data_producao");
    data_producao = producaoItem.isNullOrEmpty() ? db::Value::date(dia)
                                                 : db::Value::date(producaoItem.toDate());

    const db::Value abate = Campo(det, "data_abate");
    data_abate =
        abate.isNullOrEmpty() ? db::Value::date(HoraServidorCaixa()) : db::Value::date(abate.toDate());

    const db::Value etiqueta = Campo(det, "data_etiqueta");
    if (!etiqueta.isNullOrEmpty())
        data_impressa = db::Value::date(etiqueta.toDate());
    else if (!producaoItem.isNullOrEmpty())
        data_impressa = db::Value::date(producaoItem.toDate());
    else
        data_impressa = data_producao;

    p_data = data_producao.toDate();
}

void TThreadLeitura::CalculaTara() {
    vUtilizaEmbalagemPlastica = 0;
    peso_embalagem_externa = 0;
    tara_embalagem = 0;
    peso_embalagem_agregado = 0;
    taraAgregada = 0;
    p_pesoCarretilha = 0;
    p_pesoGancheira = 0;
    p_tara = 0;
    db::Query& det = Q_DetalhesProduto;
    if (!det.active()) return;

    // Without a piece count the box is weighed with the previous box's count.
    if (!FPecas.empty() && FPecas != "0") {
        double pecas = 0;
        if (!db::parseFloat(FPecas, pecas))
            throw db::ConversionError("'" + FPecas + "' não é um valor numérico válido");
        qtdPcTaraAnterior = pecas;
        Q_Tara.param("p_qtd_pc").setAsFloat(pecas);
    }
    Q_Tara.close();
    Q_Tara.param("codigo_produto").setAsString(det.param("CODIGO_PRODUTO").value().toString());
    ParametroNumero(Q_Tara, "ID_ITEM_TABELA_PCP", det.param("ID_ITEM_TABELA_PCP").value());
    Q_Tara.open();

    vUtilizaEmbalagemPlastica = Q_Tara.fieldByName("utiliza_embalagem_plastica").asFloat();
    peso_embalagem_externa = Q_Tara.fieldByName("PESO_EMBALAGEM").asFloat();
    tara_embalagem = Q_Tara.fieldByName("tara_embalagem").asFloat();

    // A bagged box is weighed in its bag before the carton closes: only the bag is taken off.
    double deducao = 0;
    if (vUtilizaEmbalagemPlastica == 1) {
        peso_embalagem_agregado = Q_Tara.fieldByName("peso_embalagem_plastica").asFloat();
        taraAgregada = peso_embalagem_externa;
        deducao = peso_embalagem_externa - peso_embalagem_agregado;
    }
    const double taraPrograma = Q_Tara.fieldByName("tara_embalagem_prg").asFloat();
    p_tara =
        (taraPrograma > 0 ? taraPrograma : Q_Tara.fieldByName("TARA_TOTAL").asFloat()) - deducao;

    // Carcasses hang on a trolley, and on a hook when the product uses one.
    if (i18n::trim(Campo(det, "tipo_classificacao").toString()) == "CCO") {
        const db::Query& parametros = (*janela_).Q_Parametros;
        const double carretilha = Numero(Campo(det, "tara_carretilha"));
        p_pesoCarretilha =
            carretilha > 0 ? carretilha : Numero(Campo(parametros, "tara_carretilha"));
        if (Numero(Campo(det, "utiliza_gancheira")) == 1) {
            const double gancheira = Numero(Campo(det, "tara_gancheira"));
            p_pesoGancheira =
                gancheira > 0 ? gancheira : Numero(Campo(parametros, "tara_gancheira"));
        }
    }
    p_tara = p_tara + p_pesoCarretilha + p_pesoGancheira;
}

void TThreadLeitura::VerificaQuantidadeProduzida() {
    const db::Query& det = Q_DetalhesProduto;
    if (!det.active()) return;
    const db::Value item = det.fieldByName("id_item_tabela_pcp").value();

    // Boxes count for items planned in units, kilograms for the others: only the one asked is
    // read, as the item's rows grow with every box booked on it.
    const bool unidades = det.fieldByName("tipo_unidade_medida").asString() == "U";
    db::Query quantidades("Data_Base");
    quantidades.setSql(unidades ? "select nvl(i.quantidade_produzir, 0) quantidade_produzir,\n"
                                  "       (select count(*) from korav_pcp.lote_entrada le\n"
                                  "         where le.id_item_tabela_pcp = i.id_item_tabela_pcp\n"
                                  "           and le.producao = 1) produzido\n"
                                  "  from korav_pcp.item_tabela_pcp i\n"
                                  "  join korav_ven.produto p\n"
                                  "    on p.sequencial_produto = i.sequencial_produto\n"
                                  " where i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
                                  "   and p.codigo_produto = :codigo_produto"
                                : "select nvl(i.quantidade_produzir, 0) quantidade_produzir,\n"
                                  "       (select nvl(sum(le.peso), 0) from korav_pcp.lote_entrada le\n"
                                  "         where le.id_item_tabela_pcp = i.id_item_tabela_pcp\n"
                                  "           and le.producao = 1) produzido\n"
                                  "  from korav_pcp.item_tabela_pcp i\n"
                                  "  join korav_ven.produto p\n"
                                  "    on p.sequencial_produto = i.sequencial_produto\n"
                                  " where i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
                                  "   and p.codigo_produto = :codigo_produto");
    ParametroNumero(quantidades, "id_item_tabela_pcp", item);
    ParametroNumero(quantidades, "codigo_produto", det.fieldByName("codigo_produto").value());
    quantidades.open();

    const double produzido = quantidades.fieldByName("produzido").asFloat();
    const double planejado = quantidades.fieldByName("quantidade_produzir").asFloat();
    if (planejado > produzido) return;

    db::Query conclui("Data_Base");
    conclui.addSql(" update /*PRG# 4902*/ korav_pcp.item_tabela_pcp ");
    conclui.addSql("    set situacao = 'C' ");
    conclui.addSql("  where id_item_tabela_pcp = :id_item_tabela_pcp ");
    conclui.addSql("    and sequencial_produto = :sequencial_produto ");
    ParametroNumero(conclui, "id_item_tabela_pcp", item);
    ParametroNumero(conclui, "sequencial_produto", det.fieldByName("sequencial_produto").value());
    conclui.execSql();
}
