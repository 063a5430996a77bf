/*
 * Turns raw conveyor text into named fields and numbers, and rewrites two other inputs into that
 * same text. SeparaLeitura cuts a reading by position, and the Erro functions then judge the
 * resulting fields, returning an error text or an empty string. An Aplipack message is split by
 * SeparaMensagemAplipack and rebuilt by MontaLeituraAplipack in the layout SeparaLeitura expects,
 * while LeituraDosItensOPC assembles a reading from character codes. No state is kept between
 * calls.
 */
#include "station/leitura.h"

#include <QString>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "platform/i18n/text.h"
#include "station/erros.h"

namespace {

// Digits with at most one point: the only numbers a conveyor writes.
bool DecimalSimples(const std::string& t) {
    bool digito = false, ponto = false;
    for (char c : t) {
        if (c >= '0' && c <= '9')
            digito = true;
        else if (c == '.' && !ponto)
            ponto = true;
        else
            return false;
    }
    // An empty text or a lone "." gets through the loop, so a digit must have been seen; "5." and
    // ".5" both pass.
    return digito;
}

}  // namespace

std::string GramasAplipack(const std::string& quilos) {
    const std::string t = i18n::trim(quilos);
    if (t.empty()) return "";
    if (!DecimalSimples(t))
        throw db::ConversionError("'" + quilos + "' is not a valid floating point value");
    // Read digit by digit: neither the library's number format nor the C locale decides what
    // the point means.
    double kg = 0, escala = 0;
    for (char c : t) {
        if (c == '.') {
            // escala is also the flag for the decimal part: 0 until the point, then a tenth
            // smaller per digit, so "12.345" adds 0.3, 0.04 and 0.005 to 12.
            escala = 1;
            continue;
        }
        if (escala > 0) {
            escala /= 10;
            kg += (c - '0') * escala;
        } else {
            kg = kg * 10 + (c - '0');
        }
    }
    // Adding tenths and hundredths leaves binary remainders; rounding to a millionth of a gram
    // removes them before the text is made.
    return db::formatFloat(std::round(kg * 1000.0 * 1e6) / 1e6);
}

bool InteiroDoCampo(const std::string& campo, double& valor) {
    valor = 0;
    if (campo.empty()) return false;
    for (char c : campo) {
        if (c < '0' || c > '9') {
            valor = 0;
            return false;
        }
        valor = valor * 10 + (c - '0');
    }
    return std::isfinite(valor);
}

double InteiroObrigatorio(const std::string& campo) {
    double valor;
    if (!InteiroDoCampo(campo, valor))
        throw db::ConversionError("'" + campo + "' is not a valid integer value");
    return valor;
}

std::string NumeroDoCampo(const std::string& campo) {
    // Empty is tested first because InteiroObrigatorio throws on it. The trip through a number
    // drops the zeros: "000012345" becomes "12345".
    return campo.empty() ? "" : db::formatFloat(InteiroObrigatorio(campo));
}

bool GramasDoCampo(const std::string& campo, double& gramas) {
    gramas = 0;
    // With a comma as separator, "1234,5" gives 1234 + 5 * 0.1 = 1234.5, while "1.234" is refused.
    const char separador = i18n::numberFormat().decimalSeparator;
    bool digito = false, decimal = false;
    double escala = 1;
    for (char c : campo) {
        if (c >= '0' && c <= '9') {
            digito = true;
            if (decimal) {
                escala /= 10;
                gramas += (c - '0') * escala;
            } else {
                gramas = gramas * 10 + (c - '0');
            }
        } else if (c == separador && !decimal) {
            decimal = true;
        } else {
            gramas = 0;
            return false;
        }
    }
    if (!digito || !std::isfinite(gramas)) {
        gramas = 0;
        return false;
    }
    return true;
}

std::string CompletaZeros(const std::string& texto, int largura) {
    QString t = QString::fromStdString(texto);
    return t.size() >= largura ? texto : t.rightJustified(largura, '0').toStdString();
}

namespace {

// Characters pos..pos+len-1 of a text (positions from 1), counted as characters, not bytes.
std::string Copia(const QString& texto, int pos, int len = -1) {
    // QString counts from 0, hence the -1. A start past the end gives an empty text, and a len of
    // -1 takes everything to the end.
    return texto.mid(pos - 1, len).toStdString();
}

}  // namespace

CamposLeitura SeparaLeitura(const std::string& leitura) {
    const QString texto = QString::fromStdString(leitura);
    CamposLeitura c;
    c.codigoProduto = Copia(texto, 1, 9);
    c.numeroCaixa = Copia(texto, 10, 10);
    c.temperatura = Copia(texto, 20, 1);
    c.tipoLinha = Copia(texto, 21, 1);
    c.pecas = Copia(texto, 23, 2);
    c.peso = Copia(texto, 26);
    if (auto g = c.peso.find('g'); g != std::string::npos) c.peso.erase(g, 1);
    double gramas;
    // A malformed weight and a zero one both end as 0, so ErroPeso needs a single test and nothing
    // throws here.
    c.gramas = GramasDoCampo(c.peso, gramas) && gramas > 0 ? gramas : 0;
    return c;
}

std::string ErroProduto(const CamposLeitura& campos, std::string& codigoProduto) {
    codigoProduto = NumeroDoCampo(campos.codigoProduto);
    // Comparing with "0" is enough for a field of nothing but zeros, since NumeroDoCampo has
    // already reduced it.
    return codigoProduto.empty() || codigoProduto == "0" ? erros::ERROR_0001 : "";
}

std::string ErroSerial(const CamposLeitura& campos) {
    return campos.numeroCaixa.empty() || campos.numeroCaixa == "0000000000" ? erros::ERROR_0001
                                                                            : "";
}
std::string ErroPeso(const CamposLeitura& campos) {
    // A weight too small to record in kilograms is no weight either.
    return campos.gramas / 1000.0 > 0 ? "" : erros::ERROR_0002;
}

std::string ErroPecas(const CamposLeitura& campos, bool asuan) {
    // Trimming makes a field of two blanks count as missing.
    return asuan && (i18n::trim(campos.pecas).empty() || campos.pecas == "00") ? erros::ERROR_0010
                                                                               : "";
}

MensagemAplipack SeparaMensagemAplipack(const std::string& mensagem) {
    MensagemAplipack m;
    // Tested before any field is cut, because the conversions below could throw on such a message;
    // the other fields stay empty.
    if (mensagem.find("NO LEIDO") != std::string::npos) {
        m.erro = erros::ERROR_0023;
        return m;
    }
    const QString texto = QString::fromStdString(mensagem);
    m.identificador = Copia(texto, 3, 7);
    if (m.identificador.empty() || m.identificador == "000000") m.erro = erros::ERROR_0001;
    // The weight comes with a point and is read with the station's decimal comma.
    m.gramas = GramasAplipack(Copia(texto, 21, 5));
    // The first error stands: a missing identifier is not replaced by a missing weight. The weight
    // is converted in either case, so a malformed one still throws.
    if (m.erro.empty() && (m.gramas.empty() || m.gramas == "00000" || m.gramas == "000000"))
        m.erro = erros::ERROR_0002;
    // Padding blanks would make the conversion throw. A blank code sets no error here, but
    // MontaLeituraAplipack pads it to nine zeros, which ErroProduto refuses.
    m.codigoProduto = NumeroDoCampo(i18n::trim(Copia(texto, 11, 6)));
    m.pecas = Copia(texto, 17, 3);
    return m;
}

std::string MontaLeituraAplipack(const MensagemAplipack& m, const std::string& idPreEtiqueta) {
    // Product 123, id 4567, pieces "012" and 12345 g give "0000001230000004567R1012%12345g".
    // Padding never cuts, so an id over ten characters, or pieces not three long, would shift the
    // weight away from position 26.
    return CompletaZeros(m.codigoProduto, 9) + CompletaZeros(idPreEtiqueta, 10) + "R" + "1" +
           m.pecas + "%" + m.gramas + "g";
}

char CaractereDoItemOPC(const std::string& texto) {
    size_t inicio = texto.find_first_not_of(' ');
    if (inicio == std::string::npos)
        throw std::invalid_argument("'" + texto + "' is not an integer");
    int codigo = 0;
    const char* fim = texto.data() + texto.size();
    // from_chars skips no blanks itself, hence inicio. Requiring p to reach fim refuses trailing
    // text: " 65" gives 'A', "65 " throws.
    auto [p, ec] = std::from_chars(texto.data() + inicio, fim, codigo);
    if (ec != std::errc() || p != fim)
        throw std::invalid_argument("'" + texto + "' is not an integer");
    // A code outside a single byte is a corrupt item, not a character of the reading.
    if (codigo < 0 || codigo > 255)
        throw std::out_of_range("'" + texto + "' is not a character code");
    return static_cast<char>(codigo);
}

std::string LeituraDosItensOPC(const std::vector<std::string>& valores) {
    std::string leitura;
    // A skipped item leaves no gap: the characters after it move one position left in the reading.
    for (const std::string& valor : valores)
        if (!valor.empty()) leitura += CaractereDoItemOPC(valor);
    return leitura;
}
