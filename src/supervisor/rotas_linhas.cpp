// /api/lines and a line's boxes and lots.
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "supervisor/consultas.h"
#include "supervisor/rotas.h"

namespace supervisor {

namespace {

// A running (or restarting) station refreshes its row every minute: two minutes without it is
// a station gone silent. A stopped station's row stays as it was left.
constexpr double kSemSinal = 2.0 / 1440;
constexpr int kLimitePadrao = 50;
constexpr int kLimiteMaximo = 500;

// A null column becomes a JSON null, so the page can tell a missing value from a zero or an empty
// text; the two helpers below do the same.
QJsonValue DataOuNulo(const db::Field& f) {
    return f.isNull() ? QJsonValue() : QJsonValue(TextoDataHora(f.asDateTime()));
}
QJsonValue NumeroOuNulo(const db::Field& f) {
    return f.isNull() ? QJsonValue() : QJsonValue(f.asFloat());
}
QJsonValue TextoOuNulo(const db::Field& f) {
    return f.isNull() ? QJsonValue() : QJsonValue(QString::fromStdString(f.asString()));
}

struct Linha {
    double id;
    QString descricao, fornecedor;
};

// The list is read again at each call, so a line activated or deactivated in the ERP counts from
// the next request. The vector keeps the statement's order, by id.
std::vector<Linha> LeLinhas(Sessao& sessao) {
    db::Query q = sessao.NovaConsulta(consultas::Linhas());
    sessao.Abre(q);
    std::vector<Linha> linhas;
    for (q.first(); !q.eof(); q.next())
        linhas.push_back({q.fieldByName("id_linha_producao").asFloat(),
                          QString::fromStdString(q.fieldByName("descricao").asString()),
                          QString::fromStdString(q.fieldByName("fornecedor_esteira_automat").asString())});
    return linhas;
}

// The line the path names, which must be one of the plant's conveyor lines.
double LinhaDoCaminho(Sessao& sessao, const QString& id) {
    // No sign, leading zero or decimals, and at most nine digits: "0", "07" and "1.5" are answered
    // with 400 before the database is touched. Whole numbers of this size are exact in a double,
    // which the equality test below relies on.
    static const QRegularExpression numero(R"(^[1-9][0-9]{0,8}$)");
    if (!numero.match(id).hasMatch())
        throw PedidoInvalido(400, "Linha inválida: informe o número da linha (inteiro positivo)");
    const double linha = id.toDouble();
    const std::vector<Linha> linhas = LeLinhas(sessao);
    if (std::none_of(linhas.begin(), linhas.end(), [linha](const Linha& l) { return l.id == linha; }))
        throw PedidoInvalido(404, "Linha não encontrada");
    return linha;
}

// The station grid's colour code of a row: the four digits after "ERROR_" (0 when none).
int CodigoDaMensagem(const std::string& mensagem) {
    const QString m = QString::fromStdString(mensagem).trimmed();
    if (!m.contains("ERROR")) return 0;
    bool ok = false;
    // "ERROR_0042: ..." gives "0042" and so 42; text that is not a number at that place gives 0,
    // the same as a row without an error.
    const int codigo = m.mid(6, 4).toInt(&ok);
    return ok ? codigo : 0;
}

}  // namespace

// Counts and kilograms are added and the later last box is kept, so two parts of a day can be
// joined in either order. They must not overlap, or their boxes count twice.
void TotaisDaLinha::Soma(const TotaisDaLinha& o) {
    registradas += o.registradas;
    rejeitadas += o.rejeitadas;
    quilos += o.quilos;
    recentes += o.recentes;
    ultima = std::max(ultima, o.ultima);
    for (const auto& [codigo, n] : o.erros) erros[codigo] += n;
}

namespace {

// Per line, the station rows created from de to before ate; recentes counts those since desde.
std::map<double, TotaisDaLinha> LeTotais(Sessao& sessao, double de, double ate, double desde) {
    std::map<double, TotaisDaLinha> totais;
    db::Query q = sessao.NovaConsulta(consultas::TotaisDoPeriodo());
    q.param("de").setAsDateTime(de);
    q.param("ate").setAsDateTime(ate);
    q.param("desde").setAsDateTime(desde);
    sessao.Abre(q);
    for (q.first(); !q.eof(); q.next()) {
        // The statement gives a row per line and outcome, so several rows fold into one entry; a
        // line seen for the first time starts at zeros.
        TotaisDaLinha& t = totais[q.fieldByName("id_linha_producao").asFloat()];
        const QString resultado = QString::fromStdString(q.fieldByName("resultado").asString());
        const double caixas = q.fieldByName("caixas").asFloat();
        // Rows with outcome "-" are neither booked nor rejected, but they still count in recentes
        // and can set the last box. So registradas plus rejeitadas may be less than the rows
        // created.
        if (resultado == "OK") {
            t.registradas += caixas;
            t.quilos += q.fieldByName("quilos").asFloat();
        } else if (resultado.startsWith("ERROR")) {
            t.rejeitadas += caixas;
            t.erros[resultado] += caixas;
        }
        t.recentes += q.fieldByName("recentes").asFloat();
        if (!q.fieldByName("ultima").isNull())
            t.ultima = std::max(t.ultima, q.fieldByName("ultima").asDateTime());
    }
    return totais;
}

}  // namespace

QJsonObject Linhas(Sessao& sessao, DiaAcumulado& acumulado) {
    // The clock is read once and every limit below comes from it, so the day, the cut and the ten
    // minutes agree even if midnight passes meanwhile.
    const Relogio relogio = LeRelogio(sessao);
    const std::vector<Linha> linhas = LeLinhas(sessao);

    // The newest state row of each line. An ERP without the station's table has no states.
    std::map<double, QJsonObject> estados;
    bool semTabela = false;
    try {
        db::Query q = sessao.NovaConsulta(consultas::EstadosDasEstacoes());
        sessao.Abre(q);
        for (q.first(); !q.eof(); q.next()) {
            const std::string estado = q.fieldByName("estado").asString();
            // Only these two states are expected to refresh. At 10:00:00 a running row last
            // refreshed at 09:57:30 is silent and one from 09:58:30 is not; a stopped row of any
            // age never is.
            const bool vigia = estado == "running" || estado == "restarting";
            const bool semSinal =
                vigia && q.fieldByName("atualizado").asDateTime() < relogio.agora - kSemSinal;
            // Each row replaces the line's earlier one, so this depends on the statement reading
            // the newest refresh last.
            estados[q.fieldByName("id_linha_producao").asFloat()] = QJsonObject{
                {"estado", QString::fromStdString(estado)},
                {"semSinal", semSinal},
                {"desde", DataOuNulo(q.fieldByName("desde"))},
                {"atualizado", DataOuNulo(q.fieldByName("atualizado"))},
                {"estacao", TextoOuNulo(q.fieldByName("estacao"))},
                {"host", TextoOuNulo(q.fieldByName("nome_host"))},
                {"versao", TextoOuNulo(q.fieldByName("versao"))},
            };
        }
    } catch (const Indisponivel&) {
        // With the connection lost the error goes on to the caller. With it still up, the failure
        // is taken as the missing table, and the lines are answered without station states.
        if (!sessao.banco().connected()) throw;
        semTabela = true;
    }

    // The kept part ends 15 minutes ago, on a whole minute; a new day starts it again.
    const double corte = std::max(relogio.hoje, std::floor((relogio.agora - 15.0 / 1440) * 1440) / 1440);
    // The work is done on a copy, handed back only after both reads succeed. If one throws, the
    // kept totals and their end time stay as they were, still matching each other.
    DiaAcumulado novo = acumulado;
    if (novo.dia != relogio.hoje) novo = DiaAcumulado{relogio.hoje, relogio.hoje, {}};
    // At 10:07:40 the cut is 09:52:00. A request in the same minute finds nothing to add; at
    // 10:08:05 only the rows from 09:52:00 to before 09:53:00 are read. Before 00:15 the cut is
    // midnight and nothing is kept yet.
    if (corte > novo.ate) {
        for (const auto& [linha, t] : LeTotais(sessao, novo.ate, corte, corte)) novo.porLinha[linha].Soma(t);
        novo.ate = corte;
    }
    std::map<double, TotaisDaLinha> totais = novo.porLinha;
    // Recent boxes come from the fresh read alone: the kept part ends at least 15 minutes ago,
    // outside the ten-minute window, or is still empty just after midnight.
    for (auto& [linha, t] : totais) t.recentes = 0;
    // This starts exactly where the kept part ends, and that end is exclusive, so no row is
    // counted twice or skipped. Shortly after midnight the window reaches into yesterday, but only
    // today's rows are read.
    for (const auto& [linha, t] : LeTotais(sessao, novo.ate, relogio.hoje + 1, relogio.agora - 10.0 / 1440))
        totais[linha].Soma(t);
    acumulado = std::move(novo);

    QJsonArray saida;
    for (const Linha& l : linhas) {
        // A line without boxes today gets zeros here and is still listed, while totals of lines
        // outside the list are not shown.
        const TotaisDaLinha& t = totais[l.id];
        std::vector<std::pair<QString, double>> erros(t.erros.begin(), t.erros.end());
        // Most frequent first; equal counts go by code, so the three shown do not change places
        // between requests.
        std::sort(erros.begin(), erros.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        QJsonArray principais;
        for (size_t i = 0; i < erros.size() && i < 3; ++i)
            principais.append(QJsonObject{{"codigo", erros[i].first}, {"quantidade", erros[i].second}});
        // Kilograms are rounded to the gram, which hides the tiny remainders of adding binary
        // fractions. A last box still at 0 means none was found and is answered as null.
        QJsonObject o{{"id", l.id},
                      {"descricao", l.descricao},
                      {"fornecedor", l.fornecedor.isEmpty() ? QJsonValue() : QJsonValue(l.fornecedor)},
                      {"registradas", t.registradas},
                      {"rejeitadas", t.rejeitadas},
                      {"quilos", std::round(t.quilos * 1000) / 1000},
                      {"ultimosDezMinutos", t.recentes},
                      {"ultimaCaixa", t.ultima > 0 ? QJsonValue(TextoDataHora(t.ultima)) : QJsonValue()},
                      {"principaisErros", principais}};
        // A line with no state row gets null, which differs from a station that is stopped.
        auto e = estados.find(l.id);
        o["estacao"] = e == estados.end() ? QJsonValue() : QJsonValue(e->second);
        saida.append(o);
    }
    QJsonObject r{{"agora", TextoDataHora(relogio.agora)},
                  {"dia", TextoData(relogio.hoje)},
                  {"linhas", saida}};
    // The key is present only in this case; otherwise the answer has no "aviso" at all.
    if (semTabela) r["aviso"] = "O banco não tem a tabela de estado das estações";
    return r;
}

QJsonObject CaixasDaLinha(Sessao& sessao, const QString& id, const QUrlQuery& consulta) {
    int limite = kLimitePadrao;
    if (consulta.hasQueryItem("limit")) {
        static const QRegularExpression numero(R"(^[0-9]{1,4}$)");
        const QString texto = consulta.queryItemValue("limit");
        // Text that is not one to four digits becomes 0 and so falls into the same error as a
        // number out of range: "abc", "0" and "501" are refused, "0050" is 50.
        limite = numero.match(texto).hasMatch() ? texto.toInt() : 0;
        if (limite < 1 || limite > kLimiteMaximo)
            throw PedidoInvalido(400, "Limite inválido: informe um número inteiro de 1 a " +
                                          std::to_string(kLimiteMaximo));
    }
    const double linha = LinhaDoCaminho(sessao, id);
    // One clock reading gives the day to both statements, so the list and the ten-minute counts
    // are of the same day.
    const Relogio relogio = LeRelogio(sessao);

    db::Query q = sessao.NovaConsulta(consultas::CaixasDaLinha());
    q.param("id_linha_producao").setAsFloat(linha);
    q.param("dia").setAsDate(relogio.hoje);
    q.param("limite").setAsInteger(limite);
    sessao.Abre(q);
    QJsonArray caixas;
    for (q.first(); !q.eof(); q.next()) {
        const std::string mensagem = q.fieldByName("mensagem").asString();
        caixas.append(QJsonObject{
            {"id", q.fieldByName("id_producao_automatica").asFloat()},
            {"registro", DataOuNulo(q.fieldByName("data_criacao"))},
            {"serial", TextoOuNulo(q.fieldByName("id_pre_etiqueta"))},
            {"produto", TextoOuNulo(q.fieldByName("codigo_produto"))},
            {"descricao", TextoOuNulo(q.fieldByName("descproduto"))},
            {"pesoBruto", NumeroOuNulo(q.fieldByName("peso"))},
            {"tara", NumeroOuNulo(q.fieldByName("tara"))},
            {"pesoLiquido", NumeroOuNulo(q.fieldByName("peso_liquido"))},
            {"qtd", NumeroOuNulo(q.fieldByName("qtd_pecas"))},
            {"op", NumeroOuNulo(q.fieldByName("op"))},
            {"numero", TextoOuNulo(q.fieldByName("numero_caixa"))},
            {"mensagem", QString::fromStdString(mensagem)},
            {"codigoErro", CodigoDaMensagem(mensagem)},
        });
    }

    // These counts cover the whole day and ignore the limit, so they can add up to more boxes than
    // the list holds.
    db::Query f = sessao.NovaConsulta(consultas::CaixasPorDezMinutos());
    f.param("id_linha_producao").setAsFloat(linha);
    f.param("dia").setAsDate(relogio.hoje);
    sessao.Abre(f);
    QJsonArray faixas;
    for (f.first(); !f.eof(); f.next()) {
        const int faixa = f.fieldByName("faixa").asInteger();
        // Slot 57 starts at 57 / 6 = 9 hours and 57 % 6 * 10 = 30 minutes, "09:30". A slot without
        // boxes has no row and is left out, so a chart must fill the gaps itself.
        faixas.append(QJsonObject{
            {"inicio", QString::asprintf("%02d:%02d", faixa / 6, faixa % 6 * 10)},
            {"caixas", f.fieldByName("caixas").asFloat()},
            {"rejeitadas", f.fieldByName("rejeitadas").asFloat()},
        });
    }
    return {{"linha", linha}, {"dia", TextoData(relogio.hoje)}, {"caixas", caixas},
            {"porDezMinutos", faixas}};
}

QJsonObject LotesDaLinha(Sessao& sessao, const QString& id) {
    const double linha = LinhaDoCaminho(sessao, id);
    const Relogio relogio = LeRelogio(sessao);
    // Boxes and samples count only this line's pre-labels, while the weights are the lot's own.
    // For a lot shared by several lines the two therefore do not describe the same boxes.
    db::Query q = sessao.NovaConsulta(consultas::LotesDaLinha());
    q.param("id_linha_producao").setAsFloat(linha);
    q.param("dia").setAsDate(relogio.hoje);
    sessao.Abre(q);
    QJsonArray lotes;
    for (q.first(); !q.eof(); q.next()) {
        // A and F get a readable word; a different situation is passed on as the database has it,
        // so a new one shows up instead of being hidden.
        const std::string situacao = q.fieldByName("situacao").asString();
        lotes.append(QJsonObject{
            {"id", q.fieldByName("id_lote_separacao").asFloat()},
            {"sequencia", NumeroOuNulo(q.fieldByName("sequencia_lote"))},
            {"etiqueta", TextoOuNulo(q.fieldByName("etiqueta"))},
            {"pesoLimite", NumeroOuNulo(q.fieldByName("peso_limite_lote"))},
            {"pesoProduzido", NumeroOuNulo(q.fieldByName("peso_produzido"))},
            {"caixas", q.fieldByName("caixas").asFloat()},
            {"amostras", q.fieldByName("amostras").asFloat()},
            {"situacao", situacao == "A"   ? QJsonValue("aberto")
                         : situacao == "F" ? QJsonValue("fechado")
                                           : QJsonValue(QString::fromStdString(situacao))},
        });
    }
    return {{"linha", linha}, {"dia", TextoData(relogio.hoje)}, {"lotes", lotes}};
}

}  // namespace supervisor
