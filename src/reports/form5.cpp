/*
 * Builds the tool bar window and, on top of it, a resizable dialog that closes from a button, a
 * context menu or Escape. The second dialog filters the whole application's events while it
 * exists, so that Enter in its focused control moves the focus or the grid cell before the control
 * handles the key.
 */
#include "reports/form5.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent) {
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                   ~Qt::WindowContextHelpButtonHint);
    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName("Panel_ToolBar");
    // Without this the frame would not paint the white set in its palette.
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette branco = Panel_ToolBar->palette();
    branco.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(branco);
    ToolBar1 = new QToolBar(Panel_ToolBar);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto* barra = new QHBoxLayout(Panel_ToolBar);
    barra->setContentsMargins(2, 2, 2, 2);
    barra->addWidget(ToolBar1);
    // The stretch takes the spare width and keeps the tool bar at its own size.
    barra->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel_ToolBar);
}

void TF_Global_Form5::showEvent(QShowEvent* event) {
    // Runs at each show, so a position set earlier is replaced. On a free area of 1920x1040 at
    // (0,0), a 400x300 window goes to (959,519) - (199,149) = (760,370).
    if (QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent) {
    // Takes back the fixed border that the base constructor has just set.
    setWindowFlags(windowFlags() & ~Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(true);
    SB_Sair = new QToolButton(ToolBar1);
    SB_Sair->setObjectName("SB_Sair");
    SB_Sair->setText("&Sair");
    SB_Sair->setToolTip("Fechar a tela");
    SB_Sair->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    SB_Sair->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->addWidget(SB_Sair);
    connect(SB_Sair, &QToolButton::clicked, this, &QDialog::close);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    Sair1 = PopupMenu1->addAction("&Sair");
    Sair1->setObjectName("Sair1");
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    // The action must belong to the window as well as the menu, or Escape would not work while the
    // popup is closed.
    addAction(Sair1);
    connect(Sair1, &QAction::triggered, this, &QDialog::close);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
    // The window sees every key before its controls.
    qApp->installEventFilter(this);
}

TF_Single_Form5::~TF_Single_Form5() {
    // The filter comes off before the base destructors take the window apart.
    qApp->removeEventFilter(this);
}

// Returns true when the key is used up; false lets it go on to the control, which is how a
// multi-line text gets its new line.
bool TF_Single_Form5::TeclaEnter(QWidget* foco) {
    if (qobject_cast<QPlainTextEdit*>(foco) || qobject_cast<QTextEdit*>(foco)) return false;
    if (auto* grade = qobject_cast<QAbstractItemView*>(foco)) {
        const QAbstractItemModel* m = grade->model();
        // The column check also keeps the remainder below from dividing by zero.
        if (m && m->columnCount() > 0) {
            const QModelIndex atual = grade->currentIndex();
            const int linha = atual.isValid() ? atual.row() : 0;
            // Stays in the same row: with 4 columns, column 3 leads to (3 + 1) % 4 = 0. With no
            // current cell the move goes to row 0, column 0.
            const int coluna = atual.isValid() ? (atual.column() + 1) % m->columnCount() : 0;
            if (m->rowCount() > 0) grade->setCurrentIndex(m->index(linha, coluna));
        }
        return true;
    }
    focusNextChild();
    return true;
}

bool TF_Single_Form5::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* k = static_cast<QKeyEvent*>(event);
        // An application filter sees events for other windows and objects too; only the focused
        // widget of this window counts. Enter with Ctrl or Alt passes through, while Shift+Enter
        // is handled like Enter.
        if (w && w->window() == this && w == QApplication::focusWidget() &&
            (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return TeclaEnter(w);
    }
    return TF_Global_Form5::eventFilter(watched, event);
}
