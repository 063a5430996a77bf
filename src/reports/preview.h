#pragma once
// TF_Preview: the library's screen preview of a report, with page navigation, zoom and printing.
// The caller creates it owned by its own window, calls Execute and frees it afterwards.
#include <QDialog>
#include <string>

#include "platform/report/report.h"

class QAction;
class QComboBox;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QMenu;
class QPrintPreviewWidget;
class QPrinter;
class QToolButton;
class TNumEdit;

// The queue reports print on: print/report_printer of the settings, else the spooler's default
// queue. Never the process's current printer, which a GENERIC label job points at its label queue.
std::string ImpressoraRelatorios();
// Prints the report as one job on the report printer: "" when it went, else the operator's
// message of why not.
std::string ImprimeRelatorio(const report::Report& relatorio);

class TF_Preview : public QDialog {
    Q_OBJECT

  public:
    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    // Attaches the report to the viewer and shows the window modally.
    void Execute(const report::Report& relatorio);

    QPrintPreviewWidget* ppViewer1;
    QLabel* L_Status;
    QToolButton* btnSair;
    QToolButton* btnImprime;
    QGroupBox* gbPaginacao;
    QToolButton* btnPrimeira;
    QToolButton* btnAnterior;
    QToolButton* btnProxima;
    QToolButton* btnUltima;
    TNumEdit* NumEdit1;
    QGroupBox* gbZoom;
    QComboBox* AdrockComboBox1;
    QMenu* PopupMenu1;
    QAction* Imprime1;
    QAction* IrParaPagina1;
    QAction* Zoom1;
    QAction* Sair1;
    bool Executed = false;  // the report has been rendered in this showing

    void Imprimir();
    void IrParaPagina(int pagina);
    void AdrockComboBox1Change();
    // The viewer's scroll area (for the page box's keys).
    QGraphicsView* Visor() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void DesenhaPaginas(QPrinter* printer);
    void PaginaMudou();
    bool TeclaDaPagina(QKeyEvent* event);
    // The current page's top and bottom in the viewer's coordinates.
    bool BordasDaPagina(int pagina, double& topo, double& base) const;
    void RolaPara(int pagina, bool mostraBase);

    report::Report relatorio_;
    QPrinter* printer_;
};
