#pragma once
// A small plant for the supervisor's tests, on the embedded file or the private PostgreSQL: two
// conveyor lines with the day's boxes (booked and rejected), an inactive line, a box of
// yesterday, a rejected box without a line, the stations' state rows and an export lot. Written
// through the database layer in the ERP's dialect, with dates from the server's clock, so both
// databases hold the same rows. The supervisor under test runs on a thread of its own, so the
// test's blocking HTTP client can talk to it.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "erp/erp.h"
#include "platform/db/query.h"
#include "support/pg_erp.h"
#include "supervisor/servidor.h"
#include "supervisor/sessao.h"

namespace planta {

inline double Agora(const std::string& banco) {
    db::Query q(banco);
    q.setSql("select sysdate agora from dual");
    q.open();
    return q.fieldByName("agora").asDateTime();
}

inline void Executa(const std::string& banco, const std::string& sql,
                    const std::vector<std::pair<std::string, db::Value>>& valores) {
    db::Query q(banco);
    q.setSql(sql);
    for (const auto& [nome, v] : valores) {
        db::Param& p = q.param(nome);
        if (v.isNullOrEmpty()) p.setDataType(db::DataType::String);
        p.setValue(v);
    }
    q.execSql();
}

inline db::Value D(double dias) {
    return db::Value::date(dias);
}

// A station row (and, booked, its lot entry) of the line at the given time.
inline void Caixa(const std::string& b, int id, db::Value linha, double quando,
                  const std::string& mensagem, int preEtiqueta = 0, double peso = 0) {
    db::Value entrada;
    if (peso > 0) {
        entrada = db::Value(id + 5000);
        Executa(b,
                "insert into korav_pcp.lote_entrada (id_lote_entrada, peso, tara_total, quantidade,"
                " numero_caixa) values (:id, :peso, 0.5, 4, :numero)",
                {{"id", entrada}, {"peso", db::Value(peso)}, {"numero", db::Value("CX" + std::to_string(id))}});
    }
    Executa(b,
            "insert into korav_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
            " id_pre_etiqueta, id_lote_entrada, data_criacao, mensagem_erro, origem_automatica)"
            " values (:id, :linha, :pre, :entrada, :quando, :mensagem, 1)",
            {{"id", db::Value(id)},
             {"linha", linha},
             {"pre", preEtiqueta ? db::Value(preEtiqueta) : db::Value::null()},
             {"entrada", entrada},
             {"quando", D(quando)},
             {"mensagem", db::Value(mensagem)}});
}

// A new embedded ERP file with the schema and no rows.
inline std::string ArquivoVazio(const QTemporaryDir& dir) {
    const std::string caminho = dir.filePath("erp.db").toStdString();
    sqlite3* h = nullptr;
    sqlite3_open(caminho.c_str(), &h);
    erp::registerRoutines(h);
    erp::createSchema(h);
    erp::closeDatabase(h);
    return caminho;
}

inline const char* kMarcacao = "<img src=x onerror=alert(1)>";

// The plant's rows; agora is the server's clock. Totals the tests expect are in the comments;
// returns line 1's boxes of the last 10 minutes (2, or all 6 in the day's first minutes).
inline int Preenche(const std::string& b, double agora) {
    const double hoje = std::floor(agora);
    // Every row of the day stays in the day, also in its first minutes.
    auto hojeAs = [hoje](double t) { return std::max(hoje + 1.0 / 86400, t); };
    const double cedo = hojeAs(agora - 1.0 / 24);
    for (const auto& [id, descricao, ativa] :
         std::vector<std::tuple<int, const char*, int>>{
             {1, "LINHA 01 - EMBALAGEM", 1}, {2, "LINHA 02 - EXPORTAÇÃO", 1}, {9, "LINHA 09 - DESATIVADA", 0}})
        Executa(b,
                "insert into korav_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao,"
                " ativa, utiliza_esteira_automatizada, fornecedor_esteira_automat)"
                " values (:id, 1, :d, :a, 1, 'Torfresma')",
                {{"id", db::Value(id)}, {"d", db::Value(descricao)}, {"a", db::Value(ativa)}});
    Executa(b,
            "insert into korav_ven.produto (sequencial_produto, codigo_produto, descricao, tara_producao)"
            " values (7, 100205, :d, 0)",
            {{"d", db::Value(kMarcacao)}});
    Executa(b,
            "insert into korav_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote,"
            " sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras,"
            " situacao) values (40, 1, :dia, 7, 1, 50, 22.5, 1, 'A')",
            {{"dia", D(hoje)}});
    for (int pre = 901; pre <= 904; ++pre)
        Executa(b,
                "insert into korav_pcp.pre_etiqueta (id_pre_etiqueta, sequencial_produto,"
                " id_linha_producao, peso_liquido, id_lote_separacao, amostra)"
                " values (:id, 7, 2, 11.25, :lote, :amostra)",
                {{"id", db::Value(pre)},
                 {"lote", pre <= 903 ? db::Value(40) : db::Value::null()},
                 {"amostra", db::Value(pre == 903 ? "S" : "N")}});
    // Line 1: 3 booked (33.75 kg), 2 ERROR_0009 and 1 ERROR_0005; 2 of them in the last 10 min.
    Caixa(b, 1, db::Value(1), cedo, "Gerado Lote Entrada", 0, 10.5);
    Caixa(b, 2, db::Value(1), cedo, "Gerado Lote Entrada", 0, 11.25);
    Caixa(b, 3, db::Value(1), cedo, "ERROR_0009: Peso acima do permitido");
    Caixa(b, 4, db::Value(1), cedo, "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)");
    Caixa(b, 5, db::Value(1), hojeAs(agora - 2.0 / 1440), "ERROR_0009: Peso acima do permitido");
    Caixa(b, 6, db::Value(1), hojeAs(agora - 1.0 / 1440), "Gerado Lote Entrada", 0, 12.0);
    // Yesterday's box does not count today.
    Caixa(b, 7, db::Value(1), hoje - 0.5, "Gerado Lote Entrada", 0, 99.0);
    // Line 2: 2 booked (22.5 kg) of the product with markup, 1 ERROR_0002, all early.
    Caixa(b, 8, db::Value(2), cedo, "Gerado Lote Entrada", 901, 11.25);
    Caixa(b, 9, db::Value(2), cedo, "Gerado Lote Entrada", 902, 11.25);
    Caixa(b, 10, db::Value(2), cedo, "ERROR_0002: Não leitura de peso na balança", 903);
    // A box without a line (unknown pre-label).
    Caixa(b, 11, db::Value::null(), cedo, "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)");
    // Line 1's station refreshed a moment ago; line 2's running station went silent 5 min ago.
    for (const auto& [linha, atualizado] : std::vector<std::pair<int, double>>{
             {1, agora - 10.0 / 86400}, {2, agora - 5.0 / 1440}})
        Executa(b,
                "insert into korav_pcp.estado_estacao (estacao, id_linha_producao, estado, desde,"
                " ultima_caixa, nome_host, versao, atualizado)"
                " values (:e, :l, 'running', :desde, :desde, 'pc-linha', '1.2.3', :atualizado)",
                {{"e", db::Value("ESTACAO-" + std::to_string(linha))},
                 {"l", db::Value(linha)},
                 {"desde", D(cedo)},
                 {"atualizado", D(atualizado)}});
    return cedo >= agora - 10.0 / 1440 ? 6 : 2;
}

// Line 1's last box as Preenche wrote it.
inline double UltimaDaLinha1(double agora) {
    return std::max(std::floor(agora) + 1.0 / 86400, agora - 1.0 / 1440);
}

// The supervisor on a thread of its own, listening on a free loopback port.
class Supervisor {
  public:
    Supervisor(supervisor::Origem origem, supervisor::Opcoes opcoes = {}) {
        std::promise<quint16> pronto;
        auto porta = pronto.get_future();
        thread_ = std::thread([this, origem, opcoes, &pronto] {
            supervisor::Sessao sessao(origem);
            supervisor::Servidor servidor(sessao, opcoes);
            QEventLoop laco;
            laco_ = &laco;
            pronto.set_value(servidor.Escuta(QHostAddress::LocalHost, 0));
            laco.exec();
        });
        porta_ = porta.get();
    }
    ~Supervisor() {
        QMetaObject::invokeMethod(laco_, "quit", Qt::QueuedConnection);
        thread_.join();
    }
    quint16 porta() const { return porta_; }

  private:
    std::thread thread_;
    QEventLoop* laco_ = nullptr;
    quint16 porta_ = 0;
};

struct Resposta {
    int status = 0;
    std::map<std::string, std::string> cabecalhos;  // names in lower case
    QByteArray corpo;
};

// One GET on a connection of its own; extra header lines end in CRLF.
inline Resposta Pede(quint16 porta, const std::string& caminho, const std::string& extra = "") {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    Resposta r;
    if (!s.waitForConnected(5000)) return r;
    s.write(QByteArray::fromStdString("GET " + caminho + " HTTP/1.1\r\nHost: localhost\r\n" + extra +
                                      "Connection: close\r\n\r\n"));
    QByteArray tudo;
    while (s.state() == QAbstractSocket::ConnectedState || s.bytesAvailable()) {
        if (!s.waitForReadyRead(10000) && s.state() == QAbstractSocket::ConnectedState) break;
        tudo += s.readAll();
        const qsizetype fim = tudo.indexOf("\r\n\r\n");
        if (fim >= 0) {
            const QByteArray cab = tudo.left(fim);
            const qsizetype i = cab.toLower().indexOf("content-length:");
            if (i >= 0) {
                const qsizetype eol = cab.indexOf("\r\n", i);
                const qsizetype n = cab.mid(i + 15, eol < 0 ? -1 : eol - i - 15).trimmed().toLongLong();
                if (tudo.size() >= fim + 4 + n) break;
            }
        }
    }
    const qsizetype fim = tudo.indexOf("\r\n\r\n");
    if (fim < 0) return r;
    const QList<QByteArray> linhas = tudo.left(fim).split('\n');
    r.status = linhas.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const qsizetype dois = linhas[i].indexOf(':');
        if (dois > 0)
            r.cabecalhos[linhas[i].left(dois).trimmed().toLower().toStdString()] =
                linhas[i].mid(dois + 1).trimmed().toStdString();
    }
    r.corpo = tudo.mid(fim + 4);
    return r;
}

}  // namespace planta
