/*
 * Makes a box number by drawing a sequence value and writing it in the picture configured for the
 * production line's company. GerarNumeroCaixa first reads the line's factory code, then the
 * company's settings, and only then takes the sequence value, so a failed settings lookup uses up
 * no number. FormataNumero does the writing, both for the number and for the optional factory code
 * suffix; it touches no database and depends only on its arguments and the library's number
 * format.
 */
#include "labels/numero_caixa.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "frame/funcoes.h"
#include "platform/db/query.h"
#include "platform/i18n/format.h"

// Works on the absolute value and adds the sign last, in front of any literal characters. A value
// wider than the picture is never cut: 12345 in "000" gives "12345".
std::string FormataNumero(const std::string& picture, double valor) {
    // Split the picture at its decimal point; digits of the integer part fill its placeholders
    // from the right, the overflow goes before the first placeholder.
    const size_t ponto = picture.find('.');
    const std::string inteira = picture.substr(0, ponto);
    const std::string decimal = ponto == std::string::npos ? "" : picture.substr(ponto + 1);
    // casas counts the decimal placeholders and so sets the rounding; zerosDecimais is the
    // position of the last "0" among them, up to which digits must stay. "0.0##" gives 3 and 1.
    int casas = 0, zerosDecimais = 0;
    for (char c : decimal)
        if (c == '0' || c == '#') {
            ++casas;
            if (c == '0') zerosDecimais = casas;
        }
    bool agrupa = inteira.find(',') != std::string::npos;
    // Counting starts at the first "0", and each "#" after it counts too: "#,##0" demands one
    // digit, "0###" four.
    int minimoInteiros = 0;
    bool contando = false;
    for (char c : inteira) {
        if (c == '0') contando = true;
        if (contando && (c == '0' || c == '#')) ++minimoInteiros;
    }
    char buf[64];
    // Rounding happens here, before the digits are split, so a carry reaches the integer part:
    // 9.996 with two places becomes "10.00".
    std::snprintf(buf, sizeof buf, "%.*f", casas, std::fabs(valor));
    std::string digitos(buf), fracao;
    if (auto p = digitos.find('.'); p != std::string::npos) {
        fracao = digitos.substr(p + 1);
        digitos.resize(p);
    }
    // Optional zeros go from the right: in "0.0##", 1.5 arrives as "500" and leaves as "5".
    while (int(fracao.size()) > zerosDecimais && !fracao.empty() && fracao.back() == '0')
        fracao.pop_back();
    // Without a "0" in the integer part a lone zero is dropped, so 0.5 in "#.##" starts at the
    // separator.
    if (digitos == "0" && minimoInteiros == 0) digitos.clear();
    while (int(digitos.size()) < minimoInteiros) digitos.insert(digitos.begin(), '0');

    const i18n::NumberFormat nf = i18n::numberFormat();
    // Literal characters of the integer part keep their place relative to the placeholders.
    std::string saida;
    int posicoes = 0;
    for (char c : inteira)
        if (c == '0' || c == '#') ++posicoes;
    // Positive means surplus digits, negative means placeholders to leave empty. For 12 in "#,##0"
    // it is 2 - 4 = -2: the first two "#" are skipped and the last two take "1" and "2".
    int extra = int(digitos.size()) - posicoes;
    size_t d = 0;
    bool primeiro = true;
    for (char c : inteira) {
        if (c == '0' || c == '#') {
            if (primeiro) {
                for (; extra > 0; --extra) saida += digitos[d++];
                primeiro = false;
            }
            if (extra < 0) {
                ++extra;  // a placeholder with no digit: "#" or a leading "0" already padded
                continue;
            }
            if (d < digitos.size()) saida += digitos[d++];
        } else if (c != ',') {
            saida += c;
        }
    }
    if (agrupa) {
        std::string agrupada;
        int n = 0;
        // Walks from the right and puts a separator after every third digit, but only between two
        // digits, so none ends up at the front or beside a literal: 1234567 becomes 1, 234, 567.
        for (size_t i = saida.size(); i-- > 0;) {
            agrupada.insert(agrupada.begin(), saida[i]);
            if (std::isdigit((unsigned char)saida[i]) && ++n % 3 == 0 && i > 0 &&
                std::isdigit((unsigned char)saida[i - 1]))
                agrupada.insert(agrupada.begin(), nf.thousandSeparator);
        }
        saida = agrupada;
    }
    if (!fracao.empty()) saida += nf.decimalSeparator + fracao;
    // A negative value that rounds to zero loses its sign: -0.004 in "0.00" is "0.00".
    bool zero = valor == 0 || saida.find_first_of("123456789") == std::string::npos;
    return (valor < 0 && !zero ? "-" : "") + saida;
}

std::string GerarNumeroCaixa(double idLinhaProducao, std::string& codigoFabricaCodBar,
                             const std::string& database) {
    // Has its own try so that an unreadable factory code does not stop the numbering; the caller's
    // old code may then become the suffix below.
    try {
        db::Query q(database);
        q.setSql(
            " select /*PRG #8214*/         lp.codigo_fabrica    from korav_pcp.linha_producao lp"
            "   where lp.id_linha_producao = :id_linha_producao ");
        q.param("id_linha_producao").setAsFloat(idLinhaProducao);
        q.open();
        codigoFabricaCodBar = q.fieldByName("codigo_fabrica").asString();
    } catch (const std::exception&) {
        // the factory code keeps its old value
    }
    try {
        db::Value empresa = BuscaCampo("KORAV_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA",
                                       "ID_LINHA_PRODUCAO", "", db::Value(idLinhaProducao));
        std::string formato;
        int imprimeEmpresa = 0;
        if (!empresa.isNullOrEmpty()) {
            db::Query p(database);
            p.setSql(
                " select /*PRG #8214*/ p.*,         e.sif,         p.imprime_empresa"
                "    from korav_pcp.parametro_numero_etiqueta p,         korav_fis.empresa e"
                "   where p.codigo_empresa = e.codigo_empresa"
                "      and e.codigo_empresa = :codigo_empresa ");
            p.param("codigo_empresa").setAsFloat(empresa.toDouble());
            p.open();
            // Without a settings row the picture stays empty and the suffix off, just as for a
            // line without a company; 123 then becomes "00000123".
            if (!p.isEmpty()) {
                formato = p.fieldByName("formato_numero_caixa").asString();
                imprimeEmpresa = p.fieldByName("imprime_empresa").asInteger();
            }
        }
        double valor = ProximoSequencial("KORAV_PCP.SQ_NUMERO_CAIXA");
        std::string numero = FormataNumero(formato.empty() ? "00000000" : formato, valor);
        // The suffix follows without a separator and has at least three digits: code 7 turns
        // "00000123" into "00000123007".
        if (imprimeEmpresa == 1)
            numero += FormataNumero("000", db::Value(codigoFabricaCodBar).toDouble());
        return numero;
    } catch (const std::exception&) {
        return "";
    }
}
