#include "station/f_producao_automatizada.h"

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "frame/funcoes.h"
#include "platform/db/database.h"
#include "platform/i18n/format.h"
#include "platform/i18n/text.h"
#include "platform/settings/settings.h"
#include "platform/ui/calls.h"
#include "platform/ui/messagebox.h"
#include "reports/preview.h"
#include "station/consultas.h"
#include "station/erros.h"
#include "station/estado_estacao.h"
#include "station/excecoes_pendentes.h"
#include "station/reimpressao.h"
#include "station/relatorio_erros.h"
#include "station/thread_leitura.h"

TF_ProducaoAutomatizada* F_ProducaoAutomatizada = nullptr;

namespace {

const QColor kVermelhoEscuro(204, 0, 0);      // running: the button stops the station
const QColor kVerde(0, 128, 0);               // ready to start
const QColor kCinza(160, 160, 164);           // no line chosen yet
const QColor kErroGeral(255, 117, 117);       // pnERROR_9999
const QColor kCaixaUtilizada(255, 255, 128);  // pnERROR_0005

const char* const kIniciar = "Iniciar";
const char* const kParar = "Parar";
const char* const kParado = "Parado";

// Day 0 of the database's day counts.
const QDate kDiaZero(1899, 12, 30);

void pinta(QWidget* w, const QColor& cor) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    p.setColor(QPalette::Button, cor);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QFrame* quadrado(QWidget* parent, const char* nome, const QColor& cor) {
    auto* f = new QFrame(parent);
    f->setObjectName(nome);
    f->setFrameShape(QFrame::Box);
    f->setFixedSize(16, 16);
    pinta(f, cor);
    return f;
}

QLabel* rotulo(QWidget* parent, const char* texto, bool negrito = false) {
    auto* l = new QLabel(QString::fromUtf8(texto), parent);
    if (negrito) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// The grid's columns: caption, column of MainTable, how the value is shown.
enum class Formato { Texto, Data, Peso };
struct Coluna {
    const char* titulo;
    const char* campo;
    Formato formato;
};
const Coluna kColunas[] = {
    {"Registro", "data_criacao", Formato::Data},
    {"Serial", "id_pre_etiqueta", Formato::Texto},
    {"Produto", "codigo_produto", Formato::Texto},
    {"Descrição", "descproduto", Formato::Texto},
    {"Peso Bruto", "peso", Formato::Peso},
    {"Tara", "tara", Formato::Peso},
    {"Peso Liquido", "peso_liquido", Formato::Peso},
    {"Qtd", "qtd_pecas", Formato::Texto},
    {"OP", "op", Formato::Texto},
    {"Número", "numero_caixa", Formato::Texto},
    {"Mensagem", "mensagem", Formato::Texto},
};
constexpr int kNumColunas = int(sizeof kColunas / sizeof kColunas[0]);

QString textoDoCampo(const db::Field& f, Formato formato) {
    if (f.isNull()) return QString();
    switch (formato) {
        case Formato::Data:
            return QString::fromStdString(db::formatDateTimeFull(f.asDateTime()));
        case Formato::Peso:
            return QString::fromStdString(i18n::formatGrouped(f.asFloat(), 3));
        case Formato::Texto:
            break;
    }
    return QString::fromStdString(f.asString());
}

}  // namespace

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent) : QDialog(parent) {
    setObjectName("F_ProducaoAutomatizada");
    setWindowTitle(QString::fromUtf8("Produção Automática"));
    AjustaBarraTitulo(true);
    resize(1024, 700);

    auto* raiz = new QVBoxLayout(this);

    // Line, date, workstation and the buttons.
    auto* topo = new QHBoxLayout;
    topo->addWidget(rotulo(this, "Linha de Produção:"));
    DBLookupComboBox1 = new QComboBox(this);
    DBLookupComboBox1->setObjectName("DBLookupComboBox1");
    DBLookupComboBox1->setMinimumWidth(240);
    DBLookupComboBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    topo->addWidget(DBLookupComboBox1);
    topo->addWidget(rotulo(this, "Data:"));
    cxDateEdit1 = new QDateEdit(this);
    cxDateEdit1->setObjectName("cxDateEdit1");
    cxDateEdit1->setDisplayFormat("dd/MM/yyyy");
    cxDateEdit1->setCalendarPopup(true);
    topo->addWidget(cxDateEdit1);
    topo->addWidget(rotulo(this, "Estação:"));
    edtestacao = new QLineEdit(this);
    edtestacao->setObjectName("edtestacao");
    edtestacao->setReadOnly(true);
    topo->addWidget(edtestacao);
    raiz->addLayout(topo);

    // The progress text, with the start button and the tools at its right.
    auto* controle = new QHBoxLayout;

    pnInicio = new QFrame(this);
    pnInicio->setObjectName("pnInicio");
    auto* inicioLayout = new QHBoxLayout(pnInicio);
    inicioLayout->setContentsMargins(2, 2, 2, 2);
    btnInicio = new QPushButton(kIniciar, pnInicio);
    btnInicio->setObjectName("btnInicio");
    btnInicio->setFlat(true);
    btnInicio->setAutoDefault(false);  // Enter must not start or stop the station
    btnInicio->setDefault(false);
    {
        QFont f = btnInicio->font();
        f.setBold(true);
        f.setPointSize(f.pointSize() + 4);
        btnInicio->setFont(f);
        QPalette p = btnInicio->palette();
        p.setColor(QPalette::ButtonText, Qt::white);
        btnInicio->setPalette(p);
    }
    btnInicio->setMinimumWidth(120);
    inicioLayout->addWidget(btnInicio);
    controle->addWidget(pnInicio);

    btnatualizar = new QToolButton(this);
    btnatualizar->setObjectName("btnatualizar");
    btnatualizar->setToolTip(QString::fromUtf8("Atualiza Informações"));
    btnatualizar->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    controle->addWidget(btnatualizar);
    btnTabelaErros = new QToolButton(this);
    btnTabelaErros->setObjectName("btnTabelaErros");
    btnTabelaErros->setToolTip(QString::fromUtf8("Tabela de Erros PLC/ERP"));
    btnTabelaErros->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    controle->addWidget(btnTabelaErros);

    edtprogresso = new QLineEdit(kParado, this);
    edtprogresso->setObjectName("edtprogresso");
    edtprogresso->setReadOnly(true);
    {
        QFont f = edtprogresso->font();
        f.setPointSize(20);
        f.setBold(true);
        edtprogresso->setFont(f);
    }
    controle->insertWidget(0, edtprogresso, 1);
    raiz->addLayout(controle);

    cxGrid1DBTableView1 = new QTableWidget(0, kNumColunas, this);
    cxGrid1DBTableView1->setObjectName("cxGrid1DBTableView1");
    for (int c = 0; c < kNumColunas; ++c) {
        auto* cabecalho = new QTableWidgetItem(QString::fromUtf8(kColunas[c].titulo));
        if (kColunas[c].formato == Formato::Peso)
            cabecalho->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cxGrid1DBTableView1->setHorizontalHeaderItem(c, cabecalho);
    }
    cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One row at a time is picked, for its label to be printed again.
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1DBTableView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1DBTableView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cxGrid1DBTableView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& onde) {
                const int linha = cxGrid1DBTableView1->rowAt(onde.y());
                if (linha < 0) return;
                cxGrid1DBTableView1->selectRow(linha);
                QMenu menu(this);
                bool escolhida = false;
                QAction* reimprime = menu.addAction(QString::fromUtf8("Reimprimir etiqueta\tF8"));
                connect(reimprime, &QAction::triggered, &menu, [&escolhida] { escolhida = true; });
                menu.exec(cxGrid1DBTableView1->viewport()->mapToGlobal(onde));
                // After the menu has closed, so the label run does not wait inside its loop.
                if (escolhida) ui::guard(this, [this] { ReimprimeEtiqueta(); });
            });
    cxGrid1DBTableView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1DBTableView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1DBTableView1->verticalHeader()->setVisible(false);
    cxGrid1DBTableView1->setTextElideMode(Qt::ElideRight);
    cxGrid1DBTableView1->setWordWrap(false);
    raiz->addWidget(cxGrid1DBTableView1, 1);

    pnLegenda = new QFrame(this);
    pnLegenda->setObjectName("pnLegenda");
    {
        auto* l = new QHBoxLayout(pnLegenda);
        l->addWidget(rotulo(pnLegenda, "Legendas:", true));
        pnERROR_9999 = quadrado(pnLegenda, "pnERROR_9999", kErroGeral);
        l->addWidget(pnERROR_9999);
        l->addWidget(rotulo(pnLegenda, "Erros gerais"));
        pnERROR_0005 = quadrado(pnLegenda, "pnERROR_0005", kCaixaUtilizada);
        l->addWidget(pnERROR_0005);
        l->addWidget(rotulo(pnLegenda, "Caixa já utilizada"));
        l->addSpacing(24);
        l->addWidget(rotulo(pnLegenda, "F10", true));
        l->addWidget(rotulo(pnLegenda, "- Parar Automação Asuan"));
        l->addStretch();
    }
    raiz->addWidget(pnLegenda);

    cbMonitorar = new QCheckBox("Monitorar", this);
    cbMonitorar->setObjectName("cbMonitorar");
    cbMonitorar->setVisible(false);
    mmMonitorar = new QPlainTextEdit(this);
    mmMonitorar->setObjectName("mmMonitorar");
    mmMonitorar->setReadOnly(true);
    mmMonitorar->setMaximumBlockCount(5000);  // the oldest lines go first
    mmMonitorar->setVisible(false);
    cbReiniciaThread = new QCheckBox("Reiniciar Processo Automaticamente", this);
    cbReiniciaThread->setObjectName("cbReiniciaThread");
    // A reading thread that fails is started again after a short pause unless the plant's
    // settings say otherwise: one bad message must not stop the line until someone notices.
    cbReiniciaThread->setChecked(settings::value("station/restart_after_failure", "1") != "0");
    opcaoReinicia_ = cbReiniciaThread->isChecked();
    cbReiniciaThread->setVisible(false);
    lblAviso = new QLabel(this);
    lblAviso->setObjectName("lblAviso");
    lblAviso->setStyleSheet("color: rgb(204, 0, 0); font-weight: bold;");
    lblAviso->setWordWrap(true);
    lblAviso->setVisible(false);
    lblImpressora = new QLabel(this);
    lblImpressora->setObjectName("lblImpressora");
    lblImpressora->setStyleSheet("color: rgb(204, 0, 0); font-weight: bold;");
    lblImpressora->setWordWrap(true);
    raiz->insertWidget(raiz->indexOf(controle) + 1, lblImpressora);
    raiz->insertWidget(raiz->indexOf(controle) + 1, lblAviso);

    TimerThread = new QTimer(this);
    TimerThread->setObjectName("TimerThread");
    TimerThread->setInterval(1500000);

    // A short pause gathers the refresh requests of boxes that follow close on each other.
    atualizacao_ = new QTimer(this);
    estado_ = new EstadoEstacao([this](const std::string& m) { Monitoragem(m); }, this);
    atualizacao_->setSingleShot(true);
    atualizacao_->setInterval(100);
    connect(atualizacao_, &QTimer::timeout, this, [this] {
        atualizacaoPedida_ = false;
        ui::guard(this, [this] { btnatualizarClick(); });
    });

    // The reader's and the scale's ports; their packet events trim each packet into its mailbox.
    ComPortLeitor = new serial::Port(this);
    ComPortLeitor->setObjectName("ComPortLeitor");
    DataPacketLeitor = new serial::DataPacket(this);
    DataPacketLeitor->setObjectName("DataPacketLeitor");
    ComPortBalanca = new serial::Port(this);
    ComPortBalanca->setObjectName("ComPortBalanca");
    DataPacketBalanca = new serial::DataPacket(this);
    DataPacketBalanca->setObjectName("DataPacketBalanca");
    connect(DataPacketLeitor, &serial::DataPacket::packet, this,
            [this](const QByteArray& p) { vRetornoComPortLeitor.set(AparaPacote(p)); });
    connect(DataPacketBalanca, &serial::DataPacket::packet, this, [this](const QByteArray& p) {
        vRetornoComPortBalanca.set(AparaBytes(p.toStdString()));
    });

    ssServerAutomatizacao = new net::Server(this);
    ssServerAutomatizacao->setObjectName("ssServerAutomatizacao");
    ssClientAutomatizacao = new QTcpSocket(this);
    ssClientAutomatizacao->setObjectName("ssClientAutomatizacao");
    ssClientBalanca = new QTcpSocket(this);
    ssClientBalanca->setObjectName("ssClientBalanca");
    reconexaoAplipack = new net::Reconnector(ssClientAutomatizacao, this);
    connect(reconexaoAplipack, &net::Reconnector::lost, this, [this](const QString& erro) {
        Monitoragem("Conexão com o servidor Aplipack perdida (" + erro.toStdString() +
                    "); reconectando");
    });
    connect(reconexaoAplipack, &net::Reconnector::restored, this,
            [this] { Monitoragem("Conexão com o servidor Aplipack restabelecida"); });
    reconexaoBalanca = new net::Reconnector(ssClientBalanca, this);
    auto enderecoBalanca = [this] {
        return reconexaoBalanca->host().toStdString() + ":" +
               std::to_string(reconexaoBalanca->port());
    };
    connect(reconexaoBalanca, &net::Reconnector::lost, this,
            [this, enderecoBalanca](const QString& erro) {
                Monitoragem("Balança " + enderecoBalanca() + " perdida (" + erro.toStdString() +
                            "); reconectando");
            });
    connect(reconexaoBalanca, &net::Reconnector::restored, this, [this, enderecoBalanca] {
        Monitoragem("Balança " + enderecoBalanca() + " reconectada");
    });
    // What a scale sent before it dropped weighs no box: its mailbox is emptied at once.
    connect(ssClientBalanca, &QTcpSocket::disconnected, this, [this] {
        ++quedasBalanca;
        vRetornossClientBalanca.clear();
    });
    // A reader or scale that goes away is opened again by its port; the log says when.
    for (serial::Port* porta : {ComPortLeitor, ComPortBalanca}) {
        connect(porta, &serial::Port::lost, this, [this, porta](const QString& erro) {
            if (porta == ComPortBalanca) {
                ++quedasBalanca;
                vRetornoComPortBalanca.clear();
            }
            Monitoragem("Porta " + porta->portName() + " perdida (" + erro.toStdString() +
                        "); tentando reabrir");
        });
        connect(porta, &serial::Port::restored, this,
                [this, porta] { Monitoragem("Porta " + porta->portName() + " reaberta"); });
    }

    // Statements of the window.
    Q_Empresa.setSql(consultas::Q_Empresa());
    MainTable.setSql(consultas::MainTable());
    Q_Processo.setSql(consultas::Q_Processo());
    Q_Parametros.setSql(consultas::Q_Parametros());
    Q_ParametrosProducao.setSql(consultas::Q_ParametrosProducao());
    Q_ValidaTodasLinhasAplipack.setSql(consultas::Q_ValidaTodasLinhasAplipack());
    Q_ListError.setSql(consultas::Q_ListError());
    // Templates the reading thread copies.
    Q_DetalhesProduto.setSql(consultas::Q_DetalhesProduto());
    Q_Tara.setSql(consultas::Q_Tara());
    Q_Aux.setSql(consultas::Q_Aux());
    Q_ParametrosPLC.setSql(consultas::Q_ParametrosPLC());
    Q_InsereLoteEntrada.setSql(consultas::Q_InsereLoteEntrada());
    Q_InsereProducao_Automatica.setSql(consultas::Q_InsereProducao_Automatica());
    Q_Prioridade_OP.setSql(consultas::Q_Prioridade_OP());
    Q_OrdemProducaoDefault.setSql(consultas::Q_OrdemProducaoDefault());
    Q_OrdemProducao.setSql(consultas::Q_OrdemProducao());
    Q_Layout_Ordem.setSql(consultas::Q_Layout_Ordem());
    Q_Layout.setSql(consultas::Q_Layout());
    Q_Balanca.setSql(consultas::Q_Balanca());
    Q_ListaBalanca.setSql(consultas::Q_ListaBalanca());
    Q_LinhaProducao.setSql(consultas::Q_LinhaProducao());
    Q_ValidarEtiqueta.setSql(consultas::Q_ValidarEtiqueta());
    Q_DestinoOP.setSql(consultas::Q_DestinoOP());
    Q_LoteSeparacao.setSql(consultas::Q_LoteSeparacao());
    Q_PreEtiqueta.setSql(consultas::Q_PreEtiqueta());
    Q_BuscaOPAtiva.setSql(consultas::Q_BuscaOPAtiva());
    Q_InsereLoteSeparacao.setSql(consultas::Q_InsereLoteSeparacao());
    Q_AlteraPreEtiqueta.setSql(consultas::Q_AlteraPreEtiqueta());
    Q_PreEtiquetaQtdAmostra.setSql(consultas::Q_PreEtiquetaQtdAmostra());

    // Events.
    connect(DBLookupComboBox1, &QComboBox::currentIndexChanged, this,
            [this](int indice) { ui::guard(this, [&] { DBLookupComboBox1Change(indice); }); });
    connect(cxDateEdit1, &QDateEdit::dateChanged, this,
            [this] { ui::guard(this, [&] { AtualizaBotaoInicio(); }); });
    connect(btnInicio, &QPushButton::clicked, this,
            [this] { ui::guard(this, [&] { btnInicioClick(); }); });
    connect(btnatualizar, &QToolButton::clicked, this,
            [this] { ui::guard(this, [&] { btnatualizarClick(); }); });
    connect(btnTabelaErros, &QToolButton::clicked, this,
            [this] { ui::guard(this, [&] { btnTabelaErrosClick(); }); });
    connect(TimerThread, &QTimer::timeout, this,
            [this] { ui::guard(this, [&] { TimerThreadTimer(); }); });
    connect(edtprogresso, &QLineEdit::textChanged, this, [this] { edtprogressoChange(); });
    connect(cbMonitorar, &QCheckBox::toggled, this, [this](bool marcado) { monitorar_ = marcado; });
    connect(cbReiniciaThread, &QCheckBox::toggled, this,
            [this](bool marcado) { opcaoReinicia_ = marcado; });

    edtprogressoChange();
    AtualizaBotaoInicio();

    F_ProducaoAutomatizada = this;
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    // The reading thread reaches this window until it has ended: wait for it here too, in case
    // the window goes without being closed.
    try {
        TimerThread->stop();
        reconexaoAplipack->stop();
        reinicioPendente_ = false;
        vReiniciaThread = false;
        if (thread_ && !thread_->Terminated()) thread_->Terminate();
        AguardaFimThread();
        thread_.reset();
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    }
    if (F_ProducaoAutomatizada == this) F_ProducaoAutomatizada = nullptr;
}

// --- Title bar ------------------------------------------------------------------------------

void TF_ProducaoAutomatizada::AjustaBarraTitulo(bool podeFechar) {
    Qt::WindowFlags f =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint;
    if (podeFechar) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (!testAttribute(Qt::WA_WState_Created)) {
        setWindowFlags(f);
        return;
    }
    // Re-creating a shown window would hide it and end a modal loop: change the native window's
    // flags in place.
    overrideWindowFlags(f);
    if (QWindow* janela = windowHandle()) janela->setFlags(f);
}

// --- Show -----------------------------------------------------------------------------------

void TF_ProducaoAutomatizada::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (mostrado_) return;
    mostrado_ = true;
    ui::guard(this, [this] { FormShow(); });
}

void TF_ProducaoAutomatizada::FormShow() {
    // 1
    AjustaBarraTitulo(true);
    setWindowState(windowState() | Qt::WindowMaximized);
    cbMonitorar->setChecked(true);
    CarregaExcecoesPendentes();

    // 2
    AbreListaLinhas();
    Q_ValidaTodasLinhasAplipack.close();
    Q_ValidaTodasLinhasAplipack.open();

    // 3
    if (Q_Empresa.fieldByName("FORNECEDOR_ESTEIRA_AUTOMAT").asString() == "Asuan")
        setWindowTitle(QString::fromUtf8("Produção Automática - Asuan"));
    else
        setWindowTitle(QString::fromUtf8("Produção Automática - Conexão Balança/Leitor Serial"));

    // 4
    AtualizaBotaoInicio();

    // 5
    cxDateEdit1->setDate(kDiaZero.addDays(qint64(std::floor(DataServidor()))));

    // 6
    estacao_ = NomeEstacao();
    edtestacao->setText(QString::fromStdString(estacao_));
    // The workstation's whole name shows, whatever its length.
    edtestacao->setMinimumWidth(edtestacao->fontMetrics().horizontalAdvance(edtestacao->text()) +
                                16);

    // 7
    const db::Value empresa = Q_Empresa.fieldByName("codigo_empresa").value();
    Q_Parametros.close();
    Q_Parametros.param("codigo_empresa").setValue(empresa);
    Q_Parametros.open();
    Q_ParametrosProducao.close();
    Q_ParametrosProducao.param("CODIGO_EMPRESA")
        .setAsInteger(empresa.isNullOrEmpty() ? 0 : empresa.toInt());
    Q_ParametrosProducao.param("NOME_ESTACAO").setAsString(edtestacao->text().toStdString());
    Q_ParametrosProducao.open();

    // 8
    edtprogresso->setText(QString::fromUtf8("Aguardando iniciar o processo..."));
    codControleConexao = 10;
}

void TF_ProducaoAutomatizada::AbreListaLinhas() {
    Q_Empresa.close();
    Q_Empresa.open();
    {
        QSignalBlocker bloqueio(DBLookupComboBox1);
        DBLookupComboBox1->clear();
        for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next())
            DBLookupComboBox1->addItem(
                QString::fromStdString(Q_Empresa.fieldByName("DESCRICAO").asString()),
                Q_Empresa.fieldByName("ID_LINHA_PRODUCAO").asFloat());
        // Nothing is chosen until the operator picks a line.
        DBLookupComboBox1->setCurrentIndex(-1);
    }
    Q_Empresa.first();
    Q_EmpresaAfterScroll();
}

// --- Line and start button ------------------------------------------------------------------

void TF_ProducaoAutomatizada::DBLookupComboBox1Change(int indice) {
    // Another line: the restart of the last one's station is off, and so is its conveyor port.
    if (reinicioPendente_) {
        reinicioPendente_ = false;
        ssServerAutomatizacao->close();
        reconexaoAplipack->stop();
        ssClientAutomatizacao->close();
    }
    // A stopped thread still finishing its box reads the current line and process.
    if (thread_ && thread_->Terminated()) AguardaFimThread();
    if (indice >= 0 && Q_Empresa.active()) {
        Q_Empresa.locate("ID_LINHA_PRODUCAO",
                         db::Value(DBLookupComboBox1->itemData(indice).toDouble()));
        Q_EmpresaAfterScroll();
    } else {
        AtualizaBotaoInicio();
    }
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll() {
    AtualizaBotaoInicio();
    Q_Processo.close();
    Q_Processo.param("id_linha_producao")
        .setAsFloat(Q_Empresa.fieldByName("id_linha_producao").asFloat());
    Q_Processo.open();
}

void TF_ProducaoAutomatizada::AtualizaBotaoInicio() {
    const bool pronto = !edtestacao->text().isEmpty() &&
                        !DBLookupComboBox1->currentText().isEmpty() &&
                        !cxDateEdit1->text().isEmpty();
    if (pronto) {
        if (btnInicio->text() == kParar) {
            pinta(pnInicio, kVermelhoEscuro);
        } else {
            pinta(pnInicio, kVerde);
            pnInicio->setEnabled(true);
        }
    } else {
        pinta(pnInicio, kCinza);
        pnInicio->setEnabled(false);
    }
}

TF_ProducaoAutomatizada::Transicao::Transicao(TF_ProducaoAutomatizada& w) : w_(w) {
    w_.emTransicao_ = true;
}

TF_ProducaoAutomatizada::Transicao::~Transicao() {
    w_.emTransicao_ = false;
    if (w_.fecharPendente_) {
        w_.fecharPendente_ = false;
        QTimer::singleShot(0, &w_, [w = &w_] { w->close(); });
    }
}

bool TF_ProducaoAutomatizada::btnInicioClick() {
    // A start waits for sockets and may show a warning box: a second click, F10, the restart
    // timer or the host's own tick arriving meanwhile must not start a second reading thread.
    if (emTransicao_) return false;
    Transicao transicao(*this);
    // The operator decides now: a restart that was waiting is dropped.
    reinicioPendente_ = false;
    lblAviso->setVisible(false);
    if (btnInicio->text() == kIniciar) {
        Inicia();
    } else {
        vReiniciaThread = false;
        AlternaProcesso(TProcesso::Parar);
    }
    return true;
}

void TF_ProducaoAutomatizada::Inicia() {
    // A thread told to stop may still be finishing its box: it must let go of the devices (and
    // its end must not close the new thread's) before a new one opens them.
    if (thread_ && !thread_->Terminated()) thread_->Terminate();  // never two at once
    AguardaFimThread();
    {
        // The printer ports are read again for the new start.
        std::lock_guard<std::mutex> l(portasMutex_);
        portasPorEmpresa_.clear();
    }
    // A start that does not end with the station running leaves the line to other windows.
    bool rodando = false;
    struct SoltaSeParada {
        TravaLinha& trava;
        const bool& rodando;
        ~SoltaSeParada() {
            if (!rodando) trava.Solta();
        }
    } soltaSeParada{travaLinha_, rodando};
    std::string motivo;
    if (!travaLinha_.Toma(Q_Empresa.fieldByName("id_linha_producao").asFloat(),
                          Q_Empresa.fieldByName("descricao").asString(),
                          db::Database::get("Data_Base").identity(), motivo)) {
        Monitoragem(motivo);
        throw std::runtime_error(motivo);
    }
    // The line's first box must not wait for a new session's first statements: they run now,
    // before the line's channel opens and its conveyor or PLC can hand over a box.
    TThreadLeitura::AqueceConsultas(this);
    // Creation opens the line's devices or conveyor link; a failure leaves the window ready.
    auto nova = std::make_shared<TThreadLeitura>(this);
    if (nova->ConexaoRecusada()) {
        // No PLC to poll: the station stops as the stop command does, with no thread left behind.
        vErroThread = true;
        vReiniciaThread = false;
        Monitoragem("Finalizando Processo");
        edtprogresso->setText(kParado);
        RegistraEstado(int(EstadoEstacao::Estado::Falhando));
        return;
    }
    thread_ = std::move(nova);
    try {
        AlternaProcesso(TProcesso::Iniciar);
    } catch (...) {
        // The station stays stopped: no thread that was never started is left to look running.
        thread_.reset();
        throw;
    }
    rodando = true;
}

void TF_ProducaoAutomatizada::FalhaAoReiniciar(const std::exception& e) {
    // Nobody pressed anything: no dialog waits for an operator, the next try comes by itself.
    Monitoragem(std::string("Falha ao reiniciar o processo: ") + e.what());
    RegistraEstado(int(EstadoEstacao::Estado::Falhando));
    if (cbReiniciaThread->isChecked()) AgendaReinicio(false);
}

void TF_ProducaoAutomatizada::AlternaProcesso(TProcesso processo) {
    if (processo == TProcesso::Iniciar) {
        // Read before the window shows a running station: a database that does not answer
        // leaves it stopped.
        db::Value rendimento;
        if (thread_) rendimento = LeConfiguracao("utiliza_rendimento");
        AjustaBarraTitulo(false);  // no closing while the station runs
        vErroThread = false;
        vReiniciaThread = cbReiniciaThread->isChecked();
        edtprogresso->setText(QString::fromUtf8("Aguardando a pesagem..."));
        btnInicio->setText(kParar);
        pinta(pnInicio, kVermelhoEscuro);
        TimerThread->start();
        if (thread_) {
            thread_->ZeraVariaveisThread();
            thread_->utiliza_rendimento = rendimento.isNullOrEmpty() ? db::Value(0) : rendimento;
            thread_->idioma = 0;
            if (!thread_->Started()) thread_->Start();
        }
        DBLookupComboBox1->setEnabled(false);
        cxDateEdit1->setEnabled(false);
        RegistraEstado(int(EstadoEstacao::Estado::Executando));
    } else {
        AjustaBarraTitulo(true);
        edtprogresso->setText(kParado);
        btnInicio->setText(kIniciar);
        pinta(pnInicio, kVerde);
        TimerThread->stop();
        if (!manterEsteira_) {
            reconexaoAplipack->stop();
            ssClientAutomatizacao->close();
        }
        if (thread_) {
            if (manterEsteira_) thread_->MantemEsteira();
            if (thread_->vEsteira == "Asuan" && thread_->vCanalOPC.Conectado()) {
                CanalOPC& opc = thread_->vCanalOPC;
                try {
                    opc.EscreveTagOPC(opc.TagWrite, CanalOPC::SlotDSR, "0");  // station unavailable
                } catch (const std::exception&) {
                }
            }
            if (!thread_->Terminated()) {
                thread_->DesconectarThread();
                thread_->Terminate();
            }
            Monitoragem("Finalizando Processo");
        }
        DBLookupComboBox1->setEnabled(true);
        cxDateEdit1->setEnabled(true);
        if (!manterEsteira_) travaLinha_.Solta();
        RegistraEstado(int(EstadoEstacao::Estado::Parada));
    }
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F10) {
        e->accept();
        // F10 held down is one press, not a start and a stop every few milliseconds.
        if (!e->isAutoRepeat() && pnInicio->isEnabled())
            ui::guard(this, [this] { btnInicioClick(); });
        return;
    }
    if (e->key() == Qt::Key_F8) {
        e->accept();
        if (!e->isAutoRepeat()) ui::guard(this, [this] { ReimprimeEtiqueta(); });
        return;
    }
    // A station window does not close on Escape (that would bypass stopping the station).
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

namespace {
// Marks the stop under way as a restart's for its scope, even when the stop raises.
class MantemDuranteParada {
  public:
    MantemDuranteParada(bool& marca, bool valor) : marca_(marca) { marca_ = valor; }
    ~MantemDuranteParada() { marca_ = false; }

  private:
    bool& marca_;
};
}  // namespace

void TF_ProducaoAutomatizada::TimerThreadTimer() {
    if (emTransicao_ || btnInicio->text() != kParar) return;
    Transicao transicao(*this);
    vReiniciaThread = false;
    // The supplier's connection stays up through the restart: a message sent meanwhile waits
    // for the new thread instead of being lost with a closed socket.
    {
        MantemDuranteParada mantem(manterEsteira_, true);
        AlternaProcesso(TProcesso::Parar);
    }
    RegistraEstado(int(EstadoEstacao::Estado::Reiniciando));
    // The new thread opens the same ports and sockets: the old one must have released them.
    AguardaFimThread();
    try {
        Inicia();
    } catch (const std::exception& e) {
        FalhaAoReiniciar(e);
    }
}

// --- The reading thread ---------------------------------------------------------------------

void TF_ProducaoAutomatizada::AguardaFimThread() {
    std::shared_ptr<TThreadLeitura> t = thread_;
    if (!t || !t->Started()) return;
    // Only queued calls run meanwhile (the thread's own, such as a label's operator message):
    // no click or key reaches the window during the wait.
    if (!ui::waitServingCalls([t] { return t->Finished(); }, std::chrono::seconds(5))) {
        Monitoragem("Aguardando o fim da leitura em andamento...");
        ui::waitServingCalls([t] { return t->Finished(); });
    }
    // Its end handler may still be queued: run it now, before anything reuses the window.
    ui::processPendingCalls();
}

void TF_ProducaoAutomatizada::LeituraIniciada() {
    const int vivas = ++leiturasVivas_;
    int pico = picoLeiturasVivas_;
    while (vivas > pico && !picoLeiturasVivas_.compare_exchange_weak(pico, vivas)) {
    }
}

void TF_ProducaoAutomatizada::LeituraTerminada() {
    --leiturasVivas_;
}

// Both the operator's log and the host's: a lost waiting row is a box that could be booked twice.
static void AvisaExcecaoPendente(TF_ProducaoAutomatizada& w, const std::string& texto) {
    w.Monitoragem(texto);
    qWarning("%s", texto.c_str());
}

void TF_ProducaoAutomatizada::GuardaExcecaoPendente(std::vector<db::Param> linha) {
    const double entrada = excecoes_pendentes::Entrada(linha);
    // In the file before anything else, so a host killed now still writes it when it starts.
    if (const std::string erro = excecoes_pendentes::Guarda(linha); !erro.empty())
        AvisaExcecaoPendente(*this, "Linha de exceção pendente não guardada em " +
                                        excecoes_pendentes::Arquivo() + " (" + erro +
                                        "): lote entrada " + db::formatFloat(entrada) +
                                        " fica só na memória");
    std::lock_guard<std::mutex> l(excecoesMutex_);
    std::erase_if(excecoesPendentes_, [&](const std::vector<db::Param>& p) {
        return excecoes_pendentes::Entrada(p) == entrada;
    });
    excecoesPendentes_.push_back(std::move(linha));
}

std::vector<std::vector<db::Param>> TF_ProducaoAutomatizada::ExcecoesPendentes() {
    std::lock_guard<std::mutex> l(excecoesMutex_);
    return excecoesPendentes_;
}

void TF_ProducaoAutomatizada::ExcecaoPendenteResolvida(double entrada) {
    {
        std::lock_guard<std::mutex> l(excecoesMutex_);
        std::erase_if(excecoesPendentes_, [&](const std::vector<db::Param>& p) {
            return excecoes_pendentes::Entrada(p) == entrada;
        });
    }
    // Left in the file, the row is only read back and found named by the next start.
    if (const std::string erro = excecoes_pendentes::Remove(entrada); !erro.empty())
        AvisaExcecaoPendente(*this, "Linha de exceção pendente gravada e não retirada de " +
                                        excecoes_pendentes::Arquivo() + " (" + erro +
                                        "): lote entrada " + db::formatFloat(entrada));
}

void TF_ProducaoAutomatizada::CarregaExcecoesPendentes() {
    const excecoes_pendentes::Lidas lidas = excecoes_pendentes::Le();
    for (const std::string& aviso : lidas.avisos) AvisaExcecaoPendente(*this, aviso);
    if (!lidas.erro.empty())
        AvisaExcecaoPendente(*this, "Arquivo de linhas de exceção pendentes " +
                                        excecoes_pendentes::Arquivo() +
                                        " não lido por inteiro: " + lidas.erro);
    if (lidas.linhas.empty()) return;
    std::lock_guard<std::mutex> l(excecoesMutex_);
    for (const auto& linha : lidas.linhas) {
        const double entrada = excecoes_pendentes::Entrada(linha);
        std::erase_if(excecoesPendentes_, [&](const std::vector<db::Param>& p) {
            return excecoes_pendentes::Entrada(p) == entrada;
        });
        excecoesPendentes_.push_back(linha);
        Monitoragem("Linha de exceção pendente lida de " + excecoes_pendentes::Arquivo() +
                    ": lote entrada " + db::formatFloat(entrada));
    }
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(
    const std::shared_ptr<TThreadLeitura>& encerrada) {
    // A thread stopped by a restart ends after its successor began: the window is not its.
    if (!encerrada || thread_ != encerrada) return;
    edtprogresso->setText(kParado);
    if (vErroThread) {
        // A restart follows: the thread kept the supplier's connection, and so does the stop.
        {
            MantemDuranteParada mantem(manterEsteira_, vReiniciaThread);
            AlternaProcesso(TProcesso::Parar);
        }
        RegistraEstado(int(EstadoEstacao::Estado::Falhando));
    }
    thread_.reset();
    if (vErroThread && vReiniciaThread) AgendaReinicio();
}

void TF_ProducaoAutomatizada::AgendaReinicio(bool contaFalha) {
    // More than a few failures within a minute is not a passing bad message: the station stays
    // stopped, saying why, until the operator starts it.
    constexpr int kFalhasPorMinuto = 5;
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    std::erase_if(falhasRecentes_, [agora](qint64 t) { return agora - t > 60000; });
    if (contaFalha) falhasRecentes_.push_back(agora);
    if (contaFalha && int(falhasRecentes_.size()) >= kFalhasPorMinuto) {
        falhasRecentes_.clear();
        const std::string motivo =
            "Reinício automático suspenso: " + std::to_string(kFalhasPorMinuto) +
            " falhas do processo em menos de um minuto. Verifique o log e "
            "inicie o processo novamente.";
        Monitoragem(motivo);
        lblAviso->setText(QString::fromStdString(motivo));
        lblAviso->setVisible(true);
        ssServerAutomatizacao->close();
        reconexaoAplipack->stop();
        ssClientAutomatizacao->close();
        travaLinha_.Solta();
        RegistraEstado(int(EstadoEstacao::Estado::Suspensa));
        return;
    }
    const int pausa = std::max(0, std::stoi(settings::value("station/restart_pause_ms", "2000")));
    Monitoragem("Reiniciando o processo automaticamente em " + std::to_string(pausa) + " ms");
    reinicioPendente_ = true;
    RegistraEstado(int(EstadoEstacao::Estado::Reiniciando));
    QTimer::singleShot(pausa, this, [this] {
        if (!reinicioPendente_ || thread_ || btnInicio->text() != kIniciar ||
            !pnInicio->isEnabled() || !isVisible())
            return;
        ui::guard(this, [this] {
            try {
                btnInicioClick();
            } catch (const std::exception& e) {
                FalhaAoReiniciar(e);
            }
        });
    });
}

void TF_ProducaoAutomatizada::RegistraEstado(int estado) {
    const double linha =
        Q_Empresa.active() ? Q_Empresa.fieldByName("id_linha_producao").asFloat() : 0;
    estado_->Registra(EstadoEstacao::Estado(estado), linha, estacao_);
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* e) {
    if (emTransicao_) {
        // Closed in the middle of a start or a stop (from a warning box's loop): the window
        // closes once it is over.
        fecharPendente_ = true;
        e->ignore();
        return;
    }
    if (fechando_) {  // a close asked again from inside the wait below
        e->ignore();
        return;
    }
    fechando_ = true;
    reinicioPendente_ = false;
    ui::guard(this, [this] {
        TimerThread->stop();
        vReiniciaThread = false;
        reconexaoAplipack->stop();
        const bool rodando = btnInicio->text() == kParar || thread_ != nullptr;
        if (thread_ && !thread_->Terminated()) thread_->Terminate();
        AguardaFimThread();
        thread_.reset();
        // Also a link kept for a restart that will not come.
        ssServerAutomatizacao->close();
        ssClientAutomatizacao->close();
        if (rodando) RegistraEstado(int(EstadoEstacao::Estado::Parada));
    });
    fechando_ = false;
    QDialog::closeEvent(e);
}

// --- Grid -----------------------------------------------------------------------------------

// The grid shows one page of the newest rows (it has no scroll bars): a day of thousands of
// boxes must not cost the UI thread, which also answers the conveyor, a full re-layout per box,
// nor the station's memory the day's rows.
constexpr int kPaginaGrade = 28;

void TF_ProducaoAutomatizada::btnatualizarClick() {
    MainTable.close();
    const double linha =
        Q_Empresa.active() ? Q_Empresa.fieldByName("id_linha_producao").asFloat() : 0;
    // One text for a chosen line, another for every line; each stays prepared on the server.
    MainTable.setSql(consultas::MainTable(linha != 0));
    MainTable.param("data_criacao").setAsDate(double(kDiaZero.daysTo(cxDateEdit1->date())));
    MainTable.param("id_linha_producao").setAsFloat(linha);
    MainTable.param("linhas").setAsInteger(kPaginaGrade);
    MainTable.open();
    preencheGrade();
}

void TF_ProducaoAutomatizada::preencheGrade() {
    QTableWidget* g = cxGrid1DBTableView1;
    // The row the operator picked stays picked across the refresh after every box.
    QVariant escolhida;
    if (const QTableWidgetItem* it = LinhaEscolhida()) escolhida = it->data(Qt::UserRole + 1);
    g->setUpdatesEnabled(false);
    // Column widths follow the contents, measured once after the fill rather than per cell.
    g->clearContents();
    g->setRowCount(std::min(MainTable.recordCount(), kPaginaGrade));
    int linha = 0;
    for (MainTable.first(); !MainTable.eof() && linha < kPaginaGrade; MainTable.next(), ++linha) {
        // Every cell of a row reads the same message, so the whole row takes its colour.
        const db::Field mensagem = MainTable.fieldByName("mensagem");
        const QColor cor = mensagem.isNull() ? QColor() : CorDaMensagem(mensagem.asString());
        for (int c = 0; c < kNumColunas; ++c) {
            auto* item = new QTableWidgetItem(
                textoDoCampo(MainTable.fieldByName(kColunas[c].campo), kColunas[c].formato));
            // The row's box number as it is stored, for a reprint.
            if (c == 0) {
                item->setData(Qt::UserRole, QString::fromStdString(
                                                MainTable.fieldByName("numero_caixa").asString()));
                item->setData(Qt::UserRole + 1,
                              QString::fromStdString(
                                  MainTable.fieldByName("id_producao_automatica").asString()));
            }
            if (kColunas[c].formato == Formato::Peso)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (cor.isValid()) {
                item->setBackground(cor);
                item->setForeground(QColor(Qt::black));
            }
            g->setItem(linha, c, item);
        }
    }
    g->clearSelection();
    if (escolhida.isValid())
        for (int i = 0; i < g->rowCount(); ++i)
            if (g->item(i, 0) && g->item(i, 0)->data(Qt::UserRole + 1) == escolhida) {
                g->selectRow(i);
                break;
            }
    AjustaColunas();
    g->setUpdatesEnabled(true);
}

const QTableWidgetItem* TF_ProducaoAutomatizada::LinhaEscolhida() const {
    const QTableWidget* g = cxGrid1DBTableView1;
    const QList<QTableWidgetItem*> itens = g->selectedItems();
    for (const QTableWidgetItem* it : itens)
        if (it->column() == 0) return it;
    return nullptr;
}

// Automatic column widths: every column gets what its contents ask for while the grid is wide
// enough; otherwise the description and the message give way first (their text is cut with
// "..."), so the numbers and the box number stay whole. The grid has no scroll bars.
void TF_ProducaoAutomatizada::AjustaColunas() {
    QTableWidget* g = cxGrid1DBTableView1;
    QHeaderView* cabecalho = g->horizontalHeader();
    const int disponivel = g->viewport()->width();
    if (disponivel <= 0) return;
    std::vector<int> larguras(kNumColunas);
    int total = 0;
    for (int c = 0; c < kNumColunas; ++c) {
        larguras[c] = std::max(static_cast<QAbstractItemView*>(g)->sizeHintForColumn(c),
                               cabecalho->sectionSizeHint(c));
        total += larguras[c];
    }
    // The description gives way first, then the message (its error code is what the operator
    // reads, so it goes last).
    const int flexiveis[] = {3, kNumColunas - 1};  // Descrição, Mensagem
    constexpr int kMinimoFlexivel = 60;
    if (total > disponivel) {
        for (int c : flexiveis) {
            const int corte =
                std::min(total - disponivel, std::max(0, larguras[c] - kMinimoFlexivel));
            larguras[c] -= corte;
            total -= corte;
        }
        // Still too wide (a very narrow window): every column shrinks in proportion.
        if (total > disponivel)
            for (int& l : larguras) l = std::max(20, int(qint64(l) * disponivel / total));
    } else {
        larguras[kNumColunas - 1] += disponivel - total;  // the message takes what is left
    }
    for (int c = 0; c < kNumColunas; ++c) {
        cabecalho->setSectionResizeMode(c, QHeaderView::Fixed);
        cabecalho->resizeSection(c, larguras[c]);
    }
}

void TF_ProducaoAutomatizada::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    AjustaColunas();
}

QColor TF_ProducaoAutomatizada::CorDaMensagem(const std::string& mensagem) {
    const int codigo = erros::CodigoDaMensagem(mensagem);
    if (codigo == 5) return kCaixaUtilizada;
    if ((codigo >= 1 && codigo <= 4) || (codigo >= 6 && codigo <= 9999)) return kErroGeral;
    return QColor();
}

// --- Error table ----------------------------------------------------------------------------

void TF_ProducaoAutomatizada::btnTabelaErrosClick() {
    Q_ListError.close();
    Q_ListError.open();
    const report::Report ppRListError = RelatorioTabelaErros(Q_ListError);
    TF_Preview preview(this);  // released when it closes, also when showing fails
    preview.Execute(ppRListError);
}

// --- Progress and monitor log ---------------------------------------------------------------

void TF_ProducaoAutomatizada::edtprogressoChange() {
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text,
               edtprogresso->text() == kParado ? QColor(Qt::red) : QColor(Qt::black));
    edtprogresso->setPalette(p);
}

void TF_ProducaoAutomatizada::Monitoragem(const std::string& mensagem) {
    if (!monitorar_) return;
    EnfileiraMonitoragem(QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss:zzz") + ": " +
                         QString::fromStdString(mensagem));
}

void TF_ProducaoAutomatizada::InformaImpressora(const TEstadoImpressora& estado,
                                                bool etiquetaDeCaixa) {
    std::string linha;
    std::optional<std::string> mostra;
    {
        std::lock_guard lk(impressoraMutex_);
        if (!estado.problema.empty()) {
            if (etiquetaDeCaixa) ++caixasSemEtiqueta_;
            if (estado.problema != problemaImpressora_) {
                linha = "Impressora com problema: " + estado.problema +
                        " (caixas seguem sem etiqueta até a impressora voltar)";
                problemaImpressora_ = estado.problema;
                mostra = estado.problema;
            }
        } else if (!problemaImpressora_.empty()) {
            linha = "Impressora pronta: " + std::to_string(caixasSemEtiqueta_) +
                    " caixa(s) ficaram sem etiqueta (ERROR_9992), para reimprimir";
            problemaImpressora_.clear();
            caixasSemEtiqueta_ = 0;
            mostra = std::string();
        }
    }
    if (!linha.empty()) Monitoragem(linha);
    if (!mostra) return;
    QPointer<TF_ProducaoAutomatizada> janela(this);
    ui::post([janela, texto = QString::fromStdString(*mostra)] {
        if (janela) janela->lblImpressora->setText(texto);
    });
}

void TF_ProducaoAutomatizada::ReimprimeEtiqueta() {
    QTableWidget* g = cxGrid1DBTableView1;
    const QTableWidgetItem* item = LinhaEscolhida();
    const int linha = item ? item->row() : -1;
    const std::string numero = item ? item->data(Qt::UserRole).toString().toStdString() : "";
    std::string texto;
    if (!item)
        texto = "Escolha na lista a caixa cuja etiqueta deve ser reimpressa.";
    else if (numero.empty())
        texto = "A caixa escolhida foi recusada (" +
                g->item(linha, g->columnCount() - 1)->text().toStdString() +
                "): não tem etiqueta de caixa para reimprimir.";
    else
        texto = ReimprimeCaixa(numero);
    ui::messageBox(texto, QString::fromUtf8(".:: Reimpressão de Etiqueta ::.").toStdString());
}

std::string TF_ProducaoAutomatizada::ReimprimeCaixa(const std::string& numeroCaixa) {
    // The box's own line's printer, as its first label took it.
    std::string porta;
    {
        db::Query caixa("Data_Base");
        caixa.setSql(consultas::CaixaParaReimprimir());
        caixa.param("numero_caixa").setAsString(i18n::trim(numeroCaixa));
        caixa.open();
        if (!caixa.isEmpty()) {
            db::Query linha("Data_Base");
            linha.setSql(consultas::Q_LinhaProducao());
            linha.param("id_linha_producao")
                .setAsFloat(caixa.fieldByName("id_linha_producao").asFloat());
            linha.open();
            if (!linha.isEmpty()) porta = PortaImpressoraDaLinha(&linha);
        }
    }
    const TReimpressao r = ReimprimeEtiquetaCaixa(numeroCaixa, estacao_, UsuarioBanco(), porta,
                                                  [this](const std::string& l) { Monitoragem(l); });
    if (r.impressora.consultada || !r.impressora.problema.empty())
        InformaImpressora(r.impressora, false);
    return r.mensagem;
}

std::string TF_ProducaoAutomatizada::ProblemaImpressora() const {
    std::lock_guard lk(impressoraMutex_);
    return problemaImpressora_;
}

void TF_ProducaoAutomatizada::LimpaMonitoragem() {
    EnfileiraMonitoragem(std::nullopt);
}

// Lines reach the memo on the UI thread in the order they were logged; one flush carries every
// line queued meanwhile.
void TF_ProducaoAutomatizada::EnfileiraMonitoragem(std::optional<QString> linha) {
    bool agendar;
    {
        std::lock_guard lk(logMutex_);
        agendar = logPendente_.empty();
        logPendente_.push_back(std::move(linha));
    }
    if (ui::isUiThread() && ui::pendingCalls() == 0) {
        DescarregaMonitoragem();
    } else if (agendar) {
        QPointer<TF_ProducaoAutomatizada> janela(this);
        ui::post([janela] {
            if (janela) janela->DescarregaMonitoragem();
        });
    }
}

void TF_ProducaoAutomatizada::DescarregaMonitoragem() {
    std::vector<std::optional<QString>> linhas;
    {
        std::lock_guard lk(logMutex_);
        linhas.swap(logPendente_);
    }
    QStringList bloco;
    auto anexaBloco = [&] {
        if (bloco.isEmpty()) return;
        mmMonitorar->appendPlainText(bloco.join('\n'));
        bloco.clear();
    };
    for (auto& l : linhas) {
        if (!l) {
            bloco.clear();
            mmMonitorar->clear();
            continue;
        }
        bloco << *l;
        emit linhaMonitorada(*l);
    }
    anexaBloco();
}

void TF_ProducaoAutomatizada::ExecutaBotaoAtualizar() {
    estado_->CaixaAtendida();
    if (atualizacaoPedida_.exchange(true)) return;
    QPointer<TF_ProducaoAutomatizada> janela(this);
    ui::post([janela] {
        if (janela && !janela->atualizacao_->isActive()) janela->atualizacao_->start();
    });
}

// A packet without its leading and trailing blanks and control characters; each byte one
// character, as the reader and the scale send them.
std::string TF_ProducaoAutomatizada::AparaPacote(const QByteArray& pacote) {
    return QString::fromLatin1(QByteArray::fromStdString(AparaBytes(pacote.toStdString())))
        .toStdString();
}

std::string TF_ProducaoAutomatizada::AparaBytes(const std::string& pacote) {
    size_t inicio = 0, fim = pacote.size();
    while (inicio < fim && static_cast<unsigned char>(pacote[inicio]) <= ' ') ++inicio;
    while (fim > inicio && static_cast<unsigned char>(pacote[fim - 1]) <= ' ') --fim;
    return pacote.substr(inicio, fim - inicio);
}

// --- Number format and error label ----------------------------------------------------------

void TF_ProducaoAutomatizada::setarDecimalSeparator() {
    i18n::setNumberFormat({'.', ','});
}
