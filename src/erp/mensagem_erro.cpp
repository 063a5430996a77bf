/*
 * Turns a database error text into a Portuguese sentence for the user. A text holding an ORA- code
 * is translated by that code, and any other text is searched for the fixed phrases of the SQLite
 * engine. Both paths draw on the same sentence tables, so a duplicate key reads the same whichever
 * engine reported it. Where the text names a constraint, table or column, the name is usually
 * appended in parentheses. A text that nothing recognises is returned as it came.
 */
#include "erp/mensagem_erro.h"

#include <cctype>
#include <map>

#include "erp/sqlite_util.h"

namespace erp::detail {
namespace {

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// accented bytes can be where char is signed.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// " (detail)." or "." when there is no detail.
std::string fecha(const std::string& frase, const std::string& detalhe) {
    return detalhe.empty() ? frase + "." : frase + " (" + detalhe + ").";
}

// The text between the first "(" after pos and its ")", quotes removed: the constraint or column
// Oracle names in its message.
std::string entreParenteses(const std::string& texto, size_t pos) {
    // A missing "(" or ")" gives an empty detail, which fecha then leaves out. From "unique
    // constraint (KORAV.PK_A) violated" the result is KORAV.PK_A.
    size_t a = texto.find('(', pos);
    if (a == std::string::npos) return "";
    size_t b = texto.find(')', a);
    if (b == std::string::npos) return "";
    std::string d;
    for (char c : texto.substr(a + 1, b - a - 1))
        if (c != '"') d += c;
    return trim(d);
}

// The rest of the line after a marker such as "no such table: ", each embedded name in Oracle
// form.
std::string nomesApos(const std::string& texto, size_t pos) {
    std::string resto = texto.substr(pos);
    size_t fim = resto.find_first_of("\r\n");
    if (fim != std::string::npos) resto = resto.substr(0, fim);
    resto = trim(resto);
    // Runs of name characters are collected in nome and converted one at a time, while separators
    // are copied through, so a list such as "t.a, t.b" keeps its comma. "." counts as a name
    // character, so table and column reach oracleName together.
    std::string out, nome;
    auto fechaNome = [&] {
        if (!nome.empty()) out += oracleName(nome);
        nome.clear();
    };
    for (char c : resto) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
            c == '#') {
            nome += c;
        } else {
            fechaNome();
            out += c;
        }
    }
    // The last name has no separator after it, so it is flushed here.
    fechaNome();
    return out;
}

// Sentences that may take a detail, stored without the final period because fecha adds it.
// traduzEngine looks codes up here with at(), which throws for a missing key, so a code named in
// its rules must stay in this table.
const std::map<std::string, std::string>& frasesOracle() {
    static const std::map<std::string, std::string> frases = {
        {"00001", "Registro já cadastrado: já existe um registro com esta chave"},
        {"02291", "Registro relacionado não encontrado: o código informado não está cadastrado"},
        {"02292",
         "O registro não pode ser excluído ou alterado: existem registros que dependem dele"},
        {"01400", "Campo obrigatório não informado"},
        {"02289", "Sequência não encontrada no banco de dados"},
        {"00942", "Tabela ou visão não encontrada no banco de dados"},
        {"00904", "Campo inexistente ou inválido"},
        {"02290", "Valor não permitido para o campo"},
        {"12899", "Valor maior que o tamanho permitido para o campo"},
    };
    return frases;
}

// Complete sentences, period included, returned as they are with no detail. traduzEngine also
// relies on the entry 00054 for a locked database.
const std::map<std::string, std::string>& mensagensOracle() {
    static const std::map<std::string, std::string> mensagens = {
        {"01722", "Número inválido."},
        {"01858", "Data inválida ou fora do formato dd/mm/aaaa."},
        {"01861", "Data inválida ou fora do formato dd/mm/aaaa."},
        {"01843", "Data inválida ou fora do formato dd/mm/aaaa."},
        {"01847", "Data inválida ou fora do formato dd/mm/aaaa."},
        {"01839", "Data inválida ou fora do formato dd/mm/aaaa."},
        {"01476", "Divisão por zero."},
        {"01403", "Registro não encontrado."},
        {"00054", "Registro em uso por outro usuário. Aguarde e tente novamente."},
        {"01017", "Usuário ou senha do banco de dados inválidos."},
        {"01979", "Senha da função de aplicação inválida. Verifique a configuração da estação."},
        {"01919", "Função de aplicação inexistente no banco de dados."},
        {"03113", "Conexão com o banco de dados perdida. Entre novamente no sistema."},
        {"03114", "Conexão com o banco de dados perdida. Entre novamente no sistema."},
        {"03135", "Conexão com o banco de dados perdida. Entre novamente no sistema."},
        {"12541", "Servidor de banco de dados não encontrado. Verifique a rede."},
        {"12170", "Servidor de banco de dados não respondeu. Verifique a rede."},
    };
    return mensagens;
}

// Position of the first "ORA-nnnnn" in the text, or npos.
size_t primeiroOra(const std::string& texto) {
    // An "ORA-" not followed by five digits is passed over and the search goes on. Once fewer than
    // nine characters remain, no later match could fit either, so the loop stops.
    for (size_t p = texto.find("ORA-"); p != std::string::npos; p = texto.find("ORA-", p + 1)) {
        if (p + 9 > texto.size()) break;
        bool digitos = true;
        for (size_t i = p + 4; i < p + 9; ++i)
            digitos = digitos && std::isdigit(static_cast<unsigned char>(texto[i]));
        if (digitos) return p;
    }
    return std::string::npos;
}

// p must be the position of an "ORA-" with its five digits, as primeiroOra returns it; the code is
// then the five characters from p + 4.
std::string traduzOracle(const std::string& texto, size_t p) {
    const std::string codigo = texto.substr(p + 4, 5);
    // The ERP's own application errors: its message is the text after the code, up to the next
    // line or the next ORA- of the call stack.
    if (codigo[0] == '2' && codigo[1] == '0') {
        size_t inicio = p + 9;
        if (inicio < texto.size() && texto[inicio] == ':') ++inicio;
        size_t fim = texto.find_first_of("\r\n", inicio);
        // The message ends at the line break or at the next "ORA-", whichever comes first.
        // "ORA-20001: Lote fechado" followed by a line with ORA-06512 gives "Lote fechado".
        size_t proximo = texto.find("ORA-", inicio);
        if (proximo != std::string::npos && (fim == std::string::npos || proximo < fim))
            fim = proximo;
        std::string msg = trim(texto.substr(inicio, fim == std::string::npos ? fim : fim - inicio));
        // A code with no message of its own returns the whole text, so the user does not get an
        // empty error.
        return msg.empty() ? texto : msg;
    }
    auto frase = frasesOracle().find(codigo);
    if (frase != frasesOracle().end()) {
        std::string detalhe;
        if (codigo == "00904") {
            // ORA-00904: "COLUNA": invalid identifier
            size_t a = texto.find('"', p);
            // When no opening quote was found, a is npos and a + 1 would wrap to 0, searching from
            // the start of the text; passing npos on avoids that.
            size_t b = a == std::string::npos ? a : texto.find('"', a + 1);
            if (b != std::string::npos) detalhe = texto.substr(a + 1, b - a - 1);
        } else if (codigo != "02289" && codigo != "00942") {
            // The detail is whatever the first parentheses after the code hold. For 12899 Oracle
            // puts the sizes there, so it reads like "actual: 12, maximum: 10".
            detalhe = entreParenteses(texto, p);
        }
        return fecha(frase->second, detalhe);
    }
    auto mensagem = mensagensOracle().find(codigo);
    if (mensagem != mensagensOracle().end()) return mensagem->second;
    return texto;
}

// The SQLite counterpart of traduzOracle. The phrases are matched anywhere in the text, so a
// prefix put before the engine's message does no harm.
std::string traduzEngine(const std::string& texto) {
    struct Regra {
        const char* marcador;
        const char* codigo;  // the Oracle code whose sentence applies, the name list follows
    };
    static const Regra regras[] = {
        {"UNIQUE constraint failed: ", "00001"}, {"NOT NULL constraint failed: ", "01400"},
        {"CHECK constraint failed: ", "02290"},  {"no such table: ", "00942"},
        {"no such column: ", "00904"},
    };
    // The first rule whose marker occurs wins. "NOT NULL constraint failed: " followed by a column
    // gives the sentence of 01400 with that column in parentheses.
    for (const Regra& r : regras) {
        size_t p = texto.find(r.marcador);
        if (p != std::string::npos) {
            const std::string detalhe = nomesApos(texto, p + std::string(r.marcador).size());
            return fecha(frasesOracle().at(r.codigo), detalhe);
        }
    }
    if (size_t p = texto.find("no such function: "); p != std::string::npos)
        return fecha("Rotina não encontrada no banco de dados",
                     nomesApos(texto, p + std::string("no such function: ").size()));
    // SQLite does not say which key failed or in which direction, so this sentence covers both a
    // missing parent and remaining dependents.
    if (texto.find("FOREIGN KEY constraint failed") != std::string::npos)
        return "Violação de integridade: registro relacionado inexistente ou com registros "
               "dependentes.";
    // Both lock messages are reported like Oracle's busy row, asking the user to wait and try
    // again.
    if (texto.find("database is locked") != std::string::npos ||
        texto.find("database table is locked") != std::string::npos)
        return mensagensOracle().at("00054");
    if (texto.find("attempt to write a readonly database") != std::string::npos)
        return "O banco de dados está aberto somente para leitura.";
    if (texto.find("unable to open database file") != std::string::npos ||
        texto.find("disk I/O error") != std::string::npos)
        return "Não foi possível acessar o arquivo do banco de dados.";
    return texto;
}

}  // namespace

// An ORA- code takes precedence over engine phrases in the same text, and in a stack of several
// codes the first one decides.
std::string mensagemErro(const std::string& texto) {
    size_t p = primeiroOra(texto);
    if (p != std::string::npos) return traduzOracle(texto, p);
    return traduzEngine(texto);
}

}  // namespace erp::detail
