#pragma once
// The statements written in the source: every run of adjacent string literals (joined as the
// compiler joins them, escapes decoded) whose text begins with a statement's first word, found in
// the C++ files under a folder. A run joined to other text with "+" is a part of a statement built
// at run time, and says so. Comments, character literals and raw strings are read over.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace support {

struct SqlNaFonte {
    std::string arquivo;  // relative to the folder searched
    int linha = 0;
    std::string texto;
    bool montado = false;  // joined with "+" to text made at run time
};

namespace detail {

inline bool ComecaComando(const std::string& texto) {
    size_t i = 0;
    while (i < texto.size()) {
        while (i < texto.size() && std::isspace((unsigned char)texto[i])) ++i;
        if (texto.compare(i, 2, "/*") == 0) {  // a leading comment (/*PRG #8214*/)
            const size_t fim = texto.find("*/", i + 2);
            if (fim == std::string::npos) return false;
            i = fim + 2;
            continue;
        }
        break;
    }
    size_t j = i;
    while (j < texto.size() && std::isalpha((unsigned char)texto[j])) ++j;
    std::string palavra;
    for (size_t k = i; k < j; ++k) palavra += char(std::tolower((unsigned char)texto[k]));
    const bool fimDePalavra = j >= texto.size() || !std::isalnum((unsigned char)texto[j]);
    if (!fimDePalavra) return false;
    for (const char* c : {"select", "insert", "update", "delete", "begin", "with", "merge"})
        if (palavra == c) return true;
    // SET ROLE, never a caption that happens to begin with "Set".
    if (palavra == "set") {
        std::string resto;
        for (size_t k = j; k < texto.size() && resto.size() < 5; ++k)
            if (!std::isspace((unsigned char)texto[k]))
                resto += char(std::toupper((unsigned char)texto[k]));
        return resto.rfind("ROLE", 0) == 0;
    }
    return false;
}

// One literal's text from its opening quote; pos ends after the closing quote.
inline std::string Literal(const std::string& f, size_t& pos) {
    std::string out;
    ++pos;
    while (pos < f.size() && f[pos] != '"') {
        char c = f[pos++];
        if (c != '\\' || pos >= f.size()) {
            out += c;
            continue;
        }
        const char e = f[pos++];
        switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case 'x': {
                int v = 0, n = 0;
                while (pos < f.size() && n < 2 && std::isxdigit((unsigned char)f[pos])) {
                    v = v * 16 + (std::isdigit((unsigned char)f[pos])
                                      ? f[pos] - '0'
                                      : std::tolower((unsigned char)f[pos]) - 'a' + 10);
                    ++pos;
                    ++n;
                }
                out += char(v);
                break;
            }
            default: out += e;
        }
    }
    ++pos;
    return out;
}

}  // namespace detail

// The file as tokens: runs of adjacent literals (joined), names, and single characters.
struct Token {
    enum Tipo { Literal, Nome, Sinal } tipo;
    std::string texto;
    int linha;
};

inline std::vector<Token> Tokens(const std::string& f) {
    std::vector<Token> out;
    size_t i = 0;
    int linha = 1;
    auto avanca = [&](size_t ate) {
        for (; i < ate && i < f.size(); ++i)
            if (f[i] == '\n') ++linha;
    };
    auto brancos = [&] {
        while (i < f.size()) {
            if (std::isspace((unsigned char)f[i])) {
                avanca(i + 1);
            } else if (f.compare(i, 2, "//") == 0) {
                const size_t fim = f.find('\n', i);
                avanca(fim == std::string::npos ? f.size() : fim);
            } else if (f.compare(i, 2, "/*") == 0) {
                const size_t fim = f.find("*/", i + 2);
                avanca(fim == std::string::npos ? f.size() : fim + 2);
            } else if (f[i] == '#') {  // a preprocessor line
                const size_t fim = f.find('\n', i);
                avanca(fim == std::string::npos ? f.size() : fim);
            } else {
                break;
            }
        }
    };
    while (true) {
        brancos();
        if (i >= f.size()) break;
        const char c = f[i];
        const int aqui = linha;
        if (c == 'R' && f.compare(i, 2, "R\"") == 0) {  // a raw string: read over it
            const size_t abre = f.find('(', i);
            const std::string fecho = ")" + f.substr(i + 2, abre - i - 2) + "\"";
            const size_t fim = f.find(fecho, abre);
            avanca(fim == std::string::npos ? f.size() : fim + fecho.size());
            out.push_back({Token::Sinal, "R", aqui});
        } else if (c == '\'') {
            size_t j = i + 1;
            while (j < f.size() && f[j] != '\'') j += f[j] == '\\' ? 2 : 1;
            avanca(j + 1);
            out.push_back({Token::Sinal, "'", aqui});
        } else if (c == '"') {
            std::string texto;
            while (i < f.size() && f[i] == '"') {
                size_t j = i;
                texto += detail::Literal(f, j);
                avanca(j);
                brancos();
            }
            out.push_back({Token::Literal, texto, aqui});
        } else if (std::isalnum((unsigned char)c) || c == '_') {
            size_t j = i;
            while (j < f.size() && (std::isalnum((unsigned char)f[j]) || f[j] == '_')) ++j;
            out.push_back({Token::Nome, f.substr(i, j - i), aqui});
            avanca(j);
        } else {
            out.push_back({Token::Sinal, std::string(1, c), aqui});
            avanca(i + 1);
        }
    }
    return out;
}

inline std::vector<SqlNaFonte> SqlDoArquivo(const std::string& conteudo, const std::string& nome) {
    const std::vector<Token> t = Tokens(conteudo);
    std::vector<SqlNaFonte> achados;
    auto sinal = [&](size_t k, const char* s) {
        return k < t.size() && t[k].tipo == Token::Sinal && t[k].texto == s;
    };
    // A statement written line by line: q.addSql("..."); q.addSql(...); ... Returns the index
    // after the last call, and the lines joined as the query joins them.
    auto linhas = [&](size_t k, SqlNaFonte& s) {
        // k is at "addSql"
        while (k < t.size() && t[k].tipo == Token::Nome && t[k].texto == "addSql" &&
               sinal(k + 1, "(")) {
            size_t fim = k + 2;
            int nivel = 1;
            while (fim < t.size() && nivel > 0) {
                if (sinal(fim, "(")) ++nivel;
                if (sinal(fim, ")")) --nivel;
                ++fim;
            }
            if (fim - k == 4 && t[k + 2].tipo == Token::Literal) {
                s.texto += t[k + 2].texto + "\n";
            } else {
                s.montado = true;
                if (t[k + 2].tipo == Token::Literal) s.texto += t[k + 2].texto;
            }
            // The next call on the same query: ; name . addSql
            if (sinal(fim, ";") && fim + 3 < t.size() && t[fim + 1].tipo == Token::Nome &&
                sinal(fim + 2, ".") && t[fim + 3].texto == "addSql")
                k = fim + 3;
            else
                return fim;
        }
        return k;
    };
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].tipo == Token::Nome && t[k].texto == "addSql" && sinal(k + 1, "(")) {
            SqlNaFonte s;
            s.arquivo = nome;
            s.linha = t[k].linha;
            const size_t fim = linhas(k, s);
            if (detail::ComecaComando(s.texto)) achados.push_back(std::move(s));
            k = fim > k ? fim - 1 : k;
            continue;
        }
        if (t[k].tipo != Token::Literal) continue;
        SqlNaFonte s;
        s.arquivo = nome;
        s.linha = t[k].linha;
        s.texto = t[k].texto;
        s.montado = sinal(k - 1, "+") || sinal(k + 1, "+");
        // A statement as an array of its lines: { "Begin", " UPDATE ...", "End;" }
        if (sinal(k - 1, "{") && sinal(k + 1, ",") && detail::ComecaComando(s.texto)) {
            s.texto += "\n";
            size_t j = k + 2;
            while (j < t.size() && t[j].tipo == Token::Literal) {
                s.texto += t[j].texto + "\n";
                if (!sinal(j + 1, ",")) break;
                j += 2;
            }
            k = j;
        }
        // Joined with "+", or the first word alone ("SELECT " and the rest added with +=).
        size_t depois = k + 1;  // std::string("...") + resto
        while (sinal(depois, ")")) ++depois;
        s.montado = s.montado || sinal(k - 1, "+") || sinal(depois, "+") ||
                    s.texto.find_first_not_of(" \t\r\n", s.texto.find_first_of(" \t\r\n",
                        s.texto.find_first_not_of(" \t\r\n"))) == std::string::npos;
        if (detail::ComecaComando(s.texto)) achados.push_back(std::move(s));
    }
    return achados;
}

// Every statement in the .cpp and .h files under pasta, in the order of their files' names.
inline std::vector<SqlNaFonte> SqlDaFonte(const std::filesystem::path& pasta) {
    std::vector<std::filesystem::path> arquivos;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) arquivos.push_back(e.path());
    }
    std::sort(arquivos.begin(), arquivos.end());
    std::vector<SqlNaFonte> todos;
    for (const auto& a : arquivos) {
        std::ifstream in(a);
        std::stringstream ss;
        ss << in.rdbuf();
        for (SqlNaFonte& s :
             SqlDoArquivo(ss.str(), std::filesystem::relative(a, pasta).generic_string()))
            todos.push_back(std::move(s));
    }
    return todos;
}

}  // namespace support
