// The ERP's server routines as SQL functions of the embedded engine. A package routine
// SCHEMA.PKG.ROUTINE is the function schema__pkg__routine; a procedure is a function that returns
// NULL and does its work with statements on the calling connection. Each routine's rule is
// written next to it.
#include <QByteArray>
#include <QCryptographicHash>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "erp/erp.h"
#include "erp/mensagem_erro.h"
#include "erp/sqlite_util.h"
#include "platform/db/dialect.h"
#include "platform/db/value.h"

namespace erp {
namespace {

using detail::Cell;
using detail::Statement;

// A pending inconsistency of the on-line accounting, kept in the session until recorded.
struct Inconsistencia {
    std::optional<double> codigoEmpresa;
    double data = 0;
    std::optional<double> chave;
    std::string especie;
    std::string documento;
    std::string descricao;
    bool gravada = false;
};

// What the ERP keeps per database session (Oracle package state).
struct Sessao {
    std::mutex mutex;
    std::optional<double> empresa;
    std::map<std::string, std::string> nls;
    std::string papel;
    std::vector<Inconsistencia> inconsistencias;
};

// Raised by a routine; becomes the SQL function's error text.
struct Falha {
    std::string mensagem;
};

class Chamada {
  public:
    Chamada(sqlite3_context* ctx, int argc, sqlite3_value** argv, Sessao& sessao)
        : ctx_(ctx), argc_(argc), argv_(argv), sessao_(sessao) {}

    sqlite3* db() const { return sqlite3_context_db_handle(ctx_); }
    Sessao& sessao() { return sessao_; }
    int argc() const { return argc_; }
    sqlite3_value* arg(int i) const { return argv_[i]; }

    bool nulo(int i) const { return i >= argc_ || sqlite3_value_type(argv_[i]) == SQLITE_NULL; }

    // An argument as a number; a text that is not a number raises ORA-01722 as Oracle would.
    std::optional<double> numero(int i) const {
        if (nulo(i)) return std::nullopt;
        int tipo = sqlite3_value_type(argv_[i]);
        if (tipo == SQLITE_INTEGER || tipo == SQLITE_FLOAT) return sqlite3_value_double(argv_[i]);
        double d = 0;
        if (!db::parseFloat(texto(i), d)) throw Falha{"ORA-01722: invalid number"};
        return d;
    }

    std::string texto(int i) const {
        if (nulo(i)) return std::string();
        const unsigned char* t = sqlite3_value_text(argv_[i]);
        return std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(argv_[i]));
    }

    void nulo() { sqlite3_result_null(ctx_); }
    void resultado(double v) {
        if (std::floor(v) == v && std::fabs(v) < 9e15)
            sqlite3_result_int64(ctx_, static_cast<sqlite3_int64>(v));
        else
            sqlite3_result_double(ctx_, v);
    }
    void resultado(const std::string& s) {
        sqlite3_result_text(ctx_, s.data(), int(s.size()), SQLITE_TRANSIENT);
    }

  private:
    sqlite3_context* ctx_;
    int argc_;
    sqlite3_value** argv_;
    Sessao& sessao_;
};

using Rotina = void (*)(Chamada&);

struct Registro {
    std::shared_ptr<Sessao> sessao;
    Rotina rotina;
    std::string nome;
    int minimo;
    int maximo;
};

void trampolim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* r = static_cast<Registro*>(sqlite3_user_data(ctx));
    try {
        if (argc < r->minimo || argc > r->maximo)
            throw Falha{"ORA-06550: PLS-00306: wrong number or types of arguments in call to '" +
                        detail::oracleName(r->nome) + "'"};
        Chamada chamada(ctx, argc, argv, *r->sessao);
        r->rotina(chamada);
    } catch (const Falha& f) {
        sqlite3_result_error(ctx, f.mensagem.c_str(), -1);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

std::string maiusculas(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string aparado(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// ----------------------------------------------------------------------------------------------
// KORAV
// ----------------------------------------------------------------------------------------------

// KORAV.SET_NLS_PARAMETERS: puts the ERP's conventions in the session: Brazilian dates
// (DD/MM/YYYY) and numbers with the decimal comma and the thousands point.
void setNlsParameters(Chamada& c) {
    std::lock_guard lock(c.sessao().mutex);
    c.sessao().nls = {{"NLS_LANGUAGE", "BRAZILIAN PORTUGUESE"},
                      {"NLS_TERRITORY", "BRAZIL"},
                      {"NLS_DATE_FORMAT", "DD/MM/YYYY"},
                      {"NLS_NUMERIC_CHARACTERS", ",."}};
    // The engine's conversions follow the session's settings, as Oracle's do.
    db::dialect::setSessionNls(c.db(), "NLS_DATE_FORMAT", "DD/MM/YYYY");
    db::dialect::setSessionNls(c.db(), "NLS_NUMERIC_CHARACTERS", ",.");
    c.nulo();
}

// korav_nls_parameter(name): the session's value of an NLS parameter set by
// SET_NLS_PARAMETERS, NULL before it (the engine's stand-in for V$NLS_PARAMETERS).
void nlsParameter(Chamada& c) {
    std::lock_guard lock(c.sessao().mutex);
    auto it = c.sessao().nls.find(maiusculas(aparado(c.texto(0))));
    if (it == c.sessao().nls.end())
        c.nulo();
    else
        c.resultado(it->second);
}

// KORAV.PKG_KORAV.SET_EMPRESA(codigo): the company the session works for; it must be
// registered in KORAV_FIS.EMPRESA.
void setEmpresa(Chamada& c) {
    std::optional<double> codigo = c.numero(0);
    if (!codigo) throw Falha{"ORA-20001: Empresa não informada."};
    Statement s(c.db(), "SELECT 1 FROM korav_fis__empresa WHERE codigo_empresa = ?1");
    s.bind(1, *codigo);
    if (!s.step())
        throw Falha{"ORA-20001: Empresa " + db::formatFloat(*codigo) + " não cadastrada."};
    std::lock_guard lock(c.sessao().mutex);
    c.sessao().empresa = codigo;
    c.nulo();
}

// KORAV.PKG_KORAV.GET_EMPRESA: the session's company. Until SET_EMPRESA chooses one, a session
// works for the first company its user may work with (NULL when there is none).
void getEmpresa(Chamada& c) {
    {
        std::lock_guard lock(c.sessao().mutex);
        if (c.sessao().empresa) return c.resultado(*c.sessao().empresa);
    }
    Statement s(
        c.db(),
        "SELECT min(codigo_empresa) FROM korav__empresas_permitidas WHERE usuario = korav_user()");
    std::optional<double> padrao = s.step() ? s.optNumber(0) : std::nullopt;
    if (padrao)
        c.resultado(*padrao);
    else
        c.nulo();
}

// KORAV.PKG_ERRO.MENSAGEM_ERRO(texto): the readable message of an error text (see
// mensagem_erro.cpp); NULL gives NULL.
void mensagemErro(Chamada& c) {
    if (c.nulo(0)) return c.nulo();
    c.resultado(detail::mensagemErro(c.texto(0)));
}

// SET ROLE role IDENTIFIED BY senha: the role must be one of oracle_roles and the password must
// match its salted hash. The messages never carry the password.
void setRole(Chamada& c) {
    const std::string papel = maiusculas(aparado(c.texto(0)));
    std::optional<std::string> sal, hash;
    bool existe = false;
    try {
        Statement s(c.db(), "SELECT salt, password_hash FROM oracle_roles WHERE upper(role) = ?1");
        s.bind(1, papel);
        if (s.step()) {
            existe = true;
            sal = s.optText(0);
            hash = s.optText(1);
        }
    } catch (const db::Error&) {
        existe = false;  // no table of roles: no role exists
    }
    if (!existe) throw Falha{"ORA-01919: role '" + papel + "' does not exist"};
    const QByteArray calculado =
        QCryptographicHash::hash(QByteArray::fromStdString(sal.value_or("") + c.texto(1)),
                                 QCryptographicHash::Sha256)
            .toHex();
    const QByteArray guardado = QByteArray::fromStdString(hash.value_or("")).toLower();
    // Compare every byte whatever the first difference, so the time taken tells nothing.
    unsigned diferenca = calculado.size() == guardado.size() ? 0u : 1u;
    for (qsizetype i = 0; i < calculado.size() && i < guardado.size(); ++i)
        diferenca |= unsigned(calculado[i] ^ guardado[i]);
    if (c.nulo(1) || diferenca != 0)
        throw Falha{"ORA-01979: missing or invalid password for role '" + papel + "'"};
    std::lock_guard lock(c.sessao().mutex);
    c.sessao().papel = papel;
    c.nulo();
}

// ----------------------------------------------------------------------------------------------
// KORAV_PCP
// ----------------------------------------------------------------------------------------------

// Minutes of the day of an HH24:MI text, -1 when it is not one.
int minutos(const std::string& hora) {
    int h = 0, m = 0;
    char sep = 0;
    std::string t = aparado(hora);
    if (t.size() != 5 || std::sscanf(t.c_str(), "%2d%c%2d", &h, &sep, &m) != 3 || sep != ':' ||
        h < 0 || h > 23 || m < 0 || m > 59)
        return -1;
    return h * 60 + m;
}

bool dentroDoTurno(int agora, int inicio, int fim) {
    if (inicio == fim) return true;  // a shift of 24 hours
    if (inicio < fim) return agora >= inicio && agora < fim;
    return agora >= inicio || agora < fim;  // crosses midnight
}

// KORAV_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO(id_tabela_pcp, id_linha_producao, tipo):
// whether the order may be produced now on the line. With tipo 'I' (production entry): an order
// without a shift, or a line without shifts, always gives 1; otherwise 1 only while the order's
// shift is the line's current shift (by the server clock; a shift whose end is before its start
// crosses midnight), else 0. Any other tipo (queries) gives 1. An unknown order gives NULL.
void visualizaOpTurno(Chamada& c) {
    std::optional<double> op = c.numero(0);
    std::optional<double> linha = c.numero(1);
    if (!op) return c.nulo();
    std::optional<double> turno;
    {
        Statement s(c.db(), "SELECT id_turno FROM korav_pcp__tabela_pcp WHERE id_tabela_pcp = ?1");
        s.bind(1, *op);
        if (!s.step()) return c.nulo();
        turno = s.optNumber(0);
    }
    if (maiusculas(aparado(c.texto(2))) != "I" || !turno) return c.resultado(1.0);

    Statement s(c.db(),
                "SELECT t.id_turno, t.hora_inicio, t.hora_fim "
                "  FROM korav_pcp__linha_producao_turno lt "
                "  JOIN korav_pcp__turno t ON t.id_turno = lt.id_turno "
                " WHERE lt.id_linha_producao = ?1");
    s.bind(1, linha ? Cell(*linha) : Cell());
    const double agoraDias = detail::sysdate(c.db());
    const int agora = int(std::floor((agoraDias - std::floor(agoraDias)) * 1440.0 + 1e-6));
    bool temTurnos = false, noTurno = false;
    while (s.step()) {
        temTurnos = true;
        int inicio = minutos(s.text(1)), fim = minutos(s.text(2));
        if (inicio < 0 || fim < 0) continue;
        if (s.number(0) == *turno && dentroDoTurno(agora, inicio, fim)) noTurno = true;
    }
    c.resultado(!temTurnos || noTurno ? 1.0 : 0.0);
}

// KORAV_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_HISTORICO(id_tabela_pcp): the situation of
// the order's latest hour log (A running, S set-up, P stopped, F finished), NULL without logs.
void situacaoHistorico(Chamada& c) {
    std::optional<double> op = c.numero(0);
    if (!op) return c.nulo();
    Statement s(c.db(),
                "SELECT situacao FROM korav_pcp__historico_horas_tabela_pcp "
                " WHERE id_tabela_pcp = ?1 "
                " ORDER BY data_inicio DESC, id_historico_horas DESC LIMIT 1");
    s.bind(1, *op);
    if (!s.step() || s.isNull(0)) return c.nulo();
    c.resultado(s.text(0));
}

// KORAV_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_TABELA_PCP(id_tabela_pcp): 'Concluída' for a
// concluded order (situacao C); otherwise 'Não Iniciada' without hour logs, 'Finalizada' when its
// latest log is F, and 'Iniciada' while it is being produced. NULL for an unknown order.
void situacaoTabelaPcp(Chamada& c) {
    std::optional<double> op = c.numero(0);
    if (!op) return c.nulo();
    Statement ordem(c.db(), "SELECT situacao FROM korav_pcp__tabela_pcp WHERE id_tabela_pcp = ?1");
    ordem.bind(1, *op);
    if (!ordem.step()) return c.nulo();
    if (ordem.text(0) == "C") return c.resultado(std::string("Concluída"));
    Statement s(c.db(),
                "SELECT situacao FROM korav_pcp__historico_horas_tabela_pcp "
                " WHERE id_tabela_pcp = ?1 "
                " ORDER BY data_inicio DESC, id_historico_horas DESC LIMIT 1");
    s.bind(1, *op);
    if (!s.step()) return c.resultado(std::string("Não Iniciada"));
    c.resultado(std::string(s.text(0) == "F" ? "Finalizada" : "Iniciada"));
}

// Oracle-style lot text: SIGLA the destination's acronym, AAAA/AA the year, MM the month, DD the
// day, a run of S the lot's sequence padded to the run's length; other characters as written.
std::string formataLote(const std::string& formato, const std::string& sigla, double data,
                        long sequencia) {
    int ano = 0, mes = 0, dia = 0;
    db::decodeDate(data, ano, mes, dia);
    auto doisDigitos = [](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v % 100);
        return std::string(b);
    };
    std::string out;
    for (size_t i = 0; i < formato.size();) {
        if (formato.compare(i, 5, "SIGLA") == 0) {
            out += sigla;
            i += 5;
        } else if (formato.compare(i, 4, "AAAA") == 0) {
            out += std::to_string(ano);
            i += 4;
        } else if (formato.compare(i, 2, "AA") == 0) {
            out += doisDigitos(ano);
            i += 2;
        } else if (formato.compare(i, 2, "MM") == 0) {
            out += doisDigitos(mes);
            i += 2;
        } else if (formato.compare(i, 2, "DD") == 0) {
            out += doisDigitos(dia);
            i += 2;
        } else if (formato[i] == 'S') {
            size_t n = 0;
            while (i + n < formato.size() && formato[i + n] == 'S') ++n;
            std::string seq = std::to_string(sequencia);
            if (seq.size() < n) seq.insert(0, n - seq.size(), '0');
            out += seq;
            i += n;
        } else {
            out += formato[i++];
        }
    }
    return out;
}

// KORAV_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(id_lote_separacao [, id_destino_abate]): the text
// printed for a separation lot, made from its date and sequence with the destination's
// formatacao_lote (see formataLote). Without a destination argument the destination is that of
// the sales order of the lot's boxes (their order item of the lot's product); with none, or an
// empty format, the format is AAMMDD-SSS. NULL for an unknown lot.
void etiquetaLote(Chamada& c) {
    std::optional<double> lote = c.numero(0);
    if (!lote) return c.nulo();
    // Called for each lot a pre-label list shows: its statements stay prepared.
    Statement l(c.db(),
                "SELECT data_lote, sequencia_lote, sequencial_produto "
                "  FROM korav_pcp__lote_separacao WHERE id_lote_separacao = ?1",
                true);
    l.bind(1, *lote);
    if (!l.step()) return c.nulo();
    const double data = l.number(0);
    const long sequencia = long(std::llround(l.number(1)));
    std::string formato, sigla;
    std::optional<double> destino = c.numero(1);
    std::unique_ptr<Statement> d;
    if (destino) {
        d = std::make_unique<Statement>(c.db(),
                                        "SELECT formatacao_lote, sigla FROM "
                                        "korav_pec__destino_abate WHERE id_destino_abate = ?1",
                                        true);
        d->bind(1, *destino);
    } else {
        d = std::make_unique<Statement>(
            c.db(),
            "SELECT da.formatacao_lote, da.sigla "
            "  FROM korav_pcp__item_tabela_pcp i "
            "  JOIN korav_ven__ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda "
            "  JOIN korav_pec__destino_abate da ON da.id_destino_abate = ov.id_destino_abate "
            " WHERE i.id_tabela_pcp = (SELECT id_tabela_pcp FROM korav_pcp__pre_etiqueta "
            "                           WHERE id_lote_separacao = ?1 "
            "                           ORDER BY sequencia_etiqueta LIMIT 1) "
            "   AND i.sequencial_produto = ?2 "
            " ORDER BY i.id_item_tabela_pcp LIMIT 1",
            true);
        d->bind(1, *lote).bind(2, l.isNull(2) ? Cell() : Cell(l.number(2)));
    }
    if (d->step()) {
        formato = aparado(d->text(0));
        sigla = d->text(1);
    }
    if (formato.empty()) formato = "AAMMDD-SSS";
    c.resultado(formataLote(formato, sigla, data, sequencia));
}

// KORAV_PCP.PKG_PARAMETRO_BALANCA_ITEM.SETAR_PORTA_SERIAL_BALANCA(p_id_parametro_balanca_item,
// p_porta): stores the serial port where the scale was found (trimmed, upper case) and stamps
// the change; a NULL item does nothing, an unknown item or an empty port is an error.
void setarPortaSerialBalanca(Chamada& c) {
    std::optional<double> item = c.numero(0);
    if (!item) return c.nulo();
    const std::string porta = maiusculas(aparado(c.texto(1)));
    if (porta.empty()) throw Falha{"ORA-20102: Porta serial da balança não informada."};
    Statement s(c.db(),
                "UPDATE korav_pcp__parametro_balanca_item "
                "   SET porta = ?2, data_alteracao_porta = ?3 "
                " WHERE id_parametro_balanca_item = ?1");
    s.bind(1, *item).bind(2, porta).bind(3, detail::sysdate(c.db()));
    s.step();
    if (sqlite3_changes(c.db()) == 0)
        throw Falha{"ORA-20101: Item de balança " + db::formatFloat(*item) + " não encontrado."};
    c.nulo();
}

// ----------------------------------------------------------------------------------------------
// KORAV_VEN
// ----------------------------------------------------------------------------------------------

// KORAV_VEN.PESO_BRUTO_PRODUTO(sequencial_produto, peso_liquido, qtd_pecas, qtd_embalagens,
// tara_adicional): the gross weight of boxes of the product: the net weight (NULL: the product's
// standard net weight per box) plus, per box, the weight of its carton, plus per piece the
// weight of its wrapping, plus the extra tare. The plastic bag of a bagged box is not counted:
// such boxes are weighed before the carton. Rounded to grams; NULL for an unknown product.
void pesoBrutoProduto(Chamada& c) {
    std::optional<double> produto = c.numero(0);
    if (!produto) return c.nulo();
    Statement s(c.db(),
                "SELECT p.peso_liquido, e.peso_embalagem, e.peso_embalagem_peca "
                "  FROM korav_ven__produto p "
                "  LEFT JOIN korav_ven__embalagem e ON e.codigo_embalagem = p.codigo_embalagem "
                " WHERE p.sequencial_produto = ?1");
    s.bind(1, *produto);
    if (!s.step()) return c.nulo();
    const double caixas = c.numero(3).value_or(1.0);
    const double pecas = c.numero(2).value_or(0.0);
    const double liquido =
        c.nulo(1) ? s.optNumber(0).value_or(0.0) * caixas : c.numero(1).value_or(0.0);
    const double bruto = liquido + caixas * s.optNumber(1).value_or(0.0) +
                         pecas * s.optNumber(2).value_or(0.0) + c.numero(4).value_or(0.0);
    c.resultado(std::round(bruto * 1000.0) / 1000.0);
}

// KORAV_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO(id_layout_exp): records that the layout was
// used today (the date, without the time); an unknown layout is left alone. Every label of every
// line calls it: the row is written once a day, the other calls only read it, so the stations
// of a plant do not take turns on one layout's row (nor on the file's write lock).
void setarDataUtilizacao(Chamada& c) {
    std::optional<double> layout = c.numero(0);
    if (!layout) return c.nulo();
    const double hoje = std::floor(detail::sysdate(c.db()));
    {
        Statement feito(c.db(),
                        "SELECT 1 FROM korav_ven__layout_exp WHERE id_layout_exp = ?1 AND "
                        "data_utilizacao IS NOT ?2",
                        true);
        feito.bind(1, *layout).bind(2, hoje);
        if (!feito.step()) return c.nulo();
    }
    Statement s(c.db(),
                "UPDATE korav_ven__layout_exp SET data_utilizacao = ?2 WHERE id_layout_exp = ?1");
    s.bind(1, *layout).bind(2, hoje);
    s.step();
    c.nulo();
}

// ----------------------------------------------------------------------------------------------
// KORAV_FIS.PKG_INCONSISTENCIA_CONTABIL
// ----------------------------------------------------------------------------------------------

// ADICIONA_INCONSISTENCIA(codigo_empresa, chave, especie, documento, descricao_erro [, data]):
// the on-line accounting notes an inconsistency of the session (company NULL: the session's
// company; date NULL: now). It stays pending until recorded and cleared.
void adicionaInconsistencia(Chamada& c) {
    Inconsistencia i;
    i.codigoEmpresa = c.numero(0);
    i.chave = c.numero(1);
    i.especie = c.texto(2);
    i.documento = c.texto(3);
    i.descricao = c.texto(4);
    i.data = c.numero(5).value_or(detail::sysdate(c.db()));
    std::lock_guard lock(c.sessao().mutex);
    if (!i.codigoEmpresa) i.codigoEmpresa = c.sessao().empresa;
    c.sessao().inconsistencias.push_back(std::move(i));
    c.nulo();
}

// VERIFICA_INCONSISTENCIA: the on-line accounting's verdict; with inconsistencies pending in the
// session the operation is rejected with an error that names CTB_ONLINE.
void verificaInconsistencia(Chamada& c) {
    size_t pendentes = 0;
    {
        std::lock_guard lock(c.sessao().mutex);
        for (const Inconsistencia& i : c.sessao().inconsistencias)
            if (!i.gravada) ++pendentes;
    }
    if (pendentes > 0)
        throw Falha{"ORA-20500: CTB_ONLINE - Contabilização on-line rejeitada: " +
                    std::to_string(pendentes) + " inconsistência(s) encontrada(s)."};
    c.nulo();
}

// GRAVA_INCONSISTENCIA: records the session's pending inconsistencies in
// KORAV_FIS.INCONSISTENCIA_CONTABILIZACAO (each once), for the report.
void gravaInconsistencia(Chamada& c) {
    std::vector<size_t> indices;
    std::vector<Inconsistencia> novas;
    {
        std::lock_guard lock(c.sessao().mutex);
        for (size_t k = 0; k < c.sessao().inconsistencias.size(); ++k) {
            if (c.sessao().inconsistencias[k].gravada) continue;
            indices.push_back(k);
            novas.push_back(c.sessao().inconsistencias[k]);
        }
    }
    if (novas.empty()) return c.nulo();
    const double agora = detail::sysdate(c.db());
    const std::string usuario = detail::sessionUser(c.db());
    for (const Inconsistencia& i : novas) {
        Statement s(c.db(),
                    "INSERT INTO korav_fis__inconsistencia_contabilizacao "
                    "  (codigo_empresa, data, chave, especie, documento, descricao_erro, "
                    "   usuario_criacao, data_criacao) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        s.bind(1, i.codigoEmpresa ? Cell(*i.codigoEmpresa) : Cell())
            .bind(2, i.data)
            .bind(3, i.chave ? Cell(*i.chave) : Cell())
            .bind(4, i.especie.empty() ? Cell() : Cell(i.especie))
            .bind(5, i.documento.empty() ? Cell() : Cell(i.documento))
            .bind(6, i.descricao.empty() ? Cell() : Cell(i.descricao))
            .bind(7, usuario.empty() ? Cell() : Cell(usuario))
            .bind(8, agora);
        s.step();
    }
    // The list may have been cleared meanwhile by another statement of the session.
    std::lock_guard lock(c.sessao().mutex);
    for (size_t k : indices)
        if (k < c.sessao().inconsistencias.size()) c.sessao().inconsistencias[k].gravada = true;
    c.nulo();
}

// ZERA_INCONSISTENCIA: forgets the session's inconsistencies (the caller empties the table).
void zeraInconsistencia(Chamada& c) {
    std::lock_guard lock(c.sessao().mutex);
    c.sessao().inconsistencias.clear();
    c.nulo();
}

struct Definicao {
    const char* nome;
    Rotina rotina;
    int minimo;
    int maximo;
};

const Definicao kRotinas[] = {
    {"korav__set_nls_parameters", setNlsParameters, 0, 0},
    {"korav__pkg_korav__set_empresa", setEmpresa, 1, 1},
    {"korav__pkg_korav__get_empresa", getEmpresa, 0, 0},
    {"korav__pkg_erro__mensagem_erro", mensagemErro, 1, 1},
    {"korav_pcp__pkg_linha_producao__visualizaopturno", visualizaOpTurno, 3, 3},
    {"korav_pcp__pkg_historico_horas_tabela_pcp__situacao_tabela_pcp", situacaoTabelaPcp, 1, 1},
    {"korav_pcp__pkg_historico_horas_tabela_pcp__situacao_historico", situacaoHistorico, 1, 1},
    {"korav_pcp__pkg_lote_separacao__etiqueta_lote", etiquetaLote, 1, 2},
    {"korav_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca", setarPortaSerialBalanca,
     2, 2},
    {"korav_ven__peso_bruto_produto", pesoBrutoProduto, 1, 5},
    {"korav_ven__pkg_layout_exp__setar_data_utilizacao", setarDataUtilizacao, 1, 1},
    {"korav_fis__pkg_inconsistencia_contabil__adiciona_inconsistencia", adicionaInconsistencia, 5,
     6},
    {"korav_fis__pkg_inconsistencia_contabil__verifica_inconsistencia", verificaInconsistencia, 0,
     0},
    {"korav_fis__pkg_inconsistencia_contabil__grava_inconsistencia", gravaInconsistencia, 0, 0},
    {"korav_fis__pkg_inconsistencia_contabil__zera_inconsistencia", zeraInconsistencia, 0, 0},
    {"korav_set_role", setRole, 2, 2},
    {"korav_nls_parameter", nlsParameter, 1, 1},
};

// One session per open connection, found again when the routines are registered twice; it goes
// away with the connection (the engine drops the functions, and with them the last reference).
std::shared_ptr<Sessao> sessaoDa(sqlite3* db) {
    static std::mutex mutex;
    static std::map<sqlite3*, std::weak_ptr<Sessao>> sessoes;
    std::lock_guard lock(mutex);
    for (auto it = sessoes.begin(); it != sessoes.end();)
        it = it->second.expired() ? sessoes.erase(it) : std::next(it);
    if (auto s = sessoes[db].lock()) return s;
    auto s = std::make_shared<Sessao>();
    sessoes[db] = s;
    return s;
}

}  // namespace

void registerRoutines(sqlite3* db) {
    db::dialect::installBuiltins(db);
    std::shared_ptr<Sessao> sessao = sessaoDa(db);
    for (const Definicao& d : kRotinas) {
        auto* r = new Registro{sessao, d.rotina, d.nome, d.minimo, d.maximo};
        const int rc = sqlite3_create_function_v2(
            db, d.nome, d.minimo == d.maximo ? d.minimo : -1, SQLITE_UTF8, r, trampolim, nullptr,
            nullptr, [](void* p) { delete static_cast<Registro*>(p); });
        if (rc != SQLITE_OK) throw db::Error(sqlite3_errmsg(db));
    }
    // KORAV.CLAUSULA_IN is a global temporary table in the ERP's Oracle: each session fills and
    // reads its own key lists. A temporary table of the connection shadows the file's one, so
    // stations sharing a file never empty each other's candidate orders.
    detail::exec(db,
                 "CREATE TEMP TABLE IF NOT EXISTS korav__clausula_in (chave NUMBER NOT NULL, "
                 "numero NUMBER, data DATE, caracter VARCHAR2(4000))");
}

}  // namespace erp
