#pragma once
// The two small base windows of the ERP's report dialogs. TF_Global_Form5: a white tool bar
// across the top, a fixed border, centred on the screen. TF_Single_Form5 adds "&Sair" (button and
// Escape), a resizable border, and Enter moving on as Tab does (the window sees keys first).
#include <QDialog>

class QAction;
class QFrame;
class QMenu;
class QToolBar;
class QToolButton;

class TF_Global_Form5 : public QDialog {
    Q_OBJECT

  public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QFrame* Panel_ToolBar;
    QToolBar* ToolBar1;

  protected:
    void showEvent(QShowEvent* event) override;
};

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT

  public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton* SB_Sair;
    QMenu* PopupMenu1;
    QAction* Sair1;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Enter: next column in a grid (wrapping), normal in a multi-line text, Tab elsewhere.
    bool TeclaEnter(QWidget* foco);
};
