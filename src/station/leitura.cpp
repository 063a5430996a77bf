#include "station/leitura.h"

#include <cmath>

#include "platform/db/value.h"
#include "platform/i18n/format.h"
#include "platform/i18n/text.h"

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
    return campo.empty() ? "" : db::formatFloat(InteiroObrigatorio(campo));
}

bool GramasDoCampo(const std::string& campo, double& gramas) {
    gramas = 0;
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
