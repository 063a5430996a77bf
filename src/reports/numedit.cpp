#include "reports/numedit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "platform/i18n/format.h"
#include "platform/ui/sound.h"

namespace {

QChar separadorDecimal() {
    return QChar(i18n::numberFormat().decimalSeparator);
}

Qt::Alignment alinhamento(TNumEdit::TAlignment a) {
    switch (a) {
        case TNumEdit::TAlignment::Left:
            return Qt::AlignLeft;
        case TNumEdit::TAlignment::Center:
            return Qt::AlignHCenter;
        case TNumEdit::TAlignment::Right:
            break;
    }
    return Qt::AlignRight;
}

}  // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
    QLineEdit::setAlignment(alinhamento(FAlignment) | Qt::AlignVCenter);
    Reescreve(0);
}

void TNumEdit::SetAlignment(TAlignment a) {
    FAlignment = a;
    QLineEdit::setAlignment(alinhamento(a) | Qt::AlignVCenter);
    update();
}

void TNumEdit::SetDecimals(uint8_t d) {
    const double v = Value();
    FDecimals = d;
    Reescreve(v);
}

void TNumEdit::SetShowSeparator(bool s) {
    FShowSeparator = s;
    update();
}

double TNumEdit::Value() const {
    const QString t = text();
    const QChar sep = separadorDecimal();
    std::string numero;
    bool temSeparador = false;
    for (QChar c : t) {
        if (c.isDigit() && c.unicode() < 128) {
            numero += char(c.unicode());
        } else if (c == sep && !temSeparador) {
            numero += '.';
            temSeparador = true;
        }
    }
    double v = numero.empty() ? 0.0 : std::strtod(numero.c_str(), nullptr);
    if (t.startsWith('-') && v != 0) v = -v;
    return v;
}

QString TNumEdit::TextoEdicao(double v) const {
    if (!std::isfinite(v)) v = 0;
    QString t = QString::number(v, 'f', FDecimals);
    if (t.toDouble() == 0) t = QString::number(0.0, 'f', FDecimals);  // never "-0,00"
    return t.replace('.', separadorDecimal());
}

void TNumEdit::Reescreve(double v) {
    setText(TextoEdicao(v));
    if (hasFocus()) selectAll();
}

void TNumEdit::SetValue(double v) {
    Reescreve(v);
}

QString TNumEdit::DisplayText() const {
    const double v = Value();
    if (FShowSeparator) return QString::fromStdString(i18n::formatGrouped(v, FDecimals));
    return TextoEdicao(v);
}

bool TNumEdit::TudoSelecionado() const {
    return hasSelectedText() && selectedText() == text();
}

bool TNumEdit::ForaDaFaixa() const {
    if (FMinValue == 0 && FMaxValue == 0) return false;
    const long double v = Value();
    return v < FMinValue || v > FMaxValue;
}

void TNumEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    Reescreve(Value());
    selectAll();
    // The press that gave the focus would put the caret under the mouse: select it all after.
    selecionaNoClique_ = event->reason() == Qt::MouseFocusReason;
}

void TNumEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (selecionaNoClique_) selectAll();
    selecionaNoClique_ = false;
}

void TNumEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    selecionaNoClique_ = false;
    if (!ForaDaFaixa()) return;
    if (FOnOutOfRange)
        FOnOutOfRange(*this);
    else
        ui::beep();
    // The focus comes back once the change that took it away is over.
    QTimer::singleShot(0, this, [this] {
        setFocus(Qt::OtherFocusReason);
        selectAll();
    });
}

void TNumEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus()) return QLineEdit::paintEvent(event);
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    const QMargins m = textMargins();
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    r = r.adjusted(m.left() + 2, m.top(), -m.right() - 2, -m.bottom());
    p.setPen(isEnabled() ? palette().color(QPalette::Text) : QColor(Qt::gray));
    p.drawText(r, int(alinhamento(FAlignment) | Qt::AlignVCenter), DisplayText());
}

bool TNumEdit::FiltraCaractere(QChar c) {
    const QChar sep = separadorDecimal();
    // 1. Either separator key types the decimal separator of the moment.
    if (c == ',' || c == '.') c = sep;

    // 2. Only digits, the sign and the separator; nothing in front of a minus sign.
    const QString t = text();
    const int caret = cursorPosition();
    const bool aceito = (c.isDigit() && c.unicode() < 128) || c == '-' || c == sep;
    const bool antesDoSinal = t.startsWith('-') && caret == 0 && !hasSelectedText() && c != '-';
    if (!aceito || antesDoSinal || (c == sep && FDecimals == 0)) {
        ui::beep();
        return true;
    }

    // 3. The minus sign toggles the sign where the caret is; over a whole selection it is typed.
    if (c == '-') {
        if (TudoSelecionado()) return false;
        const double v = Value();
        if (v > 0) {
            setText("-" + t);
            setCursorPosition(caret + 1);
        } else if (v < 0 && t.startsWith('-')) {
            setText(t.mid(1));
            setCursorPosition(std::max(0, caret - 1));
        }
        return true;
    }

    const int posSep = t.indexOf(sep);
    // 4. A second separator only moves the caret behind the first; a new one keeps at most
    //    FDecimals digits after it.
    if (c == sep) {
        if (posSep >= 0 && !TudoSelecionado()) {
            setCursorPosition(posSep + 1);
            return true;
        }
        if (!hasSelectedText() && t.size() - caret > FDecimals) {
            setText(t.left(caret + FDecimals));
            setCursorPosition(caret);
        }
        return false;
    }

    // 5. Behind the separator with the decimals complete: make room by dropping the last digit,
    //    or refuse at the end of the text.
    if (posSep >= 0 && caret > posSep && !hasSelectedText() && t.size() - posSep - 1 >= FDecimals) {
        if (caret < t.size()) {
            setText(t.left(t.size() - 1));
            setCursorPosition(caret);
            return false;
        }
        ui::beep();
        return true;
    }
    return false;
}

void TNumEdit::keyPressEvent(QKeyEvent* event) {
    const bool controle = event->matches(QKeySequence::Copy) ||
                          event->matches(QKeySequence::Paste) ||
                          event->matches(QKeySequence::Cut) || event->key() == Qt::Key_Backspace;
    const QString t = event->text();
    if (controle || t.size() != 1 || !t[0].isPrint()) return QLineEdit::keyPressEvent(event);
    if (FiltraCaractere(t[0])) {
        event->accept();
        return;
    }
    // The separator key types the format's separator whichever of "," and "." was pressed.
    if (t[0] == ',' || t[0] == '.') {
        insert(QString(separadorDecimal()));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
