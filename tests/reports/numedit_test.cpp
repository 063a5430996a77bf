/*
 * Drives a TNumEdit with real key presses, clicks and focus changes in a shown window, then
 * compares its text, caret, value, drawing and the number of beeps. The fixture puts a plain line
 * edit beside it, because much of the behaviour hangs on focus: entering selects the whole number
 * and leaving checks the range. The number format belongs to the process, so it is set before each
 * test and put back after it.
 */
#include "reports/numedit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/i18n/format.h"
#include "platform/ui/sound.h"

namespace {

// The edit in a window with a second control to take the focus away.
class NumEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Decimal separator first, thousands separator second: 1234.5 is typed as "1234,50" and
        // drawn as "1.234,50".
        i18n::setNumberFormat({',', '.'});
        auto* layout = new QVBoxLayout(&janela);
        edit = new TNumEdit(&janela);
        outro = new QLineEdit(&janela);
        layout->addWidget(edit);
        layout->addWidget(outro);
        janela.show();
        janela.activateWindow();
        // Only a widget in the active window can hold the keyboard focus, so every hasFocus()
        // check depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
        // The focus starts outside the edit, which makes the first foca() a real entry that
        // selects the text.
        outro->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override { i18n::setNumberFormat({',', '.'}); }
    void foca() {
        edit->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
    }
    QWidget janela;
    // Both controls are children of janela, which deletes them. Each test gets a new fixture
    // object, so decimals and ranges set in one do not reach the next.
    TNumEdit* edit;
    QLineEdit* outro;
};

// One row of the key filter table. With texto null the value is set from outside and the focus
// selects it, so the first key replaces it; otherwise the text is set after the focus and the
// caret stands at a given place with no selection.
struct Caso {
    const char* nome;
    int decimais;
    const char* texto;  // nullptr: the value after the focus came in (all selected)
    double valor;       // with texto nullptr
    int caret;          // with texto
    const char* teclas;
    const char* esperado;
    int bipes;
    int caretDepois;  // -1: not checked
};

TEST_F(NumEditTest, KeyFilter) {
    // Two rows traced: "1,2345" with 2 decimals takes "1,23" and refuses 4 and 5, hence 2 beeps
    // and caret 4. In "12,50" with the caret at 3, a 9 goes in there and the final 0 drops out,
    // giving "12,95" and caret 4.
    const Caso casos[] = {
        {"page box: typing 5 then 0 over the selection", 0, nullptr, 1, 0, "50", "50", 0, 2},
        {"no decimal separator with 0 decimals", 0, "50", 0, 2, ",", "50", 1, 2},
        {"third decimal refused at the end", 2, nullptr, 0, 0, "1,2345", "1,23", 2, 4},
        {"minus toggles a positive number", 2, "12,50", 0, 5, "-", "-12,50", 0, 6},
        {"minus toggles a negative number", 2, "-12,50", 0, 6, "-", "12,50", 0, 5},
        {"minus twice gives the number back", 2, "12,50", 0, 2, "--", "12,50", 0, 2},
        {"minus leaves zero alone", 2, "0,00", 0, 4, "-", "0,00", 0, 4},
        {"minus over the whole selection is typed", 2, nullptr, 7, 0, "-3", "-3", 0, 2},
        {"letters and other signs are refused", 2, "12", 0, 2, "a+ ", "12", 3, 2},
        {"nothing in front of the minus sign", 2, "-12,50", 0, 0, "5,", "-12,50", 2, 0},
        {"but a minus there toggles it", 2, "-12,50", 0, 0, "-", "12,50", 0, 0},
        {"the point types the format's separator", 2, "12", 0, 2, ".5", "12,5", 0, 4},
        {"a second separator jumps behind the first", 2, "12,50", 0, 1, ",", "12,50", 0, 3},
        {"inside complete decimals the last digit makes room", 2, "12,50", 0, 3, "9", "12,95", 0,
         4},
        {"a new separator cuts the digits beyond the decimals", 2, "1234", 0, 1, ",", "1,23", 0, 2},
        {"backspace is never refused", 2, "1,23", 0, 4, "\b\b", "1,", 0, 2},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Set before the text, because changing the decimals rewrites the number in the edit. The
        // rows share one edit, so each sets its own.
        edit->SetDecimals(uint8_t(c.decimais));
        if (c.texto) {
            foca();
            edit->setText(QString::fromUtf8(c.texto));
            // Placing the caret also drops any selection; otherwise the first key would replace
            // the whole text.
            edit->setCursorPosition(c.caret);
        } else {
            outro->setFocus();
            edit->SetValue(c.valor);
            foca();
            ASSERT_EQ(edit->selectedText(), edit->text()) << "the focus selects it all";
        }
        // The beep count runs on through the process, so only the difference belongs to this row.
        const int antes = ui::beepCount();
        for (const char* k = c.teclas; *k; ++k) {
            if (*k == '\b') {
                QTest::keyClick(edit, Qt::Key_Backspace);
            } else {
                QTest::keyClick(edit, *k);
            }
        }
        EXPECT_EQ(edit->text().toStdString(), c.esperado);
        EXPECT_EQ(ui::beepCount() - antes, c.bipes);
        if (c.caretDepois >= 0) {
            EXPECT_EQ(edit->cursorPosition(), c.caretDepois);
        }
        // Leaves the edit so that the next row enters it afresh.
        outro->setFocus();
        QApplication::processEvents();
    }
}

// setText goes past the key filter, so the parser meets text that could not be typed: "12,3,4"
// reads as 12.34 because the second comma is skipped, "abc7" as 7, and an empty text or a lone
// minus as 0.
TEST_F(NumEditTest, TextToValueAndBack) {
    struct {
        const char* texto;
        double valor;
    } casos[] = {{"1.234,56", 1234.56}, {"-12,50", -12.5}, {"-0,00", 0}, {"", 0},
                 {"12,3,4", 12.34},     {"abc7", 7},       {"-", 0}};
    for (const auto& c : casos) {
        edit->setText(QString::fromUtf8(c.texto));
        EXPECT_DOUBLE_EQ(edit->Value(), c.valor) << c.texto;
    }
    // The edit still holds "-". EXPECT_DOUBLE_EQ takes -0.0 and 0 as equal, so the sign needs its
    // own check.
    EXPECT_FALSE(std::signbit(edit->Value()));

    edit->SetDecimals(2);
    edit->SetValue(1234.5);
    EXPECT_EQ(edit->text(), "1234,50") << "typed form: no thousands separator";
    EXPECT_EQ(edit->DisplayText(), "1.234,50") << "drawn form with separators";
    edit->SetShowSeparator(false);
    EXPECT_EQ(edit->DisplayText(), "1234,50");
    // Going from 2 decimals to none rounds the half in 1234,50 up to 1235.
    edit->SetDecimals(0);
    EXPECT_EQ(edit->text(), "1235") << "fewer decimals rewrite the number";
    // Rounds to zero with no decimals, and zero is written without a minus sign.
    edit->SetValue(-0.001);
    EXPECT_EQ(edit->text(), "0");

    i18n::setNumberFormat({'.', ','});  // the weighing's format
    edit->SetDecimals(1);
    edit->SetValue(2.5);
    EXPECT_EQ(edit->text(), "2.5");
    EXPECT_DOUBLE_EQ(edit->Value(), 2.5);
}

TEST_F(NumEditTest, FocusAndClickSelectItAllAndSetValueKeepsTheSelection) {
    edit->SetValue(42);
    foca();
    EXPECT_EQ(edit->selectedText(), edit->text());
    edit->SetValue(7);
    // The two decimals are the edit's default: this test sets none.
    EXPECT_EQ(edit->selectedText(), "7,00");

    outro->setFocus();
    QApplication::processEvents();
    QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), edit->text()) << "a click into the unfocused edit";
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, edit->height() / 2));
    EXPECT_TRUE(edit->selectedText().isEmpty()) << "a second click places the caret";
}

TEST_F(NumEditTest, LeavingOutsideTheRangeBeepsOrFiresItsEventAndKeepsTheFocus) {
    edit->SetDecimals(0);
    edit->SetMinValue(1);
    edit->SetMaxValue(10);
    foca();
    // Typed over the selection, and one above the maximum of 10.
    QTest::keyClicks(edit, "11");
    int bipes = ui::beepCount();
    outro->setFocus();
    QApplication::processEvents();
    // A second pass runs whatever the first one queued, so the focus is checked once it has
    // settled.
    QApplication::processEvents();
    EXPECT_EQ(ui::beepCount() - bipes, 1);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->selectedText(), "11");

    int eventos = 0;
    edit->SetOnOutOfRange([&](TNumEdit& e) {
        ++eventos;
        EXPECT_EQ(&e, edit);
    });
    bipes = ui::beepCount();
    // The edit still holds 11, so leaving it breaks the range again, now with a handler installed.
    outro->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(eventos, 1);
    EXPECT_EQ(ui::beepCount(), bipes) << "the event instead of the beep";
    EXPECT_TRUE(edit->hasFocus());

    // The returned focus selected the 11, so this replaces it. 10 equals the maximum, which shows
    // the limit is inclusive.
    QTest::keyClicks(edit, "10");
    outro->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(eventos, 1);
    EXPECT_TRUE(outro->hasFocus()) << "inside the range the focus goes";

    edit->SetMinValue(0);
    edit->SetMaxValue(0);  // no range
    edit->SetValue(-500);
    foca();
    outro->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(outro->hasFocus());
}

TEST_F(NumEditTest, DrawsFormattedAlignedAndGreyWhenDisabled) {
    edit->SetDecimals(2);
    edit->SetValue(98765.4);
    edit->resize(200, edit->height());
    // Finds where the text starts: the first column with a pixel darker than grey 160 in a band of
    // 9 rows around the middle, or -1 if there is none. Four columns on either side are skipped to
    // keep the frame out.
    auto primeiraColunaEscura = [&] {
        const QImage img = edit->grab().toImage();
        const int y = img.height() / 2;
        for (int x = 4; x < img.width() - 4; ++x)
            for (int dy = -4; dy <= 4; ++dy)
                if (qGray(img.pixel(x, y + dy)) < 160) return x;
        return -1;
    };
    edit->SetAlignment(TNumEdit::TAlignment::Left);
    const int esquerda = primeiraColunaEscura();
    edit->SetAlignment(TNumEdit::TAlignment::Right);
    const int direita = primeiraColunaEscura();
    edit->SetAlignment(TNumEdit::TAlignment::Center);
    const int centro = primeiraColunaEscura();
    ASSERT_GE(esquerda, 0);
    EXPECT_LT(esquerda, centro);
    EXPECT_LT(centro, direita);

    edit->setEnabled(false);
    const QImage cinza = edit->grab().toImage();
    // Starts at white and falls to the darkest grey on the middle row; black text would bring it
    // near 0.
    int maisEscuro = 255;
    for (int x = 0; x < cinza.width(); ++x)
        maisEscuro = std::min(maisEscuro, qGray(cinza.pixel(x, cinza.height() / 2)));
    EXPECT_GT(maisEscuro, 60) << "no black text when disabled";
}

}  // namespace
