// The export lot separation of a box (step 17 of the cycle): when the destination of the box's
// order item asks for it, the box joins the current lot of its product and day or opens the next
// one, its pre-label is stamped with the lot, its position and its sample marks, and the box may
// be held back as a sample or refused because its order (or another one) decides otherwise.
#include <algorithm>
#include <cmath>
#include <exception>

#include "frame/funcoes.h"
#include "peripherals/rotinas.h"
#include "platform/db/database.h"
#include "station/consultas.h"
#include "station/erros.h"
#include "station/thread_leitura.h"

namespace {

// Weights are compared in whole grams, as the scale weighs them: sums of kilograms with three
// decimals must not miss a limit by a floating-point remainder.
long long Gramas(double kg) {
    return std::llround(kg * 1000.0);
}

// Nearest integer, halves to the even neighbour (the processor's default rounding mode).
double ArredondaPar(double v) {
    return std::nearbyint(v);
}

// A column of the current row as a number; 0 when the statement found nothing or it is NULL.
double Numero(const db::Query& q, const char* campo) {
    return q.isEmpty() ? 0.0 : q.fieldByName(campo).asFloat();
}

void ParametroNumero(db::Query& q, const char* nome, const db::Value& v) {
    db::Param& p = q.param(nome);
    p.setDataType(db::DataType::Float);
    p.setValue(v.isNullOrEmpty() ? db::Value::null() : db::Value(v.toDouble()));
}

void ParametroData(db::Query& q, const char* nome, const db::Value& v) {
    db::Param& p = q.param(nome);
    p.setDataType(db::DataType::DateTime);
    p.setValue(v.isNullOrEmpty() ? db::Value::null() : db::Value::date(v.toDate()));
}

void ParametroTexto(db::Query& q, const char* nome, const db::Value& v) {
    db::Param& p = q.param(nome);
    p.setDataType(db::DataType::String);
    p.setValue(v.isNullOrEmpty() ? db::Value::null() : db::Value(v.toString()));
}

// What the step needs of the destination of the box's order item.
struct Destino {
    double id = 0;
    bool controlePorOp = false;
    double qtdeMaximaKg = 0;
    double quantidadeProduzir = 0;  // kg; NULL reads 0, as the order lookup reads it
    db::Value tempoParada;          // days; NULL: no pause closes a lot
    bool utilizaColeta = false;
    double primeira = 0, ultima = 0, aleatoria = 0, qtdeColeta = 0;
};

// The step's commit block: rolled back unless committed, on an early return or an error alike.
class Bloco {
  public:
    explicit Bloco(db::Database& base) : base_(base) { base_.startTransaction(); }
    ~Bloco() {
        if (!aberto_) return;
        try {
            base_.rollback();
        } catch (const std::exception&) {
        }
    }
    void commit() {
        base_.commit();
        aberto_ = false;
    }

  private:
    db::Database& base_;
    bool aberto_ = true;
};

// The newest pre-label in a lot (R) and its lot's totals; all 0 when there is none.
struct UltimaCaixa {
    bool existe = false;
    double totalPeso = 0, ultimaSequencia = 0, amostrasAutomaticas = 0, media = 0, dataCriacao = 0;
};

}  // namespace

void TThreadLeitura::ProcessaLoteSeparacao() {
    if (!vERRO.empty()) return;
    const db::Value ordemParametro = Q_DetalhesProduto.param("ORDEM_PRODUCAO").value();
    const double ordem = ordemParametro.isNullOrEmpty() ? 0 : ordemParametro.toDouble();
    const double produto = TextoParaReal(FSequencialProduto, 0);
    const double serial = TextoParaReal(FNumeroCaixa, 0);
    const double dataHora =
        data_producao.isNullOrEmpty() ? std::floor(DataServidor()) : data_producao.toDate();
    const double peso = Peso_Gravar;

    // 1. The destination's settings.
    db::Query& qd = Q_DestinoOP;
    qd.close();
    qd.param("id_tabela_pcp").setAsFloat(ordem);
    qd.param("sequencial_produto").setAsFloat(produto);
    qd.open();
    if (qd.isEmpty() || Numero(qd, "UTILIZA_SEPARACAO_LOTE") != 1) return;
    Destino d;
    d.id = Numero(qd, "ID_DESTINO_ABATE");
    d.controlePorOp = Numero(qd, "CONTROLE_LOTE_POR_OP") == 1;
    d.qtdeMaximaKg = Numero(qd, "QTDE_MAXIMA_KG_LOTE");
    d.quantidadeProduzir = Numero(qd, "QUANTIDADE_PRODUZIR");
    d.tempoParada = qd.fieldByName("TEMPO_PARADA_LOTE").value();
    d.utilizaColeta = Numero(qd, "UTILIZA_COLETA_LOTE") == 1;
    d.primeira = Numero(qd, "COLETA_PRIMEIRA_CAIXA_LOTE") == 1 ? 1 : 0;
    d.ultima = Numero(qd, "COLETA_ULTIMA_CAIXA_LOTE") == 1 ? 1 : 0;
    d.aleatoria = Numero(qd, "COLETA_ALEATORIA_CAIXA_LOTE");
    d.qtdeColeta = std::max(0.0, Numero(qd, "QTDE_CAIXA_COLETA_LOTE"));
    // Sampling switched on with no kind of sample chosen is a setting error of the destination.
    const bool espalhada = d.aleatoria == 1 && d.qtdeColeta > 0;
    const bool coletaSemTipo = d.utilizaColeta && d.primeira != 1 && d.ultima != 1 && !espalhada;

    // The lot and the pre-label change together or not at all, so a lot never counts a box that
    // no pre-label carries. Stations packing the product wait here for each other: what follows
    // reads the lots and boxes as the other left them, so none loses the other's weight, takes
    // its position or opens the same lot.
    Bloco bloco(db::Database::get(Q_AlteraPreEtiqueta.databaseName()));
    {
        db::Query trava(Q_LoteSeparacao.databaseName());
        trava.setSql(consultas::TravaProdutoLote());
        trava.param("SEQUENCIAL_PRODUTO").setAsFloat(produto);
        trava.open();
    }

    // A box fed again after its lot step ran (refused or failed later, so not booked) is already
    // in its lot: it keeps that lot, its position and its marks, and the lot counts its new
    // weight instead of the old one, never the box twice nor in two lots.
    {
        db::Query ja(Q_LoteSeparacao.databaseName());
        ja.setSql(consultas::LoteDaPreEtiqueta());
        ja.param("ID_PRE_ETIQUETA").setAsFloat(serial);
        ja.open();
        if (!ja.isEmpty()) {
            const double lote = Numero(ja, "ID_LOTE_SEPARACAO");
            db::Query atualiza(Q_LoteSeparacao.databaseName());
            atualiza.setSql(consultas::AtualizaLoteSeparacao());
            atualiza.param("PESO_PRODUZIDO")
                .setAsFloat(Numero(ja, "PESO_PRODUZIDO") - Numero(ja, "PESO_LIQUIDO") + peso);
            atualiza.param("SITUACAO").setAsString(ja.fieldByName("SITUACAO").asString());
            atualiza.param("ID_LOTE_SEPARACAO").setAsFloat(lote);
            atualiza.execSql();
            db::Query& qu = Q_AlteraPreEtiqueta;
            qu.param("PESO_LIQUIDO").setAsFloat(peso);
            qu.param("TARA").setAsFloat(p_tara);
            qu.param("PECAS").setAsFloat(TextoParaReal(FPecas, 0));
            qu.param("ID_LOTE_SEPARACAO").setAsFloat(lote);
            qu.param("DATA_CRIACAO").setAsDateTime(DataServidor());
            qu.param("SEQUENCIA_ETIQUETA").setAsFloat(Numero(ja, "SEQUENCIA_ETIQUETA"));
            qu.param("id_tabela_pcp").setAsFloat(ordem);
            auto atual = [&](const char* campo) { return ja.fieldByName(campo).value(); };
            ParametroTexto(qu, "AMOSTRA", atual("AMOSTRA"));
            ParametroNumero(qu, "AMOSTRA_AUTOMATICA", atual("AMOSTRA_AUTOMATICA"));
            ParametroData(qu, "DATA_SEPARACAO_AMOSTRA", atual("DATA_SEPARACAO_AMOSTRA"));
            ParametroTexto(qu, "USER_SEPARACAO_AMOSTRA", atual("USER_SEPARACAO_AMOSTRA"));
            ParametroNumero(qu, "ULTIMA_ETIQUETA_LOTE", atual("ULTIMA_ETIQUETA_LOTE"));
            qu.param("ID_PRE_ETIQUETA").setAsFloat(serial);
            qu.execSql();
            bloco.commit();
            if (coletaSemTipo) vERRO = erros::ERROR_0018;
            Log("Pré-etiqueta " + FNumeroCaixa + " já está no lote " + db::formatFloat(lote) +
                " (posição " + db::formatFloat(Numero(ja, "SEQUENCIA_ETIQUETA")) +
                "): a caixa segue nele com o peso desta pesagem");
            return;
        }
    }

    // 2. The current lot L of the product on the day.
    db::Query& ql = Q_LoteSeparacao;
    auto abreLote = [&](double id) {
        ql.close();
        ql.param("ID_LOTE_SEPARACAO").setAsFloat(id);
        ql.param("SEQUENCIAL_PRODUTO").setAsFloat(produto);
        ql.param("DATA_LOTE").setAsDateTime(dataHora);
        ql.open();
    };
    abreLote(0);
    double idLote = Numero(ql, "ID_LOTE_SEPARACAO");

    // 3. Samples already taken from L.
    db::Query& qa = Q_PreEtiquetaQtdAmostra;
    qa.close();
    qa.param("ID_LOTE_SEPARACAO").setAsFloat(idLote);
    qa.open();
    const long long amostrasLote = std::llround(Numero(qa, "QTD_AMOSTRAS"));

    // 4. The last box R of the order's newest lot of the day, and the lot's average box M.
    db::Query& qp = Q_PreEtiqueta;
    auto abrePreEtiquetas = [&](double preEtiqueta, double idOrdem) {
        qp.close();
        qp.param("SEQUENCIAL_PRODUTO").setAsFloat(produto);
        qp.param("ID_PRE_ETIQUETA").setAsFloat(preEtiqueta);
        qp.param("ID_TABELA_PCP").setAsFloat(idOrdem);
        qp.param("DATA").setAsDateTime(dataHora);
        qp.open();
    };
    abrePreEtiquetas(0, ordem);
    UltimaCaixa r;
    r.existe = !qp.isEmpty();
    r.totalPeso = Numero(qp, "TOTAL_PESO_LIQUIDO");
    r.ultimaSequencia = Numero(qp, "ULTIMA_SEQUENCIA");
    r.amostrasAutomaticas = Numero(qp, "TOTAL_AMOSTRA_AUTOMATICA");
    r.media = Numero(qp, "MEDIA_PESO_LIQUIDO");
    r.dataCriacao = Numero(qp, "DATA_CRIACAO");

    // 5. A lot that is the order's planned quantity: this order must have room for the box, and
    // another order of the destination already started must be finished first.
    if (d.controlePorOp) {
        if (idLote > 0 && Gramas(r.totalPeso + peso) > Gramas(d.quantidadeProduzir))
            vERRO = erros::ERROR_0021;
        if (vERRO.empty()) {
            db::Query& qo = Q_BuscaOPAtiva;
            qo.close();
            qo.param("ID_DESTINO_ABATE").setAsFloat(d.id);
            qo.param("ID_LINHA_PRODUCAO").setAsFloat(vLinhaProducao);
            qo.param("SEQUENCIAL_PRODUTO").setAsFloat(produto);
            qo.param("DATA_PROGRAMACAO").setAsDateTime(dataHora);
            qo.open();
            if (qo.locate("ID_TABELA_PCP", db::Value(ordem)) &&
                Gramas(qo.fieldByName("RESTANTE").asFloat() - peso) < 0)
                vERRO = erros::ERROR_0021;
            if (vERRO.empty()) {
                // Every order still short of its lot replaces the text: the last one is named.
                for (qo.first(); !qo.eof(); qo.next()) {
                    const double restante = qo.fieldByName("RESTANTE").asFloat();
                    if (Gramas(restante - r.media) > 0 &&
                        Gramas(qo.fieldByName("peso_liquido").asFloat()) > 0 &&
                        qo.fieldByName("ID_TABELA_PCP").asFloat() != ordem)
                        vERRO =
                            erros::Erro0022(qo.fieldByName("ID_TABELA_PCP").asString(), restante);
                }
            }
        }
    }
    // 6.
    if (!vERRO.empty()) return;

    // 7. A new lot when L is full and its samples are all taken, or after a long pause (always
    // for the day's first box of the order). A destination without a pause limit never closes a
    // lot for a pause.
    const double agora = DataServidor();
    // A server clock set back (the end of daylight saving, a corrected clock) finds the lot's
    // last box in its future: the box still takes the next position, and the monitor says why.
    if (r.existe && agora < r.dataCriacao)
        Log("Relógio do servidor (" + db::formatDateTimeFull(agora) +
            ") anterior à última caixa do lote (" + db::formatDateTimeFull(r.dataCriacao) +
            "): a caixa segue no lote atual");
    const double limiteLote = Numero(ql, "PESO_LIMITE_LOTE");
    const bool cheio = Gramas(r.totalPeso + peso) > Gramas(limiteLote) &&
                       amostrasLote == std::llround(Numero(ql, "TOTAL_AMOSTRAS"));
    const bool pausa = !r.existe || (!d.tempoParada.isNullOrEmpty() &&
                                     agora - r.dataCriacao > d.tempoParada.toDouble());
    const bool novoLote = cheio || pausa;
    double posicao = 0, amostrasAutomaticas = 0;
    // L's PESO_PRODUZIDO as sampling reads it: a new lot's includes the box, a joined one's
    // not.
    double produzidoLote = 0;
    if (novoLote) {
        // 8. Close L, open the next lot number of the day. Lots of every product share the
        // day's numbers: the day's newest lot, locked, keeps another product's station from
        // taking the same one.
        const double idNovo = ProximoSequencial("KORAV_PCP.SQ_LOTE_SEPARACAO");
        {
            db::Query trava(Q_LoteSeparacao.databaseName());
            trava.setSql(consultas::TravaUltimoLoteDoDia());
            trava.param("data_lote").setAsDateTime(dataHora);
            trava.open();
        }
        if (idLote > 0) {
            db::Query fecha(Q_LoteSeparacao.databaseName());
            fecha.setSql(consultas::FechaLoteSeparacao());
            fecha.param("ID_LOTE_SEPARACAO").setAsFloat(idLote);
            fecha.execSql();
        }
        db::Query sequencia(Q_LoteSeparacao.databaseName());
        sequencia.setSql(consultas::UltimaSequenciaLote());
        sequencia.param("data_lote").setAsDateTime(dataHora);
        sequencia.open();
        db::Query& qi = Q_InsereLoteSeparacao;
        qi.param("id_lote_separacao").setAsFloat(idNovo);
        qi.param("codigo_empresa").setAsFloat(vEmpresa);
        qi.param("data_lote").setAsDateTime(dataHora);
        qi.param("sequencial_produto").setAsFloat(produto);
        qi.param("sequencia_lote").setAsFloat(Numero(sequencia, "sequencia_lote") + 1);
        qi.param("peso_limite_lote")
            .setAsFloat(d.controlePorOp ? d.quantidadeProduzir : d.qtdeMaximaKg);
        qi.param("peso_produzido").setAsFloat(peso);
        qi.param("total_amostras").setAsFloat(d.primeira + d.ultima + d.qtdeColeta);
        qi.param("situacao").setAsString("A");
        qi.execSql();
        posicao = 1;
        amostrasAutomaticas = 0;
        abreLote(idNovo);
        idLote = idNovo;
        produzidoLote = Numero(ql, "PESO_PRODUZIDO");
    } else {
        // 9. Join L; it closes when another average box would not fit.
        posicao = r.ultimaSequencia + 1;
        amostrasAutomaticas = r.amostrasAutomaticas;
        produzidoLote = Numero(ql, "PESO_PRODUZIDO");
        db::Query atualiza(Q_LoteSeparacao.databaseName());
        atualiza.setSql(consultas::AtualizaLoteSeparacao());
        atualiza.param("PESO_PRODUZIDO").setAsFloat(produzidoLote + peso);
        atualiza.param("SITUACAO")
            .setAsString(Gramas(r.totalPeso + peso + r.media) > Gramas(limiteLote) ? "F" : "A");
        atualiza.param("ID_LOTE_SEPARACAO").setAsFloat(idLote);
        atualiza.execSql();
    }
    const double limite = Numero(ql, "PESO_LIMITE_LOTE");
    const double totalAmostras = Numero(ql, "TOTAL_AMOSTRAS");

    // 10. The box's pre-label; its sample marks stay unless this box becomes a sample.
    db::Query& qu = Q_AlteraPreEtiqueta;
    qu.param("PESO_LIQUIDO").setAsFloat(peso);
    qu.param("TARA").setAsFloat(p_tara);
    qu.param("PECAS").setAsFloat(TextoParaReal(FPecas, 0));
    qu.param("ID_LOTE_SEPARACAO").setAsFloat(idLote);
    qu.param("DATA_CRIACAO").setAsDateTime(agora);
    qu.param("SEQUENCIA_ETIQUETA").setAsFloat(posicao);
    qu.param("id_tabela_pcp").setAsFloat(ordem);
    abrePreEtiquetas(serial, 0);
    auto atual = [&](const char* campo) {
        return qp.isEmpty() ? db::Value::null() : qp.fieldByName(campo).value();
    };
    ParametroNumero(qu, "AMOSTRA_AUTOMATICA", atual("AMOSTRA_AUTOMATICA"));
    ParametroData(qu, "DATA_SEPARACAO_AMOSTRA", atual("DATA_SEPARACAO_AMOSTRA"));
    ParametroTexto(qu, "USER_SEPARACAO_AMOSTRA", atual("USER_SEPARACAO_AMOSTRA"));
    qu.param("AMOSTRA").setAsString("N");

    // 11. Sampling; a box that no chosen kind picks is simply not a sample.
    if (d.utilizaColeta) {
        bool amostra = false;
        if (coletaSemTipo) {
            vERRO = erros::ERROR_0018;
        } else if (d.primeira == 1 && posicao == 1) {
            amostra = true;
        } else if (d.ultima == 1 &&
                   (Gramas(produzidoLote + r.media) == Gramas(limite) ||
                    Gramas(produzidoLote + r.media) >= Gramas(d.quantidadeProduzir))) {
            amostra = true;
        } else if (espalhada) {
            // Samples spread over the lot: the k-th is the first box that finds k steps of
            // the limit already produced. A single spread sample takes the whole limit.
            const double partes = std::max(1.0, d.primeira + d.ultima + d.qtdeColeta - 1);
            const double produzido = ArredondaPar(produzidoLote);
            double passo = ArredondaPar(limite / partes);
            const double k = amostrasAutomaticas - d.primeira + 1;
            if (k > 1) passo = k * passo;
            amostra = produzido >= passo;
        }
        if (amostra) {
            qu.param("AMOSTRA").setAsString("S");
            qu.param("AMOSTRA_AUTOMATICA").setAsFloat(1);
            qu.param("DATA_SEPARACAO_AMOSTRA").setAsDateTime(agora);
            qu.param("USER_SEPARACAO_AMOSTRA").setAsString(UsuarioBanco());
            vERRO = erros::ERROR_0020;
        }
    }

    // 12.
    const bool ultimaEtiqueta = amostrasLote == std::llround(totalAmostras) ||
                                Gramas(produzidoLote + r.media) >= Gramas(d.quantidadeProduzir);
    qu.param("ULTIMA_ETIQUETA_LOTE").setAsFloat(ultimaEtiqueta ? 1 : 0);

    // 13. Also for a sample or a refused box: the pre-label keeps its lot and marks.
    qu.param("ID_PRE_ETIQUETA").setAsFloat(serial);
    qu.execSql();
    bloco.commit();
}
