// Numbers and dates in text, both ways: TextoParaReal, the library's float and grouped formats and
// its date-times. A number or date read back is the one written; a date is read field for field.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "peripherals/rotinas.h"
#include "platform/db/value.h"
#include "platform/i18n/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool ponto = data[0] & 1;
    const int casas = data[1] % 24;
    i18n::setNumberFormat(ponto ? i18n::NumberFormat{'.', ','} : i18n::NumberFormat{',', '.'});
    const std::string texto(reinterpret_cast<const char*>(data + 2), size - 2);

    const double real = TextoParaReal(texto, -7.25);
    KORAV_CHECK(!std::isnan(real));

    double v = 0;
    if (db::parseFloat(texto, v)) {
        KORAV_CHECK(!std::isnan(v));
        if (std::isfinite(v)) {
            // The shortest form reads back as a number that writes the same form again.
            const std::string forma = db::formatFloat(v);
            double lido = 0;
            KORAV_CHECK(db::parseFloat(forma, lido));
            KORAV_CHECK(db::formatFloat(lido) == forma);

            // Grouped: every digit of the number, separators aside.
            const std::string agrupado = i18n::formatGrouped(v, casas);
            std::string limpo;
            for (char c : agrupado) {
                if (c == '-' || c == i18n::numberFormat().thousandSeparator) continue;
                limpo += c == i18n::numberFormat().decimalSeparator ? '.' : c;
            }
            const int n = std::snprintf(nullptr, 0, "%.*f", casas, std::fabs(v));
            std::string esperado(size_t(n), '\0');
            std::snprintf(esperado.data(), esperado.size() + 1, "%.*f", casas, std::fabs(v));
            KORAV_CHECK(limpo == esperado);
        }
    }

    double dias = 0;
    if (db::parseDateTime(texto, dias)) {
        int d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
        const int lidos = std::sscanf(texto.c_str(), "%d/%d/%d %d:%d:%d", &d, &mo, &y, &h, &mi, &s);
        KORAV_CHECK(lidos >= 3);
        if (y < 100) y += 2000;
        int y2, mo2, d2, h2, mi2, s2, ms2;
        db::decodeDate(dias, y2, mo2, d2);
        db::decodeTime(dias, h2, mi2, s2, ms2);
        KORAV_CHECK(d2 == d && mo2 == mo && y2 == y);
        KORAV_CHECK(h2 == (lidos > 3 ? h : 0) && mi2 == (lidos > 4 ? mi : 0));
        KORAV_CHECK(s2 == (lidos > 5 ? s : 0) && ms2 == 0);
        double relido = 0;
        KORAV_CHECK(db::parseDateTime(db::formatDateTimeFull(dias), relido) && relido == dias);
    }
    return 0;
}
