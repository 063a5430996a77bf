/*
 * Drives the production station window as an operator would: it opens, a line is picked, the
 * button or F10 starts and stops the reading thread, and the tests look at texts, colours, queries
 * and the log. The fixtures build on each other: JanelaTest supplies database, hooks and a small
 * set of lines, GradeTest adds production rows, and EstacaoTest loads the demo plant with a free
 * port so that a real thread can run. Message boxes, modal dialogs and exceptions go through hooks
 * shared by the whole process, which are set before a window is built and cleared afterwards.
 * Tests with a thread must wait for its end before judging the stopped window.
 */
#include "station/f_producao_automatizada.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "frame/fixture.h"
#include "frame/funcoes.h"
#include "platform/db/dialect.h"
#include "platform/i18n/format.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "reports/preview.h"
#include "station/consultas.h"
#include "station/erros.h"
#include "station/thread_leitura.h"

namespace {

// The expected colours are written out here instead of being taken from the window, so a changed
// shade there fails a test. The first three belong to the start panel when running, ready and
// disabled, the last two to grid rows.
const QColor kVermelhoEscuro(204, 0, 0);
const QColor kVerde(0, 128, 0);
const QColor kCinza(160, 160, 164);
const QColor kErroGeral(255, 117, 117);
const QColor kCaixaUtilizada(255, 255, 128);

QColor corDoPainel(const TF_ProducaoAutomatizada& w) {
    return w.pnInicio->palette().color(QPalette::Window);
}

QColor corDoProgresso(const TF_ProducaoAutomatizada& w) {
    return w.edtprogresso->palette().color(QPalette::Text);
}

std::string progresso(const TF_ProducaoAutomatizada& w) {
    return w.edtprogresso->text().toStdString();
}

// The event is delivered directly and synchronously: the window needs no keyboard focus, and the
// effects of the key are there when the call returns.
void tecla(QWidget& w, int key) {
    QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &ev);
}

// A failed assertion leaves only this helper, not the calling test, so a misspelt line shows up
// here first and then as further failures in the caller.
void escolheLinha(TF_ProducaoAutomatizada& w, const char* descricao) {
    const int i = w.DBLookupComboBox1->findText(QString::fromUtf8(descricao));
    ASSERT_GE(i, 0) << descricao;
    w.DBLookupComboBox1->setCurrentIndex(i);
}

std::vector<std::string> itensDaLista(const TF_ProducaoAutomatizada& w) {
    std::vector<std::string> itens;
    for (int i = 0; i < w.DBLookupComboBox1->count(); ++i)
        itens.push_back(w.DBLookupComboBox1->itemText(i).toStdString());
    return itens;
}

std::string celula(const TF_ProducaoAutomatizada& w, int linha, int coluna) {
    const QTableWidgetItem* item = w.cxGrid1DBTableView1->item(linha, coluna);
    return item ? item->text().toStdString() : "<none>";
}

// The item is used without a check, so ask only for cells of rows that the grid has filled.
QColor fundo(const TF_ProducaoAutomatizada& w, int linha, int coluna) {
    return w.cxGrid1DBTableView1->item(linha, coluna)->background().color();
}

// The brush style is tested because a default brush also reports a colour, black, and so the
// colour alone cannot say that a row is unpainted. Column 0 stands for the whole row.
bool temFundo(const TF_ProducaoAutomatizada& w, int linha) {
    return w.cxGrid1DBTableView1->item(linha, 0)->background().style() != Qt::NoBrush;
}

bool podeFechar(const TF_ProducaoAutomatizada& w) {
    return w.windowFlags().testFlag(Qt::WindowCloseButtonHint);
}

std::string logDaJanela(const TF_ProducaoAutomatizada& w) {
    return w.mmMonitorar->toPlainText().toStdString();
}

// Base of the window tests. It sets up the surroundings but leaves building the window to each
// test, since some must change data or settings first.
class JanelaTest : public ::testing::Test {
  protected:
    // All of this comes before any window exists, because the window reads the workstation, the
    // user and the database when it is opened.
    void SetUp() override {
        database.adopt(erp.handle);
        db::dialect::setSessionUser(erp.handle, "OPERADOR");
        setenv("ClientName", "ESTACAO-TESTE", 1);
        // The number format belongs to the process and one test changes it through the window, so
        // it is set here and again in TearDown.
        i18n::setNumberFormat({',', '.'});
        ui::clearShownBoxes();
        ui::setAnswerer([](const ui::Box&) { return ui::Result::Ok; });
        // An exception leaving a window event lands in erros, where a test can check that there
        // was none or exactly the expected one.
        ui::setExceptionHandler(
            [this](QObject*, const std::exception& e) { erros.push_back(e.what()); });
    }
    // The handlers can capture the fixture or a test's locals, so they are removed before those
    // are gone.
    void TearDown() override {
        ui::setAnswerer({});
        ui::setModalHook({});
        ui::setExceptionHandler({});
        i18n::setNumberFormat({',', '.'});
        database.close();
    }

    // Company 1 with two lines of OPERADOR and lines OPERADOR must not see.
    void linhasDoOperador() {
        erp.exec(R"(
            insert into korav_fis__empresa (codigo_empresa, razao_social, sif) values
                (1, 'Frigorífico', '2525'), (2, 'Outra', '99');
            insert into korav__empresas_permitidas (usuario, codigo_empresa) values
                ('OPERADOR', 1), ('SUPERVISOR', 2);
            insert into korav__config_korav (id_config, utiliza_rendimento) values (1, 0);
            insert into korav_pcp__parametros (codigo_empresa, producao, hora_inicio_dia,
                                               tara_carretilha, tara_gancheira, id_tabela_pcp,
                                               utiliza_controle_producao)
                values (1, 101, '05:00', 0.35, 1.2, 77, 1);
            insert into korav_pcp__parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa,
                                                              imprime_empresa)
                values (1, '00000000', 1);
            insert into korav_pec__parametros (codigo_empresa, habilitado_ue) values (1, 1);
            insert into korav_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao,
                    ativa, utiliza_esteira_automatizada, fornecedor_esteira_automat, tipo_processo,
                    timeout_pesagem, imprime_etiqueta_erro, id_layout_pre_etq_quantidade) values
                (10, 1, 'LINHA B', 1, 1, 'Torfresma', 'D', 5000, 1, 55),
                (11, 1, 'LINHA A', 1, 1, 'Asuan', 'D', 7000, 0, NULL),
                (12, 1, 'LINHA C - DESATIVADA', 0, 1, NULL, 'D', 7000, 0, NULL),
                (13, 1, 'LINHA D - MANUAL', 1, 0, NULL, 'D', 7000, 0, NULL),
                (14, 1, 'LINHA E - SUPERVISOR', 1, 1, NULL, 'D', 7000, 0, NULL),
                (15, 2, 'LINHA F - OUTRA EMPRESA', 1, 1, NULL, 'D', 7000, 0, NULL);
            insert into korav_pcp__usuario_linha_producao (id_linha_producao, usuario) values
                (10, 'OPERADOR'), (11, 'OPERADOR'), (12, 'OPERADOR'), (13, 'OPERADOR'),
                (14, 'SUPERVISOR'), (15, 'OPERADOR');
            insert into korav_pcp__processo (id_processo, descricao, pesagem_saida) values
                (1, 'ENCAIXOTAMENTO', 'M'), (2, 'BALANCA FIXA', 'A');
            insert into korav_pcp__linha_producao_processo (id_linha_producao, id_processo,
                                                            sequencia, codigo_almoxarifado)
                values (10, 2, 1, 9), (10, 1, 2, 11);
            insert into korav_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa,
                                                      estacao, porta, porta_impressora_1)
                values (1, 1, 'ESTACAO-TESTE', 'COM1', 'tcp://127.0.0.1:9101');
            insert into korav_pcp__parametro_balanca_item (id_parametro_balanca_item,
                                                           id_parametro_balanca, padrao, porta)
                values (5, 1, 1, 'COM4'), (6, 1, 0, 'COM9');
        )");
    }

    ErpFixture erp;
    db::Database database{"Data_Base"};
    std::vector<std::string> erros;
};

// --- Show and the start button ---------------------------------------------------------------

TEST_F(JanelaTest, ShowReadsTheStationAndKeepsStartGreyUntilALineIsPicked) {
    linhasDoOperador();
    TF_ProducaoAutomatizada w;
    // The window publishes itself in this global when constructed, and the tests on closing and
    // freeing expect it to be null afterwards.
    EXPECT_EQ(F_ProducaoAutomatizada, &w);
    w.show();

    EXPECT_EQ(w.edtestacao->text().toStdString(), "ESTACAO-TESTE");
    // The server's time is a day number counted from 30 December 1899. Cutting the fraction gives
    // the day: 46007.25 becomes 46007 days after that date.
    EXPECT_EQ(w.cxDateEdit1->date(),
              QDate(1899, 12, 30).addDays(qint64(std::floor(DataServidor()))));
    EXPECT_EQ(progresso(w), "Aguardando iniciar o processo...");
    EXPECT_EQ(corDoProgresso(w), QColor(Qt::black));
    // The first line of the list (by description) is an Asuan line.
    EXPECT_EQ(w.windowTitle().toStdString(), "Produção Automática - Asuan");
    EXPECT_TRUE(w.cbMonitorar->isChecked());
    EXPECT_FALSE(w.cbMonitorar->isVisible());
    // The automatic restart after a failure is on unless the settings turn it off.
    EXPECT_TRUE(w.cbReiniciaThread->isChecked());
    EXPECT_FALSE(w.cbReiniciaThread->isVisible());
    // The setting is read while a window is constructed, so it takes a second, temporary window to
    // see the changed value. The one already open keeps its box as it was.
    setenv("KORAV_STATION_RESTART_AFTER_FAILURE", "0", 1);
    settings::reload();
    EXPECT_FALSE(TF_ProducaoAutomatizada().cbReiniciaThread->isChecked());
    // The temporary window took over the global pointer, so it is put back to the window under
    // test.
    F_ProducaoAutomatizada = &w;
    unsetenv("KORAV_STATION_RESTART_AFTER_FAILURE");
    settings::reload();
    EXPECT_EQ(w.codControleConexao, 10);
    EXPECT_TRUE(podeFechar(w));
    // 1500000 ms are 25 minutes, the interval after which a running station is restarted.
    EXPECT_EQ(w.TimerThread->interval(), 1500000);
    EXPECT_FALSE(w.TimerThread->isActive());

    // A date and a workstation are shown, but no line is chosen yet.
    EXPECT_EQ(w.DBLookupComboBox1->currentIndex(), -1);
    // The parameters checked below are already open for the first line's company, but that is not
    // a choice by the operator, so the button stays disabled.
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    EXPECT_EQ(corDoPainel(w), kCinza);
    EXPECT_FALSE(w.pnInicio->isEnabled());

    // F10 on a grey panel does nothing.
    tecla(w, Qt::Key_F10);
    EXPECT_EQ(w.thread(), nullptr);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    EXPECT_EQ(progresso(w), "Aguardando iniciar o processo...");

    // The company and workstation parameters are open for the current line's company.
    ASSERT_TRUE(w.Q_Parametros.active());
    EXPECT_EQ(w.Q_Parametros.fieldByName("producao").asInteger(), 101);
    EXPECT_EQ(w.Q_Parametros.fieldByName("sif").asString(), "2525");
    EXPECT_EQ(w.Q_Parametros.fieldByName("habilitado_ue").asInteger(), 1);
    EXPECT_EQ(w.Q_Parametros.fieldByName("formato_numero_caixa").asString(), "00000000");
    EXPECT_EQ(w.Q_Parametros.fieldByName("imprime_empresa").asInteger(), 1);
    EXPECT_EQ(w.Q_Parametros.fieldByName("hora_inicio_dia").asString(), "05:00");
    EXPECT_EQ(w.Q_Parametros.fieldByName("id_tabela_pcp").asInteger(), 77);
    // The time of the transaction changes from run to run, so only its hours-and-minutes shape is
    // checked.
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d$")
            .match(QString::fromStdString(w.Q_Parametros.fieldByName("hora_transacao").asString()))
            .hasMatch());
    for (const char* campo :
         {"tara_carretilha", "tara_gancheira", "reprocessamento", "reclassificacao",
          "informar_layout_reprocesso", "utiliza_controle_producao"})
        EXPECT_TRUE(w.Q_Parametros.hasField(campo)) << campo;
    ASSERT_TRUE(w.Q_ParametrosProducao.active());
    ASSERT_EQ(w.Q_ParametrosProducao.recordCount(), 1);  // the default item only
    EXPECT_EQ(w.Q_ParametrosProducao.fieldByName("PORTA").asString(), "COM4");
    EXPECT_EQ(w.Q_ParametrosProducao.fieldByName("PORTA_IMPRESSORA_1").asString(),
              "tcp://127.0.0.1:9101");
    EXPECT_EQ(w.Q_ParametrosProducao.fieldByName("ROTINA").asString(), "G");

    // Picking a line makes it the current row and opens its hand-weighed processes.
    escolheLinha(w, "LINHA B");
    EXPECT_EQ(corDoPainel(w), kVerde);
    EXPECT_TRUE(w.pnInicio->isEnabled());
    EXPECT_EQ(w.Q_Empresa.fieldByName("id_linha_producao").asInteger(), 10);
    EXPECT_EQ(w.Q_Empresa.fieldByName("FORNECEDOR_ESTEIRA_AUTOMAT").asString(), "Torfresma");
    // Process 2 comes first by sequence but has pesagem_saida 'A', so it is left out and the
    // warehouse is 11, not 9.
    ASSERT_EQ(w.Q_Processo.recordCount(), 1);
    EXPECT_EQ(w.Q_Processo.fieldByName("ID_PROCESSO").asInteger(), 1);
    EXPECT_EQ(w.Q_Processo.fieldByName("CODIGO_ALMOXARIFADO").asInteger(), 11);

    escolheLinha(w, "LINHA A");
    EXPECT_EQ(w.Q_Empresa.fieldByName("id_linha_producao").asInteger(), 11);
    EXPECT_TRUE(w.Q_Processo.isEmpty());
    EXPECT_EQ(corDoPainel(w), kVerde);

    // Escape does not close a station window.
    tecla(w, Qt::Key_Escape);
    // Escape rejects a Qt dialog by default, so the window has to handle that key itself to stay
    // open.
    EXPECT_TRUE(w.isVisible());
}

TEST_F(JanelaTest, LineListHoldsTodasAndOnlyTheUsersActiveAutomatedLines) {
    linhasDoOperador();
    TF_ProducaoAutomatizada w;
    w.show();
    // The order is by description, not by id: LINHA A has id 11 and LINHA B id 10.
    EXPECT_EQ(itensDaLista(w), (std::vector<std::string>{"LINHA A", "LINHA B", "TODAS"}));

    // Names and order are compared as one list, so a column added, dropped or moved in the query
    // fails here.
    const std::vector<std::string> colunas = {"ID_LINHA_PRODUCAO",
                                              "CODIGO_EMPRESA",
                                              "DESCRICAO",
                                              "CODIGO_ALMOXARIFADO_PRODUCAO",
                                              "FORNECEDOR_ESTEIRA_AUTOMAT",
                                              "UTILIZA_ESTEIRA_AUTOMATIZADA",
                                              "ID_LAYOUT_PRE_ETQ_PRODUTO",
                                              "LAYOUT_PRE_ETQ_QUANTIDADE",
                                              "TIPO_PROCESSO",
                                              "CODIGO_FABRICA",
                                              "DESATIVAR_CONTROLE_PC_PRODUZ",
                                              "PERMITE_SELECIONAR_OP",
                                              "LOTE_ABATE_ETIQUETA_OP_DESTINO",
                                              "INFORMAR_QTDE_PECAS",
                                              "POSSUI_ETAPAS_PRODUCAO",
                                              "LOCALIZA_OP_SAID_PROD_CODBARRA",
                                              "IDENTIFICA_PRODUTO_PRODUZIR",
                                              "PERMITE_ALT_DT_IMPRES_SD_PRD",
                                              "ID_LAYOUT_ETQ_ENTRADA_DESOSSA",
                                              "ID_LAYOUT_PRE_ETQ_ERRO",
                                              "IMPRIME_ETIQUETA_ERRO",
                                              "TIMEOUT_PESAGEM",
                                              "HOST_AUTOMATIZACAO",
                                              "PORT_AUTOMATIZACAO"};
    std::vector<std::string> nomes;
    for (const db::Column& c : w.Q_Empresa.columns()) nomes.push_back(c.name);
    EXPECT_EQ(nomes, colunas);

    // "TODAS" stands for every line, with the plant's defaults.
    escolheLinha(w, "TODAS");
    EXPECT_TRUE(w.pnInicio->isEnabled());
    // A reference to the window's own query, not a copy: when LINHA B is picked further down, the
    // same q shows that line's values.
    const db::Query& q = w.Q_Empresa;
    EXPECT_EQ(q.fieldByName("id_linha_producao").asInteger(), 0);
    EXPECT_EQ(q.fieldByName("codigo_empresa").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("UTILIZA_ESTEIRA_AUTOMATIZADA").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("IMPRIME_ETIQUETA_ERRO").asInteger(), 1);
    // The default of 7000 differs from the 5000 of LINHA B, so the last check of this test proves
    // that the row really changed.
    EXPECT_EQ(q.fieldByName("timeout_pesagem").asInteger(), 7000);
    for (const char* nulo : {"FORNECEDOR_ESTEIRA_AUTOMAT", "codigo_almoxarifado_producao",
                             "TIPO_PROCESSO", "ID_LAYOUT_PRE_ETQ_ERRO", "host_automatizacao",
                             "port_automatizacao", "LAYOUT_PRE_ETQ_QUANTIDADE"})
        EXPECT_TRUE(q.fieldByName(nulo).isNull()) << nulo;
    EXPECT_TRUE(w.Q_Processo.isEmpty());

    escolheLinha(w, "LINHA B");
    EXPECT_EQ(q.fieldByName("LAYOUT_PRE_ETQ_QUANTIDADE").asInteger(), 55);
    EXPECT_EQ(q.fieldByName("timeout_pesagem").asInteger(), 5000);
}

TEST_F(JanelaTest, CaptionNamesTheSerialStationWhenTheFirstLineIsNoAsuanLine) {
    linhasDoOperador();
    erp.exec(
        "update korav_pcp__linha_producao set fornecedor_esteira_automat = NULL "
        "where id_linha_producao = 11");
    TF_ProducaoAutomatizada w;
    w.show();
    EXPECT_EQ(w.windowTitle().toStdString(), "Produção Automática - Conexão Balança/Leitor Serial");
}

// --- Running and stopped ---------------------------------------------------------------------

TEST_F(JanelaTest, AlternaProcessoSwitchesTextsColoursTimerAndTitleBar) {
    linhasDoOperador();
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA B");

    // Called without the button, so no reading thread is created and only the look of the window
    // is tested.
    w.AlternaProcesso(TProcesso::Iniciar);
    EXPECT_EQ(progresso(w), "Aguardando a pesagem...");
    EXPECT_EQ(corDoProgresso(w), QColor(Qt::black));
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Parar");
    EXPECT_EQ(corDoPainel(w), kVermelhoEscuro);
    EXPECT_TRUE(w.TimerThread->isActive());
    EXPECT_EQ(w.TimerThread->interval(), 1500000);
    EXPECT_FALSE(w.DBLookupComboBox1->isEnabled());
    EXPECT_FALSE(w.cxDateEdit1->isEnabled());
    EXPECT_FALSE(podeFechar(w));
    // Changing the window flags hides a Qt widget, so the window must be shown again after the
    // close button has been taken away.
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.vErroThread);

    // While running, the button keeps "Parar" in dark red.
    w.AtualizaBotaoInicio();
    EXPECT_EQ(corDoPainel(w), kVermelhoEscuro);
    EXPECT_TRUE(w.pnInicio->isEnabled());

    w.AlternaProcesso(TProcesso::Parar);
    EXPECT_EQ(progresso(w), "Parado");
    EXPECT_EQ(corDoProgresso(w), QColor(Qt::red));
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    EXPECT_EQ(corDoPainel(w), kVerde);
    EXPECT_FALSE(w.TimerThread->isActive());
    EXPECT_TRUE(w.DBLookupComboBox1->isEnabled());
    EXPECT_TRUE(w.cxDateEdit1->isEnabled());
    EXPECT_TRUE(podeFechar(w));
    // The close button comes back by another change of flags, which would hide the window just as
    // the first one did.
    EXPECT_TRUE(w.isVisible());
    // Without a thread there is nothing to finish.
    EXPECT_EQ(logDaJanela(w).find("Finalizando Processo"), std::string::npos);

    w.edtprogresso->setText("ERP Disponível - Aguardando...");
    // The colour follows the text: any progress text put in after "Parado" has to bring black
    // back, without a call that names a colour.
    EXPECT_EQ(corDoProgresso(w), QColor(Qt::black));
}

// Opened modally by the host, the station must survive its own title bar changes.
TEST_F(JanelaTest, TitleBarChangesKeepAModalStationOpen) {
    linhasDoOperador();
    TF_ProducaoAutomatizada w;
    // All three begin as false, so a hook that never ran would fail the test instead of passing it
    // unnoticed.
    bool rodando = false, parado = false, chamado = false;
    // The hook acts as the operator while the dialog is modal. Results are stored here and checked
    // after execModal has returned.
    ui::setModalHook([&](QDialog&) {
        escolheLinha(w, "LINHA B");
        w.AlternaProcesso(TProcesso::Iniciar);
        // Visibility and the close button are taken together, because hiding a modal dialog ends
        // its modal loop and would throw the operator out of the station.
        rodando = w.isVisible() && !podeFechar(w);
        w.AlternaProcesso(TProcesso::Parar);
        parado = w.isVisible() && podeFechar(w);
        chamado = true;
        w.close();
    });
    ui::execModal(w);
    EXPECT_TRUE(chamado);
    EXPECT_TRUE(rodando);
    EXPECT_TRUE(parado);
}

// --- Grid ------------------------------------------------------------------------------------

class GradeTest : public JanelaTest {
  protected:
    void SetUp() override {
        JanelaTest::SetUp();
        linhasDoOperador();
        // Rows 1 to 4 are today's automatic ones and make up the "TODAS" view. Row 5 is a day old
        // and row 6 has origem_automatica 0, so neither may appear there. Row 3 has no line, and
        // row 4 has a serial without a pre-label.
        erp.exec(R"(
            insert into korav_ven__produto (sequencial_produto, codigo_produto, descricao,
                                            tara_producao) values
                (1, 100101, 'PICANHA', 0), (2, 200310, 'PERNIL', 0.05);
            insert into korav_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao,
                                                 sequencial_produto, peso_liquido) values
                (30011, 10, 1, 18.5), (30012, 11, 2, 7);
            insert into korav_pcp__lote_entrada (id_lote_entrada, numero_caixa, peso, tara_total,
                                                 quantidade, id_tabela_pcp) values
                (500, '00000041012', 1234.56, 0.95, 10, 1003);
            insert into korav_pcp__producao_automatica (id_producao_automatica,
                    id_linha_producao, id_pre_etiqueta, id_lote_entrada, id_tabela_pcp,
                    data_criacao, mensagem_erro, origem_automatica) values
                (1, 10, 30011, 500, 999, korav_sysdate(), 'Gerado Lote Entrada', 1),
                (2, 11, 30012, NULL, 1004, korav_sysdate(),
                 'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)', 1),
                (3, NULL, NULL, NULL, NULL, korav_sysdate(),
                 'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)', 1),
                (4, 10, 99999, NULL, NULL, korav_sysdate(),
                 'ERROR_0001: Não leitura de pré-etiqueta na balança', 1),
                (5, 10, 30011, NULL, NULL, korav_sysdate() - 1, 'ERROR_9999: Erro geral', 1),
                (6, 10, 30011, NULL, NULL, korav_sysdate(), 'Gerado Lote Entrada', 0);
        )");
    }
};

// Goes through the filters one by one, from every line to a single line to another day, and ends
// with the number format.
TEST_F(GradeTest, ShowsTheDaysRowsOfTheChosenLineNewestFirst) {
    TF_ProducaoAutomatizada w;
    w.show();
    QTableWidget* g = w.cxGrid1DBTableView1;
    std::vector<std::string> titulos;
    for (int c = 0; c < g->columnCount(); ++c)
        titulos.push_back(g->horizontalHeaderItem(c)->text().toStdString());
    EXPECT_EQ(titulos, (std::vector<std::string>{"Registro", "Serial", "Produto", "Descrição",
                                                 "Peso Bruto", "Tara", "Peso Liquido", "Qtd", "OP",
                                                 "Número", "Mensagem"}));
    for (int c : {4, 5, 6})
        EXPECT_TRUE(g->horizontalHeaderItem(c)->textAlignment() & Qt::AlignRight) << c;
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);

    escolheLinha(w, "TODAS");
    w.btnatualizar->click();
    ASSERT_EQ(g->rowCount(), 4);
    std::vector<std::string> mensagens;
    for (int r = 0; r < 4; ++r) mensagens.push_back(celula(w, r, 10));
    // Row 4 of the insert comes out on top and row 1 at the bottom, though all of them were
    // created at practically the same moment.
    EXPECT_EQ(mensagens[0], "ERROR_0001: Não leitura de pré-etiqueta na balança");
    EXPECT_EQ(mensagens[3], "Gerado Lote Entrada");

    // A booked box: weights with three decimals and grouping, the lot entry's order.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(celula(w, 3, 0)))
                    .hasMatch())
        << celula(w, 3, 0);
    EXPECT_EQ(celula(w, 3, 1), "30011");
    EXPECT_EQ(celula(w, 3, 2), "100101");
    EXPECT_EQ(celula(w, 3, 3), "PICANHA");
    // The gross weight is not stored but added up: 1234.56 net plus 0.95 tare gives 1235.51, shown
    // with three decimals.
    EXPECT_EQ(celula(w, 3, 4), "1.235,510");
    EXPECT_EQ(celula(w, 3, 5), "0,950");
    EXPECT_EQ(celula(w, 3, 6), "1.234,560");
    EXPECT_EQ(celula(w, 3, 7), "10");
    // The production row itself says 999, but it is booked, so the order 1003 of its lot entry is
    // shown. The row checked next has no lot entry and shows its own 1004.
    EXPECT_EQ(celula(w, 3, 8), "1003");
    EXPECT_EQ(celula(w, 3, 9), "00000041012");
    EXPECT_TRUE(g->item(3, 4)->textAlignment() & Qt::AlignRight);
    EXPECT_FALSE(temFundo(w, 3));

    // A box not booked: the product's tare and the pre-label's net weight, no box number.
    EXPECT_EQ(celula(w, 2, 3), "PERNIL");
    EXPECT_EQ(celula(w, 2, 4), "");
    // This 0.05 comes from the product, as there is no lot entry to give a tare, and the gross
    // weight is left empty instead of being worked out from it.
    EXPECT_EQ(celula(w, 2, 5), "0,050");
    EXPECT_EQ(celula(w, 2, 6), "7,000");
    EXPECT_EQ(celula(w, 2, 8), "1004");
    EXPECT_EQ(celula(w, 2, 9), "");

    // Rows without a known pre-label keep their serial and nothing of a product.
    EXPECT_EQ(celula(w, 1, 1), "");
    // No pre-label matches 99999, so the number can only come from the production row.
    EXPECT_EQ(celula(w, 0, 1), "99999");
    EXPECT_EQ(celula(w, 0, 2), "");
    EXPECT_EQ(celula(w, 0, 4), "");

    // The whole row takes its message's colour.
    for (int c = 0; c < g->columnCount(); ++c) {
        EXPECT_EQ(fundo(w, 2, c), kCaixaUtilizada) << c;
        EXPECT_EQ(fundo(w, 1, c), kErroGeral) << c;
    }

    // One line: its own rows only (a row without a line belongs to "TODAS" alone).
    escolheLinha(w, "LINHA B");
    w.btnatualizar->click();
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(celula(w, 0, 1), "99999");
    EXPECT_EQ(celula(w, 1, 1), "30011");

    // Another day.
    w.cxDateEdit1->setDate(w.cxDateEdit1->date().addDays(-1));
    w.btnatualizar->click();
    ASSERT_EQ(g->rowCount(), 1);
    EXPECT_EQ(celula(w, 0, 10), "ERROR_9999: Erro geral");

    // The weighing routine's number format shows from the next refresh on.
    w.cxDateEdit1->setDate(w.cxDateEdit1->date().addDays(1));
    // Changes the format for the whole process. Cells hold finished text, so those already in the
    // grid stay as they are until the refresh below.
    TF_ProducaoAutomatizada::setarDecimalSeparator();
    EXPECT_EQ(i18n::numberFormat().decimalSeparator, '.');
    EXPECT_EQ(i18n::numberFormat().thousandSeparator, ',');
    w.btnatualizar->click();
    // The same 1235.51 as before, now with comma and point exchanged. It stands in row 1 because
    // only two rows are left for this line.
    EXPECT_EQ(celula(w, 1, 4), "1,235.510");
}

TEST(CorDaMensagemTest, LightYellowForAUsedBoxLightRedForEveryOtherCode) {
    // A default QColor is invalid and equals no real colour, black included, so it serves as the
    // mark for "no colour".
    const QColor nenhuma;
    // The cases fix how the code is read: spaces around the message do not matter, the part after
    // ERROR_ must be a number, and 0000 counts as no error.
    struct Caso {
        std::string mensagem;
        QColor cor;
    } casos[] = {
        {erros::ERROR_0005, kCaixaUtilizada},
        {erros::ERROR_9999, kErroGeral},
        {erros::ERROR_0001, kErroGeral},
        {erros::ERROR_0004, kErroGeral},
        {erros::ERROR_0006, kErroGeral},
        {erros::ERROR_9992, kErroGeral},
        {erros::Erro0022("1003", 120.5), kErroGeral},
        {erros::Erro0019("ABC"), kErroGeral},
        {"   " + erros::ERROR_0005 + "  ", kCaixaUtilizada},
        {"Gerado Lote Entrada", nenhuma},
        {"ERROR_00A5: sem número", nenhuma},
        {"ERROR_0000: zero", nenhuma},
        {"", nenhuma},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TF_ProducaoAutomatizada::CorDaMensagem(c.mensagem), c.cor) << c.mensagem;
}

// --- Monitor log -----------------------------------------------------------------------------

TEST_F(JanelaTest, MonitorLogStampsEachLineAndKeepsTheReadingThreadsOrder) {
    // The log has two ways in: a line of the UI thread and a line of another thread that has to be
    // handed over. The test checks that the two cannot overtake each other.
    linhasDoOperador();
    TF_ProducaoAutomatizada w;
    w.show();
    // Collected from the signal and not from the text field, so the number and order of the lines
    // are known even if the field were cleared.
    std::vector<QString> emitidas;
    QObject::connect(&w, &TF_ProducaoAutomatizada::linhaMonitorada,
                     [&](const QString& l) { emitidas.push_back(l); });
    ui::processPendingCalls();

    w.Monitoragem("Inicio Processo - Execute ");
    // A line logged on the UI thread appears at once, with no queued calls to run first.
    ASSERT_EQ(emitidas.size(), 1u);
    EXPECT_TRUE(
        QRegularExpression(
            "^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}: Inicio Processo - Execute $")
            .match(emitidas[0])
            .hasMatch())
        << emitidas[0].toStdString();
    EXPECT_EQ(w.mmMonitorar->toPlainText(), emitidas[0]);

    // Lines of the reading thread reach the log on the UI thread, in their order.
    std::thread leitura([&] {
        // Numbered lines make a lost, doubled or swapped one visible.
        for (int i = 0; i < 200; ++i) w.Monitoragem("linha " + std::to_string(i));
    });
    leitura.join();
    // The thread has ended, yet its lines are still queued: they reach the window only when the UI
    // thread runs its pending calls.
    EXPECT_EQ(emitidas.size(), 1u);
    // A line of the UI thread logged now comes after those already handed over.
    w.Monitoragem("Finalizando Processo");
    ui::processPendingCalls();
    // One line from the start, 200 from the thread and the last one make 202.
    ASSERT_EQ(emitidas.size(), 202u);
    // Index 0 holds the first line logged, so thread line i stands at i + 1.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(emitidas[size_t(i) + 1].endsWith(": linha " + QString::number(i))) << i;
    EXPECT_TRUE(emitidas.back().endsWith(": Finalizando Processo"));
    EXPECT_EQ(w.mmMonitorar->blockCount(), 202);

    // Monitoring off: nothing is logged, from either thread.
    w.cbMonitorar->setChecked(false);
    w.Monitoragem("fora");
    // The pending calls are run once more afterwards, since a line wrongly queued by this thread
    // would otherwise go unnoticed.
    std::thread([&] { w.Monitoragem("fora"); }).join();
    ui::processPendingCalls();
    EXPECT_EQ(emitidas.size(), 202u);
}

// --- Error table -----------------------------------------------------------------------------

TEST_F(JanelaTest, ErrorTableListsEveryCodeButAplipacksOwnInCodeOrder) {
    // The query is run on its own first, without a window. The same rows are then seen through the
    // button's report.
    db::Query q("Data_Base");
    q.setSql(consultas::Q_ListError());
    q.open();
    std::vector<std::string> codigos;
    for (q.first(); !q.eof(); q.next()) codigos.push_back(q.fieldByName("CODIGO").asString());
    // 0001 to 0022 give 22 codes at indexes 0 to 21, and 9992 to 9999 give 8 more, which makes 30.
    ASSERT_EQ(codigos.size(), 30u);
    EXPECT_EQ(codigos.front(), "ERROR_0001");
    EXPECT_EQ(codigos[21], "ERROR_0022");
    EXPECT_EQ(codigos[22], "ERROR_9992");
    EXPECT_EQ(codigos.back(), "ERROR_9999");
    EXPECT_EQ(std::find(codigos.begin(), codigos.end(), "ERROR_0023"), codigos.end());

    // A choice of rows in which the labels differ: serial missing, weight missing, piece count
    // missing, no weight part at all, and codes without any label.
    struct Esperado {
        const char* codigo;
        const char* descricao;
        const char* label1;
        const char* label2;
    } esperados[] = {
        {"ERROR_0001", "Não leitura de pré-etiqueta na balança",
         "CB1_Balanza = 0000000000000000000000 Peso = 12345g", "0000000000000000000000%12345g"},
        {"ERROR_0002", "Não leitura de peso na balança",
         "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g", "CCCCCCCCCSSSSSSSSSSTPP%00000g"},
        {"ERROR_0005", "Código com etiqueta de caixa gerada (Caixa já utilizada)",
         "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSSTPP%12345g"},
        {"ERROR_0006", "Código sem ordem de produção",
         "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSSTPP"},
        {"ERROR_0010", "ERROR_0010: Não leitura de quantidade de peças",
         "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g", "CCCCCCCCCSSSSSSSSSST00%12345g"},
        {"ERROR_0011", "Quantidade de peças abaixo do permitido", "", ""},
        {"ERROR_0020", "Caixa selecionada para Coleta de Amostra.", "", ""},
        {"ERROR_0021", "O.P já atingiu a quantidade de peso programada para este produto.", "", ""},
        {"ERROR_0022", "Falta pesar o restante da O.P", "", ""},
        {"ERROR_9994", "Erro ao buscar nomes da tag's na tabela de parâmetros", "", ""},
    };
    for (const Esperado& e : esperados) {
        // locate moves the query to the row found, and the reads below depend on that position.
        ASSERT_TRUE(q.locate("CODIGO", db::Value(e.codigo))) << e.codigo;
        EXPECT_EQ(q.fieldByName("DESCRICAO").asString(), e.descricao) << e.codigo;
        EXPECT_EQ(q.fieldByName("LABEL1").asString(), e.label1) << e.codigo;
        EXPECT_EQ(q.fieldByName("LABEL2").asString(), e.label2) << e.codigo;
    }

    // The button shows the report of the same rows in the preview, over the station window.
    linhasDoOperador();
    TF_ProducaoAutomatizada w;
    w.show();
    // Stays at -1 if the hook is not called or the dialog is not a preview, so the final
    // comparison with 2 covers both.
    int paginas = -1;
    std::string titulo;
    QWidget* dono = nullptr;
    // Runs while the preview is modal. It notes what it needs and rejects the dialog, which lets
    // the click return.
    ui::setModalHook([&](QDialog& d) {
        titulo = d.windowTitle().toStdString();
        dono = d.parentWidget();
        if (auto* p = qobject_cast<TF_Preview*>(&d)) paginas = p->ppViewer1->pageCount();
        d.reject();
    });
    w.btnTabelaErros->click();
    EXPECT_TRUE(erros.empty());
    EXPECT_EQ(titulo, "Visualização");
    EXPECT_EQ(dono, &w);
    EXPECT_EQ(paginas, 2);
}

// --- The reading thread ----------------------------------------------------------------------

// The demo plant, with the Torfresma line listening on a port free on this machine: a station
// started again before the old thread has let go of it would fail to listen.
class EstacaoTest : public JanelaTest {
  protected:
    void SetUp() override {
        JanelaTest::SetUp();
        // Replaces the name given by the base set-up, because the demo plant knows the workstation
        // as ESTACAO-DEMO.
        setenv("ClientName", "ESTACAO-DEMO", 1);
        erp::loadDemoData(erp.handle, "X1");
        // The port stays in the member porta, so the tests can compare it with the one the station
        // listens on, or occupy it themselves.
        QTcpServer livre;
        ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
        porta = livre.serverPort();
        livre.close();
        erp.exec("update korav_pcp__linha_producao set port_automatizacao = " +
                 std::to_string(porta) + " where id_linha_producao = 3");
    }
    // The window's monitor lines as they come: the thread clears the window's log as it begins.
    static void juntaLog(TF_ProducaoAutomatizada& w, std::string& log) {
        // Each line is appended as it is emitted, so the position of a text in the string tells
        // what was logged earlier.
        QObject::connect(&w, &TF_ProducaoAutomatizada::linhaMonitorada,
                         [&log](const QString& l) { log += l.toStdString() + "\n"; });
    }
    quint16 porta = 0;
};

TEST_F(EstacaoTest, StartAndStopRunAndEndTheReadingThread) {
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    ASSERT_TRUE(w.pnInicio->isEnabled());

    tecla(w, Qt::Key_F10);  // acts as the button
    ASSERT_TRUE(erros.empty()) << erros.front();
    // This copy keeps the thread object alive after the window has let go of it, so its Finished
    // flag can still be asked at the end.
    std::shared_ptr<TThreadLeitura> t = w.thread();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Started());
    EXPECT_EQ(t->vEsteira, "Torfresma");
    EXPECT_EQ(t->idioma, 0);
    EXPECT_EQ(t->utiliza_rendimento.toInt(), 0);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Parar");
    EXPECT_EQ(corDoPainel(w), kVermelhoEscuro);
    EXPECT_TRUE(w.ssServerAutomatizacao->isListening());
    EXPECT_EQ(w.ssServerAutomatizacao->port(), porta);
    // The thread clears the log as it begins; wait for its first lines.
    bool comecou = false;
    QObject::connect(&w, &TF_ProducaoAutomatizada::linhaMonitorada, [&](const QString& l) {
        if (l.endsWith("Inicia While Inicial")) comecou = true;
    });
    // The thread's lines arrive through calls on this thread, so a plain sleep would wait in vain.
    // The calls have to be served while waiting, for 30 seconds at most.
    ASSERT_TRUE(ui::waitServingCalls([&] { return comecou; }, std::chrono::seconds(30)));

    w.btnInicio->click();
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    // The click only asks the thread to end. The button shows "Iniciar" right away, but the thread
    // counts as finished after the wait below.
    EXPECT_TRUE(t->Terminated());
    w.AguardaFimThread();
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(w.thread(), nullptr);
    EXPECT_FALSE(w.ssServerAutomatizacao->isListening());
    EXPECT_EQ(progresso(w), "Parado");
    EXPECT_EQ(corDoProgresso(w), QColor(Qt::red));
    EXPECT_EQ(corDoPainel(w), kVerde);
    EXPECT_FALSE(w.TimerThread->isActive());
    EXPECT_TRUE(w.DBLookupComboBox1->isEnabled());
    EXPECT_NE(logDaJanela(w).find("Finalizando Processo"), std::string::npos);
    EXPECT_TRUE(ui::shownBoxes().empty());
    EXPECT_TRUE(erros.empty());
}

// The line's port held by another station of the same line (or another program): the station
// starts, but its log and its window keep saying it gets no boxes after the operator's OK, until
// a restart finds the port free.
TEST_F(EstacaoTest, ALinePortHeldElsewhereIsSaidInTheLogAndOnTheWindowUntilARestartTakesIt) {
    QTcpServer outra;
    // Listening on every address takes the port whichever local address the station would use.
    ASSERT_TRUE(outra.listen(QHostAddress::Any, porta));
    TF_ProducaoAutomatizada w;
    w.show();
    std::string log;
    juntaLog(w, log);
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    w.btnInicio->click();
    // The thread runs although the port could not be opened, so the existence of a thread does not
    // prove that boxes can arrive.
    ASSERT_NE(w.thread(), nullptr);
    EXPECT_FALSE(w.ssServerAutomatizacao->isListening());
    const std::vector<ui::ShownBox> caixas = ui::shownBoxes();
    ASSERT_EQ(caixas.size(), 1u);
    // rfind with position 0 can only match at the beginning, so this tests how the text starts.
    // What follows the quote is left open.
    EXPECT_EQ(caixas[0].text.rfind("Não foi possível abrir a porta de comunicação \"", 0), 0u);
    const std::string aviso = "Porta da esteira Torfresma não aberta: " + std::to_string(porta);
    EXPECT_NE(log.find(aviso), std::string::npos) << log;
    EXPECT_TRUE(w.lblAviso->isVisible());
    EXPECT_EQ(w.lblAviso->text().toStdString().rfind(aviso, 0), 0u);
    EXPECT_NE(w.lblAviso->text().toStdString().find("não recebe caixas"), std::string::npos);

    outra.close();
    // The other socket has been closed just before, so this restart is the first attempt that can
    // get the port. The handler runs inside the call.
    ASSERT_TRUE(QMetaObject::invokeMethod(w.TimerThread, "timeout", Qt::DirectConnection));
    ASSERT_NE(w.thread(), nullptr);
    EXPECT_TRUE(w.ssServerAutomatizacao->isListening());
    EXPECT_EQ(w.ssServerAutomatizacao->port(), porta);
    EXPECT_FALSE(w.lblAviso->isVisible());
    // Still the one box from the first start: the restart raised no other.
    EXPECT_EQ(ui::shownBoxes().size(), 1u);
    w.btnInicio->click();
    w.AguardaFimThread();
    EXPECT_TRUE(erros.empty());
}

// A start looks up the line's product before the line's port opens, on a thread object of its
// own: the reading thread begins with nothing of that lookup. A line without an open order, or a
// lookup the database refuses, starts all the same.
TEST_F(EstacaoTest, AStartLooksUpTheLinesProductBeforeItsPortOpensOnAThreadOfItsOwn) {
    TF_ProducaoAutomatizada w;
    w.show();
    std::string log;
    juntaLog(w, log);
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    struct Caso {
        std::string antes, depois;
        const char* linha;  // what the log says of the lookup; none without an open order
    };
    // Three outcomes of the lookup: a product is found, the line has no open order because its
    // orders were set to 'E', and the query fails because its table has been renamed.
    const Caso casos[] = {
        {"", "", "Consultas da linha preparadas com o produto 200310"},
        {"update korav_pcp__tabela_pcp set situacao = 'E' where id_linha_producao = 3",
         "update korav_pcp__tabela_pcp set situacao = 'A' where id_linha_producao = 3", nullptr},
        {"alter table korav_pcp__item_tabela_pcp rename to itens_fora",
         "alter table itens_fora rename to korav_pcp__item_tabela_pcp",
         "Consultas da linha não preparadas: "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.antes);
        log.clear();
        if (!c.antes.empty()) erp.exec(c.antes);
        w.btnInicio->click();
        // The data is put back as soon as the click returns. The lookup has to be over by then,
        // since its outcome is decided by the state set up before the click.
        if (!c.depois.empty()) erp.exec(c.depois);
        ASSERT_TRUE(erros.empty()) << erros.front();
        std::shared_ptr<TThreadLeitura> t = w.thread();
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->Started());
        EXPECT_TRUE(w.ssServerAutomatizacao->isListening());
        // The first line about waiting for the connection marks the moment the port is open, so
        // what stands before it in the log belongs to the start.
        const size_t porta = log.find("Aguardando conexão da esteira Torfresma");
        ASSERT_NE(porta, std::string::npos) << log;
        // The demo company has no start of the day: the line's first box says so, not the lookup.
        EXPECT_EQ(log.substr(0, porta).find("Hora de início do dia"), std::string::npos) << log;
        // Each text is either the one this case expects or must be missing. For the first case
        // "preparadas" has to stand before the port line and "não" may not occur. With a null
        // linha both must be missing. A text not found gives npos, the largest value, and so also
        // fails the less-than check.
        for (const char* texto : {"Consultas da linha preparadas", "Consultas da linha não"}) {
            const size_t achado = log.find(texto);
            if (c.linha && std::string(c.linha).rfind(texto, 0) == 0)
                EXPECT_LT(log.find(c.linha), porta) << log;
            else
                EXPECT_EQ(achado, std::string::npos) << log;
        }
        w.btnInicio->click();
        w.AguardaFimThread();
        ASSERT_TRUE(t->Finished());
        // No box came: the ended thread holds no line and no order of the start's lookup.
        EXPECT_EQ(t->vLinhaProducao, 0);
        // Zero is the value of a thread that has handled no box. Anything else would have leaked
        // over from the lookup, which worked on another thread object.
        EXPECT_EQ(t->vIdTabelaPcP, 0);
        EXPECT_EQ(t->vIdItemTabelaPCP, 0);
    }
    EXPECT_TRUE(ui::shownBoxes().empty());
}

// The port is the witness for the order: had the new thread begun while the old one still held it,
// listening would have failed with a warning box.
TEST_F(EstacaoTest, TimerRestartsWithANewThreadOnlyAfterTheOldOneHasReleasedTheLine) {
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    w.btnInicio->click();
    std::shared_ptr<TThreadLeitura> antigo = w.thread();
    ASSERT_NE(antigo, nullptr);

    ASSERT_TRUE(QMetaObject::invokeMethod(w.TimerThread, "timeout", Qt::DirectConnection));

    std::shared_ptr<TThreadLeitura> novo = w.thread();
    ASSERT_NE(novo, nullptr);
    // antigo still holds the first object, so its address cannot have been used again and
    // different pointers do mean different threads.
    EXPECT_NE(novo, antigo);
    EXPECT_TRUE(antigo->Finished());
    EXPECT_TRUE(novo->Started());
    EXPECT_FALSE(novo->Terminated());
    // The new thread took the same port without a warning.
    EXPECT_TRUE(ui::shownBoxes().empty());
    EXPECT_TRUE(w.ssServerAutomatizacao->isListening());
    EXPECT_EQ(w.ssServerAutomatizacao->port(), porta);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Parar");
    EXPECT_TRUE(w.TimerThread->isActive());
    EXPECT_FALSE(w.DBLookupComboBox1->isEnabled());
    EXPECT_TRUE(erros.empty());
}

// Here the operator is faster than the thread: no wait stands between stop and start, so the start
// itself has to do the waiting.
TEST_F(EstacaoTest, StartingRightAfterAStopWaitsForTheStoppedThread) {
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    w.btnInicio->click();
    std::shared_ptr<TThreadLeitura> antigo = w.thread();
    ASSERT_NE(antigo, nullptr);

    w.btnInicio->click();  // stop
    w.btnInicio->click();  // and start again at once
    std::shared_ptr<TThreadLeitura> novo = w.thread();
    ASSERT_NE(novo, nullptr);
    EXPECT_NE(novo, antigo);
    // The old thread released the line's socket before the new one opened it, so its end
    // cannot close the new station's socket.
    EXPECT_TRUE(antigo->Finished());
    // Runs whatever the old thread's end left in the queue. If it came late and acted on the
    // current station, the new socket would be closed here.
    ui::processPendingCalls();
    EXPECT_TRUE(w.ssServerAutomatizacao->isListening());
    EXPECT_EQ(w.thread(), novo);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Parar");
    EXPECT_TRUE(ui::shownBoxes().empty());
}

// A failure has to leave the same picture as a stop by the operator: red text, green panel, timer
// off and the choices open again.
TEST_F(EstacaoTest, ThreadEndingWithAnErrorReturnsTheWindowToReady) {
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    w.btnInicio->click();
    std::shared_ptr<TThreadLeitura> t = w.thread();
    ASSERT_NE(t, nullptr);

    // As the cycle does when a step fails: the flag, then the thread's end.
    w.vErroThread = true;
    t->Terminate();
    w.AguardaFimThread();

    EXPECT_EQ(w.thread(), nullptr);
    EXPECT_EQ(progresso(w), "Parado");
    EXPECT_EQ(corDoProgresso(w), QColor(Qt::red));
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    EXPECT_EQ(corDoPainel(w), kVerde);
    EXPECT_FALSE(w.TimerThread->isActive());
    EXPECT_TRUE(w.DBLookupComboBox1->isEnabled());
    EXPECT_TRUE(podeFechar(w));
}

TEST_F(EstacaoTest, HiddenRestartOptionStartsANewThreadAfterAFailure) {
    // A short pause keeps the test quick. The settings are read again before the window is built.
    setenv("KORAV_STATION_RESTART_PAUSE_MS", "50", 1);
    settings::reload();
    TF_ProducaoAutomatizada w;
    w.show();
    w.cbReiniciaThread->setChecked(true);
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    w.btnInicio->click();
    std::shared_ptr<TThreadLeitura> antigo = w.thread();
    ASSERT_NE(antigo, nullptr);
    // The start copies the check box into this flag, which then belongs to the run and decides
    // what happens when it fails.
    EXPECT_TRUE(w.vReiniciaThread);

    w.vErroThread = true;
    antigo->Terminate();
    w.AguardaFimThread();

    // After a short pause the station starts again by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.thread() != nullptr; }, 5000));
    // Fetched again because the window now holds another object. antigo still points at the failed
    // one.
    std::shared_ptr<TThreadLeitura> novo = w.thread();
    ASSERT_NE(novo, nullptr);
    EXPECT_NE(novo, antigo);
    EXPECT_TRUE(novo->Started());
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Parar");
    EXPECT_TRUE(ui::shownBoxes().empty());

    // The operator's stop clears the option for that run: no restart.
    w.btnInicio->click();
    w.AguardaFimThread();
    EXPECT_EQ(w.thread(), nullptr);
    EXPECT_FALSE(w.vReiniciaThread);
    // 100 ms is twice the configured pause, so a restart wrongly planned by the stop would have
    // happened by now.
    QTest::qWait(100);
    EXPECT_EQ(w.thread(), nullptr);
    unsetenv("KORAV_STATION_RESTART_PAUSE_MS");
    settings::reload();
}

// A database that refuses the start: the operator's start leaves the window stopped (never a
// running look without a thread), and the automatic restart keeps trying until the database
// answers again.
TEST_F(EstacaoTest, AStartTheDatabaseRefusesLeavesTheWindowStoppedAndTheRestartTriesAgain) {
    // The pause of 300 ms leaves room to act between two attempts, and it is what the wait of 400
    // ms further down is measured against.
    setenv("KORAV_STATION_RESTART_PAUSE_MS", "300", 1);
    settings::reload();
    // This counter hides the fixture's list of the same name, and the handler set next replaces
    // the one from SetUp, so exceptions are only counted in this test.
    int erros = 0;  // the library's error dialog, for an exception out of a window event
    ui::setExceptionHandler([&](QObject*, const std::exception&) { ++erros; });
    TF_ProducaoAutomatizada w;
    w.show();
    w.cbReiniciaThread->setChecked(true);
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");

    // The start reads this table, so renaming it makes the start fail without closing the database
    // connection.
    erp.exec("alter table korav__config_korav rename to config_fora");
    w.btnInicio->click();
    EXPECT_EQ(erros, 1) << "the operator is told why";
    EXPECT_EQ(w.thread(), nullptr);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    EXPECT_TRUE(w.DBLookupComboBox1->isEnabled());

    erp.exec("alter table config_fora rename to korav__config_korav");
    w.btnInicio->click();
    std::shared_ptr<TThreadLeitura> antigo = w.thread();
    ASSERT_NE(antigo, nullptr);
    // The table goes away only after the station is running, so the failure that follows leads to
    // restarts which cannot succeed.
    erp.exec("alter table korav__config_korav rename to config_fora");
    w.vErroThread = true;
    antigo->Terminate();
    w.AguardaFimThread();
    // Restarts fail while the table is away, each one quietly: no dialog, no thread.
    QTest::qWait(400);
    // The 400 ms just waited cover at least one attempt after the pause of 300 ms, and it must
    // have left no thread behind.
    EXPECT_EQ(w.thread(), nullptr);
    // The count is still that of the operator's own click: a failed automatic attempt raises
    // nothing, as nobody may be there to close a dialog.
    EXPECT_EQ(erros, 1);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");

    erp.exec("alter table config_fora rename to korav__config_korav");
    // Nothing is clicked here. The thread can only come from an attempt made after the table was
    // back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.thread() != nullptr; }, 5000));
    EXPECT_TRUE(w.thread()->Started());
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Parar");
    w.btnInicio->click();
    w.AguardaFimThread();
    // The handler refers to the local counter, so it is removed before that goes out of scope.
    ui::setExceptionHandler(nullptr);
    unsetenv("KORAV_STATION_RESTART_PAUSE_MS");
    settings::reload();
}

// Covers both ways a window can go while its thread runs: closed first and destroyed later, or
// destroyed without being closed. The thread works with the window, so neither may return before
// it has ended.
TEST_F(EstacaoTest, ClosingOrFreeingARunningWindowWaitsForItsThread) {
    {
        TF_ProducaoAutomatizada w;
        w.show();
        escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
        w.btnInicio->click();
        std::shared_ptr<TThreadLeitura> t = w.thread();
        ASSERT_NE(t, nullptr);
        // The close button is hidden while the station runs, but a close from code still arrives
        // and has to wait for the thread.
        w.close();
        EXPECT_TRUE(t->Finished());
        EXPECT_EQ(w.thread(), nullptr);
        EXPECT_FALSE(w.TimerThread->isActive());
    }
    // The block has ended and the window with it, so the global must not keep pointing at the
    // destroyed object.
    EXPECT_EQ(F_ProducaoAutomatizada, nullptr);

    // Created on the heap so that the test can choose the moment of destruction, with no close
    // before it.
    auto* w = new TF_ProducaoAutomatizada;
    w->show();
    escolheLinha(*w, "LINHA 03 - ESTEIRA TORFRESMA");
    w->btnInicio->click();
    std::shared_ptr<TThreadLeitura> t = w->thread();
    ASSERT_NE(t, nullptr);
    delete w;
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(F_ProducaoAutomatizada, nullptr);
    ui::processPendingCalls();  // nothing queued may reach the freed window
}

TEST_F(EstacaoTest, ALineWithoutItsErrorLabelFlagCannotStart) {
    // The column is set to null, which is not the same as 0: a line with 0 has chosen not to print
    // error labels, while this one has no value.
    erp.exec(
        "update korav_pcp__linha_producao set imprime_etiqueta_erro = NULL "
        "where id_linha_producao = 4");
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA 04 - LEITOR SERIAL E BALANÇA");
    w.btnInicio->click();
    // Exactly one exception reaches the handler, and the window must then look as if the button
    // had not been pressed.
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_EQ(w.thread(), nullptr);
    EXPECT_EQ(w.btnInicio->text().toStdString(), "Iniciar");
    EXPECT_EQ(corDoPainel(w), kVerde);
    EXPECT_FALSE(w.TimerThread->isActive());
    EXPECT_TRUE(w.DBLookupComboBox1->isEnabled());
}

}  // namespace

namespace {

TEST_F(EstacaoTest, AtItsDefaultSizeTheGridFitsAndTheWorkstationShowsWhole) {
    TF_ProducaoAutomatizada w;
    w.show();
    escolheLinha(w, "LINHA 03 - ESTEIRA TORFRESMA");
    w.btnatualizarClick();
    // Lets Qt carry out the pending layout work, since the widths measured below are only final
    // after that.
    QCoreApplication::processEvents();
    // The column hints are asked for through the base class further down because QTableView
    // declares sizeHintForColumn as protected, while QAbstractItemView has it public.
    QTableWidget* g = w.cxGrid1DBTableView1;
    // In an empty grid the width checks would pass without proving anything about real contents.
    ASSERT_GT(g->rowCount(), 0);
    int total = 0;
    for (int c = 0; c < g->columnCount(); ++c) total += g->columnWidth(c);
    EXPECT_LE(total, g->viewport()->width()) << "every column is inside the grid";
    // The numbers and the box number stay whole: only description and message give way.
    for (int c : {0, 1, 2, 4, 5, 6, 7, 8, 9})
        EXPECT_GE(g->columnWidth(c), static_cast<QAbstractItemView*>(g)->sizeHintForColumn(c))
            << g->horizontalHeaderItem(c)->text().toStdString();
    // horizontalAdvance gives the width of the name in the field's own font, so the check holds
    // whichever font the machine uses.
    EXPECT_GE(w.edtestacao->width(),
              w.edtestacao->fontMetrics().horizontalAdvance(w.edtestacao->text()));
}

}  // namespace
