#pragma once
// TNumEdit: a single-line numeric entry that keeps a number with a fixed count of decimals, filters
// the keys typed, and shows the number formatted (thousands separators, alignment) while it does
// not have the focus. The separators are the library's number format of the moment.
#include <QLineEdit>
#include <cstdint>
#include <functional>

class TNumEdit : public QLineEdit {
    Q_OBJECT

  public:
    enum class TAlignment { Left, Right, Center };
    using TOutOfRangeEvent = std::function<void(TNumEdit& sender)>;

    explicit TNumEdit(QWidget* parent = nullptr);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    uint8_t Decimals() const { return FDecimals; }
    void SetDecimals(uint8_t d);
    bool ShowSeparator() const { return FShowSeparator; }
    void SetShowSeparator(bool s);
    long double MaxValue() const { return FMaxValue; }
    long double MinValue() const { return FMinValue; }
    void SetMaxValue(long double v) { FMaxValue = v; }
    void SetMinValue(long double v) { FMinValue = v; }
    // Fired when the focus leaves with the value outside the range; without one, a beep.
    void SetOnOutOfRange(TOutOfRangeEvent e) { FOnOutOfRange = std::move(e); }

    double Value() const;
    void SetValue(double v);

    // What the control draws while it does not have the focus.
    QString DisplayText() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // The value as typed text: exactly FDecimals decimals, no thousands separator.
    QString TextoEdicao(double v) const;
    void Reescreve(double v);
    bool ForaDaFaixa() const;
    // The key filter; true when the character was taken care of (dropped or applied).
    bool FiltraCaractere(QChar c);
    bool TudoSelecionado() const;

    TAlignment FAlignment = TAlignment::Right;
    uint8_t FDecimals = 2;
    long double FMaxValue = 0;
    long double FMinValue = 0;
    bool FShowSeparator = true;
    TOutOfRangeEvent FOnOutOfRange;
    bool selecionaNoClique_ = false;
};
