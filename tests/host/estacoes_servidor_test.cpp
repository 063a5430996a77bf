// Three stations of one plant booking at once into one server database: a korav-host per line (the
// Asuan line fed by the fake PLC, the Torfresma line and the export line by the Torfresma system's
// simulator), 300 boxes each at full speed, and the server stopped for five seconds in the middle.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/odbc.h"
#include "platform/db/query.h"
#include "support/pg_erp.h"
#include "support/statement.h"

namespace {

constexpr int kCaixas = 300;

struct Linha {
    Linha(int id, const char* descricao, bool torfresma, long long modelo)
        : id(id), descricao(descricao), torfresma(torfresma), modelo(modelo) {}
    int id;
    const char* descricao;
    bool torfresma;    // else the Asuan line, played by the fake PLC inside its host
    long long modelo;  // a good pre-label of the line, copied for the boxes
    long long primeira = 0;  // first id of the line's copies
    int caixas = kCaixas;
    int porta = 0;
    std::vector<std::string> leituras;
    QProcess host, simulador;
};

quint16 PortaLivre() {
    QTcpServer livre;
    livre.listen(QHostAddress::LocalHost, 0);
    return livre.serverPort();
}

class EstacoesNoServidor : public ::testing::Test {
  protected:
    void SetUp() override {
        servidor = support::PgErp::server();
        if (!servidor) GTEST_SKIP() << "PostgreSQL or its ODBC driver is missing";
        conexao = support::PgErp::connect(erp, "operador");
        ASSERT_TRUE(pasta.isValid());
    }
    void TearDown() override {
        if (HasFailure()) {
            pasta.setAutoRemove(false);
            std::printf("the stations' logs stay in %s\n", qPrintable(pasta.path()));
        }
        if (HasFailure())
            for (Linha* l : linhas)
                for (const char* nome : {"host", "caixas", "simulador"}) {
                    const std::string texto = le(registro(*l, nome));
                    std::printf("--- %s %d (last lines)\n%s\n", nome, l->id,
                                texto.substr(texto.size() > 3000 ? texto.size() - 3000 : 0).c_str());
                }
        for (Linha* l : linhas) {
            for (QProcess* p : {&l->simulador, &l->host}) {
                if (p->state() == QProcess::NotRunning) continue;
                p->kill();
                p->waitForFinished(10000);
            }
        }
        if (servidor && !servidor->running()) servidor->start();
    }
    void nativo(const std::string& sql) {
        static_cast<db::OdbcBackend*>(erp.server())->executeNative(sql);
    }
    std::vector<std::vector<std::string>> linhasDe(const std::string& sql) {
        return support::rowsOf(sql);
    }
    long long numero(const std::string& sql) {
        auto r = linhasDe(sql);
        return r.empty() || r[0][0].empty() ? 0 : std::stoll(r[0][0]);
    }

    // kCaixas fresh copies of the line's model pre-label, and the reading of a good box of each:
    // its product, pre-label and pieces, "%", the gross grams of a box of the product's standard
    // net weight, "g" (as the demo feeds its lines).
    void preparaCaixas(Linha& l) {
        l.primeira = 5000000 + l.id * 10000;
        nativo("INSERT INTO korav_pcp.pre_etiqueta SELECT (jsonb_populate_record(p, "
               "jsonb_build_object('id_pre_etiqueta', " +
               std::to_string(l.primeira) + " + i, 'id_alfa', 'M' || (" +
               std::to_string(l.id * 100000) + " + i)))).* FROM korav_pcp.pre_etiqueta p, "
               "generate_series(0, " + std::to_string(l.caixas - 1) +
               ") i WHERE p.id_pre_etiqueta = " + std::to_string(l.modelo));
        const std::string pecas =
            "case when 10 between nvl(pr.qtd_minima_pecas, 0) and nvl(pr.qtd_maxima_pecas, 99) "
            "then 10 else nvl(pr.qtd_minima_pecas, 1) end";
        auto r = linhasDe("select pr.codigo_produto, " + pecas +
                          ", round(korav_ven.peso_bruto_produto(pr.sequencial_produto, NULL, " +
                          pecas + ", 1, 0) * 1000) from korav_pcp.pre_etiqueta p join "
                          "korav_ven.produto pr on pr.sequencial_produto = p.sequencial_produto "
                          "where p.id_pre_etiqueta = " + std::to_string(l.modelo));
        ASSERT_EQ(r.size(), 1u);
        for (int i = 0; i < l.caixas; ++i) {
            char texto[64];
            std::snprintf(texto, sizeof texto, "%09lld%010lld000%02d%%%lldg",
                          std::stoll(r[0][0]), l.primeira + i, std::stoi(r[0][1]),
                          std::stoll(r[0][2]));
            l.leituras.push_back(texto);
        }
    }

    void iniciaHost(Linha& l) {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert("KORAV_SETTINGS", pasta.filePath("korav.ini"));
        ambiente.insert("KORAV_DATABASE_ODBC", QString::fromStdString(conexao));
        ambiente.insert("KORAV_DATABASE_PASSWORD", QString::fromStdString(servidor->password()));
        ambiente.insert("ClientName", "ESTACAO-DEMO");
        // Full speed: the label's confirmation pause shortened for the run.
        ambiente.insert("KORAV_PRINT_LABEL_PAUSE_MS", "5");
        if (!l.torfresma) {
            QStringList caixas;
            for (const auto& r : l.leituras) caixas << QString::fromStdString(r);
            ambiente.insert("KORAV_FAKE_OPC_BOXES", caixas.join(';'));
            ambiente.insert("KORAV_FAKE_OPC_LINE", "Esteira01");
        }
        l.host.setProcessEnvironment(ambiente);
        // To files: nothing here reads the pipes while the boxes run.
        l.host.setProcessChannelMode(QProcess::MergedChannels);
        l.host.setStandardOutputFile(registro(l, "host"));
        l.host.start(KORAV_HOST, {"--headless", "--line", QString::fromUtf8(l.descricao), "--start"});
        ASSERT_TRUE(l.host.waitForStarted());
    }

    void iniciaSimulador(Linha& l) {
        QStringList argumentos = {"torfresma", "--host", "127.0.0.1", "--port",
                                  QString::number(l.porta), "--connect-wait", "60",
                                  "--reply-wait", "20", "--quiet", "20", "--interval", "0"};
        for (const auto& r : l.leituras) argumentos << QString::fromStdString(r);
        l.simulador.setStandardOutputFile(registro(l, "caixas"));
        l.simulador.setStandardErrorFile(registro(l, "simulador"));
        l.simulador.start(KORAV_SIM, argumentos);
        ASSERT_TRUE(l.simulador.waitForStarted());
    }

    QString registro(const Linha& l, const char* nome) {
        return pasta.filePath(QString("%1-%2.log").arg(nome).arg(l.id));
    }
    std::string le(const QString& arquivo) {
        QFile f(arquivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    // Rows the station left for each of the line's boxes, by pre-label.
    std::map<long long, int> linhasPorCaixa(const Linha& l) {
        std::map<long long, int> n;
        for (auto& r : linhasDe("select id_pre_etiqueta, count(*) from "
                                "korav_pcp.producao_automatica where id_pre_etiqueta between " +
                                std::to_string(l.primeira) + " and " +
                                std::to_string(l.primeira + l.caixas - 1) +
                                " group by id_pre_etiqueta"))
            n[std::stoll(r[0])] = std::stoi(r[1]);
        return n;
    }

    Linha asuan{1, "LINHA 01 - ESTEIRA ASUAN (OPC)", false, 10001};
    Linha torfresma{3, "LINHA 03 - ESTEIRA TORFRESMA", true, 30001};
    Linha exportacao{8, "LINHA 08 - EXPORTAÇÃO JAPÃO (TORFRESMA)", true, 80001};
    Linha exportacao2{9, "LINHA 09 - EXPORTAÇÃO JAPÃO 2 (TORFRESMA)", true, 80001};
    std::vector<Linha*> linhas{&asuan, &torfresma, &exportacao};
    support::PgServer* servidor = nullptr;
    db::Database erp{"Data_Base"};
    std::string conexao;
    QTemporaryDir pasta;

    // The settings file of every host, labels to a sink, orders that never run out, and the
    // lines' boxes; a Torfresma line listens on a port of its own.
    void preparaPlanta() {
        {
            QFile ini(pasta.filePath("korav.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[database]\nuser=OPERADOR\nrole_password=SENHADEMO1\n");
        }
        nativo("update korav_pcp.parametro_balanca set porta_impressora_1 = '/dev/null'");
        nativo("update korav_pcp.item_tabela_pcp set quantidade_produzir = 1e9");
        for (Linha* l : linhas) {
            preparaCaixas(*l);
            if (l->torfresma) {
                l->porta = PortaLivre();
                nativo("update korav_pcp.linha_producao set host_automatizacao = '127.0.0.1', "
                       "port_automatizacao = " + std::to_string(l->porta) +
                       " where id_linha_producao = " + std::to_string(l->id));
            }
        }
    }
    // Rows of a table copied with some columns changed (a jsonb_build_object argument list).
    void copia(const std::string& tabela, const std::string& onde, const std::string& valores) {
        nativo("INSERT INTO " + tabela + " SELECT (jsonb_populate_record(x, jsonb_build_object(" +
               valores + "))).* FROM " + tabela + " x WHERE " + onde);
    }
};

TEST_F(EstacoesNoServidor, ThreeLinesBookAtOnceAndComeBackAfterTheServerStops) {
    preparaPlanta();
    const long long entradasAntes =
        numero("select nvl(max(id_lote_entrada), 0) from korav_pcp.lote_entrada");
    for (Linha* l : linhas) iniciaHost(*l);
    for (Linha* l : linhas)
        if (l->torfresma) iniciaSimulador(*l);

    // The server goes away for five seconds once every line has booked a third of its boxes.
    QElapsedTimer relogio;
    relogio.start();
    auto feitas = [&](const Linha& l) { return int(linhasPorCaixa(l).size()); };
    bool todasAndando = false;
    while (!todasAndando && relogio.elapsed() < 180000) {
        todasAndando = true;
        for (Linha* l : linhas) todasAndando = todasAndando && feitas(*l) >= kCaixas / 3;
        if (!todasAndando) QThread::msleep(200);
    }
    ASSERT_TRUE(todasAndando) << le(registro(asuan, "host"));
    erp.close();
    servidor->stop("immediate");
    QThread::msleep(5000);
    servidor->start();
    erp.open();
    const long long volta =
        numero("select nvl(max(id_producao_automatica), 0) from korav_pcp.producao_automatica");

    // The Torfresma systems end when every box had its answer (or none came in time); the PLC
    // has offered its last box once that box has its row.
    for (Linha* l : {&torfresma, &exportacao})
        ASSERT_TRUE(l->simulador.waitForFinished(240000)) << l->descricao;
    relogio.restart();
    while (!linhasPorCaixa(asuan).count(asuan.primeira + kCaixas - 1) && relogio.elapsed() < 120000)
        QThread::msleep(200);

    for (Linha* l : linhas) {
        SCOPED_TRACE(l->descricao);
        EXPECT_EQ(l->host.state(), QProcess::Running) << le(registro(*l, "host"));
        const auto porCaixa = linhasPorCaixa(*l);
        int semLinha = 0;
        for (int i = 0; i < kCaixas; ++i) {
            auto it = porCaixa.find(l->primeira + i);
            const int n = it == porCaixa.end() ? 0 : it->second;
            EXPECT_LE(n, 1) << "box " << i + 1 << " has " << n << " rows";
            semLinha += n == 0;
        }
        // Only a box that met the server gone may end without a row (with a monitor line).
        EXPECT_LE(semLinha, 3);
        // Back to booking after the server came back.
        EXPECT_GT(numero("select count(*) from korav_pcp.producao_automatica where "
                         "id_linha_producao = " +
                         std::to_string(l->id) +
                         " and id_lote_entrada is not null and id_producao_automatica > " +
                         std::to_string(volta)),
                  0);
    }
    // Every box is good: none is refused for its order, pre-label or weight. The export line
    // holds its samples back (ERROR_0020); the server's absence gives exception rows.
    for (const auto& r :
         linhasDe("select id_linha_producao, substr(mensagem_erro, 1, 10), count(*) from "
                  "korav_pcp.producao_automatica where id_pre_etiqueta >= 5000000 and "
                  "mensagem_erro like 'ERROR\\_00%' escape '\\' and not (id_linha_producao = 8 "
                  "and mensagem_erro like 'ERROR\\_0020%' escape '\\') group by "
                  "id_linha_producao, substr(mensagem_erro, 1, 10)"))
        ADD_FAILURE() << "line " << r[0] << ": " << r[2] << " good boxes refused with " << r[1];
    for (Linha* l : {&torfresma, &exportacao}) {
        const std::string saida = le(registro(*l, "caixas"));
        EXPECT_NE(saida.find("summary: 300 boxes"), std::string::npos) << saida;
    }

    // Sequences: every booking its own entry and box number.
    EXPECT_EQ(numero("select count(*) - count(distinct id_lote_entrada) from "
                     "korav_pcp.producao_automatica where id_lote_entrada is not null"),
              0);
    EXPECT_EQ(numero("select count(*) - count(distinct numero_caixa) from korav_pcp.lote_entrada"),
              0);
    EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica a where "
                     "a.id_lote_entrada is not null and not exists (select 1 from "
                     "korav_pcp.lote_entrada e where e.id_lote_entrada = a.id_lote_entrada)"),
              0)
        << "a booking row without its entry";
    // Each booking statement commits on its own and the exception row names the box's entry (a
    // row the server could not take is written by the station started again). Only an entry
    // whose commit the server made but never confirmed stays unnamed: at most the box each line
    // had in hand when it went away.
    for (Linha* l : linhas)
        EXPECT_LE(numero("select count(*) from korav_pcp.lote_entrada e where "
                         "e.id_lote_entrada > " +
                         std::to_string(entradasAntes) +
                         " and e.id_linha_producao = " + std::to_string(l->id) +
                         " and not exists (select 1 from korav_pcp.producao_automatica a where "
                         "a.id_lote_entrada = e.id_lote_entrada)"),
                  1)
            << l->descricao << ": entries without their booking row";
    // Lots: each one's weight is that of its boxes, its positions 1..n without gaps.
    EXPECT_GT(numero("select count(*) from korav_pcp.lote_separacao"), 1);
    EXPECT_EQ(numero("select count(*) from korav_pcp.lote_separacao l left join (select "
                     "id_lote_separacao, sum(peso_liquido) peso, count(*) caixas, "
                     "count(distinct sequencia_etiqueta) distintas, min(sequencia_etiqueta) "
                     "primeira, max(sequencia_etiqueta) ultima from korav_pcp.pre_etiqueta where "
                     "id_lote_separacao is not null group by id_lote_separacao) p on "
                     "p.id_lote_separacao = l.id_lote_separacao where abs(nvl(l.peso_produzido, 0) "
                     "- nvl(p.peso, 0)) > 0.0005 or p.caixas <> p.distintas or p.primeira <> 1 or "
                     "p.ultima <> p.caixas"),
              0);

    for (Linha* l : linhas) {
        l->host.terminate();
        EXPECT_TRUE(l->host.waitForFinished(60000)) << l->descricao;
        EXPECT_EQ(l->host.exitCode(), 0) << l->descricao;
    }
}

// Two export lines packing the same product on the same day fill its lots together: each station
// takes the lot under a lock, so no lot loses a weight, no lot number repeats and no box counts in
// two lots.
TEST_F(EstacoesNoServidor, TwoExportLinesOfOneProductShareItsLotsOfTheDay) {
    linhas = {&exportacao, &exportacao2};
    for (Linha* l : linhas) l->caixas = 200;
    // Line 9: a copy of the export line, with an order of its own for the same product, item and
    // sales order (destination 3) of the day.
    copia("korav_pcp.linha_producao", "id_linha_producao = 8",
          "'id_linha_producao', 9, 'descricao', '" + std::string(exportacao2.descricao) + "'");
    for (const char* t : {"korav_pcp.usuario_linha_producao", "korav_pcp.linha_producao_turno",
                          "korav_pcp.linha_producao_processo"})
        copia(t, "id_linha_producao = 8", "'id_linha_producao', 9");
    copia("korav_pcp.tabela_pcp", "id_tabela_pcp = 1007",
          "'id_tabela_pcp', 1097, 'id_linha_producao', 9");
    copia("korav_pcp.item_tabela_pcp", "id_item_tabela_pcp = 10071",
          "'id_item_tabela_pcp', 10971, 'id_tabela_pcp', 1097");
    copia("korav_pcp.historico_horas_tabela_pcp", "id_tabela_pcp = 1007",
          "'id_historico_horas', 1097, 'id_tabela_pcp', 1097");
    // Lots of up to 100 kg without samples: most boxes join a lot, and one in seven opens one.
    nativo("update korav_pec.destino_abate set qtde_maxima_kg_lote = 100, utiliza_coleta_lote = 0, "
           "coleta_primeira_caixa_lote = 0, coleta_ultima_caixa_lote = 0, "
           "qtde_caixa_coleta_lote = 0 where id_destino_abate = 3");
    preparaPlanta();
    nativo("update korav_pcp.pre_etiqueta set id_linha_producao = 9, id_tabela_pcp = 1097 where "
           "id_pre_etiqueta between " + std::to_string(exportacao2.primeira) + " and " +
           std::to_string(exportacao2.primeira + exportacao2.caixas - 1));
    for (Linha* l : linhas) iniciaHost(*l);
    for (Linha* l : linhas) iniciaSimulador(*l);
    for (Linha* l : linhas) ASSERT_TRUE(l->simulador.waitForFinished(240000)) << l->descricao;

    const std::string caixas = "pe.id_pre_etiqueta between " + std::to_string(exportacao.primeira) +
                               " and " +
                               std::to_string(exportacao2.primeira + exportacao2.caixas - 1);
    for (Linha* l : linhas) {
        SCOPED_TRACE(l->descricao);
        EXPECT_NE(le(registro(*l, "caixas")).find("summary: 200 boxes"), std::string::npos);
        // Every box booked once.
        EXPECT_EQ(numero("select count(*) from korav_pcp.producao_automatica where "
                         "id_lote_entrada is not null and id_pre_etiqueta between " +
                         std::to_string(l->primeira) + " and " +
                         std::to_string(l->primeira + l->caixas - 1)),
                  l->caixas);
    }
    // Every box is in a lot, the lots hold both lines' boxes, and each lot's weight is its
    // boxes': the lots together weigh what the boxes weigh, so no box counts twice.
    EXPECT_EQ(numero("select count(*) from korav_pcp.pre_etiqueta pe where " + caixas +
                     " and pe.id_lote_separacao is null"),
              0);
    EXPECT_GT(numero("select count(*) from (select pe.id_lote_separacao from "
                     "korav_pcp.pre_etiqueta pe where " +
                     caixas +
                     " group by pe.id_lote_separacao having count(distinct pe.id_linha_producao) "
                     "> 1) x"),
              0)
        << "the lines never shared a lot";
    EXPECT_EQ(numero("select count(*) from korav_pcp.lote_separacao l left join (select "
                     "id_lote_separacao, sum(peso_liquido) peso from korav_pcp.pre_etiqueta "
                     "where id_lote_separacao is not null group by id_lote_separacao) p on "
                     "p.id_lote_separacao = l.id_lote_separacao where abs(nvl(l.peso_produzido, "
                     "0) - nvl(p.peso, 0)) > 0.0005"),
              0)
        << "lots whose weight is not their boxes'";
    EXPECT_NEAR(double(numero("select round(sum(l.peso_produzido) * 1000) from "
                              "korav_pcp.lote_separacao l where l.sequencial_produto = 8")),
                double(numero("select round(sum(pe.peso_liquido) * 1000) from "
                              "korav_pcp.pre_etiqueta pe where " +
                              caixas)),
                0.5);
    // Lot numbers never repeat within a day.
    EXPECT_EQ(numero("select count(*) from (select trunc(data_lote), sequencia_lote from "
                     "korav_pcp.lote_separacao group by trunc(data_lote), sequencia_lote having "
                     "count(*) > 1) x"),
              0);
    EXPECT_GT(numero("select count(*) from korav_pcp.lote_separacao"), 40);

    for (Linha* l : linhas) {
        l->host.terminate();
        EXPECT_TRUE(l->host.waitForFinished(60000)) << l->descricao;
    }
}

}  // namespace
