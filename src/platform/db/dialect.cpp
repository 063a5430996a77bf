// Translation of the ERP's Oracle statements into what the embedded engine runs. Everything works
// on tokens: a tokenizer first, then a pass that maps names and words, then a pass over the
// parenthesis tree that rewrites operators whose meaning differs (||, /) and ORDER BY.
#include "platform/db/dialect.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/db/value.h"

namespace db::dialect {
namespace {

// Only Word tokens are compared as keywords. A name written in double quotes becomes Quoted, so
// "ORDER" in quotes is never mistaken for the clause.
enum class Tk { Word, Quoted, String, Number, Param, Op };

// The field up is filled by makeWord alone and stays empty on other kinds, which is why isWord
// tests the kind as well. plainWord empties it again on purpose, to hide a finished word from
// later rewrites.
struct Token {
    Tk kind = Tk::Op;
    std::string text;  // Word/Number/Op as written; Quoted/String: the content; Param: upper name
    std::string up;    // Word: upper case
};

// Throws and never returns, so callers can end a branch with it and return nothing themselves. The
// prefix marks the message as a refusal by this translator and not an answer of the engine.
[[noreturn]] void fail(const std::string& what) {
    throw Error("Oracle dialect: " + what);
}

// Meant for syntax the embedded engine might well run: refusing it here keeps a statement from
// working on the file and then failing on an Oracle server.
[[noreturn]] void notOracle(const std::string& what) {
    fail(what + " is not Oracle syntax");
}

// Works byte by byte. The cast to unsigned char is required, because toupper on a negative char is
// undefined and UTF-8 text holds bytes of 0x80 and above.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Bytes from 0x80 up count as letters, so a name with accented letters in UTF-8 stays one word
// instead of failing as an unexpected character.
bool identStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c >= 0x80;
}
// Also used to read parameter names and the words of SET ROLE. Since digits are accepted, ":1" is
// a parameter named 1.
bool identChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80;
}

// The upper-case copy has to be taken before text is moved into the token; the other order would
// read a moved-from string.
Token makeWord(std::string text) {
    Token t;
    t.kind = Tk::Word;
    t.up = upper(text);
    t.text = std::move(text);
    return t;
}

Token makeOp(std::string text) {
    Token t;
    t.kind = Tk::Op;
    t.text = std::move(text);
    return t;
}

// Takes the content without its outer quotes and with doubled quotes already reduced to one.
// Writer::quote doubles them again on output, so content must never be passed in escaped form.
Token makeString(std::string content) {
    Token t;
    t.kind = Tk::String;
    t.text = std::move(content);
    return t;
}

// The name is kept exactly as written, since case matters in a quoted name. As with strings, the
// quotes themselves are not part of the content.
Token makeQuoted(std::string content) {
    Token t;
    t.kind = Tk::Quoted;
    t.text = std::move(content);
    return t;
}

// ---------------------------------------------------------------------------------------------
// Tokenizer. Comments are dropped; hints are comments too and mean nothing to the engine.

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    const size_t n = s.size();
    size_t i = 0;
    // Reads as 0 beyond the end, so the look-ahead of one or two characters below needs no bounds
    // checks of its own.
    auto at = [&](size_t k) -> unsigned char {
        return k < n ? static_cast<unsigned char>(s[k]) : 0;
    };
    while (i < n) {
        const unsigned char c = at(i);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '-' && at(i + 1) == '-') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '/' && at(i + 1) == '*') {
            const size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) fail("unterminated comment");
            i = end + 2;
        } else if (c == '\'') {
            std::string content;
            ++i;
            for (;;) {
                if (i >= n) fail("unterminated string literal");
                if (s[i] == '\'') {
                    // A doubled quote stands for one quote and the literal goes on: 'it''s' yields
                    // the content it's. A single quote ends it.
                    if (at(i + 1) == '\'') {
                        content += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                content += s[i++];
            }
            out.push_back(makeString(std::move(content)));
        } else if (c == '"') {
            std::string content;
            ++i;
            for (;;) {
                if (i >= n) fail("unterminated quoted identifier");
                if (s[i] == '"') {
                    if (at(i + 1) == '"') {
                        content += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                content += s[i++];
            }
            if (content.empty()) fail("zero-length quoted identifier");
            out.push_back(makeQuoted(std::move(content)));
        } else if (c == '`') {
            notOracle("a backtick identifier");
        } else if (c == '[') {
            notOracle("a [bracket] identifier");
        } else if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
            // A sign is never part of the number: -5 becomes the operator - and the number 5, and
            // parsePrimary joins them again where an operand is expected.
            const size_t b = i;
            while (std::isdigit(at(i))) ++i;
            // A dot followed by a second dot is left alone, so a number ends before ".." instead
            // of swallowing half of it.
            if (at(i) == '.' && at(i + 1) != '.') {
                ++i;
                while (std::isdigit(at(i))) ++i;
            }
            // The letter e belongs to the number only when digits follow, with or without a sign:
            // 2e-3 is one number, while 2e is the number 2 followed by the word e.
            if ((at(i) == 'e' || at(i) == 'E') &&
                (std::isdigit(at(i + 1)) ||
                 ((at(i + 1) == '+' || at(i + 1) == '-') && std::isdigit(at(i + 2))))) {
                i += 2;
                while (std::isdigit(at(i))) ++i;
            }
            Token t;
            t.kind = Tk::Number;
            t.text = std::string(s.substr(b, i - b));
            out.push_back(std::move(t));
        } else if (identStart(c)) {
            // Literal prefixes: N'...' (national), q'[...]' (alternative quoting), X'...' (blob).
            if (at(i + 1) == '\'' && (c == 'n' || c == 'N')) {
                // Only the prefix letter is skipped; the next round of the loop starts on the
                // quote and reads an ordinary string.
                ++i;
                continue;  // the string itself follows
            }
            if (at(i + 1) == '\'' && (c == 'x' || c == 'X')) notOracle("a blob literal X'...'");
            if (at(i + 1) == '\'' && (c == 'q' || c == 'Q')) {
                // The character after the quote picks the closing delimiter: brackets close with
                // their counterpart, anything else with itself. In q'[it's]' the content is it's,
                // because a lone quote does not end it; only the delimiter directly followed by a
                // quote does.
                const unsigned char open = at(i + 2);
                if (open == 0 || std::isspace(open)) fail("malformed q'...' literal");
                unsigned char close = open;
                if (open == '[') close = ']';
                if (open == '{') close = '}';
                if (open == '(') close = ')';
                if (open == '<') close = '>';
                size_t k = i + 3;
                while (k < n && !(at(k) == close && at(k + 1) == '\'')) ++k;
                if (k >= n) fail("unterminated string literal");
                out.push_back(makeString(std::string(s.substr(i + 3, k - (i + 3)))));
                // Steps over the closing delimiter and the quote after it.
                i = k + 2;
                continue;
            }
            const size_t b = i;
            while (i < n && identChar(at(i))) ++i;
            out.push_back(makeWord(std::string(s.substr(b, i - b))));
        } else if (c == ':') {
            // The assignment sign is kept as a token of its own so that translateBlock can refuse
            // it by name instead of complaining about a missing parameter name.
            if (at(i + 1) == '=') {
                out.push_back(makeOp(":="));
                i += 2;
                continue;
            }
            // The colon is dropped and the name upper-cased, so :id and :ID are one parameter.
            // BoundParam::name is upper case for the same reason.
            const size_t b = ++i;
            while (i < n && identChar(at(i))) ++i;
            if (i == b) fail("':' without a parameter name");
            Token t;
            t.kind = Tk::Param;
            t.text = upper(s.substr(b, i - b));
            out.push_back(std::move(t));
        } else if (c == '?') {
            notOracle("a '?' parameter (name it :name)");
        } else if (c == '$' || c == '@') {
            notOracle(std::string("a '") + static_cast<char>(c) + "' parameter (name it :name)");
        } else {
            // Pairs are tried before single characters, otherwise "<=" would come out as "<" and
            // "=". Some pairs, such as "==" and "<<", are recognised only so that
            // checkStatementTokens can name them when it refuses them.
            static const char* const twoChar[] = {
                "||", "<=", ">=", "<>", "!=", "^=", "==", "<<", ">>"};
            bool matched = false;
            for (const char* op : twoChar) {
                if (c == static_cast<unsigned char>(op[0]) &&
                    at(i + 1) == static_cast<unsigned char>(op[1])) {
                    out.push_back(makeOp(op));
                    i += 2;
                    matched = true;
                    break;
                }
            }
            if (matched) continue;
            // The test for 0 is needed because strchr also finds the string's terminator, so a NUL
            // byte in the text would otherwise pass as an operator.
            if (std::strchr("(),.;+-*/=<>%&|~", c) == nullptr || c == 0) {
                // The character is quoted in the message only when it is printable ASCII; control
                // characters get the plain message.
                if (c >= 0x21 && c < 0x7f)
                    fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
                fail("unexpected character");
            }
            out.push_back(makeOp(std::string(1, static_cast<char>(c))));
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Word classes.

bool isWord(const Token& t, std::string_view w) {
    // The word w must be given in upper case, since it is compared with Token::up. Quoted names
    // never match.
    return t.kind == Tk::Word && t.up == w;
}
bool isOp(const Token& t, std::string_view o) {
    return t.kind == Tk::Op && t.text == o;
}

// Membership steers operand detection, alias detection and spacing alike, so adding a word changes
// all three. Words such as NULL and SYSDATE are absent because they stand for values; END is
// listed, and endsOperand makes an exception for it.
const std::unordered_set<std::string>& reservedWords() {
    // Words that never name a value: they end an operand and cannot be an alias.
    static const std::unordered_set<std::string> words = {
        "SELECT", "FROM",    "WHERE",     "AND",    "OR",        "NOT",     "IS",        "IN",
        "LIKE",   "BETWEEN", "ESCAPE",    "AS",     "ON",        "JOIN",    "LEFT",      "RIGHT",
        "INNER",  "OUTER",   "FULL",      "CROSS",  "NATURAL",   "USING",   "GROUP",     "BY",
        "ORDER",  "HAVING",  "UNION",     "ALL",    "MINUS",     "EXCEPT",  "INTERSECT", "DISTINCT",
        "UNIQUE", "WHEN",    "THEN",      "ELSE",   "END",       "CASE",    "EXISTS",    "ASC",
        "DESC",   "NULLS",   "INTO",      "VALUES", "SET",       "UPDATE",  "DELETE",    "INSERT",
        "WITH",   "OVER",    "PARTITION", "FOR",    "PRIOR",     "CONNECT", "START",     "ROWS",
        "RANGE",  "LIMIT",   "OFFSET",    "FETCH",  "RETURNING", "COLLATE", "ANY",       "SOME",
        "WINDOW"};
    return words;
}

bool isReserved(const Token& t) {
    return t.kind == Tk::Word && reservedWords().count(t.up) != 0;
}

// A schema has to be listed here for SCHEMA.TABLE to be folded into schema__table. With any other
// prefix, mapWords passes the dotted name through, and isTableWord does not see a table in it.
const std::unordered_set<std::string>& schemaNames() {
    static const std::unordered_set<std::string> names = {"KORAV",     "KORAV_PCP", "KORAV_PEC",
                                                          "KORAV_VEN", "KORAV_MAT", "KORAV_FIS"};
    return names;
}

// A bare word matches in any case; a quoted one must be written in upper case, as Oracle compares
// quoted names exactly.
bool isSchema(const Token& t) {
    return (t.kind == Tk::Word && schemaNames().count(t.up) != 0) ||
           (t.kind == Tk::Quoted && schemaNames().count(t.text) != 0);
}

// These four are treated alike: mapWords gives them the same clock call, and itemIsDate counts
// each as a date.
bool isClockWord(const Token& t) {
    return t.kind == Tk::Word && (t.up == "SYSDATE" || t.up == "CURRENT_DATE" ||
                                  t.up == "SYSTIMESTAMP" || t.up == "CURRENT_TIMESTAMP");
}

bool isName(const Token& t) {
    return (t.kind == Tk::Word && !isReserved(t)) || t.kind == Tk::Quoted;
}

// A token after which a value has ended (so what follows is an operator, an alias or a keyword).
bool endsOperand(const Token& t) {
    switch (t.kind) {
        case Tk::Quoted:
        case Tk::String:
        case Tk::Number:
        case Tk::Param:
            return true;
        case Tk::Word:
            // END closes a CASE expression, so a value has just ended even though the word is
            // reserved. This is what lets "CASE ... END total" be read as an expression with an
            // alias.
            return !isReserved(t) || t.up == "END";
        case Tk::Op:
            return t.text == ")";
    }
    return false;
}

// A sign counts as a start because it may be unary, and CASE because it opens an expression
// although it is reserved.
bool startsOperand(const Token& t) {
    switch (t.kind) {
        case Tk::Quoted:
        case Tk::String:
        case Tk::Number:
        case Tk::Param:
            return true;
        case Tk::Word:
            return !isReserved(t) || t.up == "CASE";
        case Tk::Op:
            return t.text == "(" || t.text == "-" || t.text == "+";
    }
    return false;
}

// The engine's own functions that Oracle does not have; a statement using them would not run on
// the production database.
const std::unordered_set<std::string>& engineOnlyFunctions() {
    // Checked against Token::up, so entries must be in upper case. They are refused only when a
    // parenthesis follows; a column called FORMAT or TIME stays usable.
    static const std::unordered_set<std::string> names = {"STRFTIME",
                                                          "DATETIME",
                                                          "JULIANDAY",
                                                          "UNIXEPOCH",
                                                          "DATE",
                                                          "TIME",
                                                          "PRINTF",
                                                          "FORMAT",
                                                          "IIF",
                                                          "IFNULL",
                                                          "GROUP_CONCAT",
                                                          "STRING_AGG",
                                                          "TYPEOF",
                                                          "TOTAL",
                                                          "RANDOMBLOB",
                                                          "ZEROBLOB",
                                                          "HEX",
                                                          "UNHEX",
                                                          "QUOTE",
                                                          "CHANGES",
                                                          "TOTAL_CHANGES",
                                                          "LAST_INSERT_ROWID",
                                                          "SQLITE_VERSION",
                                                          "SQLITE_SOURCE_ID",
                                                          "RANDOM",
                                                          "LIKELY",
                                                          "UNLIKELY",
                                                          "LIKELIHOOD",
                                                          "CHAR",
                                                          "UNICODE",
                                                          "GLOB",
                                                          "SUBSTRING",
                                                          "OCTET_LENGTH",
                                                          "LOAD_EXTENSION",
                                                          "JSON",
                                                          "JSON_EXTRACT",
                                                          "SQLITE_COMPILEOPTION_USED",
                                                          "SQLITE_COMPILEOPTION_GET",
                                                          "SQLITE_OFFSET"};
    return names;
}

// ---------------------------------------------------------------------------------------------
// Refusals: SQLite-only syntax and the Oracle constructs the engine cannot map.

// Parenthesis depth before token i.
int depthAt(const std::vector<Token>& t, size_t i) {
    // Counts from the start of the list on each call. The token at i is not included, so for a "("
    // this is the depth outside it.
    int d = 0;
    for (size_t k = 0; k < i && k < t.size(); ++k) {
        if (isOp(t[k], "(")) ++d;
        if (isOp(t[k], ")")) --d;
    }
    return d;
}

// The ")" matching the "(" at open (t.size() when unbalanced).
size_t closingParen(const std::vector<Token>& t, size_t open) {
    // The index open must point at a "(". Callers that use the result as an index have to allow
    // for t.size(), which means no match was found.
    int d = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (isOp(t[k], "(")) ++d;
        if (isOp(t[k], ")") && --d == 0) return k;
    }
    return t.size();
}

// Commas directly inside the parentheses opened at open.
int topLevelCommas(const std::vector<Token>& t, size_t open) {
    // CONCAT(a, f(b, c)) gives 1, since the comma inside f sits one level deeper. An empty list
    // gives 0, just as a single argument does.
    int d = 0, commas = 0;
    for (size_t k = open; k < t.size(); ++k) {
        if (isOp(t[k], "(")) ++d;
        if (isOp(t[k], ")") && --d == 0) break;
        if (d == 1 && isOp(t[k], ",")) ++commas;
    }
    return commas;
}

// Oracle matches a quoted name exactly, and the ERP's names are upper case: a quoted name with a
// lower-case letter is only valid where the statement itself defines it as an alias.
void checkQuotedNames(const std::vector<Token>& t) {
    // References are collected first and judged after the whole statement is read, since a name
    // may be used before it is defined: in SELECT q."Total" FROM (SELECT SUM(x) AS "Total" ...) q
    // the reference comes first.
    std::unordered_set<std::string> defined;
    std::vector<size_t> references;
    for (size_t i = 0; i < t.size(); ++i) {
        // A quoted name without lower-case letters needs no definition here and is skipped.
        if (t[i].kind != Tk::Quoted || upper(t[i].text) == t[i].text) continue;
        const Token* prev = i > 0 ? &t[i - 1] : nullptr;
        const Token* next = i + 1 < t.size() ? &t[i + 1] : nullptr;
        // A quoted name followed by a dot or a parenthesis is being used as a qualifier or a
        // function, so it cannot be an alias definition.
        const bool qualifier = next && (isOp(*next, ".") || isOp(*next, "("));
        const bool definition = prev && !qualifier &&
                                (isWord(*prev, "AS") || (endsOperand(*prev) && !isOp(*prev, ".")));
        if (definition)
            defined.insert(t[i].text);
        else
            references.push_back(i);
    }
    for (size_t i : references)
        if (defined.count(t[i].text) == 0)
            throw Error("ORA-00904: \"" + t[i].text + "\": invalid identifier");
}

// Runs on the tokens as written, before any mapping, so the messages speak of what the caller
// wrote. The first construct that is refused throws. Tests look at the neighbouring tokens,
// because many of these words are also legal column names.
void checkStatementTokens(const std::vector<Token>& t) {
    const size_t n = t.size();
    auto tok = [&](size_t k) -> const Token* { return k < n ? &t[k] : nullptr; };
    for (size_t i = 0; i < n; ++i) {
        const Token& k = t[i];
        const Token* prev = i > 0 ? &t[i - 1] : nullptr;
        const Token* next = tok(i + 1);
        const bool afterDot = prev && isOp(*prev, ".");
        if (k.kind == Tk::Op) {
            if (k.text == "==") notOracle("'=='");
            if (k.text == "%") notOracle("the % operator (use MOD)");
            if (k.text == "&" || k.text == "|" || k.text == "~" || k.text == "<<" || k.text == ">>")
                notOracle("the bitwise operator " + k.text);
            if (k.text == "(" && next && isOp(*next, "+") && tok(i + 2) && isOp(*tok(i + 2), ")"))
                fail(
                    "the outer-join marker (+) cannot be mapped on the embedded engine; write an "
                    "ANSI join (LEFT JOIN ... ON ...)");
            continue;
        }
        // A word after a dot is a column or a routine, whatever it is called: t.LIMIT passes.
        if (k.kind != Tk::Word || afterDot) continue;
        const std::string& w = k.up;
        // True where the word stands between two operands, as LIMIT does in "FROM t LIMIT 5". In
        // "SELECT limit FROM t" no operand precedes it, so it is read as a column.
        const bool asOperator = prev && endsOperand(*prev) && next && startsOperand(*next);
        if (w == "ROWNUM")
            fail("ROWNUM cannot be mapped on the embedded engine; use ROW_NUMBER() OVER (...)");
        if (w == "LIMIT" && asOperator) notOracle("LIMIT");
        if (w == "OFFSET" && asOperator) notOracle("an OFFSET clause");
        // The form with a parenthesis is left out here; for GLOB the function test at the end of
        // the loop catches it.
        if ((w == "GLOB" || w == "REGEXP" || w == "MATCH") && next && startsOperand(*next) &&
            !(next->kind == Tk::Op && next->text == "("))
            notOracle(w);
        // These are postfix tests, so a value must precede them and none may follow.
        if ((w == "ISNULL" || w == "NOTNULL") && prev && endsOperand(*prev) &&
            !(next && startsOperand(*next)))
            notOracle(w + " (write IS NULL / IS NOT NULL)");
        if (w == "INSERT" && next && isWord(*next, "OR")) notOracle("INSERT OR ...");
        if (w == "REPLACE" && ((next && isWord(*next, "INTO")) || i == 0))
            notOracle("REPLACE INTO");
        // Refused only as the first word of a statement, where they are commands; elsewhere the
        // same words may be names.
        if (w == "PRAGMA" || w == "ATTACH" || w == "DETACH" || w == "VACUUM" || w == "REINDEX")
            if (i == 0 || (prev && isOp(*prev, ";"))) notOracle(w);
        if (w == "ON" && next && isWord(*next, "CONFLICT")) notOracle("ON CONFLICT");
        if (w == "RETURNING") notOracle("RETURNING outside PL/SQL");
        if (w == "CONNECT" && next && isWord(*next, "BY"))
            fail("CONNECT BY cannot be mapped on the embedded engine");
        if (w == "MERGE" && i == 0) fail("MERGE cannot be mapped on the embedded engine");
        if ((w == "TRUE" || w == "FALSE") && !(next && isOp(*next, "(")))
            notOracle(w + " (Oracle SQL has no boolean values; write 1 and 0)");
        if (w == "COLLATE") notOracle("COLLATE");
        if (w == "RECURSIVE" && prev && isWord(*prev, "WITH")) notOracle("WITH RECURSIVE");
        if (w == "FILTER" && prev && isOp(*prev, ")") && next && isOp(*next, "("))
            notOracle("FILTER (WHERE ...) on an aggregate");
        // Only a FROM outside parentheses counts. UPDATE t SET a = (SELECT b FROM u) has its FROM
        // at depth 1 and passes.
        if (w == "FROM" && t[0].kind == Tk::Word && t[0].up == "UPDATE" && depthAt(t, i) == 0)
            notOracle("UPDATE ... FROM");
        if (w == "IN" && next && isOp(*next, "(") && tok(i + 2) && isOp(*tok(i + 2), ")"))
            notOracle("IN () with an empty list");
        // One comma at the top level means two arguments.
        if (w == "CONCAT" && next && isOp(*next, "(") && topLevelCommas(t, i + 1) != 1)
            fail("ORA-00909: invalid number of arguments (CONCAT takes two)");
        if (w == "VALUES" && next && isOp(*next, "(")) {
            // A comma right after the list's closing parenthesis can only begin a second row.
            const size_t close = closingParen(t, i + 1);
            if (close + 1 < n && isOp(t[close + 1], ",")) notOracle("a multi-row VALUES list");
        }
        if (w == "BY" && prev && isWord(*prev, "GROUP")) {
            // Oracle groups by the constant, not by the select-list position.
            size_t k = i + 1;
            const int d = depthAt(t, i);
            while (k < n) {
                // A number is a position only when it stands alone as an item: GROUP BY 1, x is
                // refused, while in GROUP BY 1 + x an operator follows the number and the item
                // passes.
                if (t[k].kind == Tk::Number && (k + 1 >= n || isOp(t[k + 1], ",") ||
                                                isOp(t[k + 1], ")") || isReserved(t[k + 1])))
                    notOracle("GROUP BY a select-list position");
                // next item
                int depth = 0;
                // Moves to the next comma outside parentheses. A closing parenthesis that was not
                // opened here ends the clause too, which happens when the GROUP BY belongs to a
                // subquery.
                while (k < n) {
                    if (isOp(t[k], "(")) ++depth;
                    if (isOp(t[k], ")")) {
                        if (depth == 0) break;
                        --depth;
                    }
                    if (depth == 0 &&
                        (isOp(t[k], ",") || (isReserved(t[k]) && k > i + 1 &&
                                             !isWord(t[k], "CASE") && !isWord(t[k], "END"))))
                        break;
                    ++k;
                }
                if (k < n && isOp(t[k], ",") && depthAt(t, k) == d) {
                    ++k;
                    continue;
                }
                break;
            }
        }
        // After AS the name is a type and not a function, so CAST(x AS CHAR(10)) is let through
        // although CHAR is listed.
        if (next && isOp(*next, "(") && engineOnlyFunctions().count(w) != 0 &&
            !(prev && isWord(*prev, "AS")))
            notOracle(w + "() (an SQLite function)");
    }
}

// ---------------------------------------------------------------------------------------------
// The outer SELECT: which items are dates, which aliases keep their case, and the Oracle names of
// unnamed expressions.

struct SelectInfo {
    // One entry per select-list item, in order, so a position here is a column position only while
    // the list holds no star. The entries in aliases are in rising token order, which mapWords
    // relies on, as it walks them with a single cursor.
    std::vector<bool> dates;
    std::vector<std::string> quoted;
    std::vector<std::pair<size_t, std::string>> aliases;  // token index to follow, alias text
    bool star = false;
};

// Functions that may take a date but do not return one. dateCandidatesOf uses the same set, so an
// addition here changes both ways of finding date columns.
const std::unordered_set<std::string>& nonDateFunctions() {
    static const std::unordered_set<std::string> names = {
        "TO_CHAR", "TO_NUMBER", "LENGTH", "INSTR", "COUNT", "EXTRACT", "MONTHS_BETWEEN",
        "SUBSTR",  "LPAD",      "RPAD",   "UPPER", "LOWER", "TRIM",    "LTRIM",
        "RTRIM",   "REPLACE",   "CONCAT", "SIGN",  "ABS",   "MOD",     "INITCAP"};
    return names;
}

// The range [s, e] includes both ends and should exclude the alias. NVL(d, SYSDATE) counts as a
// date because NVL passes its argument on; TO_CHAR(SYSDATE, 'YYYY') does not, since everything
// inside TO_CHAR is blocked. Only clock words, TO_DATE and DATE literals are recognised here;
// plain columns are left to dateCandidatesOf.
bool itemIsDate(const std::vector<Token>& t, size_t s, size_t e) {
    std::vector<bool> blocked;  // per open parenthesis: inside a function that yields no date
    int conditions = 0;         // inside WHEN ... THEN
    for (size_t i = s; i <= e; ++i) {
        const Token& k = t[i];
        if (isOp(k, "(")) {
            const bool fn =
                i > s && t[i - 1].kind == Tk::Word && nonDateFunctions().count(t[i - 1].up) != 0;
            // The blocked state is inherited, so in TO_CHAR(NVL(SYSDATE, d)) the inner parentheses
            // of NVL are blocked as well.
            blocked.push_back(fn || (!blocked.empty() && blocked.back()));
            continue;
        }
        if (isOp(k, ")")) {
            if (!blocked.empty()) blocked.pop_back();
            continue;
        }
        // Concatenation outside parentheses yields text: 'at ' || SYSDATE is not a date.
        if (blocked.empty() && isOp(k, "||")) return false;
        // A clock word between WHEN and THEN is only tested, not returned: CASE WHEN d < SYSDATE
        // THEN 1 ELSE 0 END is a number.
        if (isWord(k, "WHEN")) ++conditions;
        if (isWord(k, "THEN") && conditions > 0) --conditions;
        const bool inBlocked = !blocked.empty() && blocked.back();
        if (inBlocked || conditions > 0) continue;
        const bool afterDot = i > s && isOp(t[i - 1], ".");
        if (afterDot) continue;
        if (isClockWord(k) && !(i < e && isOp(t[i + 1], "."))) return true;
        if (isWord(k, "TO_DATE") && i < e && isOp(t[i + 1], "(")) return true;
        if (isWord(k, "DATE") && i < e && t[i + 1].kind == Tk::String) return true;
    }
    return false;
}

// Joins the tokens without any space, so count( * ) becomes COUNT(*) and nvl(a, 'x') becomes
// NVL(A,'X'). Layout and comments of the statement do not influence the column name.
std::string oracleHeading(const std::vector<Token>& t, size_t s, size_t e) {
    std::string h;
    for (size_t i = s; i <= e; ++i) {
        const Token& k = t[i];
        switch (k.kind) {
            case Tk::Word:
                h += k.up;
                break;
            case Tk::Quoted:
                h += k.text;
                break;
            case Tk::String:
                h += "'" + upper(k.text) + "'";
                break;
            case Tk::Param:
                h += ":" + k.text;
                break;
            default:
                h += k.text;
        }
    }
    // The limit is in bytes. The loop moves the cut back while the first dropped byte is a UTF-8
    // continuation byte, so a multi-byte character is dropped whole and never split.
    if (h.size() > 128) {
        size_t cut = 128;
        while (cut > 0 && (static_cast<unsigned char>(h[cut]) & 0xC0) == 0x80) --cut;
        h.resize(cut);
    }
    return h;
}

// True when the item is a bare column reference (the engine names it by the column).
bool plainColumn(const std::vector<Token>& t, size_t s, size_t e) {
    if (!isName(t[s])) return false;
    // A lone SYSDATE or USER is replaced by a call further on, and the engine would name the
    // column after that call. Reporting it as no plain column makes analyseSelect attach the
    // Oracle heading.
    if (t[s].kind == Tk::Word &&
        (isClockWord(t[s]) || t[s].up == "USER" || t[s].up == "NULL" || t[s].up == "LEVEL"))
        return s != e;  // a column qualified by a table is fine; the bare word is a value
    if (isSchema(t[s]) && e >= s + 4) return false;  // schema.package.routine
    size_t i = s + 1;
    // Each round takes a dot and the name after it. Anything else, such as an operator or an
    // argument list, makes the item an expression.
    while (i <= e) {
        if (!isOp(t[i], ".") || i + 1 > e) return false;
        const Token& part = t[i + 1];
        if (!(isName(part) || isOp(part, "*"))) return false;
        if (part.kind == Tk::Word && (part.up == "NEXTVAL" || part.up == "CURRVAL")) return false;
        i += 2;
    }
    return true;
}

// Returns an empty SelectInfo when no SELECT stands at the statement's own depth. The token
// indexes it records refer to t, so mapWords must be given a list with the same positions.
SelectInfo analyseSelect(const std::vector<Token>& t) {
    SelectInfo info;
    // The main SELECT: the first at the depth of the statement's leading parentheses (CTE bodies
    // and subqueries are deeper).
    size_t lead = 0;
    while (lead < t.size() && isOp(t[lead], "(")) ++lead;
    int depth = 0;
    size_t sel = t.size();
    for (size_t i = 0; i < t.size(); ++i) {
        if (isOp(t[i], "(")) ++depth;
        if (isOp(t[i], ")")) --depth;
        // In WITH c AS (SELECT ...) SELECT a FROM c the first SELECT sits at depth 1 and is passed
        // over, so the items read are those of the second.
        if (depth == static_cast<int>(lead) && isWord(t[i], "SELECT")) {
            sel = i;
            break;
        }
    }
    if (sel == t.size()) return info;
    const int base = static_cast<int>(lead);
    size_t i = sel + 1;
    if (i < t.size() && (isWord(t[i], "DISTINCT") || isWord(t[i], "ALL") || isWord(t[i], "UNIQUE")))
        ++i;
    std::vector<std::pair<size_t, size_t>> items;
    size_t start = i;
    depth = base;
    bool from = false;
    for (; i < t.size(); ++i) {
        const Token& k = t[i];
        if (isOp(k, "(")) ++depth;
        if (isOp(k, ")")) {
            // The parenthesis that closes the level of the SELECT itself ends the list, as in a
            // statement wrapped whole in parentheses.
            if (depth == base) break;
            --depth;
        }
        if (depth != base) continue;
        // A FROM inside a subquery, EXTRACT or TRIM is deeper and never gets here, because other
        // depths were skipped just above.
        if (isWord(k, "FROM") || isWord(k, "INTO")) {
            from = isWord(k, "FROM");
            break;
        }
        if (isOp(k, ",")) {
            if (i > start) items.emplace_back(start, i - 1);
            start = i + 1;
        }
    }
    if (!from) fail("SELECT without FROM is not Oracle syntax (select from DUAL)");
    if (i > start) items.emplace_back(start, i - 1);
    for (const auto& [s, e] : items) {
        size_t exprEnd = e;
        const Token& last = t[e];
        bool aliased = false;
        // The last name is an alias when AS or a finished value precedes it. In "qty * 2 total"
        // the 2 ends a value, so total is the alias; in "t.qty" a dot precedes, so qty is the
        // column itself.
        if (e > s && isName(last) &&
            (isWord(t[e - 1], "AS") || (endsOperand(t[e - 1]) && !isOp(t[e - 1], ".")))) {
            aliased = true;
            exprEnd = isWord(t[e - 1], "AS") ? e - 2 : e - 1;
            if (last.kind == Tk::Quoted) info.quoted.push_back(last.text);
        }
        // COUNT(*) ends in a parenthesis and is not a star item; "*" and "t.*" are.
        if (isOp(last, "*")) info.star = true;
        if (!aliased) {
            if (plainColumn(t, s, e)) {
                if (last.kind == Tk::Quoted) info.quoted.push_back(last.text);
            } else if (!isOp(last, "*")) {
                std::string heading;
                // Oracle heads a sequence value NEXTVAL or CURRVAL, without the sequence's name,
                // so the full text is not used here.
                if (isSchema(t[s]) && t[e].kind == Tk::Word &&
                    (t[e].up == "NEXTVAL" || t[e].up == "CURRVAL"))
                    heading = t[e].up;
                else
                    heading = oracleHeading(t, s, e);
                info.aliases.emplace_back(e, heading);
            }
        }
        // Pushed for each item, dated or not, so that the vector stays aligned with the select
        // list.
        info.dates.push_back(exprEnd >= s && itemIsDate(t, s, exprEnd));
    }
    return info;
}

// ---------------------------------------------------------------------------------------------
// Word and name mapping, on the flat token list.

std::string mappedName(const Token& t) {
    // Quoted and bare names are folded alike, so KORAV."ITEM" and KORAV.item reach the same table.
    return lower(t.text);
}

void pushCall(std::vector<Token>& out, const std::string& fn) {
    out.push_back(makeWord(fn));
    out.push_back(makeOp("("));
    out.push_back(makeOp(")"));
}

// Where to write AS before a table alias: the engine needs it in DELETE, UPDATE and INSERT.
size_t aliasSlot(const std::vector<Token>& t) {
    // Gives the index in the unmapped tokens. For UPDATE KORAV.T x SET ... the name spans 1 to 3
    // and the result is 4, the position of x. When AS is already written, or no alias follows, the
    // next token is reserved or an operator and npos comes back, which equals no token index.
    if (t.empty()) return std::string::npos;
    size_t i;
    if (isWord(t[0], "DELETE")) {
        i = 1;
        if (i < t.size() && isWord(t[i], "FROM")) ++i;
    } else if (isWord(t[0], "UPDATE")) {
        i = 1;
    } else if (isWord(t[0], "INSERT") && t.size() > 1 && isWord(t[1], "INTO")) {
        i = 2;
    } else {
        return std::string::npos;
    }
    if (i >= t.size() || !isName(t[i])) return std::string::npos;
    ++i;
    while (i + 1 < t.size() && isOp(t[i], ".") && isName(t[i + 1])) i += 2;
    if (i < t.size() && t[i].kind == Tk::Word && !isReserved(t[i])) return i;
    if (i < t.size() && t[i].kind == Tk::Quoted) return i;
    return std::string::npos;
}

// The PostgreSQL forms of the Oracle clock and session user, as tokens.
void pushPgClock(std::vector<Token>& out) {
    // Oracle's SYSDATE: the local time of the statement, in whole seconds.
    for (const char* w : {"date_trunc", "(", "'second", ",", "CAST", "(", "statement_timestamp",
                          "(", ")", "AS", "timestamp", ")", ")"}) {
        // A leading apostrophe in the list marks a string and is stripped. The tokens spell
        // date_trunc('second', CAST(statement_timestamp() AS timestamp)).
        if (w[0] == '\'')
            out.push_back(makeString(w + 1));
        else if (std::isalpha(static_cast<unsigned char>(w[0])))
            out.push_back(makeWord(w));
        else
            out.push_back(makeOp(w));
    }
}

// One pass from left to right: each branch writes its replacement to out and sets how many input
// tokens it used up. The neighbours are looked up in t, never in out, so an earlier replacement
// cannot mislead a later test. Passing sel adds the missing aliases, query allows the FOR UPDATE
// cut, and pg selects the server's forms.
std::vector<Token> mapWords(const std::vector<Token>& t, const SelectInfo* sel, bool query,
                            bool pg = false) {
    std::vector<Token> out;
    out.reserve(t.size() + 8);
    const size_t n = t.size();
    auto tok = [&](size_t k) -> const Token* { return k < n ? &t[k] : nullptr; };
    const size_t asSlot = aliasSlot(t);
    size_t nextAlias = 0;
    int depth = 0;
    for (size_t i = 0; i < n;) {
        const Token& k = t[i];
        const bool afterDot = i > 0 && isOp(t[i - 1], ".");
        const Token* next = tok(i + 1);
        const bool beforeDot = next && isOp(*next, ".");
        size_t consumed = 1;
        if (i == asSlot) out.push_back(makeWord("AS"));
        if (isOp(k, "(")) ++depth;
        if (isOp(k, ")")) --depth;

        // Only a schema that is not itself behind a dot and has a name after it is folded; a lone
        // word equal to a schema name stays as it is.
        if (!afterDot && isSchema(k) && beforeDot && tok(i + 2) && isName(*tok(i + 2))) {
            const Token& a = *tok(i + 2);
            const std::string schema = lower(k.kind == Tk::Word ? k.up : k.text);
            const Token* dot2 = tok(i + 3);
            const Token* b = tok(i + 4);
            // PostgreSQL keeps the schemas: SCHEMA.TABLE stays, a package routine is the function
            // schema.package__routine and a sequence keeps its schema.
            const std::string sep = pg ? "." : "__";
            // Three parts are a sequence value or a package routine: KORAV_PCP.PKG.CALC(x) becomes
            // korav_pcp__pkg__calc(x) on the embedded engine and korav_pcp.pkg__calc(x) on
            // PostgreSQL.
            if (dot2 && isOp(*dot2, ".") && b && isName(*b)) {
                if (b->kind == Tk::Word && (b->up == "NEXTVAL" || b->up == "CURRVAL")) {
                    const bool next = b->up == "NEXTVAL";
                    out.push_back(makeWord(pg ? (next ? "nextval" : "currval")
                                              : (next ? "korav_nextval" : "korav_currval")));
                    out.push_back(makeOp("("));
                    // The sequence goes in as a string: KORAV.SEQ.NEXTVAL turns into
                    // korav_nextval('korav__seq'), or nextval('korav.seq') on PostgreSQL. The
                    // embedded form has to equal the key that sequenceDdl stores.
                    out.push_back(makeString(schema + sep + mappedName(a)));
                    out.push_back(makeOp(")"));
                } else {
                    if (pg) {
                        out.push_back(makeWord(schema));
                        out.push_back(makeOp("."));
                    }
                    out.push_back(makeWord((pg ? "" : schema + "__") + mappedName(a) + "__" +
                                           mappedName(*b)));
                    // Oracle lets a routine without arguments be called without parentheses; the
                    // targets would read the bare name as a column, so an empty list is added.
                    if (!(tok(i + 5) && isOp(*tok(i + 5), "("))) {
                        out.push_back(makeOp("("));
                        out.push_back(makeOp(")"));
                    }
                }
                consumed = 5;
            } else {
                if (pg) {
                    out.push_back(makeWord(schema));
                    out.push_back(makeOp("."));
                }
                out.push_back(makeWord((pg ? "" : schema + "__") + mappedName(a)));
                consumed = 3;
            }
        } else if (!afterDot && isName(k) && beforeDot && tok(i + 2) &&
                   tok(i + 2)->kind == Tk::Word &&
                   (tok(i + 2)->up == "NEXTVAL" || tok(i + 2)->up == "CURRVAL")) {
            // A sequence without a schema keeps just its own lower-case name, as sequenceName
            // writes it in the same case.
            const bool next = tok(i + 2)->up == "NEXTVAL";
            out.push_back(makeWord(pg ? (next ? "nextval" : "currval")
                                      : (next ? "korav_nextval" : "korav_currval")));
            out.push_back(makeOp("("));
            out.push_back(makeString(mappedName(k)));
            out.push_back(makeOp(")"));
            consumed = 3;
        } else if (k.kind == Tk::Word && !afterDot && !beforeDot && isClockWord(k) &&
                   !(next && isOp(*next, "("))) {
            // Reached only when the word is free-standing: beside a dot it is part of a name, and
            // before a parenthesis it is a call.
            if (pg)
                pushPgClock(out);
            else
                pushCall(out, "korav_sysdate");
        } else if (k.kind == Tk::Word && !afterDot && !beforeDot && k.up == "USER" &&
                   !(next && isOp(*next, "("))) {
            if (pg) {
                // Oracle's USER is the login in upper case.
                out.push_back(makeWord("upper"));
                out.push_back(makeOp("("));
                out.push_back(makeWord("session_user"));
                out.push_back(makeOp(")"));
            } else {
                pushCall(out, "korav_user");
            }
        } else if (k.kind == Tk::Word && !afterDot && k.up == "MINUS") {
            // The later passes run after this one, so orderNulls and aliasReferencesOf look for
            // EXCEPT and not for MINUS.
            out.push_back(makeWord("EXCEPT"));
        } else if (k.kind == Tk::Word && !afterDot && k.up == "CONCAT" && next &&
                   isOp(*next, "(") && !pg) {
            // The same function that || chains become, so both spellings treat NULL operands
            // alike.
            out.push_back(makeWord("korav_concat"));
        } else if (k.kind == Tk::Word && !afterDot && k.up == "DATE" && next &&
                   next->kind == Tk::String && !pg) {
            // ANSI date literal: always year-month-day.
            out.push_back(makeWord("to_date"));
            out.push_back(makeOp("("));
            out.push_back(makeString(next->text));
            out.push_back(makeOp(","));
            out.push_back(makeString("YYYY-MM-DD"));
            out.push_back(makeOp(")"));
            consumed = 2;
        } else if (i == 0 && isWord(k, "DELETE") && !(next && isWord(*next, "FROM"))) {
            // Oracle allows DELETE t without FROM; the word is supplied here. aliasSlot handles
            // both spellings.
            out.push_back(k);
            out.push_back(makeWord("FROM"));
        } else if (k.kind == Tk::Word && k.up == "UNIQUE" && i > 0 && isWord(t[i - 1], "SELECT")) {
            out.push_back(makeWord("DISTINCT"));
        } else if (query && depth == 0 && isWord(k, "FOR") && next && isWord(*next, "UPDATE") &&
                   !pg) {
            // Row locks: the one shared connection already runs statements one after another.
            break;
        } else if (k.kind == Tk::String && k.text.empty()) {
            // Applied for both targets. The '' that nullIfEmpty needs is added later, in the tree
            // pass, and so is not turned into NULL.
            out.push_back(makeWord("NULL"));  // Oracle: the empty string is NULL
        } else if (isOp(k, "^=")) {
            out.push_back(makeOp("<>"));
        } else if (k.kind == Tk::Word && k.up == "CURRENT_TIME" && !afterDot) {
            notOracle("CURRENT_TIME");
        } else if (pg && k.kind == Tk::Quoted && upper(k.text) == k.text) {
            out.push_back(makeQuoted(lower(k.text)));  // PostgreSQL keeps its names in lower case
        } else if (!pg && isWord(k, "FETCH") && next &&
                   (isWord(*next, "FIRST") || isWord(*next, "NEXT")) && tok(i + 2) &&
                   (tok(i + 2)->kind == Tk::Number || tok(i + 2)->kind == Tk::Param) &&
                   tok(i + 3) && (isWord(*tok(i + 3), "ROW") || isWord(*tok(i + 3), "ROWS")) &&
                   tok(i + 4) && isWord(*tok(i + 4), "ONLY")) {
            // FETCH FIRST n ROWS ONLY: the engine's LIMIT n.
            out.push_back(makeWord("LIMIT"));
            // The count may be a number or a parameter, and the five words are taken as one unit.
            // Variants that do not fit the pattern exactly fall through unchanged.
            out.push_back(*tok(i + 2));
            consumed = 5;
        } else {
            out.push_back(k);
        }
        const size_t last = i + consumed - 1;
        if (sel) {
            // The alias is due once the item's last token has been consumed. Comparing with last
            // instead of i matters when a branch took several tokens: an item ending at NEXTVAL
            // gets its alias after the whole call and not inside it.
            while (nextAlias < sel->aliases.size() && sel->aliases[nextAlias].first <= last) {
                out.push_back(makeWord("AS"));
                out.push_back(makeQuoted(sel->aliases[nextAlias].second));
                ++nextAlias;
            }
        }
        i += consumed;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parenthesis tree and the operator rewrites.

struct Node {
    // A group is a pair of parentheses or a CASE ... END; tok then holds its opener and close its
    // closer, while kids holds what lies between. On a leaf, kids and close are unused.
    Token tok;  // the token, or the opening token of a group
    bool group = false;
    std::vector<Node> kids;
    Token close;
};

// Reads nodes until the closer of this level and leaves i on it; the caller stores that token as
// close and moves on. The top call passes nullptr and runs to the end. Each nested group is one
// level of recursion.
std::vector<Node> buildLevel(const std::vector<Token>& t, size_t& i, const char* closer) {
    std::vector<Node> out;
    while (i < t.size()) {
        const Token& k = t[i];
        if (closer && std::strcmp(closer, ")") == 0 && isOp(k, ")")) return out;
        if (closer && std::strcmp(closer, "END") == 0 && isWord(k, "END")) return out;
        // Reached with a ")" that this level did not ask for: a surplus one at the top, or one
        // inside a CASE that has not met its END.
        if (isOp(k, ")")) fail("unbalanced parentheses");
        const bool paren = isOp(k, "(");
        if (paren || isWord(k, "CASE")) {
            Node g;
            g.tok = k;
            g.group = true;
            ++i;
            g.kids = buildLevel(t, i, paren ? ")" : "END");
            // The inner call ran out of tokens without meeting its closer.
            if (i >= t.size()) fail(paren ? "unbalanced parentheses" : "CASE without END");
            g.close = t[i++];
            out.push_back(std::move(g));
            continue;
        }
        Node leaf;
        leaf.tok = k;
        out.push_back(std::move(leaf));
        ++i;
    }
    return out;
}

// Groups are excluded, so the "(" stored in a group's tok is never taken for a loose operator. The
// two helpers below do the same.
bool nodeIs(const Node& n, Tk kind) {
    return !n.group && n.tok.kind == kind;
}
bool nodeOp(const Node& n, std::string_view o) {
    return !n.group && isOp(n.tok, o);
}
bool nodeWord(const Node& n, std::string_view w) {
    return !n.group && isWord(n.tok, w);
}
bool parenGroup(const Node& n) {
    return n.group && isOp(n.tok, "(");
}

constexpr size_t npos = std::string::npos;

// End of a primary starting at i (unary signs included), or npos.
size_t parsePrimary(const std::vector<Node>& v, size_t i) {
    // Signs belong to the operand that follows. For "- t.qty + 1" the result points at the plus
    // sign.
    const size_t n = v.size();
    while (i < n && (nodeOp(v[i], "-") || nodeOp(v[i], "+"))) ++i;
    if (i >= n) return npos;
    const Node& k = v[i];
    if (k.group) return i + 1;  // ( ... ) or CASE ... END
    switch (k.tok.kind) {
        case Tk::String:
        case Tk::Number:
        case Tk::Param:
            return i + 1;
        case Tk::Op:
            return npos;
        case Tk::Word:
            if (k.tok.up == "NULL") return i + 1;
            if (isReserved(k.tok)) return npos;
            break;
        case Tk::Quoted:
            break;
    }
    size_t j = i + 1;
    // Follows a dotted path, including the star of "t.*", so that this star is not taken for a
    // multiplication.
    while (j + 1 < n && nodeOp(v[j], ".") &&
           (nodeIs(v[j + 1], Tk::Word) || nodeIs(v[j + 1], Tk::Quoted) || nodeOp(v[j + 1], "*")))
        j += 2;
    // An argument list belongs to the name before it, and an OVER (...) to the call: SUM(x) OVER
    // (PARTITION BY y) is a single operand.
    if (j < n && parenGroup(v[j])) {
        ++j;
        if (j + 1 < n && nodeWord(v[j], "OVER") && parenGroup(v[j + 1])) j += 2;
    }
    return j;
}

// Returns the end of a run of primaries joined by * and /, or npos when not even the first can be
// read. If the operand after an operator is unreadable, the term ends before that operator.
size_t parseTerm(const std::vector<Node>& v, size_t i) {
    size_t p = parsePrimary(v, i);
    if (p == npos) return npos;
    while (p < v.size() && (nodeOp(v[p], "*") || nodeOp(v[p], "/"))) {
        const size_t q = parsePrimary(v, p + 1);
        if (q == npos) break;
        p = q;
    }
    return p;
}

// The default for pg stands on this declaration, so the definition further down must not repeat
// it.
std::vector<Node> processLevel(std::vector<Node> v, bool pg = false);

// Builds "( a, b, ... )" as one group and puts the commas in itself. An empty args gives "()".
Node argumentList(std::vector<std::vector<Node>> args) {
    Node g;
    g.tok = makeOp("(");
    g.group = true;
    g.close = makeOp(")");
    for (size_t a = 0; a < args.size(); ++a) {
        if (a) {
            Node comma;
            comma.tok = makeOp(",");
            g.kids.push_back(comma);
        }
        for (auto& x : args[a]) g.kids.push_back(std::move(x));
    }
    return g;
}

// ( v ) as one node.
Node parenNode(std::vector<Node> v) {
    std::vector<std::vector<Node>> one;
    one.push_back(std::move(v));
    return argumentList(std::move(one));
}

// TRIM([LEADING|TRAILING|BOTH] [set] FROM source) -> ltrim/rtrim/trim(source, set).
void rewriteTrimFrom(std::vector<Node>& v) {
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (!nodeWord(v[i], "TRIM") || !parenGroup(v[i + 1])) continue;
        // After a dot, TRIM is a column or a routine of some package and not the built-in.
        if (i > 0 && nodeOp(v[i - 1], ".")) continue;
        std::vector<Node>& kids = v[i + 1].kids;
        // Only the kids of this group are searched; a FROM inside a subquery lies in a deeper
        // group and is not found.
        size_t from = npos;
        for (size_t k = 0; k < kids.size(); ++k)
            if (nodeWord(kids[k], "FROM")) from = k;
        if (from == npos) {
            size_t commas = 0;
            for (const Node& k : kids) commas += nodeOp(k, ",") ? 1 : 0;
            if (commas)
                notOracle("TRIM with two arguments (use LTRIM/RTRIM, or TRIM(... FROM ...))");
            continue;
        }
        size_t s = 0;
        std::string fn = "trim";
        if (!kids.empty() && (nodeWord(kids[0], "LEADING") || nodeWord(kids[0], "TRAILING") ||
                              nodeWord(kids[0], "BOTH"))) {
            if (nodeWord(kids[0], "LEADING")) fn = "ltrim";
            if (nodeWord(kids[0], "TRAILING")) fn = "rtrim";
            s = 1;
        }
        // TRIM(LEADING '0' FROM code) is split into the set '0' and the source code, then written
        // as ltrim(code, '0'). The order is swapped, because the function takes the source first.
        std::vector<Node> set(kids.begin() + s, kids.begin() + from);
        std::vector<Node> source(kids.begin() + from + 1, kids.end());
        if (source.empty()) fail("TRIM(... FROM) without a source");
        // Without a set, as in TRIM(TRAILING FROM x), blanks are trimmed.
        if (set.empty()) {
            Node blank;
            blank.tok = makeString(" ");
            set.push_back(blank);
        }
        // makeWord fills the upper-case form, so rewritePgFunctions, which runs afterwards, still
        // recognises the function and adds its handling of empty text.
        v[i].tok = makeWord(fn);
        std::vector<std::vector<Node>> args;
        args.push_back(std::move(source));
        args.push_back(std::move(set));
        v[i + 1] = argumentList(std::move(args));
    }
}

// SQLite's max and min with several arguments return the larger or smaller one, which Oracle calls
// GREATEST and LEAST. Letting them through would make a statement run on the file only.
void checkArgumentCounts(const std::vector<Node>& v) {
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (!(nodeWord(v[i], "MAX") || nodeWord(v[i], "MIN")) || !parenGroup(v[i + 1])) continue;
        if (i > 0 && nodeOp(v[i - 1], ".")) continue;
        for (const Node& k : v[i + 1].kids)
            if (nodeOp(k, ","))
                notOracle(v[i].tok.up + " with several arguments (use " +
                          (v[i].tok.up == "MAX" ? "GREATEST" : "LEAST") + ")");
    }
}

// Oracle sorts NULL above every value; the engine below. Say it where the statement does not.
void orderNulls(std::vector<Node>& v) {
    // Works on one level of the tree; processLevel calls it for each group, so the ORDER BY inside
    // OVER (...) or a subquery is covered too. ORDER BY a, b DESC becomes a NULLS LAST, b DESC
    // NULLS FIRST.
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (!nodeWord(v[i], "ORDER") || !nodeWord(v[i + 1], "BY")) continue;
        size_t k = i + 2;
        size_t itemStart = k;
        bool hasNulls = false;
        // Gives back how many nodes it inserted, so the caller can move k along. Without that
        // shift the scan would land on the inserted words instead of the comma.
        auto finish = [&](size_t end) {  // item is [itemStart, end)
            // An item that already says NULLS FIRST or NULLS LAST is left as the statement wants
            // it.
            if (end == itemStart || hasNulls) return size_t{0};
            const bool desc = nodeWord(v[end - 1], "DESC");
            Node nulls;
            nulls.tok = makeWord("NULLS");
            Node which;
            which.tok = makeWord(desc ? "FIRST" : "LAST");
            // The insert may move the vector's storage, so a reference to one of its nodes must
            // not be used after calling finish.
            v.insert(v.begin() + end, {nulls, which});
            return size_t{2};
        };
        for (; k < v.size(); ++k) {
            const Node& x = v[k];
            if (nodeOp(x, ",")) {
                k += finish(k);
                itemStart = k + 1;
                hasNulls = false;
                continue;
            }
            if (nodeWord(x, "NULLS")) hasNulls = true;
            // These words end the list: a window frame, a row limit or the next part of a set
            // operation. The inserted words have to come before them.
            if (nodeWord(x, "ROWS") || nodeWord(x, "RANGE") || nodeWord(x, "GROUPS") ||
                nodeWord(x, "FETCH") || nodeWord(x, "LIMIT") || nodeWord(x, "UNION") ||
                nodeWord(x, "EXCEPT") || nodeWord(x, "INTERSECT") || nodeOp(x, ";"))
                break;
        }
        // The last item has no comma after it and is finished here.
        k += finish(k);
        i = k;
    }
}

// Copies the half-open range [b, e); the source stays intact, since the caller keeps reading it.
void appendNodes(std::vector<Node>& out, const std::vector<Node>& v, size_t b, size_t e) {
    for (size_t k = b; k < e; ++k) out.push_back(v[k]);
}

// Oracle: + - and || share one precedence, left to right; || skips NULL operands. The engine's ||
// binds tighter and yields NULL, so every || chain becomes korav_concat(...).
Node wordNode(const char* w) {
    Node n;
    n.tok = makeWord(w);
    return n;
}

// CAST(( v ) AS type) as nodes.
std::vector<Node> castNodes(std::vector<Node> v, const char* type) {
    // The inner parentheses keep the expression whole, whatever operators it holds.
    std::vector<Node> inner;
    inner.push_back(parenNode(std::move(v)));
    inner.push_back(wordNode("AS"));
    inner.push_back(wordNode(type));
    std::vector<Node> out;
    out.push_back(wordNode("CAST"));
    out.push_back(parenNode(std::move(inner)));
    return out;
}

// A function word the PostgreSQL rewrites leave alone (written as given).
Node plainWord(const char* w) {
    // The text is written as given, but with up empty no test on words matches it. This stops the
    // recursion: processLevel goes on into the new nullif(...) group, and a trim that was still
    // recognisable there would be wrapped again without end.
    Node n;
    n.tok = makeWord(w);
    n.tok.up.clear();
    return n;
}

// nullif(fn(args), ''): Oracle has no empty text, a function that would return one gives NULL.
std::vector<Node> nullIfEmpty(const char* fn, Node args) {
    // For example substr(a, 1, 2) becomes nullif(substr(a, 1, 2), ''). The inner name is a
    // plainWord, while nullif itself needs no hiding, as no rewrite looks for it.
    std::vector<Node> inner;
    inner.push_back(plainWord(fn));
    inner.push_back(std::move(args));
    Node comma;
    comma.tok = makeOp(",");
    inner.push_back(comma);
    Node empty;
    empty.tok = makeString("");
    inner.push_back(empty);
    std::vector<Node> out;
    out.push_back(wordNode("nullif"));
    out.push_back(parenNode(std::move(inner)));
    return out;
}

// The arguments of a parenthesis group, split at its top-level commas.
std::vector<std::vector<Node>> splitArguments(const Node& group) {
    // Works on copies, so the group can be replaced afterwards. An empty list gives no arguments
    // at all, not one empty argument, which the count checks for NVL2 and DECODE depend on.
    std::vector<std::vector<Node>> args(1);
    for (const Node& k : group.kids) {
        if (nodeOp(k, ","))
            args.emplace_back();
        else
            args.back().push_back(k);
    }
    if (args.size() == 1 && args[0].empty()) args.clear();
    return args;
}

void appendWords(std::vector<Node>& out, std::initializer_list<const char*> words) {
    for (const char* w : words) out.push_back(wordNode(w));
}

// CASE WHEN ... END as a node, from its inner nodes.
Node caseNode(std::vector<Node> kids) {
    // Builds the group as buildLevel would for a CASE that was written out, so the later passes
    // and the Writer treat both the same.
    Node g;
    g.tok = makeWord("CASE");
    g.group = true;
    g.kids = std::move(kids);
    g.close = makeWord("END");
    return g;
}

// TO_CHAR(number, model, 'NLS_NUMERIC_CHARACTERS=...'): PostgreSQL has no third argument. Its
// D and G write '.' and ',' (the session's lc_numeric is C), so a model with D or G and no
// literal '.' or ',' gets the characters the argument names; any other model writes as it is.
std::vector<Node> numberWithNls(std::vector<std::vector<Node>> args) {
    // Needs exactly three arguments, which the caller has checked. With '9G999D99' and
    // NLS_NUMERIC_CHARACTERS=',.' the server writes 1,234.50; dg becomes ",." and translate swaps
    // the two marks, giving 1.234,50.
    std::string dg;
    // The characters can be worked out only when both the model and the setting are string
    // literals. Otherwise dg stays empty and the plain to_char is returned.
    if (args[1].size() == 1 && nodeIs(args[1][0], Tk::String) && args[2].size() == 1 &&
        nodeIs(args[2][0], Tk::String)) {
        const std::string& nls = args[2][0].tok.text;
        const std::string& model = args[1][0].tok.text;
        bool marks = false, literal = false, quoted = false;
        for (char c : model) {
            // Text between double quotes in a model is printed as it is, so a D or a comma in
            // there says nothing about the number's marks.
            if (c == '"') quoted = !quoted;
            if (quoted) continue;
            marks = marks || c == 'D' || c == 'd' || c == 'G' || c == 'g';
            literal = literal || c == '.' || c == ',';
        }
        const size_t eq = nls.find('=');
        if (marks && !literal && eq != std::string::npos)
            for (char c : nls.substr(eq + 1))
                if (c != '\'' && c != '"' && c != ' ' && dg.size() < 2) dg += c;
    }
    args.pop_back();
    std::vector<Node> call = nullIfEmpty("to_char", argumentList(std::move(args)));
    if (dg.size() != 2) return call;
    std::vector<std::vector<Node>> t;
    t.push_back(std::move(call));
    Node from, to;
    // The order matters: the first character of dg is the decimal mark and replaces the point, the
    // second is the group mark and replaces the comma.
    from.tok = makeString(".,");
    to.tok = makeString(dg);
    t.push_back({from});
    t.push_back({to});
    std::vector<Node> out;
    out.push_back(plainWord("translate"));
    out.push_back(argumentList(std::move(t)));
    return out;
}

// Oracle's NULL handling functions in what PostgreSQL has: NVL -> COALESCE (which finds a common
// type where orafce's nvl wants equal ones), NVL2 and DECODE -> CASE (DECODE's NULL matches
// NULL), and the text functions whose empty result Oracle gives as NULL.
void rewritePgFunctions(std::vector<Node>& v) {
    static const std::unordered_set<std::string> textFunctions = {
        "TRIM", "LTRIM", "RTRIM", "SUBSTR", "REPLACE", "LPAD", "RPAD", "TO_CHAR", "CONCAT"};
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        if (!nodeIs(v[i], Tk::Word) || !parenGroup(v[i + 1])) continue;
        // Names behind a dot belong to a package or table, and a call followed by a dot is not the
        // plain function either.
        if (i > 0 && nodeOp(v[i - 1], ".")) continue;
        if (i + 2 < v.size() && nodeOp(v[i + 2], ".")) continue;
        const std::string& w = v[i].tok.up;
        std::vector<Node> replacement;
        if (w == "NVL") {
            // Only the name changes. The arguments stay in their group, which processLevel visits
            // afterwards.
            v[i] = plainWord("coalesce");
            continue;
        }
        if (w == "NVL2" || w == "DECODE") {
            std::vector<std::vector<Node>> args = splitArguments(v[i + 1]);
            if (w == "NVL2" && args.size() != 3)
                fail("ORA-00909: invalid number of arguments (NVL2 takes three)");
            if (w == "DECODE" && args.size() < 3)
                fail("ORA-00938: not enough arguments for function (DECODE)");
            std::vector<Node> kids;
            if (w == "NVL2") {
                appendWords(kids, {"WHEN"});
                kids.push_back(parenNode(args[0]));
                appendWords(kids, {"IS", "NOT", "NULL", "THEN"});
                kids.push_back(parenNode(args[1]));
                appendWords(kids, {"ELSE"});
                kids.push_back(parenNode(args[2]));
            } else {
                // Oracle compares in the type of the first search value: decode(1, 'S', ...)
                // compares texts, decode('1', 1, ...) numbers.
                std::vector<Node> expr = args[0];
                if (args[1].size() == 1 && nodeIs(args[1][0], Tk::String))
                    expr = castNodes(std::move(expr), "text");
                else if (args[1].size() == 1 && nodeIs(args[1][0], Tk::Number))
                    expr = castNodes(std::move(expr), "numeric");
                size_t a = 1;
                // Takes pairs of search value and result. DECODE(x, 1, 'a', 'b') has four
                // arguments: one pair at 1 and 2, then a stops at 3, and the argument left over
                // becomes the ELSE.
                for (; a + 1 < args.size(); a += 2) {
                    appendWords(kids, {"WHEN"});
                    kids.push_back(parenNode(expr));
                    appendWords(kids, {"IS", "NOT", "DISTINCT", "FROM"});
                    kids.push_back(parenNode(args[a]));
                    appendWords(kids, {"THEN"});
                    kids.push_back(parenNode(args[a + 1]));
                }
                if (a < args.size()) {
                    appendWords(kids, {"ELSE"});
                    kids.push_back(parenNode(args[a]));
                }
            }
            replacement.push_back(caseNode(std::move(kids)));
        } else if (w == "TO_CHAR" && splitArguments(v[i + 1]).size() == 3) {
            replacement = numberWithNls(splitArguments(v[i + 1]));
        } else if (textFunctions.count(w) != 0) {
            std::string fn = lower(w);
            replacement = nullIfEmpty(fn.c_str(), v[i + 1]);
        } else {
            continue;
        }
        // Replaces two nodes, the name and its argument group. The reference w points into v[i],
        // so it must not be read from here on.
        v.erase(v.begin() + long(i), v.begin() + long(i) + 2);
        v.insert(v.begin() + long(i), replacement.begin(), replacement.end());
        // Moves to the last inserted node, so the new nodes on this level are not scanned again.
        // What lies inside them is handled by the recursion of processLevel.
        i += replacement.size() - 1;
    }
}

// fn(a, b) as nodes.
std::vector<Node> callNodes(const char* fn, std::vector<Node> a, std::vector<Node> b) {
    std::vector<Node> call;
    call.push_back(wordNode(fn));
    std::vector<std::vector<Node>> args;
    args.push_back(std::move(a));
    args.push_back(std::move(b));
    call.push_back(argumentList(std::move(args)));
    return call;
}

// PostgreSQL: a op b with the left side in parentheses, so the chain keeps Oracle's order.
std::vector<Node> infixNodes(std::vector<Node> a, const std::string& op, std::vector<Node> b) {
    // Only the left side needs the parentheses. It may be a whole chain built so far, while b is a
    // single operand or term: a - b + c becomes ((a) - b) + c.
    std::vector<Node> out;
    out.push_back(parenNode(std::move(a)));
    Node o;
    o.tok = makeOp(op);
    out.push_back(o);
    for (auto& x : b) out.push_back(std::move(x));
    return out;
}

// A term [b, e): primaries joined by * and /, which become korav_mul and korav_div. PostgreSQL
// keeps the operators; its division of integers truncates, Oracle's never does.
std::vector<Node> termNodes(const std::vector<Node>& v, size_t b, size_t e, bool pg) {
    // The range must be one that parseTerm accepted, so each operand can be read again here. Calls
    // nest from the left: a * b / c becomes korav_div(korav_mul(a, b), c).
    size_t p = parsePrimary(v, b);
    std::vector<Node> acc;
    appendNodes(acc, v, b, p);
    while (p < e && (nodeOp(v[p], "*") || nodeOp(v[p], "/"))) {
        const size_t q = parsePrimary(v, p + 1);
        std::vector<Node> rhs;
        appendNodes(rhs, v, p + 1, q);
        const bool mul = nodeOp(v[p], "*");
        // Casting the divisor is enough to make PostgreSQL divide as numeric: 1 / 2 becomes (1) /
        // CAST((2) AS numeric) and no longer truncates to 0.
        if (pg)
            acc = infixNodes(std::move(acc), mul ? "*" : "/",
                             mul ? std::move(rhs) : castNodes(std::move(rhs), "numeric"));
        else
            acc = callNodes(mul ? "korav_mul" : "korav_div", std::move(acc), std::move(rhs));
        p = q;
    }
    return acc;
}

// Oracle: + - and || share one precedence, left to right; || skips NULL operands; * and / bind
// tighter. Every operator becomes a function, so text operands convert as Oracle converts them
// and a division by zero fails: a || b -> korav_concat(a, b), a + b -> korav_add(a, b) ...
std::vector<Node> rewriteConcat(const std::vector<Node>& v, bool pg) {
    // Most of what follows copies nodes, so a level without any operator is returned at once.
    bool any = false;
    for (const Node& k : v)
        any = any || nodeOp(k, "||") || nodeOp(k, "+") || nodeOp(k, "-") || nodeOp(k, "*") ||
              nodeOp(k, "/");
    if (!any) return v;
    std::vector<Node> out;
    const size_t n = v.size();
    size_t i = 0;
    while (i < n) {
        // An operand cannot begin right after another one has ended. In "a b" the b is therefore
        // an alias and is copied, not read as the start of a new chain. For a group its closing
        // token decides.
        const bool canStart =
            out.empty() || !endsOperand(out.back().group ? out.back().close : out.back().tok);
        const size_t first = canStart ? parseTerm(v, i) : npos;
        // Keywords, commas, comparison signs and a lone star end up here and are copied unchanged.
        if (first == npos) {
            if (nodeOp(v[i], "||")) fail("cannot read the operands of ||");
            out.push_back(v[i]);
            ++i;
            continue;
        }
        // The chain: term (op term)*.
        std::vector<std::pair<size_t, size_t>> terms{{i, first}};
        // The operator ops[k] stands between terms[k] and terms[k + 1], so there is always one
        // term more than there are operators.
        std::vector<std::string> ops;
        size_t p = first;
        while (p < n && (nodeOp(v[p], "||") || nodeOp(v[p], "+") || nodeOp(v[p], "-"))) {
            const size_t q = parseTerm(v, p + 1);
            if (q == npos) {
                if (nodeOp(v[p], "||")) fail("cannot read the operand after ||");
                break;
            }
            ops.push_back(v[p].tok.text);
            terms.emplace_back(p + 1, q);
            p = q;
        }
        std::vector<Node> acc = termNodes(v, terms[0].first, terms[0].second, pg);
        std::vector<std::vector<Node>> args;
        // Turns the collected || operands into one call and makes it the value so far. Consecutive
        // || share a call, so a || b || c is korav_concat(a, b, c) and not two nested ones.
        auto flush = [&]() {
            if (args.empty()) return;
            std::vector<Node> call;
            if (pg) {
                // concat() skips NULLs as Oracle's || does; an empty result is NULL.
                call = nullIfEmpty("concat", argumentList(std::move(args)));
            } else {
                call.push_back(wordNode("korav_concat"));
                call.push_back(argumentList(std::move(args)));
            }
            args.clear();
            acc = std::move(call);
        };
        for (size_t k = 0; k < ops.size(); ++k) {
            std::vector<Node> term = termNodes(v, terms[k + 1].first, terms[k + 1].second, pg);
            if (ops[k] == "||") {
                // The first || of a run takes the value built so far as its first argument, which
                // keeps everything to its left together.
                if (args.empty()) args.push_back(std::move(acc));
                args.push_back(std::move(term));
            } else {
                // A + or - ends the run: a || b + c becomes korav_add(korav_concat(a, b), c),
                // which is the left-to-right order Oracle follows.
                flush();
                if (pg)
                    acc = infixNodes(std::move(acc), ops[k], std::move(term));
                else
                    acc = callNodes(ops[k] == "+" ? "korav_add" : "korav_sub", std::move(acc),
                                    std::move(term));
            }
        }
        // A chain may end in ||, with operands still waiting. For a chain of one term this does
        // nothing, and acc is that term.
        flush();
        for (auto& x : acc) out.push_back(std::move(x));
        i = p;
    }
    return out;
}

// The order matters. TRIM ... FROM must become a plain call before functions are looked at, and
// the PostgreSQL rewrites come before the recursion so that the groups they create are visited
// too. rewriteConcat is last, because it wraps nodes that have to be finished by then.
std::vector<Node> processLevel(std::vector<Node> v, bool pg) {
    rewriteTrimFrom(v);
    checkArgumentCounts(v);
    if (pg) rewritePgFunctions(v);
    for (Node& k : v)
        if (k.group) k.kids = processLevel(std::move(k.kids), pg);
    orderNulls(v);
    return rewriteConcat(v, pg);
}

// ---------------------------------------------------------------------------------------------
// Writing the engine's text.

struct Writer {
    bool pg = false;  // PostgreSQL: parameters stay :NAME, operators as written
    std::string sql;
    // Each name once, in order of first use. On the embedded engine the position in this list plus
    // one is the number of the placeholder.
    std::vector<std::string> params;
    const Token* prev = nullptr;
    Token prevCopy;
    bool hasPrev = false;

    // Decides on the blank before cur. A name and its "(" stay together, while a reserved word
    // such as IN gets a blank.
    void space(const Token& cur) {
        if (!hasPrev) return;
        const Token& p = prevCopy;
        if (isOp(p, "(") || isOp(p, ".")) return;
        if (isOp(cur, ")") || isOp(cur, ",") || isOp(cur, ".")) return;
        if (isOp(cur, "(") && (p.kind == Tk::Word || p.kind == Tk::Quoted) && !isReserved(p))
            return;
        // Two minus signs in a row also get a blank between them; written together they would
        // start a comment and swallow the rest of the line.
        sql += ' ';
    }

    // Appends to out and doubles each q inside s, the reverse of what the tokenizer did.
    // sequenceDdl and setRole use it directly to write literals.
    static void quote(std::string& out, const std::string& s, char q) {
        out += q;
        for (char c : s) {
            out += c;
            if (c == q) out += q;
        }
        out += q;
    }

    void put(const Token& t) {
        space(t);
        switch (t.kind) {
            case Tk::Word:
                if (t.text.find('#') != std::string::npos)
                    quote(sql, t.up, '"');  // the engine takes no '#' in a bare name
                else
                    sql += t.text;
                break;
            case Tk::Quoted:
                quote(sql, t.text, '"');
                break;
            case Tk::String:
                quote(sql, t.text, '\'');
                break;
            case Tk::Number:
                sql += t.text;
                break;
            case Tk::Param: {
                if (pg) {
                    sql += ':' + t.text;
                    if (std::find(params.begin(), params.end(), t.text) == params.end())
                        params.push_back(t.text);
                    break;
                }
                // A name used twice shares its number: :A, :B, :A is written ?1 ?2 ?3 only in
                // count of uses, but as ?1 ?2 ?1 in the text, with A and B as the parameter list.
                auto it = std::find(params.begin(), params.end(), t.text);
                size_t idx = static_cast<size_t>(it - params.begin());
                if (it == params.end()) params.push_back(t.text);
                sql += '?';
                sql += std::to_string(idx + 1);
                break;
            }
            case Tk::Op:
                // Oracle never truncates a division: dividing by 1.0 first makes it real.
                sql += t.text == "/" && !pg ? "/ 1.0 /" : t.text;
                break;
        }
        // A copy is kept, so spacing does not depend on how long the caller's token lives.
        prevCopy = t;
        hasPrev = true;
    }

    // A group is written as its opener, its contents and its closer, so CASE ... END and
    // parentheses need no separate handling.
    void put(const std::vector<Node>& v) {
        for (const Node& k : v) {
            put(k.tok);
            if (k.group) {
                put(k.kids);
                put(k.close);
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Statements.

bool startsQuery(const std::vector<Token>& t) {
    // Leading parentheses are skipped, so "(SELECT ...) UNION ..." counts as a query.
    size_t i = 0;
    while (i < t.size() && isOp(t[i], "(")) ++i;
    return i < t.size() && (isWord(t[i], "SELECT") || isWord(t[i], "WITH"));
}

// Moves i past the name. The spelling has to match the string mapWords passes to korav_nextval, or
// a created sequence would not be found.
std::string sequenceName(const std::vector<Token>& t, size_t& i) {
    if (i >= t.size() || !isName(t[i])) fail("a sequence name is expected");
    std::string name;
    if (isSchema(t[i]) && i + 2 < t.size() && isOp(t[i + 1], ".") && isName(t[i + 2])) {
        name = lower(t[i].kind == Tk::Word ? t[i].up : t[i].text) + "__" + mappedName(t[i + 2]);
        i += 3;
    } else {
        name = mappedName(t[i]);
        ++i;
    }
    return name;
}

// Returns false when no number follows or when stoll throws, for instance on a value too large for
// long long. The index i may already be past a sign then, so callers must not go on parsing; both
// of them fail.
bool readSignedInteger(const std::vector<Token>& t, size_t& i, long long& out) {
    bool neg = false;
    if (i < t.size() && (isOp(t[i], "-") || isOp(t[i], "+"))) {
        neg = isOp(t[i], "-");
        ++i;
    }
    if (i >= t.size() || t[i].kind != Tk::Number) return false;
    try {
        out = std::stoll(t[i].text);
    } catch (...) {
        return false;
    }
    if (neg) out = -out;
    ++i;
    return true;
}

// CREATE SEQUENCE / DROP SEQUENCE: rows of the engine's sequence table.
bool sequenceDdl(const std::vector<Token>& t, Statement& st) {
    // False means the statement is no sequence DDL and the normal translation goes on. True means
    // st.sql is complete and must not be mapped again.
    if (t.size() < 3 || !isWord(t[1], "SEQUENCE")) return false;
    if (isWord(t[0], "CREATE")) {
        size_t i = 2;
        const std::string name = sequenceName(t, i);
        long long start = 1, inc = 1;
        bool startGiven = false;
        while (i < t.size()) {
            if (isWord(t[i], "START") && i + 1 < t.size() && isWord(t[i + 1], "WITH")) {
                i += 2;
                if (!readSignedInteger(t, i, start)) fail("START WITH needs an integer");
                startGiven = true;
            } else if (isWord(t[i], "INCREMENT") && i + 1 < t.size() && isWord(t[i + 1], "BY")) {
                i += 2;
                if (!readSignedInteger(t, i, inc) || inc == 0)
                    fail("INCREMENT BY needs a non-zero integer");
            } else {
                ++i;  // MINVALUE, CACHE, NOCYCLE ... change nothing here
            }
        }
        // A descending sequence without START WITH begins at -1, as Oracle's default is.
        if (!startGiven && inc < 0) start = -1;
        std::string sql = "INSERT INTO oracle_sequences(name, last_value, increment_by) VALUES (";
        Writer::quote(sql, name, '\'');
        // The stored value lies one step before the start, so that the first step lands on it:
        // START WITH 100 INCREMENT BY 10 stores 90.
        sql += ", " + std::to_string(start - inc) + ", " + std::to_string(inc) + ")";
        st.sql = std::move(sql);
        return true;
    }
    if (isWord(t[0], "DROP")) {
        size_t i = 2;
        const std::string name = sequenceName(t, i);
        // Deletes by the same key that CREATE wrote. If there is no such row, the DELETE simply
        // affects nothing.
        st.sql = "DELETE FROM oracle_sequences WHERE name = ";
        Writer::quote(st.sql, name, '\'');
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Columns and the values that meet them. The tables of a statement are the mapped schema__table
// words; an alias follows its table.

struct Tables {
    // The keys come in two forms: the mapped table word in lower case, and aliases in upper case,
    // or as written when quoted. Lookups must choose the same form, as columnAt does.
    std::unordered_map<std::string, std::string> byAlias;  // alias or table word -> table
    std::string all;                                       // comma-separated, for bare names
};

bool isTableWord(const std::vector<Token>& t, size_t i) {
    // A mapped word followed by "(" is normally a routine call. After INTO the parenthesis opens
    // the column list instead, so the word is still a table.
    const bool afterInto = i > 0 && isWord(t[i - 1], "INTO");  // INSERT INTO t (columns)
    return t[i].kind == Tk::Word && t[i].text.find("__") != std::string::npos &&
           !(i + 1 < t.size() && isOp(t[i + 1], "(") && !afterInto) &&
           !(i > 0 && isOp(t[i - 1], "."));
}

Tables statementTables(const std::vector<Token>& t) {
    // Reads mapped tokens. FROM korav_pcp__ordens o gives two keys, korav_pcp__ordens and O, both
    // leading to the table. Tables of subqueries go into the same map.
    Tables tb;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!isTableWord(t, i)) continue;
        const std::string name = lower(t[i].text);
        tb.byAlias[name] = name;
        if (tb.all.find(name) == std::string::npos) tb.all += (tb.all.empty() ? "" : ",") + name;
        size_t a = i + 1;
        if (a < t.size() && isWord(t[a], "AS")) ++a;
        if (a < t.size() &&
            ((t[a].kind == Tk::Word && !isReserved(t[a])) || t[a].kind == Tk::Quoted))
            tb.byAlias[t[a].kind == Tk::Word ? t[a].up : t[a].text] = name;
    }
    return tb;
}

// What may stand directly before one side of a comparison. In "a - b = :P" the minus before b is
// no boundary, so b is not taken for the whole left side and the value is not wrapped.
bool valueBoundary(const Token& k) {
    return isOp(k, "(") || isOp(k, ",") || isWord(k, "WHERE") || isWord(k, "AND") ||
           isWord(k, "OR") || isWord(k, "NOT") || isWord(k, "ON") || isWord(k, "WHEN") ||
           isWord(k, "HAVING");
}

// The counterpart for the end of a side. In "a = :P + 1" an operator follows the parameter, so the
// parameter alone is not the value compared.
bool valueEnd(const std::vector<Token>& t, size_t i) {
    if (i >= t.size()) return true;
    const Token& k = t[i];
    if (k.kind == Tk::Op) return isOp(k, ")") || isOp(k, ",");
    return isReserved(k);
}

// A column reference spanning [b, e]: alias.column or a bare column. Fills table list and column.
bool columnAt(const std::vector<Token>& t, size_t b, size_t e, const Tables& tb,
              std::string& tables, std::string& column) {
    auto nameOf = [](const Token& k) { return k.kind == Tk::Word ? k.up : k.text; };
    if (e == b + 2 && isOp(t[b + 1], ".") && isName(t[b]) && isName(t[e])) {
        // Mapped table words are looked up in lower case and aliases in upper case, in line with
        // how statementTables stores them. An unknown qualifier gives false and the value stays
        // unwrapped.
        auto it = tb.byAlias.find(t[b].kind == Tk::Word && t[b].text.find("__") != std::string::npos
                                      ? lower(t[b].text)
                                      : nameOf(t[b]));
        if (it == tb.byAlias.end()) return false;
        tables = it->second;
        column = lower(nameOf(t[e]));
        return true;
    }
    // A bare name may belong to any table of the statement, so the complete list is handed on.
    // Names that are themselves aliases, tables or mapped routines are ruled out first.
    if (e == b && t[b].kind == Tk::Word && !isReserved(t[b]) && t[b].up != "NULL" &&
        t[b].up != "LEVEL" && !tb.all.empty() && tb.byAlias.count(t[b].up) == 0 &&
        t[b].text.find("__") == std::string::npos) {
        tables = tb.all;
        column = lower(t[b].up);
        return true;
    }
    return false;
}

// Writes korav_column(value, 'tables', 'column', flag). The flag is 1 for a value stored in the
// column and 0 for one compared with it.
void pushColumnCall(std::vector<Token>& out, std::vector<Token> value, const std::string& tables,
                    const std::string& column, bool store) {
    out.push_back(makeWord("korav_column"));
    out.push_back(makeOp("("));
    for (Token& k : value) out.push_back(std::move(k));
    out.push_back(makeOp(","));
    out.push_back(makeString(tables));
    out.push_back(makeOp(","));
    out.push_back(makeString(column));
    out.push_back(makeOp(","));
    Token flag;
    flag.kind = Tk::Number;
    flag.text = store ? "1" : "0";
    out.push_back(flag);
    out.push_back(makeOp(")"));
}

// The spelling ^= is not needed, since mapWords has already turned it into <>.
bool comparison(const Token& k) {
    return isOp(k, "=") || isOp(k, "<>") || isOp(k, "!=") || isOp(k, "<") || isOp(k, ">") ||
           isOp(k, "<=") || isOp(k, ">=");
}

// Only binds and string literals qualify; numbers and expressions are compared as they stand.
bool simpleValue(const Token& k) {
    return k.kind == Tk::Param || k.kind == Tk::String;
}

// Values written by INSERT ... VALUES and UPDATE ... SET, and binds and literals compared with a
// column, take the column's type through korav_column (see the built-ins).
std::vector<Token> wrapColumnValues(const std::vector<Token>& t) {
    const Tables tb = statementTables(t);
    // Without a mapped table there is no column to take a type from. This also covers an empty
    // token list, so t[0] below exists.
    if (tb.all.empty()) return t;
    const size_t n = t.size();
    // wrap[i]: replace token range [i, end) by a korav_column call.
    struct Wrap {
        size_t end;
        std::string tables, column;
        bool store;
    };
    std::unordered_map<size_t, Wrap> wraps;
    // Marks the SET part of an UPDATE, where "=" assigns. Both stay at n for other statements, so
    // nothing is skipped.
    size_t setBegin = n, setEnd = n;
    if (isWord(t[0], "INSERT") && n > 3 && isWord(t[1], "INTO") && t[2].kind == Tk::Word &&
        t[2].text.find("__") != std::string::npos) {
        const std::string table = lower(t[2].text);
        size_t i = 3;
        if (i < n && isWord(t[i], "AS")) i += 2;
        // Keeps the order of the list, because VALUES are matched to columns by position.
        std::vector<std::string> cols;
        if (i < n && isOp(t[i], "(")) {
            const size_t close = closingParen(t, i);
            for (size_t k = i + 1; k < close; ++k)
                if (isName(t[k]))
                    cols.push_back(lower(t[k].kind == Tk::Word ? t[k].up : t[k].text));
            i = close + 1;
        }
        if (i + 1 < n && isWord(t[i], "VALUES") && isOp(t[i + 1], "(")) {
            const size_t close = closingParen(t, i + 1);
            size_t start = i + 2, item = 0;
            int d = 0;
            // The closing parenthesis takes d to -1, so the last value is recognised by k == close
            // and not by the depth.
            for (size_t k = i + 2; k <= close && k < n; ++k) {
                if (isOp(t[k], "(")) ++d;
                if (isOp(t[k], ")")) --d;
                if ((d == 0 && isOp(t[k], ",")) || k == close) {
                    if (k > start) {
                        // Without a column list the column is named by its position counted from
                        // one: the first value gets "#1".
                        const std::string col =
                            item < cols.size() ? cols[item] : "#" + std::to_string(item + 1);
                        // With a column list, values beyond its length have no column and are left
                        // as they are.
                        if (cols.empty() || item < cols.size())
                            wraps[start] = Wrap{k, table, col, true};
                    }
                    ++item;
                    start = k + 1;
                }
            }
        }
    } else if (isWord(t[0], "UPDATE") && n > 2 && isTableWord(t, 1)) {
        size_t i = 2;
        while (i < n && !isWord(t[i], "SET")) ++i;
        setBegin = i;
        int d = 0;
        size_t start = i + 1;
        // Runs one past the last token on purpose, so the final assignment is closed even when no
        // WHERE follows.
        for (size_t k = i + 1; k <= n; ++k) {
            const bool end = k == n || (d == 0 && isWord(t[k], "WHERE"));
            if (k < n && isOp(t[k], "(")) ++d;
            if (k < n && isOp(t[k], ")")) --d;
            if (end || (d == 0 && isOp(t[k], ","))) {
                // column = expression
                size_t eq = start;
                while (eq < k && !isOp(t[eq], "=")) ++eq;
                std::string tables, column;
                // Only a single column on the left is wrapped. A column list such as (a, b) =
                // (SELECT ...) is not recognised by columnAt and passes unchanged.
                if (eq + 1 < k && eq > start && columnAt(t, start, eq - 1, tb, tables, column))
                    wraps[eq + 1] = Wrap{k, tables, column, true};
                start = k + 1;
            }
            if (end) {
                setEnd = k;
                break;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        if (i >= setBegin && i < setEnd) continue;
        std::string tables, column;
        // For WHERE o.status = :S the left side is o.status, and :S becomes korav_column(:S, table
        // of o, 'status', 0). The column itself is not touched.
        if (comparison(t[i]) && i + 1 < n && simpleValue(t[i + 1]) && valueEnd(t, i + 2)) {
            // column op value
            for (size_t b : {i >= 3 ? i - 3 : n, i >= 1 ? i - 1 : n}) {
                // The longer form alias.column is tried before the bare column. The value n stands
                // for a start that would lie before the statement.
                if (b >= n || (b > 0 && !valueBoundary(t[b - 1]))) continue;
                if (columnAt(t, b, i - 1, tb, tables, column)) {
                    wraps[i + 1] = Wrap{i + 2, tables, column, false};
                    break;
                }
            }
        } else if (comparison(t[i]) && i >= 1 && simpleValue(t[i - 1]) &&
                   (i == 1 || valueBoundary(t[i - 2]))) {
            // value op column
            for (size_t e : {i + 3, i + 1}) {
                // The same with the sides swapped, as in :S = o.status. Here the end of the column
                // is what varies, so it must be followed by something that ends a value.
                if (e >= n || !valueEnd(t, e + 1)) continue;
                if (columnAt(t, i + 1, e, tb, tables, column)) {
                    wraps[i - 1] = Wrap{i, tables, column, false};
                    break;
                }
            }
        } else if (isWord(t[i], "IN") && i + 1 < n && isOp(t[i + 1], "(") && i >= 1) {
            size_t e = i - 1;
            // For NOT IN the column stands one token further to the left.
            if (isWord(t[e], "NOT") && e >= 1) --e;
            for (size_t b : {e >= 2 ? e - 2 : n, e}) {
                if (b >= n || (b > 0 && !valueBoundary(t[b - 1]))) continue;
                if (!columnAt(t, b, e, tb, tables, column)) continue;
                const size_t close = closingParen(t, i + 1);
                // Steps over value and comma together. Each simple value gets its own call, all
                // with the type of the column before IN.
                for (size_t k = i + 2; k < close; k += 2)
                    if (simpleValue(t[k]) && (isOp(t[k + 1], ",") || k + 1 == close))
                        wraps[k] = Wrap{k + 1, tables, column, false};
                break;
            }
        }
    }
    if (wraps.empty()) return t;
    std::vector<Token> out;
    // A call adds nine tokens around the value it wraps.
    out.reserve(n + wraps.size() * 9);
    for (size_t i = 0; i < n;) {
        auto it = wraps.find(i);
        if (it == wraps.end()) {
            out.push_back(t[i++]);
            continue;
        }
        const Wrap& w = it->second;
        // The range is copied whole and skipped, so a wrap that begins inside another one, for
        // instance in a subquery among the inserted values, is not applied.
        pushColumnCall(out, std::vector<Token>(t.begin() + long(i), t.begin() + long(w.end)),
                       w.tables, w.column, w.store);
        i = w.end;
    }
    return out;
}

// The main select list's items that yield a date when a column they are built on is a DATE:
// outside TO_CHAR, COUNT and the like, and not a difference of two dates.
std::vector<std::vector<std::pair<std::string, std::string>>> dateCandidatesOf(
    const std::vector<Token>& t) {
    // One entry per item, empty when nothing in it can be a date. Whether a named column really is
    // a DATE is not decided here; the pairs of table list and column only say what to look up.
    std::vector<std::vector<std::pair<std::string, std::string>>> items;
    const Tables tb = statementTables(t);
    size_t i = 0;
    while (i < t.size() && isOp(t[i], "(")) ++i;
    // A statement that starts with WITH yields no candidates.
    if (i >= t.size() || !isWord(t[i], "SELECT")) return items;
    const int base = static_cast<int>(i);
    ++i;
    if (i < t.size() && (isWord(t[i], "DISTINCT") || isWord(t[i], "ALL"))) ++i;
    int depth = base;
    size_t start = i;
    auto finish = [&](size_t b, size_t e) {  // item [b, e)
        std::vector<std::pair<std::string, std::string>> found;
        // Drops the alias, so it is not mistaken for a column. Aliases added by mapWords are
        // removed in the same way, as this runs on the mapped tokens.
        if (e > b + 1 && isName(t[e - 1]) &&
            (isWord(t[e - 2], "AS") || (endsOperand(t[e - 2]) && !isOp(t[e - 2], "."))))
            e -= isWord(t[e - 2], "AS") ? 2 : 1;  // the alias
        std::vector<bool> blocked;
        bool minus = false;
        for (size_t k = b; k < e; ++k) {
            if (isOp(t[k], "(")) {
                // The list is extended by names that only exist after mapping, and by SUM and AVG,
                // whose results are never dates.
                const bool fn = k > b && t[k - 1].kind == Tk::Word &&
                                (nonDateFunctions().count(t[k - 1].up) != 0 ||
                                 t[k - 1].up == "SUM" || t[k - 1].up == "AVG" ||
                                 t[k - 1].up == "KORAV_CONCAT" || t[k - 1].up == "KORAV_DATE_TEXT");
                blocked.push_back(fn || (!blocked.empty() && blocked.back()));
                continue;
            }
            if (isOp(t[k], ")")) {
                if (!blocked.empty()) blocked.pop_back();
                continue;
            }
            if (!blocked.empty() && blocked.back()) continue;
            // Only operators outside parentheses are noted, since those decide the type of the
            // whole item.
            if (blocked.empty() && (isOp(t[k], "-") || isOp(t[k], "||"))) minus = true;
            std::string tables, column;
            if (k + 2 < e && isOp(t[k + 1], ".") && columnAt(t, k, k + 2, tb, tables, column)) {
                found.emplace_back(tables, column);
                k += 2;
            } else if ((k == b || !isOp(t[k - 1], ".")) && !(k + 1 < e && isOp(t[k + 1], "(")) &&
                       !(k + 1 < e && isOp(t[k + 1], ".")) &&
                       columnAt(t, k, k, tb, tables, column)) {
                found.emplace_back(tables, column);
            }
        }
        // Two columns with a minus between them, as in d2 - d1, give a number of days. With one
        // column, as in d - 1, the result is still a date and the candidate stays.
        if (minus && found.size() > 1) found.clear();
        items.push_back(std::move(found));
    };
    for (; i < t.size(); ++i) {
        if (isOp(t[i], "(")) ++depth;
        if (isOp(t[i], ")")) {
            if (depth == base) break;
            --depth;
        }
        if (depth != base) continue;
        if (isWord(t[i], "FROM")) break;
        if (isOp(t[i], ",")) {
            finish(start, i);
            start = i + 1;
        }
    }
    if (i > start) finish(start, i);
    return items;
}

// Select-list aliases named in WHERE, GROUP BY or HAVING of their own SELECT. The engine would
// take them; Oracle only when a table of the FROM has a column of that name, which the layer
// checks against the schema.
std::vector<std::pair<std::string, std::string>> aliasReferencesOf(const std::vector<Token>& t) {
    enum Part { List, From, Where, Other };
    // One entry per SELECT, valid from its keyword until its parenthesis closes or a set operator
    // follows. The innermost SELECT is the last element of open.
    struct Level {
        int depth = 0;
        Part part = List;
        std::unordered_set<std::string> aliases;
        std::string tables;
        bool unknown = false;
        std::vector<std::string> refs;
    };
    std::vector<Level> done, open;
    auto close = [&] {
        done.push_back(std::move(open.back()));
        open.pop_back();
    };
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        const Token* prev = i > 0 ? &t[i - 1] : nullptr;
        if (isOp(k, "(")) {
            // Only a parenthesis at the level of the SELECT itself, directly after FROM, a comma
            // or JOIN, begins a source; one inside an ON condition does not.
            if (!open.empty() && open.back().depth == depth && open.back().part == From && prev &&
                (isWord(*prev, "FROM") || isOp(*prev, ",") || isWord(*prev, "JOIN")))
                open.back().unknown = true;  // a subquery in FROM: its columns are not known
            ++depth;
            continue;
        }
        if (isOp(k, ")")) {
            --depth;
            while (!open.empty() && open.back().depth > depth) close();
            continue;
        }
        if (isWord(k, "SELECT")) {
            Level level;
            level.depth = depth;
            open.push_back(std::move(level));
            continue;
        }
        if (open.empty()) continue;
        Level& l = open.back();
        if (l.depth == depth) {
            // At a comma or FROM the previous token ends an item, and it is an alias under the
            // same rule as in analyseSelect. Quoted aliases, among them the headings added by
            // mapWords, are not collected.
            if (l.part == List && (isOp(k, ",") || isWord(k, "FROM")) && i >= 2 &&
                t[i - 1].kind == Tk::Word && !isReserved(t[i - 1]) &&
                (isWord(t[i - 2], "AS") || (endsOperand(t[i - 2]) && !isOp(t[i - 2], "."))))
                l.aliases.insert(t[i - 1].up);
            if (isWord(k, "FROM")) l.part = From;
            if (isWord(k, "WHERE") || isWord(k, "HAVING") ||
                (isWord(k, "BY") && prev && isWord(*prev, "GROUP")))
                l.part = Where;
            // Oracle allows aliases in ORDER BY, so references there are not gathered.
            if (isWord(k, "ORDER") || isWord(k, "CONNECT") || isWord(k, "START")) l.part = Other;
            // The next SELECT of a set operation has its own list and tables, so the current level
            // ends here and the keyword opens a new one at the same depth.
            if (isWord(k, "UNION") || isWord(k, "EXCEPT") || isWord(k, "INTERSECT")) {
                close();
                continue;
            }
            if (l.part == From && isTableWord(t, i))
                l.tables += (l.tables.empty() ? "" : ",") + lower(k.text);
        }
        // Not bound to the depth of the SELECT, so a reference inside parentheses in its WHERE is
        // found as well. A qualified name or a call is no alias.
        if (l.part == Where && k.kind == Tk::Word && !isReserved(k) && l.aliases.count(k.up) &&
            !(prev && isOp(*prev, ".")) &&
            !(i + 1 < t.size() && (isOp(t[i + 1], "(") || isOp(t[i + 1], "."))))
            l.refs.push_back(k.up);
    }
    while (!open.empty()) close();
    std::vector<std::pair<std::string, std::string>> out;
    for (const Level& l : done)
        if (!l.unknown && !l.tables.empty())
            for (const std::string& r : l.refs) out.emplace_back(l.tables, r);
    return out;
}

// TO_CHAR of a date without a model writes it in the session's NLS_DATE_FORMAT.
std::vector<Token> dateTextCalls(const std::vector<Token>& t) {
    // Runs before mapWords, while SYSDATE and DATE literals are still recognisable. A token is
    // replaced by exactly one token, so the positions analyseSelect recorded for the original list
    // stay valid.
    std::vector<Token> out = t;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (!isWord(out[i], "TO_CHAR") || !isOp(out[i + 1], "(")) continue;
        if (i > 0 && isOp(out[i - 1], ".")) continue;
        const size_t close = closingParen(out, i + 1);
        // Left alone when the parentheses do not match, when there is no argument, or when there
        // is a second one, which is the model. TO_CHAR(SYSDATE) is rewritten, TO_CHAR(SYSDATE,
        // 'YYYY') is not.
        if (close >= out.size() || close == i + 2 || topLevelCommas(out, i + 1) != 0) continue;
        if (itemIsDate(out, i + 2, close - 1)) out[i] = makeWord("korav_date_text");
    }
    return out;
}

// PostgreSQL reads a parameter's type from where it stands; Oracle converts it. A bind compared
// with a value (col = :p, :p < col) or written into a column (VALUES (:p), IN (:p)) takes the
// other side's type; anywhere else (function arguments, arithmetic, the select list) it is cast
// to the type of what is bound, so nvl(:p, 'X') or decode(:p, 0, ...) resolve.
bool comparisonOp(const Token& k) {
    // Wider than comparison(): LIKE counts too, and because LIKE is a reserved word, the two
    // helpers below have to exclude it explicitly.
    static const std::unordered_set<std::string> ops = {
        "=", "<>", "!=", "^=", "<", ">", "<=", ">="};
    return (k.kind == Tk::Op && ops.count(k.text) != 0) || isWord(k, "LIKE");
}

// A null pointer stands for the end of the statement.
bool bindEnds(const Token* k) {
    return !k || isOp(*k, ")") || isOp(*k, ",") || (isReserved(*k) && !isWord(*k, "LIKE"));
}

// Mirrors bindEnds for the left side: the bind must be the whole operand, so after an arithmetic
// operator this is false.
bool bindStarts(const std::vector<Token>& t, size_t i) {
    if (i == 0) return true;
    const Token& k = t[i - 1];
    return isOp(k, "(") || isOp(k, ",") || (isReserved(k) && !comparisonOp(k));
}

// With type text for P, nvl(:P, 'X') becomes nvl(CAST(:P AS text), 'X'), while col = :P stays as
// it is. The names in types must be in upper case, because tokens carry them that way.
std::vector<Token> castParams(const std::vector<Token>& t, const ParamTypes& types) {
    std::vector<Token> out;
    out.reserve(t.size());
    std::vector<size_t> opens;  // indexes in t of the open parentheses around i
    for (size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        if (isOp(k, "(")) opens.push_back(i);
        if (isOp(k, ")") && !opens.empty()) opens.pop_back();
        if (k.kind != Tk::Param) {
            out.push_back(k);
            continue;
        }
        std::string type;
        for (const auto& [name, ty] : types)
            if (name == k.text) type = ty;
        const Token* prev = i > 0 ? &t[i - 1] : nullptr;
        const Token* next = i + 1 < t.size() ? &t[i + 1] : nullptr;
        const bool compared = (prev && comparisonOp(*prev) && bindEnds(next)) ||
                              (bindStarts(t, i) && next && comparisonOp(*next)) ||
                              (prev && isWord(*prev, "BETWEEN"));
        // The bind must be an element of its own, directly inside the list of VALUES or IN. The
        // test on opens.back() guards the look at the token before the parenthesis.
        const bool listed =
            !opens.empty() && opens.back() > 0 && prev && (isOp(*prev, "(") || isOp(*prev, ",")) &&
            next && (isOp(*next, ",") || isOp(*next, ")")) &&
            (isWord(t[opens.back() - 1], "VALUES") || isWord(t[opens.back() - 1], "IN"));
        if (type == "NULL") {
            // A NULL of no type: the literal, which the server types from its place.
            out.push_back(makeWord("NULL"));
            continue;
        }
        // A parameter without a known type is written bare and the server has to find its type.
        if (type.empty() || compared || listed) {
            out.push_back(k);
            continue;
        }
        out.push_back(makeWord("CAST"));
        out.push_back(makeOp("("));
        out.push_back(k);
        out.push_back(makeWord("AS"));
        out.push_back(makeWord(type));
        out.push_back(makeOp(")"));
    }
    return out;
}

Statement translateStatement(const std::vector<Token>& t, bool& isQuery,
                             const ParamTypes* pg = nullptr) {
    // The steps depend on each other: refusals and the analysis of the select list need the tokens
    // as written, candidates and alias references need the mapped names, and the operator rewrites
    // need the tree.
    Statement st;
    isQuery = false;
    if (t.empty()) fail("empty statement");
    checkStatementTokens(t);
    for (const Token& k : t)
        if (isOp(k, ";")) fail("';' ends PL/SQL blocks only; send one statement without it");
    if ((isWord(t[0], "COMMIT") || isWord(t[0], "ROLLBACK")) &&
        (t.size() == 1 || (t.size() == 2 && isWord(t[1], "WORK")))) {
        // COMMIT WORK and ROLLBACK WORK are reduced to the single word, and nothing else is filled
        // in.
        st.sql = t[0].up;
        return st;
    }
    // PostgreSQL has sequences of its own, so there the statement goes through the general path.
    if (!pg && sequenceDdl(t, st)) return st;
    isQuery = startsQuery(t);
    SelectInfo info;
    if (isQuery) {
        info = analyseSelect(t);
        st.quotedAliases = info.quoted;
        // A star expands to a number of columns not known here, so a list by position would no
        // longer line up with the result and is left out.
        if (!info.star) st.dateColumns = info.dates;
    }
    checkQuotedNames(t);
    // PostgreSQL checks column types itself, and orafce's to_char writes a date in its own
    // session format.
    const std::vector<Token> mapped =
        pg ? castParams(mapWords(t, isQuery ? &info : nullptr, isQuery, true), *pg)
           : wrapColumnValues(mapWords(dateTextCalls(t), isQuery ? &info : nullptr, isQuery));
    if (isQuery && !info.star && !pg) st.dateCandidates = dateCandidatesOf(mapped);
    if (!pg) st.aliasReferences = aliasReferencesOf(mapped);
    size_t i = 0;
    std::vector<Node> tree = buildLevel(mapped, i, nullptr);
    tree = processLevel(std::move(tree), pg != nullptr);
    Writer w;
    w.pg = pg != nullptr;
    w.put(tree);
    st.sql = std::move(w.sql);
    // In the order of the ?n placeholders, so whoever binds can go by position.
    st.paramNames = std::move(w.params);
    return st;
}

// Looked up for the first word of a step, to name the construct in the message. A step that begins
// with another word is still refused later if it is neither a call nor DML.
const std::unordered_set<std::string>& plsqlWords() {
    static const std::unordered_set<std::string> words = {
        "IF",        "LOOP",  "WHILE", "FOR",   "DECLARE", "EXECUTE", "RAISE", "RETURN", "GOTO",
        "EXCEPTION", "BEGIN", "OPEN",  "CLOSE", "FETCH",   "EXIT",    "CASE",  "FORALL"};
    return words;
}

// A procedure call step: name path, optional argument list, nothing else.
bool isCallStep(const std::vector<Token>& s) {
    // The closing parenthesis of the argument list must be the last token: PKG.RUN(1) is a call,
    // PKG.RUN(1) + 2 is not. A bare name without a list counts as well.
    if (s.empty() || !isName(s[0])) return false;
    size_t i = 1;
    while (i + 1 < s.size() && isOp(s[i], ".") && isName(s[i + 1])) i += 2;
    if (i == s.size()) return true;
    if (!isOp(s[i], "(")) return false;
    int depth = 0;
    for (; i < s.size(); ++i) {
        if (isOp(s[i], "(")) ++depth;
        if (isOp(s[i], ")") && --depth == 0) return i + 1 == s.size();
    }
    return false;
}

Translation translateBlock(std::vector<Token> t, const ParamTypes* pg = nullptr) {
    Translation tr;
    // BEGIN <steps> END [;] [/]
    if (!t.empty() && isOp(t.back(), "/")) t.pop_back();
    if (!t.empty() && isOp(t.back(), ";")) t.pop_back();
    if (t.size() < 2 || !isWord(t.back(), "END")) fail("a block must end with END;");
    // There is always one step open. A semicolon outside parentheses closes it and opens the next,
    // so after a proper end the last one is empty and gets removed.
    std::vector<std::vector<Token>> steps(1);
    int depth = 0;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        const Token& k = t[i];
        if (isOp(k, "(")) ++depth;
        if (isOp(k, ")")) --depth;
        if (depth == 0 && isOp(k, ";")) {
            steps.emplace_back();
            continue;
        }
        steps.back().push_back(k);
    }
    if (!steps.back().empty()) fail("a block step must end with ';'");
    steps.pop_back();
    for (std::vector<Token>& s : steps) {
        if (s.empty()) continue;
        // The PL/SQL statement that does nothing produces no statement here either.
        if (s.size() == 1 && isWord(s[0], "NULL")) continue;
        checkStatementTokens(s);
        for (const Token& k : s)
            if (isOp(k, ":=")) fail("PL/SQL assignment (:=) is not supported in blocks");
        const Token& first = s[0];
        if (first.kind == Tk::Word && plsqlWords().count(first.up) != 0)
            fail("PL/SQL " + first.up + " is not supported in blocks");
        if (isWord(first, "SELECT")) {
            for (const Token& k : s)
                if (isWord(k, "INTO")) fail("SELECT ... INTO is not supported in blocks");
        }
        const bool dml = first.kind == Tk::Word &&
                         (first.up == "INSERT" || first.up == "UPDATE" || first.up == "DELETE" ||
                          first.up == "SELECT" || first.up == "COMMIT" || first.up == "ROLLBACK" ||
                          first.up == "MERGE" || first.up == "WITH");
        bool q = false;
        // A call becomes SELECT routine(args), so BEGIN KORAV.PKG.RUN(1); END; runs as SELECT
        // korav__pkg__run(1). It bypasses translateStatement, where analyseSelect would reject a
        // SELECT without FROM.
        if (!dml && isCallStep(s)) {
            std::vector<Token> call;
            call.push_back(makeWord("SELECT"));
            for (const Token& k : s) call.push_back(k);
            // The empty list is added before mapping, so mapWords finds a parenthesis after the
            // name and does not add another.
            if (!isOp(call.back(), ")")) {
                call.push_back(makeOp("("));
                call.push_back(makeOp(")"));
            }
            const std::vector<Token> mapped =
                pg ? castParams(mapWords(call, nullptr, false, true), *pg)
                   : mapWords(call, nullptr, false);
            size_t i = 0;
            std::vector<Node> tree = processLevel(buildLevel(mapped, i, nullptr), pg != nullptr);
            Writer w;
            w.pg = pg != nullptr;
            w.put(tree);
            Statement st;
            st.sql = std::move(w.sql);
            st.paramNames = std::move(w.params);
            tr.statements.push_back(std::move(st));
            continue;
        }
        if (!dml) fail("a block step must be a procedure call or a DML statement");
        // The flag q is not used: a block returns no rows, whatever its steps are.
        tr.statements.push_back(translateStatement(s, q, pg));
    }
    tr.isQuery = false;
    return tr;
}

// SET ROLE <role> [IDENTIFIED BY <password>]. Read from the raw text so the password never goes
// through the tokenizer or into any message.
// On PostgreSQL the password is not written into the text: it goes in *secret, bound as
// kRolePasswordParam, so not even the server's log of a failed statement holds it.
bool setRole(const std::string& text, Translation& tr, std::string* secret = nullptr) {
    size_t i = 0;
    const size_t n = text.size();
    auto skip = [&]() {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    auto word = [&]() {
        skip();
        const size_t b = i;
        while (i < n && identChar(static_cast<unsigned char>(text[i]))) ++i;
        return text.substr(b, i - b);
    };
    // Returns false for any text that does not begin with SET ROLE, so callers can try this first
    // on every statement.
    const std::string w1 = upper(word());
    if (w1 != "SET") return false;
    const size_t save = i;
    if (upper(word()) != "ROLE") {
        i = save;
        return false;
    }
    const std::string role = upper(word());
    if (role.empty()) fail("SET ROLE needs a role name");
    skip();
    // Whether secret is given decides the target: with it the server's function in its schema is
    // called, without it the embedded engine's.
    std::string sql = secret ? "SELECT korav.korav_set_role(" : "SELECT korav_set_role(";
    Writer::quote(sql, role, '\'');
    // Without IDENTIFIED BY the password argument is NULL, which PostgreSQL needs typed.
    if (i >= n) {
        sql += secret ? ", CAST(NULL AS text))" : ", NULL)";
    } else {
        // The two calls of word() read successive words, because || evaluates its left side first.
        if (upper(word()) != "IDENTIFIED" || upper(word()) != "BY")
            fail("SET ROLE reads SET ROLE <role> IDENTIFIED BY <password>");
        skip();
        size_t e = n;
        while (e > i && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
        std::string password = text.substr(i, e - i);
        // Oracle takes an unquoted password only as a name: a letter first, then letters,
        // digits, _, $ and #; a quoted one may hold anything but the double quote.
        if (password.size() >= 2 && password.front() == '"' && password.back() == '"') {
            password = password.substr(1, password.size() - 2);
            if (password.find('"') != std::string::npos)
                throw Error("ORA-00988: missing or invalid password(s)");
        } else {
            bool name = !password.empty() && std::isalpha(static_cast<unsigned char>(password[0]));
            for (char c : password)
                name = name && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
                                c == '$' || c == '#');
            if (!name) throw Error("ORA-00988: missing or invalid password(s)");
        }
        // Reached for a pair of quotes with nothing between them; an empty unquoted password has
        // already failed the name test.
        if (password.empty()) fail("SET ROLE needs a password after IDENTIFIED BY");
        sql += ", ";
        if (secret) {
            *secret = password;
            sql += std::string("CAST(:") + kRolePasswordParam + " AS text))";
        } else {
            Writer::quote(sql, password, '\'');
            sql += ")";
        }
    }
    Statement st;
    st.sql = std::move(sql);
    tr.statements.push_back(std::move(st));
    tr.isQuery = false;
    return true;
}

// Sends a block to translateBlock and anything else to translateStatement. An anonymous block is
// recognised by its first word.
Translation translateText(const std::string& text, const ParamTypes* pg = nullptr) {
    Translation tr;
    std::vector<Token> t = tokenize(text);
    if (t.empty()) fail("empty statement");
    if (isWord(t[0], "BEGIN")) return translateBlock(std::move(t), pg);
    if (isWord(t[0], "DECLARE")) fail("PL/SQL DECLARE is not supported in blocks");
    bool q = false;
    tr.statements.push_back(translateStatement(t, q, pg));
    tr.isQuery = q;
    return tr;
}

// Translations by text, shared by every thread; the station runs a few dozen distinct statements.
class Cache {
  public:
    // The shared pointer keeps a translation alive for its reader even if another thread empties
    // the map meanwhile. The entries are const, so they can be read without the lock.
    std::shared_ptr<const Translation> find(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(text);
        return it == map_.end() ? nullptr : it->second;
    }
    void put(const std::string& text, std::shared_ptr<const Translation> tr) {
        std::lock_guard<std::mutex> lock(mutex_);
        // At 2048 entries the whole map is dropped instead of single entries. That costs new
        // translations and nothing else.
        if (map_.size() >= kLimit) map_.clear();
        // When two threads translate the same text at once, both arrive here; emplace keeps the
        // first entry and drops the second, which is equal.
        map_.emplace(text, std::move(tr));
    }

  private:
    static constexpr size_t kLimit = 2048;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Translation>> map_;
};

// A local static is created on first use, and C++ guarantees that this happens once even with
// several threads.
Cache& cache() {
    static Cache c;
    return c;
}

// PostgreSQL texts, by statement and parameter types.
Cache& serverCache() {
    static Cache c;
    return c;
}

}  // namespace

// Gives the caller a copy, so it may change it freely. A statement that is refused throws before
// put and is examined anew each time.
Translation translate(const std::string& oracleSql) {
    if (auto hit = cache().find(oracleSql)) return *hit;
    Translation role;
    if (setRole(oracleSql, role)) return role;  // never cached: it holds a password
    auto tr = std::make_shared<const Translation>(translateText(oracleSql));
    cache().put(oracleSql, tr);
    return *tr;
}

ServerTranslation translateForPostgres(const std::string& oracleSql, const ParamTypes& types) {
    ServerTranslation out;
    {
        Translation role;
        // Passing &out.secret selects the PostgreSQL form of setRole and receives the password for
        // the caller to bind.
        if (setRole(oracleSql, role, &out.secret)) {
            out.statements.push_back(role.statements[0].sql);
            return out;
        }
    }
    // The types belong in the key, since castParams writes them into the text. The two control
    // characters separate names from types, so that different lists do not run together into one
    // key.
    std::string key = oracleSql;
    for (const auto& [name, type] : types) key += '\x1f' + name + '\x1e' + type;
    std::shared_ptr<const Translation> tr = serverCache().find(key);
    if (!tr) {
        tr = std::make_shared<const Translation>(translateText(oracleSql, &types));
        serverCache().put(key, tr);
    }
    out.isQuery = tr->isQuery;
    // Only the text is taken over; the parameters stay in it as :NAME.
    for (const Statement& st : tr->statements) out.statements.push_back(st.sql);
    return out;
}

std::string engineTableName(const std::string& oracleName) {
    // KORAV_PCP.PRODUCAO_AUTOMATICA becomes korav_pcp__producao_automatica, the same spelling
    // mapWords gives the table in a statement. Anything that is not one name, or a listed schema
    // and a name, is refused.
    const std::vector<Token> t = tokenize(oracleName);
    if (t.size() == 3 && isSchema(t[0]) && isOp(t[1], ".") && isName(t[2]))
        return lower(t[0].kind == Tk::Word ? t[0].up : t[0].text) + "__" + mappedName(t[2]);
    if (t.size() == 1 && isName(t[0])) return mappedName(t[0]);
    fail("not a table name: " + oracleName);
}

std::vector<std::string> parameterNames(const std::string& oracleSql) {
    std::vector<std::string> names;
    // A statement translated before needs no second tokenizing. For a block, the names of its
    // statements are merged, each once.
    if (auto hit = cache().find(oracleSql)) {
        for (const Statement& st : hit->statements)
            for (const std::string& p : st.paramNames)
                if (std::find(names.begin(), names.end(), p) == names.end()) names.push_back(p);
        return names;
    }
    {
        Translation role;
        // Has to come before the tokenizer, so that a password is not read as part of a statement.
        // The list is empty in this case.
        if (setRole(oracleSql, role)) return names;
    }
    // Only the tokens are read, so the names can be listed without translating the statement and
    // nothing is put in the cache. They come in order of first appearance.
    for (const Token& t : tokenize(oracleSql))
        if (t.kind == Tk::Param && std::find(names.begin(), names.end(), t.text) == names.end())
            names.push_back(t.text);
    return names;
}

}  // namespace db::dialect
